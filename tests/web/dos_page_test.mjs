// Drives build/web/dosbox.html (DOSBox in the page) in headless Chromium as a
// person would: a click on the screen, commands typed key by key, files
// brought in through the file dialog and by a drop, files taken out with the
// name field and the Save button. dos_page_test.py compares what came out
// with the native programs.
//
// The screen is read as the DOS tests read it: SCRDUMP.COM, brought in
// through the page, typed as a command, its dump saved like any file. Each
// wait is on a sign: the page's state and message counter, a file of its
// full size on drive C: (which also says that the commands typed before it
// have ended), a download finished.
//
// Then as a phone: the page at 390 px and in landscape (puppeteer's device
// emulation), taps on the screen and the key buttons, text typed into the
// page's field as a phone's keyboard sends it; at 320 px; and the page when
// DOSBox cannot start, while it starts, and with JavaScript off.
//
//   node dos_page_test.mjs PLAN.json
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { KnownDevices } from 'puppeteer-core';
import { axeViolations, dropFile, launch, screenOnFailure, WAIT } from './browser.mjs';

const plan = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const pageUrl = pathToFileURL(plan.page).href;
const DUMP_SIZE = 4 + 8000;  // SCRDUMP.COM's header and 80 x 50 cells
const TYPING = { delay: 15 };

const b = await launch(plan.chromium, plan.downloads);
await b.grantClipboard();
const results = { browser: b.version, log: b.log, axe: {} };

// axe-core's checks of the page as it is now: what it finds, by rule.
const axeCheck = async (page, label) => { results.axe[label] = await axeViolations(page); };

// A page on a drive C: as bundled: the store of the page's origin (file://,
// shared by every page of the browser) deleted before the page's script
// opens it (IndexedDB takes the two requests in order).
const STORE = 'corvane-dos';
// On a failure, the screen of the page opened last is printed with it.
let current = null;
screenOnFailure(() => current);

async function open(viewport = { width: 800, height: 1000 }) {
  let fresh;
  const page = await b.openPage(pageUrl, viewport, async (p) => {
    fresh = await p.evaluateOnNewDocument((name) => { indexedDB.deleteDatabase(name); }, STORE);
  });
  current = page;
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
  await page.removeScriptToEvaluateOnNewDocument(fresh.identifier);
  return page;
}

const seqOf = (page) => page.$eval('#page', (m) => Number(m.dataset.seq));
const message = (page) => page.$eval('#message', (m) => m.textContent);
async function messageAfter(page, seq) {
  await page.waitForSelector(`#page[data-seq="${seq + 1}"]`, WAIT);
  return message(page);
}

// The size of a file on drive C:, as the page's DOSBox has it (null: none).
function waitForFile(page, name, size) {
  return page.waitForFunction(async (n, s) => {
    const tree = await window.dosbox.ci.fsTree();
    const drive = tree.nodes.find((x) => x.name === window.dosbox.drive);
    const f = drive.nodes.find((x) => x.name.toUpperCase() === n.toUpperCase());
    return f !== undefined && f.size === s;
  }, { ...WAIT, polling: 50 }, name, size);
}

async function command(page, text) {
  await page.keyboard.type(text, TYPING);
  await page.keyboard.press('Enter');
}

// SCRDUMP NAME typed at the prompt; returns once the dump is whole, and
// so once the commands typed before it have ended.
async function ended(page, name) {
  await command(page, `SCRDUMP ${name}`);
  await waitForFile(page, name, DUMP_SIZE);
}

// The same, and the screen saved.
async function dump(page, name) {
  await ended(page, name);
  return save(page, name);
}

// Types the name in the field and presses Save, as a person does; returns
// the file downloaded (or null) and the page's message.
async function save(page, name, { expectFile = true } = {}) {
  await page.click('#save-name', { clickCount: 3 });
  await page.keyboard.type(name, TYPING);
  const seq = await seqOf(page);
  const before = b.downloadsBegun();
  let saved = null;
  if (expectFile) {
    saved = await b.download(() => page.click('#save'));
  } else {
    await page.click('#save');
  }
  const text = await messageAfter(page, seq);
  return { saved, message: text, downloadsBegun: b.downloadsBegun() - before };
}

// Files brought in through the file dialog, as a person picks them; the
// page's message then.
async function choose(page, paths) {
  const seq = await seqOf(page);
  const chooser = page.waitForFileChooser(WAIT);
  await page.click('#put');
  await (await chooser).accept(paths);
  return messageAfter(page, seq);
}

// Back to the screen: a click on it, as the line above it says.
const toScreen = (page) => page.click('#screen');

// A key of a keyboard whose layout is not the US one, with Shift held, as
// the browser has it from such a keyboard: key is the character it makes,
// code the place of the key, vk its Windows key code.
async function shiftedKey(page, key, code, vk) {
  const cdp = await page.createCDPSession();
  const shift = { key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16 };
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...shift, modifiers: 8 });
  await cdp.send('Input.dispatchKeyEvent',
    { type: 'keyDown', key, code, text: key, windowsVirtualKeyCode: vk, modifiers: 8 });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code, windowsVirtualKeyCode: vk, modifiers: 8 });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...shift, modifiers: 0 });
  await cdp.detach();
}

