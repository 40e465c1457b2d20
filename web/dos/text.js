// The DOS screen as text, from the emulated PC's own memory: its text
// buffer and its BIOS data area, read inside DOSBox's WebAssembly memory
// (the Emscripten module's HEAPU8, on this thread). The page has DOS write a
// mark at start (DOSMARK.COM) to find the two once; every read checks the
// mark in the BIOS data area and the mode and columns there, and says that
// no text is available when they are not a text screen's.
import { $, CP437, dos, say } from './common.js';
import { follow, onDrawn } from './screen.js';

// The host folder mounted as D: for the mark program's one run.
export const MARK_DRIVE = 'mark';

// 16 capital hex digits, new at each load; DOSMARK writes them complemented.
const mark = [...crypto.getRandomValues(new Uint8Array(16))].map((b) => '0123456789ABCDEF'[b & 15]).join('');
const MARK = [...mark].map((c) => ~c.charCodeAt(0) & 0xff);

// The autoexec's lines that run it, after the last CLS: D: goes again unseen.
export const markLines = () => `d:\\dosmark ${mark}\nmount -u d > nul`;

// The BIOS data area's bytes (offsets in segment 0040h).
const BDA = 0x400;
const MODE = 0x49;
const COLUMNS = 0x4a;
const PAGE_START = 0x4e;
const CURSOR = 0x50;  // column, row; two bytes for each of 8 pages
const PAGE = 0x62;
const ROWS_LESS_ONE = 0x84;
const KEYS_HEAD = 0x1a;
const KEYS_TAIL = 0x1c;
const ICA = 0xf0;  // where DOSMARK puts the mark
const WINDOW = 0x8000;  // the text window's bytes, B800:0000 up
const VIDEO_MARK = 0x7fe0;
// The text modes: columns by BIOS mode (7 is the monochrome one at B000h,
// which the emulated VGA keeps at the start of its memory too).
const TEXT_COLUMNS = { 0: 40, 1: 40, 2: 80, 3: 80, 7: 80 };

const at = { pc: -1, video: -1 };  // where physical 0 and the text window are in HEAPU8
let looked = -Infinity;

// The mark, searched for in the whole WebAssembly memory (a few tens of ms):
// at 0040:00F0 it gives where the PC's memory starts, reversed at B800:7FE0
// where the text window does. Both are 4-byte aligned.
function find(heap) {
  const words = new Uint32Array(heap.buffer, 0, heap.length >> 2);
  const first = (MARK[0] | MARK[1] << 8 | MARK[2] << 16 | MARK[3] << 24) >>> 0;
  const last = (MARK[15] | MARK[14] << 8 | MARK[13] << 16 | MARK[12] << 24) >>> 0;
  const same = (p, reversed) => MARK.every((b, i) => heap[p + (reversed ? 15 - i : i)] === b);
  for (let i = 0; i < words.length - 4; i++) {
    const w = words[i];
    if (w === first && at.pc < 0 && same(i * 4, false)) at.pc = i * 4 - BDA - ICA;
    else if (w === last && at.video < 0 && same(i * 4, true)) at.video = i * 4 - VIDEO_MARK;
  }
}

const NONE = (why) => ({ rows: null, why });

