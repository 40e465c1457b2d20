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
//   node dos_page_test.mjs PLAN.json
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { dropFile, launch, WAIT } from './browser.mjs';

const plan = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const pageUrl = pathToFileURL(plan.page).href;
const DUMP_SIZE = 4 + 8000;  // SCRDUMP.COM's header and 80 x 50 cells
const TYPING = { delay: 15 };

const b = await launch(plan.chromium, plan.downloads);
const results = { log: b.log };

async function open() {
  const page = await b.openPage(pageUrl, { width: 800, height: 1000 });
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

{
  const page = await open();
  const r = {};
  r.readyMs = Number(await page.$eval('#page', (m) => m.dataset.readyMs));
  r.tryLine = await page.$eval('#try', (e) => e.textContent.replace(/\s+/g, ' '));
  r.stateBefore = await page.$eval('#screen-state', (e) => e.textContent);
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

await b.browser.close();
writeFileSync(plan.results, JSON.stringify(results, null, 1));