// Keyboards as Chromium reports their keys (Linux and X11, and Windows's
// AltGr, which it reports as Ctrl and Alt): a step is a character key [key,
// code, Windows key code], a key held around steps [name, ...steps], or
// ['Dead', code] (a dead key, which makes nothing itself) and ['CapsLock'].
// CDP's modifier bits: Alt 1, Ctrl 2, Shift 8.
const HELD = {
  Shift: { key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16, bit: 8 },
  Ctrl: { key: 'Control', code: 'ControlLeft', windowsVirtualKeyCode: 17, bit: 2 },
  Alt: { key: 'Alt', code: 'AltLeft', windowsVirtualKeyCode: 18, bit: 1 },
  AltGr: { key: 'AltGraph', code: 'AltRight', windowsVirtualKeyCode: 225, bit: 0 },
};
const LAYOUTS = [
  { layout: 'US', what: 'Shift, Caps Lock (Shift then makes small letters), Ctrl-H, Alt and a letter',
    steps: [['a', 'KeyA', 65], ['Shift', ['B', 'KeyB', 66]], ['CapsLock'], ['C', 'KeyC', 67],
      ['Shift', ['d', 'KeyD', 68]], ['CapsLock'], ['Shift', ['@', 'Digit2', 50]], ['\\', 'Backslash', 220],
      ['x', 'KeyX', 88], ['Ctrl', ['h', 'KeyH', 72]], ['Alt', ['b', 'KeyB', 66]], ['e', 'KeyE', 69]],
    dos: 'aBCd@\\e' },
  { layout: 'UK', what: 'the keys where a US keyboard has others',
    steps: [['Shift', ['£', 'Digit3', 51]], ['Shift', ['@', 'Quote', 192]], ['#', 'Backslash', 222],
      ['\\', 'IntlBackslash', 220], ['Shift', ['¬', 'Backquote', 223]], ['Shift', ['~', 'Backslash', 222]]],
    dos: '£@#\\¬~' },
  { layout: 'German', what: 'AltGr, umlauts, dead keys, and € that code page 437 lacks',
    steps: [['z', 'KeyY', 90], ['y', 'KeyZ', 89], ['AltGr', ['\\', 'Minus', 219], ['@', 'KeyQ', 81],
      ['[', 'Digit8', 56], ['{', 'Digit7', 55]], ['ü', 'BracketLeft', 186], ['Shift', ['Ö', 'Semicolon', 192]],
    ['ß', 'Minus', 219], ['Shift', ['/', 'Digit7', 55]], ['Dead', 'Backquote'], ['^', 'Space', 32],
    ['Dead', 'Equal'], ['é', 'KeyE', 69], ['AltGr', ['€', 'KeyE', 69]], ['ä', 'Quote', 222]],
    dos: 'zy\\@[{üÖß/^éä', notSent: '€' },
  { layout: 'German, on Windows', what: 'AltGr as Ctrl and Alt: ECHO A\\B@C',
    steps: [['Shift', ['A', 'KeyA', 65]], ['Ctrl', ['Alt', ['\\', 'Minus', 219]]], ['Shift', ['B', 'KeyB', 66]],
      ['Ctrl', ['Alt', ['@', 'KeyQ', 81]]], ['Shift', ['C', 'KeyC', 67]]],
    dos: 'A\\B@C' },
  { layout: 'French AZERTY', what: 'accented letters, digits with Shift, AltGr, dead keys',
    steps: [['a', 'KeyQ', 65], ['q', 'KeyA', 81], ['é', 'Digit2', 50], ['è', 'Digit7', 55], ['ç', 'Digit9', 57],
      ['à', 'Digit0', 48], ['ù', 'Quote', 192], ['Shift', ['1', 'Digit1', 49]], ['AltGr', ['@', 'Digit0', 48]],
      ['AltGr', ['\\', 'Digit8', 56]], ['Dead', 'BracketLeft'], ['ê', 'KeyE', 69],
      ['Shift', ['Dead', 'BracketLeft']], ['ë', 'KeyE', 69], ['²', 'Backquote', 222],
      ['Shift', ['µ', 'Backslash', 220]]],
    dos: 'aqéèçàù1@\\êë²µ' },
];

async function layoutKeys(cdp, steps, mods = 0) {
  const send = (params) => cdp.send('Input.dispatchKeyEvent', { modifiers: mods, ...params });
  for (const step of steps) {
    const [name, ...rest] = step;
    if (HELD[name]) {
      const { bit, ...held } = HELD[name];
      await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...held, modifiers: mods | bit });
      await layoutKeys(cdp, rest, mods | bit);
      await send({ type: 'keyUp', ...held });
    } else if (name === 'Dead' || name === 'CapsLock') {
      const key = { key: name, code: rest[0] ?? name, windowsVirtualKeyCode: name === 'Dead' ? 0 : 20 };
      await send({ type: 'rawKeyDown', ...key });
      await send({ type: 'keyUp', ...key });
    } else {
      const [code, vk] = rest;
      const key = { key: name, code, windowsVirtualKeyCode: vk };
      // With Ctrl or Alt alone the key types nothing in the browser.
      const combination = (mods & 3) === 1 || (mods & 3) === 2;
      await send(combination ? { type: 'rawKeyDown', ...key } : { type: 'keyDown', ...key, text: name });
      await send({ type: 'keyUp', ...key });
    }
    await new Promise((done) => { setTimeout(done, TYPING.delay); });
  }
}

// A file on drive C: as it is now (null: none), read through the package.
const fileNow = (page, name) => page.evaluate(async (n) => {
  const tree = await window.dosbox.ci.fsTree();
  const f = tree.nodes.find((x) => x.name === window.dosbox.drive).nodes.find((x) => x.name === n);
  if (!f) return null;
  const bytes = await window.dosbox.ci.fsReadFile(`${window.dosbox.drive}/${n}`);
  return btoa(String.fromCharCode(...bytes));
}, name);

// A file on drive C:, once it has its size, read through the package (the
// phone's pages take nothing out through Save).
async function readFile(page, name, size) {
  await waitForFile(page, name, size);
  return page.evaluate(async (n) => {
    const bytes = await window.dosbox.ci.fsReadFile(`${window.dosbox.drive}/${n}`);
    return btoa(String.fromCharCode(...bytes));
  }, name);
}

// The files on drive C: (names as the host has them).
const driveNames = (page) => page.evaluate(async () => {
  const tree = await window.dosbox.ci.fsTree();
  return tree.nodes.find((x) => x.name === window.dosbox.drive).nodes.map((x) => x.name);
});

// What is wider than the viewport, or sticks out of it on the right.
const tooWide = (page) => page.evaluate(() => ({
  viewport: window.innerWidth,
  page: document.documentElement.scrollWidth,
  elements: [...document.querySelectorAll('body *')]
    // (the larger screen's own view scrolls across it)
    .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5 && !e.closest('.scrolls .screen-frame *'))
    .map((e) => `${e.tagName.toLowerCase()}#${e.id}.${e.className}`),
}));

// The screen's text as the page shows it: the rows of its text layer, the
// cursor, the names the accessibility tree gives the layer's lines, what the
// live region said last, and how far each character of the layer is from
// its cell on the canvas (the most, in pixels).
async function screenText(page) {
  const layer = await page.$('#screen-text');
  const tree = await page.accessibility.snapshot({ root: layer });
  const shown = await page.evaluate(() => {
    const text = document.getElementById('screen-text');
    const screen = document.getElementById('screen').getBoundingClientRect();
    const rows = [...text.children];
    const cellW = screen.width / window.dosbox.readText().columns;
    const cellH = screen.height / rows.length;
    let off = 0;
    rows.forEach((row, r) => {
      const node = row.firstChild;
      for (let i = 0; node && i < node.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        const at = range.getBoundingClientRect();
        off = Math.max(off, Math.abs(at.left - (screen.left + i * cellW)), Math.abs(at.width - cellW));
      }
      const box = row.getBoundingClientRect();
      off = Math.max(off, Math.abs(box.top - (screen.top + r * cellH)), Math.abs(box.height - cellH));
    });
    return { rows: rows.map((row) => row.textContent), cursor: window.dosbox.readText().cursor, off,
      news: document.getElementById('screen-news').textContent };
  });
  return { ...shown, tree: { role: tree.role, name: tree.name, lines: (tree.children ?? []).map((n) => n.name) } };
}

