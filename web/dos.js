// The DOS page's shell around DOSBox (the npm package emulators, inline):
// it compiles DOSBox's WebAssembly from the page itself, starts DOSBox on
// the page's thread with the DOS files on drive C:, draws its frames, sends
// it the keys typed on the screen, and moves files in and out. It makes no
// request of any kind.

const $ = (id) => document.getElementById(id);
const page = $('page');
const canvas = $('screen');
const started = performance.now();
// What needs the script stays hidden without it, beside the notice that says so.
$('app').hidden = false;
$('screen-state').textContent = 'Starting DOSBox...';

// The host folder that DOSBox mounts as C:. The package keeps its own
// config in .jsdos beside it, out of the person's sight.
const DRIVE = 'dos';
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
c:
cls
`;

let ci = null;
let engine = null;  // DOSBox's Emscripten module, on this thread

function say(text) {
  $('message').textContent = text;
  page.dataset.seq = String(Number(page.dataset.seq) + 1);
}

function fromBase64(text) {
  const s = atob(text.trim());
  const bytes = new Uint8Array(s.length);
  for (let i = 0; i < s.length; i++) bytes[i] = s.charCodeAt(i);
  return bytes;
}

// --- Keys -------------------------------------------------------------------
// The package takes GLFW key codes. A printable key is sent as the key of a
// US keyboard that makes that character, with Shift pressed or released
// around it as that character needs: DOSBox's BIOS then makes the same
// character, whatever Shift the browser's keyboard layout used for it.
const KEY_OF_CODE = {
  Enter: 257, NumpadEnter: 335, Escape: 256, Backspace: 259, Tab: 258, Insert: 260, Delete: 261,
  ArrowRight: 262, ArrowLeft: 263, ArrowDown: 264, ArrowUp: 265, PageUp: 266, PageDown: 267,
  Home: 268, End: 269, CapsLock: 280, ScrollLock: 281, NumLock: 282, PrintScreen: 283, Pause: 284,
  ShiftLeft: 340, ControlLeft: 341, AltLeft: 342, ShiftRight: 344, ControlRight: 345, AltRight: 346,
  Space: 32, Minus: 45, Equal: 61, BracketLeft: 91, BracketRight: 93, Backslash: 92, Semicolon: 59,
  Quote: 39, Backquote: 96, Comma: 44, Period: 46, Slash: 47,
  NumpadDecimal: 330, NumpadDivide: 331, NumpadMultiply: 332, NumpadSubtract: 333, NumpadAdd: 334,
};
for (let i = 0; i < 26; i++) KEY_OF_CODE[`Key${String.fromCharCode(65 + i)}`] = 65 + i;
for (let i = 0; i < 10; i++) {
  KEY_OF_CODE[`Digit${i}`] = 48 + i;
  KEY_OF_CODE[`Numpad${i}`] = 320 + i;
}
for (let i = 1; i <= 12; i++) KEY_OF_CODE[`F${i}`] = 289 + i;

// character -> [GLFW key, needs Shift] on a US keyboard
const KEY_OF_CHAR = { ' ': [32, false] };
for (let i = 0; i < 26; i++) {
  KEY_OF_CHAR[String.fromCharCode(97 + i)] = [65 + i, false];
  KEY_OF_CHAR[String.fromCharCode(65 + i)] = [65 + i, true];
}
[...'0123456789'].forEach((c, i) => { KEY_OF_CHAR[c] = [48 + i, false]; });
[...')!@#$%^&*('].forEach((c, i) => { KEY_OF_CHAR[c] = [48 + i, true]; });
for (const [plain, shifted, key] of [['`', '~', 96], ['-', '_', 45], ['=', '+', 61], ['[', '{', 91],
  [']', '}', 93], ['\\', '|', 92], [';', ':', 59], ["'", '"', 39], [',', '<', 44], ['.', '>', 46],
  ['/', '?', 47]]) {
  KEY_OF_CHAR[plain] = [key, false];
  KEY_OF_CHAR[shifted] = [key, true];
}
const SHIFTS = [340, 344];
const NUMPAD = /^Numpad/;

const down = new Map();  // KeyboardEvent.code -> the GLFW key sent for it
const held = new Set();  // GLFW keys held down in DOSBox

function send(key, pressed) {
  if (pressed === held.has(key)) return;
  if (pressed) held.add(key); else held.delete(key);
  ci.sendKeyEvent(key, pressed);
}

