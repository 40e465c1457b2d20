// Pasting: the clipboard's text typed into DOS by the keys module's paced
// sender, under the person's control. More than one line asks first (each
// line end is Enter, so each line runs as a command); while it types, a
// line says how far it is, with a Stop button; Esc on the page, Stop and
// Ctrl-C end it.
import { $, dos, say } from './common.js';
import { nameOf, stop, typeText } from './keys.js';

// More than a person means to paste into a command line: 64 KiB is about
// five minutes of typing at DOS's pace.
const LIMIT = 65536;
const canvas = $('screen');
const typing = $('typing');
const ask = $('paste-ask');
const pasting = $('pasting');
const progress = $('paste-progress');
const count = (n) => n.toLocaleString('en');

// A paste waits for Ctrl to be let go (Ctrl+V): DOS would take Ctrl with
// each character.
let ctrl = false;
let ctrlUp = () => {};
for (const type of ['keydown', 'keyup']) {
  document.addEventListener(type, (e) => {
    ctrl = e.ctrlKey || e.metaKey;
    // Once the event has gone its way: the keys module lets go of Ctrl in DOS.
    if (!ctrl) setTimeout(ctrlUp, 0);
  }, true);
}
window.addEventListener('blur', () => { ctrl = false; ctrlUp(); });

let job = null;  // the paste typing now
let waiting = null;  // the text of the paste asked about
let back = null;  // where the focus was before the question

async function start(text) {
  const j = { paste: true };
  job = j;
  if (ctrl) await new Promise((done) => { ctrlUp = done; });
  const left = typeText(text.replace(/\n/g, '\r'), j);
  const total = j.left ?? 0;
  const names = [...new Set(left)].map(nameOf).join(' ');
  const end = (stopped) => {
    job = null;
    pasting.hidden = true;
    const typed = j.sent ?? 0;
    if (stopped) say(`Stopped the paste: typed ${count(typed)} of ${count(total)} characters.`);
    else say(`Typed ${count(typed)} characters into DOS${names ? `; left out what DOS cannot take: ${names}` : ''}.`);
  };
  j.onSent = () => { progress.textContent = `${count(j.sent ?? 0)} of ${count(total)} characters`; };
  j.onEnd = end;
  if (!total) {
    end(false);
    return;
  }
  j.onSent();
  pasting.hidden = false;
}

function answer(yes) {
  const text = waiting;
  waiting = null;
  ask.hidden = true;
  back?.focus();
  if (yes) start(text); else say('Nothing pasted.');
}

function paste(raw) {
  const text = raw.replace(/\r\n?/g, '\n').replace(/\n$/, '').normalize('NFC');
  if (job || waiting !== null) {
    say('A paste is on its way: stop it first.');
  } else if (text.length > LIMIT) {
    say(`Not pasted: ${count(text.length)} characters, more than the ${count(LIMIT)} the page types at a time.`);
  } else {
    const lines = text.split('\n');
    if (lines.length === 1) {
      start(text);
      return;
    }
    waiting = text;
    back = document.activeElement;
    $('paste-question').textContent = `Paste ${count(lines.length)} lines as commands?`;
    $('paste-lines').textContent = lines.slice(0, 3).join('\n') + (lines.length > 3 ? '\n...' : '');
    ask.hidden = false;
    $('paste-go').focus();
  }
}

$('paste-go').addEventListener('click', () => answer(true));
$('paste-no').addEventListener('click', () => answer(false));
$('paste-stop').addEventListener('mousedown', (e) => e.preventDefault());
const stopPaste = () => stop((j) => j === job);
$('paste-stop').addEventListener('click', stopPaste);
// Esc anywhere on the page ends the paste (or its question) first.
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Escape' || (!job && waiting === null)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  if (job) stopPaste(); else answer(false);
}, true);

async function pasteFromClipboard() {
  try {
    paste(await navigator.clipboard.readText());
  } catch (e) {
    say(`The browser did not let the page read the clipboard (${e.message}).`);
  }
}

// Ctrl+V on the screen or in the typing field: kept from the keys module
// (DOS would get Ctrl-V); the browser's paste event brings the text, or,
// where it sends none, the clipboard is read.
let waitingPaste = false;
for (const target of [canvas, typing]) {
  target.addEventListener('paste', (e) => {
    e.preventDefault();
    if (!dos.ci) return;
    waitingPaste = false;
    paste(e.clipboardData.getData('text/plain'));
  });
}
document.addEventListener('keydown', (e) => {
  if (!dos.ci || ![canvas, typing].includes(e.target) || e.key.toLowerCase() !== 'v'
    || !(e.ctrlKey || e.metaKey) || e.altKey) return;
  e.stopPropagation();
  waitingPaste = true;
  setTimeout(() => { if (waitingPaste) { waitingPaste = false; pasteFromClipboard(); } }, 0);
}, true);

const paster = $('paste');
paster.addEventListener('mousedown', (e) => e.preventDefault());
paster.addEventListener('click', () => { if (dos.ci) pasteFromClipboard(); });