// How many times the live region has spoken.
const spoken = (page) => page.$eval('#screen-news', (e) => Number(e.dataset.count ?? 0));

// Waits for the shell's prompt under the line of a command typed at it (the
// command has ended), and for the live region to have said it since it had
// spoken count times.
async function promptAfter(page, line, count) {
  await page.waitForFunction((l, n) => {
    const rows = [...document.getElementById('screen-text').children].map((x) => x.textContent);
    const at = rows.lastIndexOf(`C:\\>${l}`);
    const cursor = window.dosbox.readText().cursor.row;
    const news = document.getElementById('screen-news');
    return at >= 0 && cursor > at && rows[cursor] === 'C:\\>' && Number(news.dataset.count) > n
      && news.textContent.endsWith('C:\\>');
  }, WAIT, line, count);
  return screenText(page);
}

// A command typed at the prompt, and the screen once it has ended.
async function run(page, line) {
  const count = await spoken(page);
  await command(page, line);
  return promptAfter(page, line, count);
}

// The layer saying that no text is available, once the frame after the
// change has been drawn.
const noText = (page) => page.waitForFunction(
  () => document.getElementById('screen-text').textContent.startsWith('No text is available'), WAIT);

// CLS, and the screen cleared: the prompt alone on its second row.
async function cls(page) {
  await command(page, 'CLS');
  await page.waitForFunction(() => {
    const rows = [...document.getElementById('screen-text').children].map((x) => x.textContent);
    return rows[1] === 'C:\\>' && rows.every((x, i) => i === 1 || x === '')
      && window.dosbox.readText().cursor.row === 1;
  }, WAIT);
}

// The Copy screen button, and what it put on the clipboard.
async function copyScreen(page) {
  const seq = await seqOf(page);
  await page.click('#copy');
  return { message: await messageAfter(page, seq), text: await page.evaluate(() => navigator.clipboard.readText()) };
}

const box = (page, selector) => page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
const focused = (page) => page.evaluate(() => document.activeElement.id);