// A key that is down already (the browser's auto-repeat) is released
// first, so that DOS gets each repeat.
function press(key) {
  if (held.has(key)) send(key, false);
  send(key, true);
}

// Presses key with Shift down or up as shift says (undefined: as it is),
// then puts the Shift keys back as they were.
function pressShifted(key, shift) {
  const shifted = SHIFTS.filter((k) => held.has(k));
  if (shift === undefined || shift === shifted.length > 0) {
    press(key);
  } else if (shift) {
    send(340, true);
    press(key);
    send(340, false);
  } else {
    for (const k of shifted) send(k, false);
    press(key);
    for (const k of shifted) send(k, true);
  }
}

// A phone's keyboard gives its Enter and Backspace no code: the key's name
// is the code's then.
const codeOf = (e) => e.code || e.key;

function keyDown(e) {
  const code = codeOf(e);
  const byChar = !NUMPAD.test(code) && e.key.length === 1 ? KEY_OF_CHAR[e.key] : undefined;
  const key = byChar ? byChar[0] : KEY_OF_CODE[code];
  if (key === undefined) return false;
  if (down.get(code) !== undefined && down.get(code) !== key) send(down.get(code), false);
  down.set(code, key);
  pressShifted(key, byChar?.[1]);
  return true;
}

function keyUp(e) {
  const code = codeOf(e);
  const key = down.get(code);
  if (key === undefined) return false;
  down.delete(code);
  send(key, false);
  return true;
}

function releaseAll() {
  for (const key of [...held]) send(key, false);
  down.clear();
}

// A character that came as text (a phone's keyboard gives no keys): pressed
// and let go.
function typeChar(c) {
  const byChar = KEY_OF_CHAR[c];
  if (!byChar) return;
  pressShifted(byChar[0], byChar[1]);
  send(byChar[0], false);
}

// Keys reach DOS while the screen or the typing field has the focus. Tab is
// left to the browser, so that the keyboard can leave them again.
const typing = $('typing');
for (const target of [canvas, typing]) {
  target.addEventListener('keydown', (e) => {
    // A phone's keyboard says 'Unidentified' for its characters; they come
    // as input.
    if (!ci || e.code === 'Tab' || e.isComposing || e.key === 'Unidentified') return;
    if (keyDown(e)) e.preventDefault();
  });
  target.addEventListener('keyup', (e) => {
    if (!ci || e.code === 'Tab') return;
    if (keyUp(e)) e.preventDefault();
  });
  target.addEventListener('focus', () => showScreenState());
  target.addEventListener('blur', () => {
    if (ci) releaseAll();
    showScreenState();
  });
}
// The field is emptied after each character, so that what the phone's
// keyboard sends is each time only what was just typed. A word it is still
// composing (its suggestions) is left alone until it is committed.
function typeField() {
  if (ci) for (const c of typing.value) typeChar(c);
  typing.value = '';
}
typing.addEventListener('input', (e) => {
  if (!e.isComposing) typeField();
});
typing.addEventListener('compositionend', typeField);
// A tap on the screen raises the phone's keyboard, which only a text field
// does; a mouse gives the screen itself the focus.
canvas.addEventListener('pointerdown', (e) => {
  if (e.pointerType === 'mouse') {
    canvas.focus();
  } else {
    e.preventDefault();
    typing.focus();
  }
});

// The keys a phone's keyboard lacks. A button keeps the focus where it was
// (the typing field, and with it the phone's keyboard).
const BUTTON_KEYS = {
  Escape: [256], 'Ctrl-C': [341, 67], Enter: [257], Backspace: [259],
  ArrowLeft: [263], ArrowUp: [265], ArrowDown: [264], ArrowRight: [262],
};
for (const button of document.querySelectorAll('#keys button[data-key]')) {
  button.addEventListener('mousedown', (e) => e.preventDefault());
  button.addEventListener('click', () => {
    if (!ci) return;
    const keys = BUTTON_KEYS[button.dataset.key];
    for (const k of keys) press(k);
    for (const k of [...keys].reverse()) send(k, false);
  });
}

function showScreenState() {
  if (!ci) return;
  $('screen-state').textContent = [canvas, typing].includes(document.activeElement)
    ? 'Typing goes to DOS (Tab leaves the screen).'
    : 'Click or tap the screen to type in DOS.';
}

