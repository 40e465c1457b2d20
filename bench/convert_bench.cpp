// convert_entry over a directory's 200 varied entries, beside the floor: a
// plain copy of 74 bytes from each entry. Both report time per pass of 200;
// run.sh divides by 200.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "dirdown/convert.h"

namespace {

using dir::Entry11B;
using dir::Entry20;
namespace field = dir::field;

// Entries of every kind a real directory holds: texts of many lengths with
// old bytes behind them, every speed code and code73, empty slots.
std::vector<Entry20> entries() {
    std::vector<Entry20> v(dir::kEntryCount);
    uint32_t seed = 2024;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (uint16_t k = 0; k < v.size(); ++k) {
        uint8_t* b = v[k].bytes;
        for (uint8_t& x : v[k].bytes) x = static_cast<uint8_t>(next());
        if (k % 7 == 3) {
            std::memcpy(b, dir::kEmptyMarker, sizeof dir::kEmptyMarker);
            continue;
        }
        auto text = [&](dir::Field f, unsigned len) {
            for (unsigned i = 0; i < len; ++i) b[f.offset + i] = static_cast<uint8_t>('A' + next() % 26);
            b[f.offset + len] = 0;
        };
        text(field::name, 3 + next() % 22);
        text(field::number, 7 + next() % 14);
        text(field::text61, next() % 9);
        if (k % 3) text(field::text52, next() % 9);
        dir::store16(b + field::speed.offset, static_cast<uint16_t>(next() % 8));
        b[field::code73.offset] = static_cast<uint8_t>(next() % 40);
    }
    return v;
}

void BM_ConvertEntry(benchmark::State& state) {
    const std::vector<Entry20> in = entries();
    std::vector<Entry11B> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) out[i] = dir::convert_entry(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_ConvertEntry);

void BM_Copy74(benchmark::State& state) {
    const std::vector<Entry20> in = entries();
    std::vector<Entry11B> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) std::memcpy(out[i].bytes, in[i].bytes, sizeof(Entry11B));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Copy74);

}  // namespace

BENCHMARK_MAIN();