{
  const page = await open();
  const r = {};
  r.readyMs = Number(await page.$eval('#page', (m) => m.dataset.readyMs));
  r.tryLine = await page.$eval('#try', (e) => e.textContent.replace(/\s+/g, ' '));
  r.stateBefore = await page.$eval('#screen-state', (e) => e.textContent);
  await axeCheck(page, 'ready');
  // Keys typed before the screen is clicked do not reach DOS.
  await page.keyboard.type('xyz', TYPING);

  // SCRDUMP.COM and a file whose name is taken, through the file dialog.
  let seq;
  r.chosen = await choose(page, [plan.scrdump, plan.clash]);
  // A directory of the person's under a long name, dropped on the page.
  seq = await seqOf(page);
  await dropFile(page, plan.mine.path, plan.mine.name);
  r.dropped = await messageAfter(page, seq);

  await toScreen(page);
  r.stateFocused = await page.$eval('#screen-state', (e) => e.textContent);
  await cls(page);
  r.dirText = await run(page, 'DIR');
  r.dirCopy = await copyScreen(page);
  // Part of it selected with the mouse, as text anywhere else, and copied:
  // from the start of DIRDOWN's row to the end of MODEVIEW's name.
  const row = r.dirText.rows.findIndex((x) => x.startsWith('DIRDOWN '));
  const screen = await box(page, '#screen');
  const cell = (c, rw) => [screen.left + (c * screen.width) / 80, screen.top + ((rw + 0.5) * screen.height) / 25];
  await page.mouse.move(...cell(0.1, row));
  await page.mouse.down();
  await page.mouse.move(...cell(6, row + 1), { steps: 4 });
  await page.mouse.move(...cell(11.9, row + 2), { steps: 4 });
  await page.mouse.up();
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  r.selected = { row, text: await page.evaluate(() => navigator.clipboard.readText()) };
  await toScreen(page);
  r.dirDump = await dump(page, 'A.BIN');
  await toScreen(page);
  r.joinText = await run(page, 'DOTJOIN COM');
  r.joinCopy = await copyScreen(page);
  await toScreen(page);
  r.joinDump = await dump(page, 'b.bin');  // a name in small letters is found too

  await toScreen(page);
  await command(page, 'MODEVIEW > MV.TXT');
  r.modeDump = await dump(page, 'C.BIN');
  r.modeview = await save(page, 'MV.TXT');
  // Its report on the screen, as the live region says it, and the whole
  // screen read on request.
  await toScreen(page);
  await cls(page);
  r.modeText = await run(page, 'MODEVIEW');
  const before = await spoken(page);
  await page.click('#read');
  await page.waitForFunction((n) => Number(document.getElementById('screen-news').dataset.count) > n, WAIT, before);
  r.readAloud = await page.$eval('#screen-news', (e) => e.textContent);

  // Small letters, capitals and a shifted key held down (the browser
  // repeats it): each as typed, and > redirects.
  await toScreen(page);
  await page.keyboard.type('echo Mixed', TYPING);
  await page.keyboard.down('!');
  await page.keyboard.down('!');
  await page.keyboard.down('!');
  await page.keyboard.up('!');
  await command(page, ' > KEYS.TXT');
  await ended(page, 'K.BIN');
  r.keys = await save(page, 'KEYS.TXT');

  // DIRDOWN, its key typed after the command line, as at the prompt.
  await toScreen(page);
  await command(page, 'CLS');
  await command(page, 'DIRDOWN SAMPLE.DIR OUT.DIR');
  await page.keyboard.type('y', TYPING);
  r.dirdownDump = await dump(page, 'D.BIN');
  r.out = await save(page, 'OUT.DIR');

  // Ctrl-C at the prompt: no file.
  await toScreen(page);
  await cls(page);
  let count = await spoken(page);
  await command(page, 'DIRDOWN SAMPLE.DIR CC.DIR');
  await page.waitForFunction((n) => {
    const news = document.getElementById('screen-news');
    return Number(news.dataset.count) > n && news.textContent.includes('any other key');
  }, WAIT, count);
  r.promptText = await screenText(page);
  count = await spoken(page);
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  r.ctrlcText = await promptAfter(page, 'DIRDOWN SAMPLE.DIR CC.DIR', count);
  r.ctrlcDump = await dump(page, 'E.BIN');
  r.ctrlc = await save(page, 'CC.DIR', { expectFile: false });

  // The dropped directory, converted; the chosen one, out again unchanged.
  await toScreen(page);
  await command(page, 'CLS');
  await command(page, `DIRDOWN ${plan.mine.dosName} MINE.DIR`);
  await page.keyboard.type('y', TYPING);
  r.mineDump = await dump(page, 'F.BIN');
  r.mine = await save(page, 'MINE.DIR');
  r.clash = await save(page, plan.clashDosName);

  // Paths DOS cannot take: a space, a base of 9 letters, an extension of 4,
  // a folder of 9, a drive's current folder, 65 characters; and paths it
  // takes, of files that are not there (one of 64 characters).
  r.notDos = [];
  for (const name of ['NEW DIR.TXT', 'LONGNAME1.D', 'OUT.DIRX', 'LONGNAME1\\OUT.DIR', 'C:OUT.DIR',
    `${'ABCDEFGH\\'.repeat(5)}ABCDEFG\\ABCDEFGH.TXT`, 'SUB\\OUT.DIR', 'sub/out.dir',
    `${'ABCDEFGH\\'.repeat(5)}ABCDEF\\ABCDEFGH.TXT`]) {
    r.notDos.push({ name, ...await save(page, name, { expectFile: false }) });
  }

  // Files whose names are DOS's devices, then CON~1.DIR converted as any file.
  r.devices = await choose(page, plan.devices.map((d) => d.path));
  await toScreen(page);
  await command(page, 'CLS');
  await command(page, 'DIR > DEVICES.TXT');
  await command(page, 'DIRDOWN CON~1.DIR CONOUT.DIR');
  await page.keyboard.type('y', TYPING);
  r.deviceDump = await dump(page, 'G.BIN');
  r.deviceDir = await save(page, 'DEVICES.TXT');
  r.deviceOut = await save(page, 'CONOUT.DIR');
  // DIRDOWN on each name, with an extension no file on C: has: a device
  // refused as such, any other name not found.
  const probes = [...new Set(plan.devices.map((d) => d.probe).filter((x) => x))];
  await toScreen(page);
  for (const [i, stem] of probes.entries()) await command(page, `DIRDOWN ${stem}.ZZZ X.DIR > P${i}.TXT`);
  await ended(page, 'J.BIN');
  r.probes = {};
  for (const [i, stem] of probes.entries()) r.probes[stem] = await fileNow(page, `P${i}.TXT`);

  // A German keyboard's / (Shift and 7) and a French one's 1 (Shift and the
  // key of &): DOS gets the character, not the US key's shifted one.
  await toScreen(page);
  await page.keyboard.type('echo a', TYPING);
  await shiftedKey(page, '/', 'Digit7', 55);
  await shiftedKey(page, '1', 'Digit1', 49);
  await command(page, ' > LAYOUT.TXT');
  await ended(page, 'H.BIN');
  r.layout = await save(page, 'LAYOUT.TXT');

  // Each keyboard of the table: ECHO, its keys, and what DOS got in a file.
  r.layouts = [];
  for (const [i, row] of LAYOUTS.entries()) {
    await toScreen(page);
    await page.$eval('#not-sent', (e) => { e.textContent = ''; });
    await page.keyboard.type('echo ', TYPING);
    const cdp = await page.createCDPSession();
    await layoutKeys(cdp, row.steps);
    await cdp.detach();
    const said = await page.$eval('#not-sent', (e) => e.textContent);
    await command(page, ` > L${i}.TXT`);
    await ended(page, `L${i}.BIN`);
    r.layouts.push({ ...row, steps: undefined, got: await fileNow(page, `L${i}.TXT`), said });
  }
  r.notSentAt = await box(page, '#not-sent');
  r.screenAt = await box(page, '#screen');
  // A line of 200 characters pasted with Ctrl+V on the screen: each one
  // typed into DOS, but for the one it cannot take (the euro is no
  // character of code page 437), which the message names.
  await page.evaluate((t) => navigator.clipboard.writeText(t), plan.pasted);
  await toScreen(page);
  seq = await seqOf(page);
  await page.keyboard.down('Control');
  await page.keyboard.press('v');
  await page.keyboard.up('Control');
  r.pasteMessage = await messageAfter(page, seq);
  await page.keyboard.press('Enter');
  await ended(page, 'J.BIN');
  r.paste = await save(page, 'PASTE.TXT');

  // A graphics mode: no text, said so. Then 50 rows of text (the 8x8 font),
  // the layer's cells as small as the screen's.
  await choose(page, [plan.vmode]);
  await toScreen(page);
  await command(page, 'VMODE 19');
  await noText(page);
  r.graphics = { shown: await page.$eval('#screen-text', (e) => e.textContent), copy: await copyScreen(page) };
  await toScreen(page);
  await command(page, 'VMODE 3');
  await command(page, 'VMODE 50');
  await page.waitForFunction(() => window.dosbox.readText().rows?.length === 50, WAIT);
  r.tallText = await run(page, 'DIR *.COM');
  await toScreen(page);
  r.tallDump = await dump(page, 'L.BIN');
  await toScreen(page);
  await command(page, 'VMODE 3');
  // Display page 1, its cursor on row 20, page 0's at the top: the text and
  // its cursor (and what is said at it) are the page shown; with page 0's
  // cursor read, the prompt is never seen under the echo: what is shown then.
  await command(page, 'VMODE 3 1 20');
  r.pageOne = await run(page, 'ECHO PAGE1').catch(async (e) => ({ ...await screenText(page), failed: e.message }));
  await command(page, 'VMODE 3');

  // Tab leaves the screen and never reaches DOS: the line typed around it
  // is whole.
  await toScreen(page);
  await page.keyboard.type('echo S', TYPING);
  await page.keyboard.press('Tab');
  r.afterTab = await focused(page);
  await toScreen(page);
  await command(page, 'u > TAB.TXT');
  await ended(page, 'I.BIN');
  r.tab = (await driveNames(page)).includes('TAB.TXT') ? await save(page, 'TAB.TXT') : null;

  // The list of C:'s files: what DIRDOWN wrote is there and marked once DOS
  // is back at its prompt, newest first, and saved by its own button; then
  // what a command of the shell's own wrote.
  const listed = () => page.$$eval('#drive-files tbody tr', (rows) => rows.map((tr) => ({
    name: tr.dataset.name, size: tr.cells[1].textContent, made: tr.classList.contains('new'),
    button: tr.querySelector('button').getAttribute('aria-label') })));
  await toScreen(page);
  await command(page, 'DIRDOWN SAMPLE.DIR LIST.DIR');
  await page.keyboard.type('y', TYPING);
  await page.waitForSelector('#drive-files tr.new[data-name="LIST.DIR"]', WAIT);
  r.listAfterDirdown = { rows: await listed(), names: await driveNames(page) };
  seq = await seqOf(page);
  r.listSave = { saved: await b.download(() => page.click('#drive-files tr[data-name="LIST.DIR"] button')) };
  r.listSave.message = await messageAfter(page, seq);
  await toScreen(page);
  await command(page, 'ECHO x > ONE.TXT');
  await page.waitForSelector('#drive-files tr.new[data-name="ONE.TXT"]', WAIT);
  r.listAfterEcho = { rows: await listed(), names: await driveNames(page) };
  r.nameField = await page.$eval('#save-name', (e) => e.value);
  // A program that writes over the page's mark in the BIOS data area (the
  // mark program itself, another mark given): the page reads no text from
  // then on, and says why.
  await choose(page, [plan.dosmark]);
  await toScreen(page);
  await command(page, 'DOSMARK 0123456789ABCDEF');
  await noText(page);
  r.markGone = { shown: await page.$eval('#screen-text', (e) => e.textContent), copy: await copyScreen(page) };
  await axeCheck(page, 'after the session');
  results.session = r;
  await page.close();
}