// The screen now: { rows (strings, as code page 437 shows them), columns,
// mode, cursor: { row, column } }, or { rows: null, why } when no text can
// be read.
export function readText() {
  const heap = dos.engine?.HEAPU8;
  if (!heap) return NONE('DOS has not started.');
  if (at.pc < 0 || at.video < 0) {
    // Looked for again at most four times a second until found.
    if (performance.now() - looked < 250) return NONE('The page has not found DOS\'s screen yet.');
    looked = performance.now();
    find(heap);
    if (at.pc < 0 || at.video < 0) return NONE('The page has not found DOS\'s screen yet.');
  }
  const bda = at.pc + BDA;
  if (!MARK.every((b, i) => heap[bda + ICA + i] === b)) {
    return NONE('No text is available: a program has changed the BIOS data area where the page finds it.');
  }
  const mode = heap[bda + MODE];
  const columns = heap[bda + COLUMNS] | heap[bda + COLUMNS + 1] << 8;
  const rows = heap[bda + ROWS_LESS_ONE] + 1;
  const start = heap[bda + PAGE_START] | heap[bda + PAGE_START + 1] << 8;
  if (!(mode in TEXT_COLUMNS)) {
    return NONE(`No text is available: the screen is in a graphics mode (BIOS mode ${mode.toString(16).toUpperCase()}h).`);
  }
  if (columns !== TEXT_COLUMNS[mode] || rows < 25 || rows > 50 || start + rows * columns * 2 > WINDOW) {
    return NONE('No text is available: the BIOS data area does not describe a text screen.');
  }
  const text = [];
  let cell = at.video + start;
  for (let r = 0; r < rows; r++) {
    let row = '';
    for (let c = 0; c < columns; c++, cell += 2) row += CP437[heap[cell]];
    text.push(row);
  }
  const page = heap[bda + PAGE] & 7;
  return {
    rows: text, columns, mode,
    cursor: { column: heap[bda + CURSOR + 2 * page], row: heap[bda + CURSOR + 2 * page + 1] },
  };
}

// The BIOS keyboard buffer: its tail (it moves on each key taken in) and
// how many keys wait in it; null while the page cannot see it.
export function biosKeys() {
  const heap = dos.engine?.HEAPU8;
  if (at.pc < 0 || !heap || !MARK.every((b, i) => heap[at.pc + BDA + ICA + i] === b)) return null;
  const tail = heap[at.pc + BDA + KEYS_TAIL];
  return { tail, waiting: ((tail - heap[at.pc + BDA + KEYS_HEAD] + 32) % 32) / 2 };
}

const trimmed = (rows) => rows.map((r) => r.replace(/ +$/, ''));

// The text to copy: each row without its trailing blanks, the empty rows
// under the last one with text left out.
export function screenText(rows) {
  const t = trimmed(rows);
  while (t.length > 0 && t[t.length - 1] === '') t.pop();
  return t.join('\n');
}

// The text layer over the canvas: one line for each row, in a monospace font
// sized so that a character is a cell wide, so that a selection there is the
// cells under it. Its text is transparent; the selection shows.
const canvas = $('screen');
const typing = $('typing');
const layer = $('screen-text');
let shown = null;  // the rows in the layer
let advance = 0;  // the font's advance at 100px

function fit(rows, columns) {
  const box = canvas.getBoundingClientRect();
  if (!advance) {
    const probe = document.createElement('span');
    probe.textContent = 'M'.repeat(100);
    probe.style.cssText = 'position:absolute;visibility:hidden;font-size:100px;white-space:pre';
    layer.append(probe);
    advance = probe.getBoundingClientRect().width / 100;
    probe.remove();
  }
  if (!advance || !box.width) return;
  // On the canvas itself: the larger screen's frame is the whole room.
  Object.assign(layer.style, { left: `${canvas.offsetLeft}px`, top: `${canvas.offsetTop}px`,
    width: `${box.width}px`, height: `${box.height}px`, right: 'auto', bottom: 'auto' });
  const cellW = box.width / columns;
  const cellH = box.height / rows;
  layer.style.fontSize = `${(cellW / advance) * 100}px`;
  // The advance at that size, as laid out, made up to the cell by spacing.
  const probe = document.createElement('span');
  probe.textContent = 'M'.repeat(columns);
  probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre;letter-spacing:0';
  layer.append(probe);
  layer.style.letterSpacing = `${(box.width - probe.getBoundingClientRect().width) / columns}px`;
  probe.remove();
  layer.style.lineHeight = `${cellH}px`;
  // An empty row is a row's height too.
  layer.style.setProperty('--row', `${cellH}px`);
}

