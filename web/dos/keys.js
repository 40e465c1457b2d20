// The keys: what is typed on the screen, in the typing field and on the key
// buttons, sent to DOSBox as the keys of a PC keyboard.
import { $, CP437, dos } from './common.js';
import { showScreenState } from './screen.js';

// Code page 437's 80h to FFh, by the character each shows.
const CODE_OF_CHAR = new Map([...CP437.slice(0x80)].map((c, i) => [c, 0x80 + i]));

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
// code page 437 code, or nothing.
const wayOf = (c) => KEY_OF_CHAR[c] ?? CODE_OF_CHAR.get(c);

// One character sent to DOS as typed text (a phone's keyboard, a paste):
// its key pressed and let go, Ctrl and Alt up around it. False when it
// cannot be sent (code page 437 has no such character).
export function sendChar(c) {
  const way = dos.ci ? wayOf(c) : undefined;
  if (way === undefined) return false;
  if (typeof way === 'number') {
    typeCode(way);
  } else {
    withModifiers(way[1], true, () => press(way[0]));
    send(way[0], false);
  }
  return true;
}

// Says beside the screen which characters did not reach DOS.
function notSent(chars) {
  if (chars.length === 0) return;
  $('not-sent').textContent = `Not sent to DOS: ${chars.join(' ')} (code page 437 has no such character).`;
}

// Text typed as a phone's keyboard or a paste gives it, each character in
// turn; returns the characters that could not be sent, which the page names.
export function sendText(text) {
  const left = [...text.normalize('NFC')].filter((c) => dos.ci && !sendChar(c));
  notSent(left);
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
    } else if (typeof way === 'number') {
      typeCode(way);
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
    showScreenState();
  });
}
// The field is emptied after each character, so that what the phone's
// keyboard sends is each time only what was just typed. A word it is still
// composing (its suggestions) is left alone until it is committed, or until
// a key button is tapped.
function typeField() {
  sendText(typing.value);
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
    for (const k of keys) press(k);
    for (const k of [...keys].reverse()) send(k, false);
  });
}