// The screen larger: over the whole page, in the browser's full screen where
// it has one.
const box = $('screen-box');
const larger = $('larger');
function showLarger(on) {
  box.classList.toggle('large', on);
  larger.setAttribute('aria-pressed', String(on));
}
larger.addEventListener('click', () => {
  const on = !box.classList.contains('large');
  showLarger(on);
  if (on && document.fullscreenEnabled && !document.fullscreenElement) {
    box.requestFullscreen().catch(() => {});
  } else if (!on && document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  }
});
document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement) showLarger(false);
});

// --- The screen -------------------------------------------------------------
const ctx = canvas.getContext('2d', { alpha: false });
let image = null;
let pending = null;
let frames = 0;  // frames drawn

function draw() {
  const rgb = pending;
  pending = null;
  const w = ci.width();
  const h = ci.height();
  if (!rgb || rgb.length < w * h * 3) return;
  // The first frame size may come before the page listens for it.
  if (!image || image.width !== w || image.height !== h) {
    canvas.width = w;
    canvas.height = h;
    image = ctx.createImageData(w, h);
  }
  const px = image.data;
  for (let i = 0, j = 0; j < px.length; i += 3, j += 4) {
    px[j] = rgb[i];
    px[j + 1] = rgb[i + 1];
    px[j + 2] = rgb[i + 2];
    px[j + 3] = 255;
  }
  ctx.putImageData(image, 0, 0);
  if (frames === 0) $('starting').hidden = true;
  frames++;
}

// --- Files ------------------------------------------------------------------
// DOS's own characters in a name; anything else is left out of the 8.3 form.
const DOS_CHARS = /[^A-Z0-9!#$%&'()@^_`{}~-]/g;

function parts83(name) {
  const plain = name.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toUpperCase();
  const dot = plain.lastIndexOf('.');
  const base = (dot > 0 ? plain.slice(0, dot) : plain).replace(DOS_CHARS, '');
  const ext = (dot > 0 ? plain.slice(dot + 1) : '').replace(DOS_CHARS, '').slice(0, 3);
  return [base, ext];
}

const join83 = (base, ext) => (ext ? `${base}.${ext}` : base);

// DOS opens these names as its devices, whatever the extension and in any
// folder: a file so named could never be read (CON waits on the keyboard).
const DEVICE = /^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]|CLOCK\$)(\.|$)/;
const isDevice = (name) => DEVICE.test(name);

// A file of the person's on C:: its name in capitals with what DOS cannot
// take left out, cut to 8 and 3 ...
function plain83(name) {
  const [base, ext] = parts83(name);
  return [base || 'FILE', ext];
}

// ... and, when that name is on the drive already or is a device's, with a
// ~N tail instead.
function dosName(name, taken) {
  const [base, ext] = plain83(name);
  let candidate = join83(base.slice(0, 8), ext);
  for (let n = 1; taken.has(candidate) || isDevice(candidate); n++) {
    const tail = `~${n}`;
    candidate = join83(base.slice(0, 8 - tail.length) + tail, ext);
  }
  return candidate;
}

// What the message says of a file brought in under the name it got.
function broughtIn(name, given) {
  if (given === name) return `${given} is on drive C:`;
  const base = plain83(name)[0].slice(0, 8);
  return isDevice(base)
    ? `${name} is on drive C: as ${given} (${base} is a DOS device's name)`
    : `${name} is on drive C: as ${given}`;
}

// The files on C: by their DOS name (capitals) -> { host name, size }.
async function driveFiles() {
  const tree = await ci.fsTree();
  const folder = tree.nodes.find((n) => n.name === DRIVE);
  const files = new Map();
  for (const n of folder?.nodes ?? []) {
    if (n.nodes === null) files.set(n.name.toUpperCase(), { host: n.name, size: n.size });
  }
  return files;
}

let busy = Promise.resolve();
// One file operation at a time: the package allows one read of a name at once.
function serial(job) {
  busy = busy.then(job).catch((e) => say(`That did not work: ${e.message}`));
  return busy;
}

function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.hidden = true;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

