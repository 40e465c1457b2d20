// The keys: what is typed on the screen, in the typing field and on the key
// buttons, sent to DOSBox as the keys of a PC keyboard.
import { $, CP437, dos, say } from './common.js';
import { showScreenState } from './screen.js';
import { biosKeys, given } from './text.js';

// The bytes of code page 437 typed by their code, Alt and the keypad, by the
// character each shows: all but the printable ASCII a US key makes, NUL (the
// BIOS makes nothing for Alt and 0) and those DOS's line input edits with
// (Backspace, Tab, line feed, Enter, Esc).
const EDITING = [0, 8, 9, 10, 13, 27];
const CODE_OF_CHAR = new Map([...CP437].map((c, i) => [c, i])
  .filter(([, i]) => (i < 32 || i > 126) && !EDITING.includes(i)));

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
const KEY_OF_CHAR = { ' ': [32, false], '\r': [257, false] };  // a pasted line end is Enter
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
const CTRLS = [341, 345];
const ALTS = [342, 346];
const NUMPAD = /^Numpad/;

const down = new Map();  // KeyboardEvent.code -> the GLFW key sent for it
const held = new Set();  // GLFW keys held down in DOSBox
let altGraph = false;  // the layout's AltGr, which DOSBox is never sent

function send(key, pressed) {
  if (pressed === held.has(key)) return;
  if (pressed) held.add(key); else held.delete(key);
  dos.ci.sendKeyEvent(key, pressed);
}

// A key that is down already (the browser's auto-repeat) is released
// first, so that DOS gets each repeat.
function press(key) {
  if (held.has(key)) send(key, false);
  send(key, true);
}

// Runs act() with DOSBox's Shift down or up as shift says (undefined: as it
// is), and Ctrl and Alt up when plain, then puts them back as they were.
function withModifiers(shift, plain, act) {
  const shifted = SHIFTS.filter((k) => held.has(k));
  const lifted = plain ? [...CTRLS, ...ALTS].filter((k) => held.has(k)) : [];
  if (shift === false) lifted.push(...shifted);
  for (const k of lifted) send(k, false);
  const add = shift === true && shifted.length === 0;
  if (add) send(340, true);
  act();
  if (add) send(340, false);
  for (const k of lifted) send(k, true);
}

// A character of code page 437 that a US keyboard lacks, as a person types
// it at a PC: Alt held, its code in digits on the numeric keypad (the BIOS
// makes the character when Alt is let go).
function typeCode(code) {
  withModifiers(false, true, () => {
    send(342, true);
    for (const d of String(code)) {
      send(320 + Number(d), true);
      send(320 + Number(d), false);
    }
    send(342, false);
  });
}

// How a character reaches DOS: [GLFW key, needs Shift] of a US keyboard, a
// code page 437 code, or nothing. A line end is Enter.
const wayOf = (c) => KEY_OF_CHAR[c] ?? CODE_OF_CHAR.get(c);

// A character that is not sent, as the page names it: a control character
// or an unseen one by its name or code, any other as itself.
const C0 = 'NUL SOH STX ETX EOT ENQ ACK BEL BS Tab LF VT FF CR SO SI DLE DC1 DC2 DC3 DC4 NAK SYN ETB CAN EM SUB ESC FS GS RS US'
  .split(' ');
export function nameOf(c) {
  const n = c.codePointAt(0);
  if (n < 32) return C0[n];
  if (n === 127) return 'DEL';
  return /[\p{C}\p{Z}]/u.test(c) ? `U+${n.toString(16).toUpperCase().padStart(4, '0')}` : c;
}

// The line beside the screen that names what did not reach DOS; it stays
// through the Enter of its own line and goes at the next command's.
const note = $('not-sent');
let noteAge = 0;
function notSent(chars) {
  if (chars.length === 0) return;
  noteAge = 0;
  note.textContent = `Not sent to DOS: ${chars.map(nameOf).join(' ')} (code page 437 has no such character).`;
}
function entered() {
  if (noteAge++ > 0) note.textContent = '';
  given();
}

// The paced sender: every key that comes in a run (text committed at once,
// a paste, a key after them, a character typed by its code) waits here and
// goes to DOS once the BIOS has taken the one before it into its buffer
// (0040:001C moves) and while fewer than 8 wait there, so that neither
// DOSBox's keyboard controller nor the BIOS buffer (15 keys) drops any.
// A job is the text a keystroke came from: { left: keystrokes queued,
// sent: keystrokes sent, onSent(), onEnd(stopped) }.
const queue = [];
let draining = false;
export const busy = () => queue.length > 0;
const pasted = (job) => job.paste;
const tick = (ms) => new Promise((done) => { setTimeout(done, ms); });
async function until(test, ms) {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) return false;
    await tick(4);
  }
  return true;
}

// Ends the keystrokes queued for the jobs that pass test (all of them
// without one): each job told it was stopped.
export function stop(test = () => true) {
  const ended = new Set();
  for (let i = queue.length - 1; i >= 0; i--) {
    if (!test(queue[i].job)) continue;
    ended.add(queue[i].job);
    queue.splice(i, 1);
  }
  for (const j of ended) {
    j.left = 0;
    j.onEnd?.(true);
  }
}

