// For bench/bench.py: loads each of the DOS pages given (build/web/dosbox.html,
// and the page of an earlier build to measure beside it) N times in headless
// Chromium, the pages in turn, and prints, as JSON, for each page how long
// after its script started each load had DOSBox running with the files on C:
// (the page's data-ready-ms), and how long after the load began
// (data-ready-at); and, where the page reads the screen's text, what one
// reading costs and what the text's share of a frame costs (the reading, the
// comparison and the layer kept up to date), in microseconds, the mean of
// 1,000 in a row once the text is there. Each of these loads starts with
// nothing kept; then the first page is loaded N times more with a kept C: of
// 1 MiB (kept.fromLoad, ms after the load began).
//
//   node dos_page_ready.mjs CHROMIUM N PAGE...
import { randomBytes } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { dropFile, launch, WAIT } from './browser.mjs';

const [chromium, n, ...pagePaths] = process.argv.slice(2);
const b = await launch(chromium, '/nonexistent');
const pages = pagePaths.map(() => ({ times: [], fromLoad: [], readUs: [], frameUs: [] }));
// Nothing kept: the store of file:// pages deleted before the page opens it.
const empty = (p) => p.evaluateOnNewDocument(() => { indexedDB.deleteDatabase('corvane-dos'); });
for (let i = 0; i < Number(n); i++) {
  for (const [k, path] of pagePaths.entries()) {
    const page = await b.openPage(pathToFileURL(path).href, undefined, empty);
    await page.waitForSelector('#page[data-state="ready"]', WAIT);
    pages[k].times.push(Number(await page.$eval('#page', (m) => m.dataset.readyMs)));
    pages[k].fromLoad.push(Number(await page.$eval('#page', (m) => m.dataset.readyAt)));
    if (await page.evaluate(() => typeof window.dosbox.readText === 'function')) {
      await page.waitForFunction(() => window.dosbox.readText().rows, WAIT);
      const [read, frame] = await page.evaluate(() => ['readText', 'textFrame'].map((f) => {
        const start = performance.now();
        for (let i = 0; i < 1000; i++) window.dosbox[f]();
        return performance.now() - start;
      }));
      pages[k].readUs.push(Math.round(read));
      pages[k].frameUs.push(Math.round(frame));
    }
    await page.close();
  }
}
// A kept C: of 1 MiB: four files of 256 KiB dropped on the page, kept, then
// the page loaded again.
const kept = { fromLoad: [], bytes: 4 * 262144 };
{
  const dir = mkdtempSync(join(tmpdir(), 'kept-'));
  const url = pathToFileURL(pagePaths[0]).href;
  const page = await b.openPage(url, undefined, empty);
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
  for (let i = 0; i < 4; i++) {
    writeFileSync(join(dir, `K${i}.BIN`), randomBytes(262144));
    await dropFile(page, join(dir, `K${i}.BIN`), `K${i}.BIN`);
    await page.waitForSelector(`#drive-files tr[data-name="K${i}.BIN"]`, WAIT);
  }
  await page.waitForFunction(() => document.getElementById('page').dataset.kept, WAIT);
  await page.close();
  rmSync(dir, { recursive: true });
  for (let i = 0; i < Number(n); i++) {
    const again = await b.openPage(url);
    await again.waitForSelector('#page[data-state="ready"]', WAIT);
    if (await again.$$eval('#drive-files tr[data-name^="K"]', (rows) => rows.length) !== 4) {
      throw new Error('the kept files are not on C:');
    }
    kept.fromLoad.push(Number(await again.$eval('#page', (m) => m.dataset.readyAt)));
    await again.close();
  }
}
await b.browser.close();
console.log(JSON.stringify({ pages, kept, requests: b.log.requests.length, loads: b.log.loads }));