async function save(typed) {
  const name = typed.trim().toUpperCase();
  const [base, ext] = parts83(name);
  if (!name || join83(base, ext) !== name || base.length > 8 || name.includes('\\') || name.includes(':')) {
    say(`"${typed.trim()}" is not a DOS file name on C: (NAME.EXT: up to 8 and 3 letters, no folder).`);
    return;
  }
  const file = (await driveFiles()).get(name);
  if (!file) {
    say(`There is no file ${name} on drive C:.`);
    return;
  }
  const bytes = await ci.fsReadFile(`${DRIVE}/${file.host}`);
  download(name, bytes);
  say(`Saved ${name} (${bytes.length.toLocaleString('en')} bytes).`);
}

async function bringIn(list) {
  const files = [...list];
  if (files.length === 0) return;
  const taken = new Set((await driveFiles()).keys());
  const done = [];
  for (const f of files) {
    const name = dosName(f.name, taken);
    taken.add(name);
    // A fresh array of its own: the package sends the whole buffer behind a view.
    const bytes = new Uint8Array(await f.arrayBuffer());
    await ci.fsWriteFile(`${DRIVE}/${name}`, bytes);
    // DOSBox keeps the drive's folders in a cache of its own: without a
    // rescan, DIR would not list the new file.
    engine._rescanFilesystem();
    done.push(broughtIn(f.name, name));
  }
  say(`${done.join('; ')}.`);
}

$('save-form').addEventListener('submit', (e) => {
  e.preventDefault();
  if (ci) serial(() => save($('save-name').value));
});
$('put').addEventListener('change', () => {
  const list = $('put').files;
  if (ci) serial(() => bringIn(list)).then(() => { $('put').value = ''; });
});
// A file dropped anywhere on the page; the browser would otherwise open it.
document.addEventListener('dragover', (e) => {
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
  $('drop').classList.add('over');
});
document.addEventListener('dragleave', (e) => {
  if (!e.relatedTarget) $('drop').classList.remove('over');
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  const list = e.dataTransfer.files;
  if (ci) serial(() => bringIn(list));
});

// --- Start ------------------------------------------------------------------
// DOSBox's WebAssembly is in the page gzipped (half the page's size); the
// browser's own DecompressionStream expands it while it is compiled.
function compileEngine() {
  if (typeof WebAssembly !== 'object') throw new Error('no WebAssembly');
  if (typeof DecompressionStream !== 'function') throw new Error('no DecompressionStream');
  const packed = new Blob([fromBase64($('wdosbox-wasm').textContent)]);
  const wasm = packed.stream().pipeThrough(new DecompressionStream('gzip'));
  return WebAssembly.compileStreaming(new Response(wasm, { headers: { 'Content-Type': 'application/wasm' } }));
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
  canvas.tabIndex = -1;
  for (const control of document.querySelectorAll('#app input, #app button')) {
    control.disabled = true;
    control.setAttribute('aria-describedby', 'failure');
  }
}

try {
  const wasm = await compileEngine();
  // The package looks here for a compiled engine before it loads one itself
  // (which, from file://, the browser would refuse).
  window.compiled.WDOSBOX = Promise.resolve({
    wasmModule: wasm,
    instantiateWasm: (info, receive) => {
      info.env = info.env || {};
      return WebAssembly.instantiate(wasm, info).then((instance) => receive(instance, wasm));
    },
    async instantiate(module) {
      engine = module;
      module.instantiateWasm = this.instantiateWasm;
      await window.WDOSBOX(module);
    },
  });
  const files = Object.entries(JSON.parse($('dos-files').textContent))
    .map(([name, b64]) => ({ path: `${DRIVE}/${name}`, contents: fromBase64(b64) }));
  ci = await window.emulators.dosboxDirect([CONF, ...files]);
  ci.mute();
  const events = ci.events();
  events.onFrame((rgb) => {
    if (!rgb) return;
    if (!pending) requestAnimationFrame(draw);
    pending = rgb;
  });
  events.onExit(() => {
    page.dataset.state = 'ended';
    $('screen-state').textContent = 'DOSBox has ended; reload the page to start again.';
  });
  // From the page's script, and from the start of the page's load.
  page.dataset.readyMs = String(Math.round(performance.now() - started));
  page.dataset.readyAt = String(Math.round(performance.now()));
  page.dataset.state = 'ready';
  showScreenState();
} catch (e) {
  cannotStart(e);
}

// For the tests and the curious: the package's command interface.
window.dosbox = { ci, drive: DRIVE, frames: () => frames };