// What the page keeps: C:'s files in every folder, the line beside the
// screen when a command has made some, C: through reloads and beside a
// second tab, and the names brought in.
// How many commands have ended (the page's data-kept then says the same once
// it has kept C: after the last).
const commandsEnded = (page) => page.$eval('#page', (m) => Number(m.dataset.commands ?? 0));
const madeSaid = (page) => page.$eval('#made-news', (e) => ({ text: e.textContent, count: Number(e.dataset.count ?? 0) }));
// The list of C: as the page shows it: path, size, time (ms), new, Save.
const listOf = (page) => page.$$eval('#drive-files tbody tr', (rows) => rows.map((tr) => ({
  name: tr.dataset.name, shown: tr.cells[0].firstChild.textContent, size: tr.cells[1].textContent,
  time: Date.parse(tr.querySelector('time').dateTime), made: tr.classList.contains('new'),
  button: tr.querySelector('button')?.getAttribute('aria-label') ?? null })));
// Every file of C: as the page's DOSBox has it, by its DOS path (base64).
const bytesOf = (page) => page.evaluate(async () => {
  const out = {};
  for (const tr of document.querySelectorAll('#drive-files tbody tr')) {
    if (!tr.querySelector('button')) continue;
    const bytes = await window.dosbox.ci.fsReadFile(`${window.dosbox.drive}/${tr.dataset.name.replace(/\\/g, '/')}`);
    out[tr.dataset.name] = btoa(String.fromCharCode(...bytes));
  }
  return out;
});

// A command typed as a person types it, on a desktop or (phone) into the
// typing field as a phone's keyboard sends it, Enter by its button; then
// keys after it (a prompt's). Returns once DOS is back at its prompt and the
// page has kept C: as that command left it.
async function keptAfter(page, line, { phone = false, then = '' } = {}) {
  const n = await commandsEnded(page);
  if (phone) {
    const text = async (t) => {
      for (const c of t) {
        await page.keyboard.sendCharacter(c);
        await new Promise((done) => { setTimeout(done, TYPING.delay); });
      }
    };
    await text(line);
    await page.tap('#keys button[data-key="Enter"]');
    await text(then);
  } else {
    await command(page, line);
    if (then) await page.keyboard.type(then, TYPING);
  }
  await page.waitForFunction((k) => Number(document.getElementById('page').dataset.kept) > k, WAIT, n);
}

// The subfolder case at the first size, and the line beside the screen at
// every size: in the viewport, with its Save, said once.
results.made = {};
for (const [label, view] of [['1366x768', { width: 1366, height: 768 }], ['1920x1080', { width: 1920, height: 1080 }],
  ['390x844', KnownDevices['iPhone 12']], ['844x390', KnownDevices['iPhone 12 landscape']]]) {
  const phone = !!view.viewport;
  const page = await open(view);
  if (phone) await page.tap('#screen'); else await toScreen(page);
  await keptAfter(page, 'MD AUSGABE', { phone });
  const r = { before: await madeSaid(page) };
  await keptAfter(page, 'DIRDOWN SAMPLE.DIR AUSGABE\\NEU.DIR', { phone, then: 'y' });
  r.line = await page.$eval('#made', (e) => ({ shown: e.checkVisibility(), text: e.textContent,
    at: e.getBoundingClientRect().toJSON(), button: e.querySelector('button')?.getAttribute('aria-label') }));
  r.viewport = await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
  r.screen = await box(page, '#screen');
  r.said = await madeSaid(page);
  if (label === '1366x768') {
    r.list = await listOf(page);
    await axeCheck(page, 'a command made a file');
    // The keyboard from the screen: Tab to the line's Save, Enter; Tab to
    // the link to the files, Enter; Shift+Tab back to the link to the
    // screen, Enter.
    const keys = [];
    const step = async (key, shift = false) => {
      if (shift) await page.keyboard.down('Shift');
      await page.keyboard.press(key);
      if (shift) await page.keyboard.up('Shift');
      keys.push(await page.evaluate(() => document.activeElement.id || document.activeElement.getAttribute('aria-label')));
    };
    await step('Tab');
    let seq = await seqOf(page);
    if (keys[0] === 'Save AUSGABE\\NEU.DIR') {
      r.byLine = { saved: await b.download(() => page.keyboard.press('Enter')) };
      r.byLine.message = await messageAfter(page, seq);
    }
    await step('Tab');
    await step('Enter');
    await step('Tab', true);
    await step('Enter');
    r.keys = keys;
    // The same file by its row's Save and by its path typed, / or \, C:\ or not.
    seq = await seqOf(page);
    r.byRow = { saved: await b.download(() => page.click('#drive-files tr[data-name="AUSGABE\\\\NEU.DIR"] button')) };
    r.byRow.message = await messageAfter(page, seq);
    r.byPath = [];
    for (const typed of ['ausgabe/neu.dir', 'C:\\AUSGABE\\NEU.DIR']) r.byPath.push({ typed, ...await save(page, typed) });
    // A command that makes nothing: the line goes, and nothing more is said.
    await toScreen(page);
    await keptAfter(page, 'DIR AUSGABE');
    r.afterDir = { shown: await page.$eval('#made', (e) => e.checkVisibility()), said: await madeSaid(page) };
    // Five files in one command: four on the line, the rest in the list,
    // all marked there.
    await keptAfter(page, 'ECHO x > X.TXT');
    await keptAfter(page, 'COPY *.* AUSGABE');
    r.copied = { saves: await page.$$eval('#made button', (x) => x.length), text: await page.$eval('#made', (e) => e.textContent),
      said: await madeSaid(page), marked: (await listOf(page)).filter((f) => f.made).map((f) => f.name) };
  }
  results.made[label] = r;
  await page.close();
}

