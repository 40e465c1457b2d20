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
import { dropFile, launch, WAIT } from './browser.mjs';

const plan = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const pageUrl = pathToFileURL(plan.page).href;
const DUMP_SIZE = 4 + 8000;  // SCRDUMP.COM's header and 80 x 50 cells
const TYPING = { delay: 15 };

const b = await launch(plan.chromium, plan.downloads);
const results = { browser: b.version, log: b.log, axe: {} };

// axe-core's checks of the page as it is now: what it finds, by rule.
const AXE = readFileSync(new URL('./node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
async function axeCheck(page, label) {
  await page.evaluate(AXE);
  results.axe[label] = await page.evaluate(async () => {
    const found = await window.axe.run(document, { resultTypes: ['violations'] });
    return found.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }));
  });
}

async function open(viewport = { width: 800, height: 1000 }) {
  const page = await b.openPage(pageUrl, viewport);
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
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
    .filter((e) => e.getBoundingClientRect().right > window.innerWidth + 0.5)
    .map((e) => `${e.tagName.toLowerCase()}#${e.id}.${e.className}`),
}));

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
  let seq = await seqOf(page);
  const chooser = page.waitForFileChooser(WAIT);
  await page.click('#put');
  await (await chooser).accept([plan.scrdump, plan.clash]);
  r.chosen = await messageAfter(page, seq);
  // A directory of the person's under a long name, dropped on the page.
  seq = await seqOf(page);
  await dropFile(page, plan.mine.path, plan.mine.name);
  r.dropped = await messageAfter(page, seq);

  await toScreen(page);
  r.stateFocused = await page.$eval('#screen-state', (e) => e.textContent);
  await command(page, 'CLS');
  await command(page, 'DIR');
  r.dirDump = await dump(page, 'A.BIN');
  await toScreen(page);
  await command(page, 'DOTJOIN COM');
  r.joinDump = await dump(page, 'b.bin');  // a name in small letters is found too

  await toScreen(page);
  await command(page, 'MODEVIEW > MV.TXT');
  r.modeDump = await dump(page, 'C.BIN');
  r.modeview = await save(page, 'MV.TXT');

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
  await command(page, 'CLS');
  await command(page, 'DIRDOWN SAMPLE.DIR CC.DIR');
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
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

  r.notDos = await save(page, 'NEW DIR.TXT', { expectFile: false });

  // Files whose names are DOS's devices, then CON~1.DIR converted as any file.
  seq = await seqOf(page);
  const devices = page.waitForFileChooser(WAIT);
  await page.click('#put');
  await (await devices).accept(plan.devices.map((d) => d.path));
  r.devices = await messageAfter(page, seq);
  await toScreen(page);
  await command(page, 'CLS');
  await command(page, 'DIR > DEVICES.TXT');
  await command(page, 'DIRDOWN CON~1.DIR CONOUT.DIR');
  await page.keyboard.type('y', TYPING);
  r.deviceDump = await dump(page, 'G.BIN');
  r.deviceDir = await save(page, 'DEVICES.TXT');
  r.deviceOut = await save(page, 'CONOUT.DIR');

  // A German keyboard's / (Shift and 7) and a French one's 1 (Shift and the
  // key of &): DOS gets the character, not the US key's shifted one.
  await toScreen(page);
  await page.keyboard.type('echo a', TYPING);
  await shiftedKey(page, '/', 'Digit7', 55);
  await shiftedKey(page, '1', 'Digit1', 49);
  await command(page, ' > LAYOUT.TXT');
  await ended(page, 'H.BIN');
  r.layout = await save(page, 'LAYOUT.TXT');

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
  await axeCheck(page, 'after the session');
  results.session = r;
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
  r.afterKeys = await focused(page);

  await line('CLS');
  await line('DIRDOWN SAMPLE.DIR PHONE.DIR');
  await text('y');
  await line('CLS');
  await line('DIRDOWN SAMPLE.DIR PC.DIR');
  await key('Ctrl-C');
  await line('SCRDUMP P.BIN');
  r.ctrlcDump = await readFile(page, 'P.BIN', DUMP_SIZE);
  r.out = await readFile(page, 'PHONE.DIR', plan.outSize);
  r.names = await driveNames(page);

  // The screen larger: the page's width, margins and all.
  await page.tap('#larger');
  r.large = { width: await tooWide(page), screen: await box(page, '#screen'), keys: await box(page, '#keys'),
    viewport: await page.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight })),
    pressed: await page.$eval('#larger', (e) => e.getAttribute('aria-pressed')),
    fullScreen: await page.evaluate(() => document.fullscreenElement?.id ?? null) };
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