let size = '';
function show(now) {
  const rows = now.rows ? trimmed(now.rows) : [now.why];
  const count = now.rows ? now.rows.length : 1;
  const key = now.rows ? `${now.columns}x${count}` : 'none';
  if (key !== size || layer.children.length !== count) {
    size = key;
    layer.replaceChildren(...rows.map(() => document.createElement('div')));
    shown = null;
    // Sized again only for other rows or columns, and when the screen's size changes.
    if (now.rows) fit(count, now.columns);
  }
  rows.forEach((row, i) => {
    if (!shown || shown[i] !== row) layer.children[i].textContent = row;
  });
  shown = rows;
}
new ResizeObserver(() => { if (shown && last?.rows) fit(last.rows.length, last.columns); }).observe(canvas);

// What each command adds, for a screen reader (a polite live region): the
// screen as it was when Enter was pressed, and, once the screen has been
// still a moment, the rows from the one after the cursor's row then down to
// the cursor's row now, the scroll between the two worked out. A program's
// later output (after a key at its prompt) counts from the last news. Typing
// on the cursor's row alone is not news (a screen reader says the keys).
const news = $('screen-news');
let heard = null;
let still = 0;
// Each time the region speaks, its count goes up (a sign for the tests).
function speak(text) {
  news.textContent = text;
  news.dataset.count = String(Number(news.dataset.count ?? 0) + 1);
}
const STILL_MS = 300;

function added(old, now) {
  const oc = old.cursor.row;
  // The rows above the cursor's row then, found again s rows higher (the
  // scroll); none found (CLS, another mode): all of the screen is new.
  let from = 0;
  let rest = [];
  if (old.rows.length === now.rows.length) {
    let s = 0;
    while (s < oc && !now.rows.slice(0, oc - s).every((r, i) => r === old.rows[i + s])) s++;
    from = s === oc && oc > 0 ? 0 : oc - s + 1;
    // The cursor's row then: the command typed (not news), or, after a
    // program's news, what it has written since on that row (a ^C).
    if (from > 0 && !old.entered) rest = [now.rows[from - 1].slice(old.cursor.column)];
  }
  return trimmed([...rest, ...now.rows.slice(from, now.cursor.row + 1)]).filter((r) => r !== '');
}

function listen() {
  const now = readText();
  if (!now.rows) return;
  if (heard) {
    const lines = added(heard, now);
    if (lines.length === 0) return;
    speak(lines.join('\n'));
  }
  heard = now;
}

// A command given: Enter sent to DOS, from whichever key or text.
export function given() {
  const now = readText();
  if (now.rows) heard = { ...now, entered: true };
}

let last = null;
// At each frame drawn: the text read again, the layer brought up to date.
let followed = '';
export function textFrame() {
  const now = readText();
  // The larger screen's view follows the cursor when it moves (a swipe
  // away from it stays, until it moves again).
  const where = now.rows ? `${now.cursor.row},${now.cursor.column},${now.rows.length},${now.columns}` : '';
  if (where && where !== followed) follow({ cursor: now.cursor, rows: now.rows.length, columns: now.columns });
  followed = where;
  const changed = !last || String(now.rows) !== String(last.rows) || now.why !== last.why;
  last = now;
  if (!changed) return;
  if (!heard && now.rows) heard = now;
  show(now);
  clearTimeout(still);
  still = setTimeout(listen, STILL_MS);
}
onDrawn(textFrame);

// A click on the layer is a click on the screen (the focus to it, or on a
// touch screen to the typing field, which raises the phone's keyboard),
// unless it made a selection.
layer.addEventListener('click', (e) => {
  if (!dos.ci || !document.getSelection().isCollapsed) return;
  if (e.pointerType === 'mouse' || !e.pointerType) canvas.focus(); else typing.focus();
});

const now = () => readText();

$('copy').addEventListener('click', async () => {
  const t = now();
  if (!t.rows) {
    say(t.why);
    return;
  }
  const text = screenText(t.rows);
  try {
    await navigator.clipboard.writeText(text);
    say(`Copied the screen's text (${text.split('\n').length} rows).`);
  } catch (e) {
    say(`The browser did not let the page copy (${e.message}); select the text on the screen and copy it.`);
  }
});

$('read').addEventListener('click', () => {
  const t = now();
  speak(t.rows ? screenText(t.rows) || 'The screen is empty.' : t.why);
});