// Five reloads: each time a file made, one changed, one deleted, a folder
// made and one removed; what DOS lists and every file, byte for byte with
// its time, the same after the reload.
{
  const page = await open();
  await toScreen(page);
  await keptAfter(page, 'ECHO base > KEEP.TXT');
  await keptAfter(page, 'MD EMPTY');
  const cycles = [];
  const dirOf = async (folder) => {
    await toScreen(page);
    await cls(page);
    const shown = await run(page, `DIR ${folder}`);
    return shown.rows.filter((x) => x);
  };
  const drive = async (i) => ({ list: await listOf(page), bytes: await bytesOf(page),
    dir: [await dirOf('\\'), await dirOf(`D${i}`)] });
  for (let i = 1; i <= 5; i++) {
    await toScreen(page);
    await keptAfter(page, `ECHO made ${i} > M${i}.TXT`);
    await keptAfter(page, `ECHO ${i} >> KEEP.TXT`);
    await keptAfter(page, i === 1 ? 'DEL SAMPLE.DIR' : `DEL M${i - 1}.TXT`);
    await keptAfter(page, `MD D${i}`);
    await keptAfter(page, `ECHO in ${i} > D${i}\\F${i}.TXT`);
    if (i > 1) {
      await keptAfter(page, `DEL D${i - 1}\\F${i - 1}.TXT`);
      await keptAfter(page, `RD D${i - 1}`);
    }
    const before = await drive(i);
    await page.reload();
    await page.waitForSelector('#page[data-state="ready"]', WAIT);
    await page.waitForFunction(() => window.dosbox.readText().rows, WAIT);
    cycles.push({ before, after: await drive(i) });
  }
  results.reloads = { cycles, line: await page.$eval('#kept', (e) => e.textContent) };
  // A record that cannot be put back (a file under a file, as no page
  // writes it): named, and DOS starts on the rest.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('corvane-dos');
    open.onsuccess = () => {
      const tx = open.result.transaction('c', 'readwrite');
      tx.objectStore('c').put({ dir: false, size: 1, time: 0, v: 'x', bytes: new Uint8Array(1) }, 'KEEP.TXT/BAD.TXT');
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  }));
  await page.reload();
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
  results.reloads.bad = { said: await message(page), list: await listOf(page) };
  // Back to the bundled C:, once asked: no the first time.
  const asked = [];
  let answered;
  const no = new Promise((resolve) => { answered = resolve; });
  page.on('dialog', (d) => {
    asked.push([d.type(), d.message()]);
    if (asked.length === 1) d.dismiss(); else d.accept();
    answered();
  });
  await page.click('#fresh');
  await no;
  results.reloads.keptOnNo = (await listOf(page)).map((f) => f.name);
  await Promise.all([page.waitForNavigation(), page.click('#fresh')]);
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
  results.reloads.fresh = { asked, list: (await listOf(page)).map((f) => f.name) };
  await page.close();
}

// Two tabs at once on the same kept C:: each changes the same file and one
// of its own; neither overwrites the other's.
{
  const one = await open();
  await toScreen(one);
  await keptAfter(one, 'ECHO first > SHARED.TXT');
  const two = await b.openPage(pageUrl, { width: 800, height: 1000 });
  await two.waitForSelector('#page[data-state="ready"]', WAIT);
  const r = { twoSees: (await listOf(two)).map((f) => f.name) };
  await one.bringToFront();
  await toScreen(one);
  await keptAfter(one, 'ECHO one > SHARED.TXT');
  await keptAfter(one, 'ECHO one > ONE.TXT');
  await keptAfter(one, 'DEL DOTJOIN.COM');
  await two.bringToFront();
  await toScreen(two);
  await keptAfter(two, 'ECHO two > SHARED.TXT');
  // Said before C: is kept.
  r.twoSaid = await message(two);
  await keptAfter(two, 'ECHO two > TWO.TXT');
  r.twoList = (await listOf(two)).map((f) => f.name);
  await axeCheck(two, 'a second tab');
  await one.close();
  await two.close();
  const three = await b.openPage(pageUrl, { width: 800, height: 1000 });
  await three.waitForSelector('#page[data-state="ready"]', WAIT);
  r.after = { list: (await listOf(three)).map((f) => f.name), bytes: await bytesOf(three) };
  results.tabs = r;
  await three.close();
}

// No storage: none at all, one refused, one full. The line says C: will
// not be kept; leaving asks first while a file made is not saved, and not
// once it is.
results.noStorage = {};
for (const [label, refuse] of [
  ['no IndexedDB', () => { Object.defineProperty(window, 'indexedDB', { value: undefined }); }],
  ['refused', () => { IDBFactory.prototype.open = () => { throw new DOMException('No storage here.', 'SecurityError'); }; }],
  ['full', () => { IDBObjectStore.prototype.put = () => { throw new DOMException('Full.', 'QuotaExceededError'); }; }]]) {
  const page = await b.openPage(pageUrl, undefined, (p) => p.evaluateOnNewDocument(refuse));
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
  await toScreen(page);
  await command(page, 'ECHO lost > LOST.TXT');
  await page.waitForFunction(() => document.getElementById('page').dataset.kept === 'no'
    && !document.getElementById('made').hidden, WAIT);
  const r = { line: await page.$eval('#kept', (e) => e.textContent), asked: [] };
  // Stay the first time asked; leave if asked again.
  let answered;
  const asked = new Promise((resolve) => { answered = resolve; });
  page.on('dialog', (d) => {
    r.asked.push(d.type());
    if (r.asked.length === 1) d.dismiss(); else d.accept();
    answered();
  });
  const gone = new Promise((resolve) => { page.once('close', resolve); });
  await page.close({ runBeforeUnload: true });
  await Promise.race([asked, gone]);
  r.stayed = !page.isClosed();
  if (r.stayed) {
    await axeCheck(page, `no storage: ${label}`);
    r.saved = await b.download(() => page.click('#made button'));
    await page.close({ runBeforeUnload: true });
    await gone;
  }
  results.noStorage[label] = r;
}

// Names brought in that DOS cannot hold as they are: through the file
// dialog on one page and dropped on another, one after another, the same
// short names.
results.names = {};
for (const how of ['dialog', 'drop']) {
  const page = await open();
  const said = [];
  for (const n of plan.names) {
    if (how === 'dialog') {
      said.push(await choose(page, [n.path]));
    } else {
      const seq = await seqOf(page);
      await dropFile(page, n.path, n.name);
      said.push(await messageAfter(page, seq));
    }
  }
  results.names[how] = { said, list: (await listOf(page)).map((f) => f.name) };
  await page.close();
}

