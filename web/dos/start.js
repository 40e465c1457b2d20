// The DOS page's shell around DOSBox (the npm package emulators, inline):
// it compiles DOSBox's WebAssembly from the page itself, starts DOSBox on
// the page's thread with the DOS files on drive C:, draws its frames, sends
// it the keys typed on the screen, and moves files in and out. It makes no
// request of any kind. This is its start; the keys, the screen and the files
// are each in their own module.
import { $, DRIVE, dos, fromBase64, page, say } from './common.js';
import { showFiles, watchCommands } from './files.js';
import { restore, stored } from './kept.js';
import './keys.js';
import './paste.js';
import { frames, showFrame, showScreenState } from './screen.js';
import { MARK_DRIVE, markLines, readText, textFrame } from './text.js';

const started = performance.now();
// What needs the script stays hidden without it, beside the notice that says so.
$('app').hidden = false;
$('screen-state').textContent = 'Starting DOSBox...';

const CONF = `[sdl]
autolock=false
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=auto
cycles=auto
[mixer]
nosound=true
[sblaster]
sbtype=none
[speaker]
pcspeaker=false
[autoexec]
@echo off
mount c ${DRIVE}
mount d ${MARK_DRIVE}
c:
cls
${markLines()}
`;

// DOSBox's WebAssembly is in the page gzipped (half the page's size); the
// browser's own DecompressionStream expands it while it is compiled.
function compileEngine() {
  if (typeof WebAssembly !== 'object') throw new Error('no WebAssembly');
  if (typeof DecompressionStream !== 'function') throw new Error('no DecompressionStream');
  const packed = new Blob([fromBase64($('wdosbox-wasm').textContent)]);
  const wasm = packed.stream().pipeThrough(new DecompressionStream('gzip'));
  return WebAssembly.compileStreaming(new Response(wasm, { headers: { 'Content-Type': 'application/wasm' } }));
}

// The parts, gzipped in one block: the package's two scripts, run here as
// inline scripts (the page's policy has their hashes), then the files of C:
// and the mark program, as the index lists them ([kind, name, size]).
async function unpack() {
  const packed = new Blob([fromBase64($('dos-parts').textContent)]);
  const stream = packed.stream().pipeThrough(new DecompressionStream('gzip'));
  const bytes = new Uint8Array(await new Response(stream).arrayBuffer());
  const files = [];
  let at = 0;
  for (const [kind, name, size] of JSON.parse($('dos-index').textContent)) {
    // Each file an array of its own: the package sends the whole buffer behind a view.
    const part = bytes.slice(at, at + size);
    at += size;
    if (kind === 'script') {
      const script = document.createElement('script');
      script.textContent = new TextDecoder().decode(part);
      document.head.append(script);
    } else {
      files.push({ path: `${kind === 'mark' ? MARK_DRIVE : DRIVE}/${name}`, contents: part });
    }
  }
  if (!window.emulators || !window.WDOSBOX) throw new Error('the emulator\'s scripts did not run');
  return files;
}

// Without DOSBox nothing on the page can work: say why, as an error, and
// turn the controls off.
function cannotStart(e) {
  page.dataset.state = 'broken';
  $('starting').textContent = 'DOS did not start.';
  $('screen-state').textContent = '';
  const failure = $('failure');
  failure.textContent = `DOSBox cannot start in this browser (${e.message}). `
    + 'Without it, typing, Save and "Bring a file in" cannot work, and they are turned off.';
  failure.hidden = false;
  $('screen').tabIndex = -1;
  for (const control of document.querySelectorAll('#app input, #app button')) {
    control.disabled = true;
    control.setAttribute('aria-describedby', 'failure');
  }
}

try {
  const [wasm, files, kept] = await Promise.all([compileEngine(), unpack(), stored]);
  // The package looks here for a compiled engine before it loads one itself
  // (which, from file://, the browser would refuse).
  window.compiled.WDOSBOX = Promise.resolve({
    wasmModule: wasm,
    instantiateWasm: (info, receive) => {
      info.env = info.env || {};
      return WebAssembly.instantiate(wasm, info).then((instance) => receive(instance, wasm));
    },
    async instantiate(module) {
      dos.engine = module;
      module.instantiateWasm = this.instantiateWasm;
      await window.WDOSBOX(module);
      // The drive kept from before, on C: before DOS starts.
      const bad = kept.has('') ? restore(module.FS, kept) : [];
      if (bad.length) say(`Not put back on C: as kept: ${bad.map((k) => k.replace(/\//g, '\\')).join(', ')}.`);
    },
  });
  const ci = await window.emulators.dosboxDirect([CONF,
    ...files.filter((f) => !kept.has('') || f.path.startsWith(`${MARK_DRIVE}/`))]);
  ci.mute();
  const events = ci.events();
  events.onFrame(showFrame);
  events.onStdout(watchCommands);
  events.onExit(() => {
    page.dataset.state = 'ended';
    $('screen-state').textContent = 'DOSBox has ended; reload the page to start again.';
  });
  dos.ci = ci;
  showFiles();
  // From the page's script, and from the start of the page's load.
  page.dataset.readyMs = String(Math.round(performance.now() - started));
  page.dataset.readyAt = String(Math.round(performance.now()));
  page.dataset.state = 'ready';
  showScreenState();
} catch (e) {
  cannotStart(e);
}

// For the tests and the curious: the package's command interface.
window.dosbox = { ci: dos.ci, drive: DRIVE, frames, readText, textFrame };