async function drain() {
  if (draining) return;
  draining = true;
  while (queue.length) {
    const at = biosKeys();
    if (at && !(await until(() => (biosKeys()?.waiting ?? 0) < 8, 5000))) {
      const left = queue.length;
      stop();
      say(`DOS took no key for 5 s: ${left} keys not typed.`);
      break;
    }
    const { stroke, job } = queue.shift() ?? {};
    if (!stroke) break;
    stroke();
    job.sent = (job.sent ?? 0) + 1;
    job.onSent?.();
    if (--job.left === 0) job.onEnd?.(false);
    // Taken in, or a moment for DOS where the page cannot see its buffer.
    if (at) await until(() => biosKeys()?.tail !== at.tail, 100);
    else await tick(30);
  }
  draining = false;
}

function enqueue(stroke, job = {}) {
  job.left = (job.left ?? 0) + 1;
  queue.push({ stroke, job });
  drain();
}

// One character's keystroke: its key pressed and let go, or its code with
// Alt (let go at its end), Ctrl and Alt held by the person up around it.
function strokeOf(c) {
  const way = wayOf(c);
  if (way === undefined) return null;
  if (typeof way === 'number') return () => typeCode(way);
  return () => {
    withModifiers(way[1], true, () => press(way[0]));
    send(way[0], false);
    if (c === '\r') entered();
  };
}

// Keys pressed together and let go (a key button's), in the queue's turn.
function keyStroke(keys) {
  const stroke = () => {
    for (const k of keys) press(k);
    for (const k of [...keys].reverse()) send(k, false);
    if (keys[0] === 257) entered();
  };
  if (busy()) enqueue(stroke); else stroke();
}

// Text typed into DOS at its pace, normalized first (e and a combining
// accent are é); job (see above) follows it. Returns what cannot be sent.
export function typeText(text, job = {}) {
  const left = [];
  for (const c of text.normalize('NFC')) {
    const stroke = dos.ci && strokeOf(c);
    if (stroke) enqueue(stroke, job); else left.push(c);
  }
  return left;
}

// A phone's keyboard gives its Enter and Backspace no code: the key's name
// is the code's then.
const codeOf = (e) => e.code || e.key;

// Ctrl or Alt with a key is that combination for DOS (Ctrl-C, Alt and a
// letter); AltGr, which Windows reports as Ctrl and Alt together, makes a
// character.
const combination = (e) => (e.ctrlKey || e.altKey) && !(e.ctrlKey && e.altKey) && !altGraph
  && !e.getModifierState('AltGraph');

function keyDown(e) {
  const code = codeOf(e);
  // AltGr and Caps Lock change the characters the browser reports, which
  // DOS then gets; sent, DOSBox would change them again. A dead key makes
  // nothing itself: the key after it brings the character.
  if (e.key === 'AltGraph') {
    altGraph = true;
    return true;
  }
  if (code === 'CapsLock' || e.key === 'Dead') return false;
  const char = !NUMPAD.test(code) && [...e.key].length === 1 ? e.key.normalize('NFC') : null;
  if (char !== null && !combination(e)) {
    const way = wayOf(char);
    if (down.get(code) !== undefined) send(down.get(code), false);
    down.delete(code);
    if (way === undefined) {
      notSent([char]);
    } else if (typeof way === 'number' || busy()) {
      // In turn after what waits, at DOS's pace.
      enqueue(strokeOf(char));
    } else {
      // Held until the key is let go, so that the browser's repeats repeat.
      down.set(code, way[0]);
      withModifiers(way[1], true, () => press(way[0]));
    }
    return true;
  }
  // Otherwise the key in that place, or for a combination the letter's.
  const key = (char !== null && KEY_OF_CHAR[char.toLowerCase()]?.[0]) || KEY_OF_CODE[code];
  if (key === undefined) return false;
  // Ctrl-C, DOS's break, ends a paste.
  if (key === 67 && e.ctrlKey) stop(pasted);
  if (busy() && ![...SHIFTS, ...CTRLS, ...ALTS].includes(key)) {
    keyStroke([key]);
    return true;
  }
  if (key === 257) entered();
  if (down.get(code) !== undefined && down.get(code) !== key) send(down.get(code), false);
  down.set(code, key);
  press(key);
  return true;
}

function keyUp(e) {
  const code = codeOf(e);
  if (e.key === 'AltGraph') altGraph = false;
  const key = down.get(code);
  if (key === undefined) return false;
  down.delete(code);
  send(key, false);
  return true;
}

function releaseAll() {
  for (const key of [...held]) send(key, false);
  down.clear();
  altGraph = false;
}

const canvas = $('screen');
const typing = $('typing');

// Keys reach DOS while the screen or the typing field has the focus. Tab is
// left to the browser, so that the keyboard can leave them again.
for (const target of [canvas, typing]) {
  target.addEventListener('keydown', (e) => {
    // A phone's keyboard says 'Unidentified' for its characters; they come
    // as input.
    if (!dos.ci || e.code === 'Tab' || e.isComposing || e.key === 'Unidentified') return;
    if (keyDown(e)) e.preventDefault();
  });
  target.addEventListener('keyup', (e) => {
    if (!dos.ci || e.code === 'Tab') return;
    if (keyUp(e)) e.preventDefault();
  });
  target.addEventListener('focus', () => showScreenState());
  target.addEventListener('blur', () => {
    if (dos.ci) releaseAll();
    showScreenState(true);
  });
}
// The field is emptied after each character, so that what the phone's
// keyboard sends is each time only what was just typed. A word it is still
// composing (its suggestions) is left alone until it is committed, or until
// a key button is tapped.
function typeField() {
  notSent(typeText(typing.value));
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
    if (!dos.ci) return;
    // The word being composed comes before the button's key.
    typeField();
    const keys = BUTTON_KEYS[button.dataset.key];
    if (keys[0] === 341) stop(pasted);
    keyStroke(keys);
  });
}