// The README's picture: DIR, DOTJOIN COM and MODEVIEW's report in a file,
// which, once whole, says that the two before it have ended.
{
  const page = await open();
  await toScreen(page);
  await command(page, 'DIR');
  await command(page, 'DOTJOIN COM');
  await command(page, 'MODEVIEW > MV.TXT');
  await waitForFile(page, 'MV.TXT', plan.modeviewSize);
  // DOSBox sends a frame after the file is written: wait for two more drawn.
  const drawn = await page.evaluate(() => window.dosbox.frames());
  await page.waitForFunction((n) => window.dosbox.frames() >= n + 2, WAIT, drawn);
  // The page down to the line under the screen.
  const bottom = await page.$eval('#screen-state', (e) => Math.ceil(e.getBoundingClientRect().bottom) + 12);
  await page.screenshot({ path: plan.screenshot, clip: { x: 0, y: 0, width: 800, height: bottom } });
  results.screenshot = true;
  await page.close();
}

// A phone, held upright: a tap on the screen raises its keyboard (the
// page's field has the focus), characters come as text into that field, one
// at a time, and the keys it lacks are buttons. Everything by touch.
{
  const page = await open(KnownDevices['iPhone 12']);
  const r = { width: await tooWide(page) };
  await page.screenshot({ path: plan.phoneShots.upright });
  await axeCheck(page, 'a phone');

  let seq = await seqOf(page);
  const chooser = page.waitForFileChooser(WAIT);
  await page.tap('#put');
  await (await chooser).accept([plan.scrdump]);
  r.chosen = await messageAfter(page, seq);

  await page.tap('#screen');
  r.afterTap = await focused(page);
  // Each character as a phone's keyboard sends it: a key down that says
  // only 'Unidentified' (key code 229), the character as text into the
  // field, the key up. Its own Enter has a key and no code.
  const cdp = await page.createCDPSession();
  const phoneKey = async (type, key, vk) => {
    await cdp.send('Input.dispatchKeyEvent', { type, key, code: '', windowsVirtualKeyCode: vk });
  };
  const text = async (t) => {
    for (const c of t) {
      await phoneKey('rawKeyDown', 'Unidentified', 229);
      await cdp.send('Input.insertText', { text: c });
      await phoneKey('keyUp', 'Unidentified', 229);
      await new Promise((done) => { setTimeout(done, TYPING.delay); });
    }
  };
  const key = (name) => page.tap(`#keys button[data-key="${name}"]`);
  const line = async (t) => { await text(t); await key('Enter'); };
  const phoneEnter = async () => {
    await phoneKey('rawKeyDown', 'Enter', 13);
    await phoneKey('keyUp', 'Enter', 13);
  };

  // Left and Right: b, back before it, a, past b again.
  await text('echo b');
  await key('ArrowLeft');
  await text('a');
  await key('ArrowRight');
  await line(' > L.TXT');
  r.leftRight = await readFile(page, 'L.TXT', 4);
  // Esc drops the line typed so far.
  await text('echo junk');
  await key('Escape');
  await line('echo two > E.TXT');
  r.escape = await readFile(page, 'E.TXT', 5);
  // Up twice and Down once: the command before, whose last three letters
  // Backspace takes away.
  await line('echo one > H.TXT');
  await readFile(page, 'H.TXT', 5);
  await key('ArrowUp');
  await key('ArrowUp');
  await key('ArrowDown');
  for (let i = 0; i < 3; i++) await key('Backspace');
  await text('BAK');
  await phoneEnter();
  r.history = await readFile(page, 'H.BAK', 5);
  // A word the phone's keyboard composes (its suggestions) comes whole once
  // it is committed, each letter once.
  await text('echo ');
  await cdp.send('Input.imeSetComposition', { text: 'w', selectionStart: 1, selectionEnd: 1 });
  await cdp.send('Input.imeSetComposition', { text: 'wo', selectionStart: 2, selectionEnd: 2 });
  await cdp.send('Input.insertText', { text: 'word' });
  await line(' > W.TXT');
  r.composed = await readFile(page, 'W.TXT', 6);
  // A word still being composed when a key button is tapped comes before
  // the button's key; what follows comes once.
  await text('echo qz > Q');
  await cdp.send('Input.imeSetComposition', { text: 'Z.TXT', selectionStart: 5, selectionEnd: 5 });
  await key('Enter');
  await line('echo x > QDONE.TXT');
  await readFile(page, 'QDONE.TXT', 3);
  r.composedThenKey = { qz: await fileNow(page, 'QZ.TXT'), q: await fileNow(page, 'Q') };
  // Characters the phone's keyboard has and a US keyboard lacks: by their
  // code, Alt held; what code page 437 lacks is named and not sent.
  await line('echo Ωé€ > U.TXT');
  const said = await page.$eval('#not-sent', (e) => e.textContent);
  await line('echo x > UDONE.TXT');
  await readFile(page, 'UDONE.TXT', 3);
  r.unicode = { got: await fileNow(page, 'U.TXT'), said };
  // The Paste button types the clipboard's text, the typing field kept; a
  // line end in it is Enter.
  await page.evaluate(() => navigator.clipboard.writeText('echo first > T0.TXT\r\necho tapped > T.TXT'));
  seq = await seqOf(page);
  await page.tap('#paste');
  // Two lines, two commands: asked first.
  await page.waitForSelector('#paste-ask:not([hidden])', WAIT);
  r.pasteAsked = await page.$eval('#paste-question', (e) => e.textContent);
  await page.tap('#paste-go');
  r.pasteMessage = await messageAfter(page, seq);
  await key('Enter');
  r.pasted = await readFile(page, 'T.TXT', 8);
  r.pastedFirst = await readFile(page, 'T0.TXT', 7);
  r.afterKeys = await focused(page);

  await line('CLS');
  await line('DIRDOWN SAMPLE.DIR PHONE.DIR');
  await text('y');
  await line('CLS');
  await line('DIRDOWN SAMPLE.DIR PC.DIR');
  // Ctrl-C once the prompt shows, as a person presses it: one that comes
  // while DOS still loads the program can be taken by DOS itself, and the
  // prompt then takes the next command's first letter as its key.
  await page.waitForFunction(() => {
    const rows = window.dosbox.readText().rows.map((x) => x.trimEnd());
    const at = rows.lastIndexOf('C:\\>DIRDOWN SAMPLE.DIR PC.DIR');
    return at >= 0 && rows.slice(at).some((x) => x.startsWith('Press Ctrl-C to abort'));
  }, WAIT);
  await key('Ctrl-C');
  await line('SCRDUMP P.BIN');
  r.ctrlcDump = await readFile(page, 'P.BIN', DUMP_SIZE);
  r.out = await readFile(page, 'PHONE.DIR', plan.outSize);
  r.names = await driveNames(page);

  // The screen larger: the page's width, margins and all.
  await page.tap('#larger');
  r.large = { width: await tooWide(page), screen: await box(page, '#screen'), keys: await box(page, '#keys'),
    viewport: await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight })),
    button: await page.$eval('#larger', (e) => e.textContent),
    fullScreen: await page.evaluate(() => document.fullscreenElement?.id ?? null) };
  // The text layer follows the screen to its new size (a frame later).
  await page.evaluate(() => new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); }));
  r.large.textOff = (await screenText(page)).off;
  await page.screenshot({ path: plan.phoneShots.large });
  await axeCheck(page, 'a phone, the screen larger');
  await page.tap('#larger');
  r.smallAgain = await page.evaluate(() => [document.getElementById('screen-box').className,
    document.fullscreenElement]);
  results.phone = r;
  await page.close();
}

// The same phone on its side, and a phone 320 px wide.
for (const [label, device] of [['landscape', KnownDevices['iPhone 12 landscape']],
  ['narrow', { viewport: { width: 320, height: 640, deviceScaleFactor: 2, isMobile: true, hasTouch: true },
    userAgent: KnownDevices['iPhone 12'].userAgent }]]) {
  const page = await open(device);
  const r = { width: await tooWide(page) };
  await page.tap('#larger');
  r.large = { width: await tooWide(page), screen: await box(page, '#screen'), keys: await box(page, '#keys'),
    viewport: await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight })) };
  if (label === 'landscape') await page.screenshot({ path: plan.phoneShots.landscape });
  results[label] = r;
  await page.close();
}

// Larger screen at desktop, tablet and phone sizes, upright and on their
// side: where the screen, the keys and the lines under it are.
const SIZES = [
  ['1400x1000', { width: 1400, height: 1000 }], ['1920x1080', { width: 1920, height: 1080 }],
  ['1366x768', { width: 1366, height: 768 }], ['1024x768', { width: 1024, height: 768 }],
  ['800x600', { width: 800, height: 600 }],
  ...['iPad landscape', 'iPad', 'Galaxy Tab S4 landscape', 'Galaxy Tab S4', 'iPhone 12', 'iPhone 12 landscape',
    'iPhone SE', 'iPhone SE landscape', 'Galaxy S9+', 'Galaxy S9+ landscape'].map((d) => [d, KnownDevices[d]]),
];
results.geometry = {};
for (const [label, view] of SIZES) {
  const page = await open(view);
  // The first frames drawn: the prompt is on the screen.
  await page.waitForFunction(() => window.dosbox.frames() > 1, WAIT);
  if (view.viewport) await page.tap('#larger'); else await page.click('#larger');
  results.geometry[label] = await page.evaluate(() => {
    const at = (e) => e.getBoundingClientRect().toJSON();
    const shown = (selector) => [...document.querySelectorAll(selector)].filter((e) => e.checkVisibility());
    return {
      viewport: { width: window.innerWidth, height: window.innerHeight },
      screen: at(document.getElementById('screen')),
      frame: at(document.querySelector('.screen-frame')),
      scrolls: document.getElementById('screen-box').classList.contains('scrolls'),
      keys: at(document.getElementById('keys')),
      controls: shown('#screen-box button, #screen-box input').map((e) => ({ name: e.id || e.dataset.key, ...at(e) })),
      lines: shown('#screen-box p.hint').map((e) => ({ name: e.id, ...at(e) })),
    };
  });
  if (label === '1400x1000') await page.screenshot({ path: plan.largerShot });
  await page.close();
}

// DOSBox cannot start: no WebAssembly at all, or a module the browser does
// not compile.
results.broken = {};
for (const [label, breakIt] of [
  ['no WebAssembly', () => { delete globalThis.WebAssembly; }],
  ['a compile failure', () => {
    WebAssembly.compileStreaming = () => Promise.reject(new WebAssembly.CompileError('bad magic number'));
  }]]) {
  const page = await b.openPage(pageUrl, undefined, (p) => p.evaluateOnNewDocument(breakIt));
  await page.waitForSelector('#page[data-state="broken"]', WAIT);
  results.broken[label] = await page.evaluate(() => {
    const failure = document.getElementById('failure');
    const style = getComputedStyle(failure);
    return {
      shown: failure.checkVisibility(),
      role: failure.getAttribute('role'),
      text: failure.textContent,
      color: style.color,
      weight: style.fontWeight,
      enabled: [...document.querySelectorAll('#app input, #app button')].filter((c) => !c.disabled).map((c) => c.id),
      controls: document.querySelectorAll('#app input, #app button').length,
      described: [...document.querySelectorAll('#app input, #app button')]
        .every((c) => c.getAttribute('aria-describedby') === 'failure'),
      starting: document.getElementById('starting').textContent,
      state: document.getElementById('screen-state').textContent,
    };
  });
  await axeCheck(page, `cannot start: ${label}`);
  await page.close();
}
// How the converter page shows its errors.
{
  const page = await b.browser.newPage();
  await page.goto(pathToFileURL(plan.converter).href);
  results.converterError = await page.$eval('#message', (e) => {
    const style = getComputedStyle(e);
    return { role: e.getAttribute('role'), color: style.color, weight: style.fontWeight };
  });
  await page.close();
}

// While DOS starts: the compile held back until the sign has been seen.
{
  const page = await b.openPage(pageUrl, undefined, (p) => p.evaluateOnNewDocument(() => {
    const compile = WebAssembly.compileStreaming;
    const go = new Promise((resolve) => { window.letDosStart = resolve; });
    WebAssembly.compileStreaming = async (...args) => { await go; return compile.apply(WebAssembly, args); };
  }));
  await page.waitForSelector('#app:not([hidden])', WAIT);
  const sign = () => page.evaluate(() => {
    const s = document.getElementById('starting');
    return { shown: s.checkVisibility(), text: s.textContent, at: s.getBoundingClientRect().toJSON(),
      state: document.getElementById('page').dataset.state };
  });
  const r = { before: await sign(), screen: await box(page, '#screen') };
  await axeCheck(page, 'while DOS starts');
  await page.evaluate(() => window.letDosStart());
  await page.waitForFunction(() => window.dosbox && window.dosbox.frames() > 0, WAIT);
  r.after = await sign();
  results.starting = r;
  await page.close();
}

// JavaScript off: the notice, and nothing that needs the script.
{
  const page = await b.openPage(pageUrl, undefined, (p) => p.setJavaScriptEnabled(false));
  results.noScript = await page.evaluate(() => document.body.innerText);
  // axe-core needs the script's timers: turned back on, they run no script
  // of the page's (it was never run, and its state stays as parsed).
  await page.setJavaScriptEnabled(true);
  await axeCheck(page, 'JavaScript off');
  results.noScriptState = await page.$eval('#page', (m) => m.dataset.state);
  await page.close();
}

await b.browser.close();
writeFileSync(plan.results, JSON.stringify(results, null, 1));
