// Every way text reaches the DOS page's DOSBox faster than a person types
// (the typing field committing a whole line, a composed word, Paste of one
// line, two and forty, Copy screen's own text pasted back, characters by
// their Alt codes with no pause between keys), each checked in the file DOS
// wrote, saved through the page; the larger screen at phone sizes, upright
// and on the side, with the on-screen keyboard up; and the small things
// around the screen. dos_typing_test.py holds the table of ways and the
// checks; this drives Chromium and writes down what came out.
//
//   node dos_typing_test.mjs PLAN.json
import { readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { axeViolations, launch, screenOnFailure, WAIT } from './browser.mjs';

const plan = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const pageUrl = pathToFileURL(plan.page).href;
const b = await launch(plan.chromium, plan.downloads);
await b.grantClipboard();
const results = { browser: b.version, log: b.log, axe: {}, ways: {}, sizes: {}, errors: {} };
// A part that fails is written down with why, and the others still run.
const attempt = (label, act) => act().catch((e) => { results.errors[label] = String(e); });

const axeCheck = async (page, label) => { results.axe[label] = await axeViolations(page); };

// On a failure, the screen of the page open then is printed with it.
let current = null;
screenOnFailure(() => current, ['message', 'not-sent']);

// Each page on drive C: as bundled: the store the page keeps C: in is
// deleted before its script opens it (IndexedDB takes the two in order).
async function open(view) {
  let fresh;
  const page = await b.openPage(pageUrl, view, async (p) => {
    fresh = await p.evaluateOnNewDocument(() => { indexedDB.deleteDatabase('corvane-dos'); });
  });
  current = page;
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
  await page.removeScriptToEvaluateOnNewDocument(fresh.identifier);
  await page.waitForFunction(() => window.dosbox.readText().rows, WAIT);
  return page;
}

const seqOf = (page) => page.$eval('#page', (m) => Number(m.dataset.seq));
async function messageAfter(page, seq) {
  await page.waitForSelector(`#page[data-seq="${seq + 1}"]`, WAIT);
  return page.$eval('#message', (m) => m.textContent);
}
const text = (page, selector) => page.$eval(selector, (e) => (e.checkVisibility() ? e.textContent : null));

// A file on drive C: of at least size bytes (DOS has written it), or null
// when it is not there.
const fileSize = (page, name) => page.evaluate(async (n) => {
  const tree = await window.dosbox.ci.fsTree();
  const f = tree.nodes.find((x) => x.name === window.dosbox.drive).nodes
    .find((x) => x.name.toUpperCase() === n.toUpperCase());
  return f ? f.size : null;
}, name);
const waitForFile = (page, name, size) => page.waitForFunction(async (n, s) => {
  const tree = await window.dosbox.ci.fsTree();
  const f = tree.nodes.find((x) => x.name === window.dosbox.drive).nodes
    .find((x) => x.name.toUpperCase() === n.toUpperCase());
  return f !== undefined && f.size >= s;
}, { ...WAIT, polling: 50 }, name, size);

// A file taken out through the name field and Save, as a person does; its
// bytes as base64.
async function save(page, name) {
  await page.click('#save-name', { clickCount: 3 });
  await page.keyboard.type(name);
  const d = await b.download(() => page.click('#save'));
  return d.state === 'completed' && d.name === name ? readFileSync(d.path).toString('base64') : null;
}

// Keys as a keyboard sends them through CDP, no pause between events: a
// character with its key and code, Shift around it where it needs one
// (German keys for the umlauts), Enter.
const GERMAN = { 'ä': 'Quote', 'ö': 'Semicolon', 'ü': 'BracketLeft', 'ß': 'Minus' };
function codeOf(c) {
  const lower = c.toLowerCase();
  if (GERMAN[lower]) return GERMAN[lower];
  if (/[a-z]/.test(lower)) return `Key${lower.toUpperCase()}`;
  if (/[0-9]/.test(c)) return `Digit${c}`;
  return { ' ': 'Space', '.': 'Period', '>': 'IntlBackslash' }[c];
}
async function keysAtOnce(cdp, line) {
  const shift = { key: 'Shift', code: 'ShiftLeft', windowsVirtualKeyCode: 16 };
  for (const c of line) {
    const shifted = c !== c.toLowerCase() || c === '>';
    if (shifted) await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...shift, modifiers: 8 });
    const key = { key: c, code: codeOf(c), modifiers: shifted ? 8 : 0 };
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key, text: c });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    if (shifted) await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...shift });
  }
  const enter = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13 };
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...enter, text: '\r' });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...enter });
}

// The shell's command line now (the cursor's row), and once DOS has it
// as given: still after five more frames drawn.
const cursorRow = (page) => page.evaluate(() => {
  const t = window.dosbox.readText();
  return t.rows[t.cursor.row].trimEnd();
});
async function settledRow(page, expected) {
  try {
    await page.waitForFunction((e) => {
      const t = window.dosbox.readText();
      return t.rows[t.cursor.row].trimEnd() === e;
    }, { timeout: 5000, polling: 20 }, expected);
    const drawn = await page.evaluate(() => window.dosbox.frames());
    await page.waitForFunction((n) => window.dosbox.frames() >= n + 5, WAIT, drawn);
  } catch { /* the row as it is is the answer */ }
  return cursorRow(page);
}

// A command typed at the prompt has run: its row, then the prompt on the
// cursor's row under it (and under what it wrote).
const ran = (page, line) => page.waitForFunction((l) => {
  const t = window.dosbox.readText();
  const at = t.rows.map((x) => x.trimEnd()).lastIndexOf(l);
  return at >= 0 && t.cursor.row > at && t.rows[t.cursor.row].trimEnd() === 'C:\\>';
}, WAIT, `C:\\>${line}`);

async function pasteText(page, t) {
  await page.evaluate((x) => navigator.clipboard.writeText(x), t);
  await page.click('#paste');
}

// The ways, each as a person (or their phone's keyboard) types.
const WAYS = {
  // A phone's suggestion or dictation: the whole line committed at once,
  // then the Enter button.
  async field(page, row, cdp) {
    await page.click('#typing');
    await cdp.send('Input.insertText', { text: row.text });
    await page.click('#keys button[data-key="Enter"]');
  },
  // A word still composed when the Enter button is tapped: it comes first.
  async composed(page, row, cdp) {
    await page.click('#typing');
    for (let i = 1; i <= row.text.length; i += 7) {
      await cdp.send('Input.imeSetComposition', { text: row.text.slice(0, i), selectionStart: i, selectionEnd: i });
    }
    await cdp.send('Input.imeSetComposition',
      { text: row.text, selectionStart: row.text.length, selectionEnd: row.text.length });
    await page.click('#keys button[data-key="Enter"]');
  },
  // The Paste button; more than one line asks first.
  async paste(page, row) {
    const r = {};
    await page.click('#screen');
    const seq = await seqOf(page);
    await pasteText(page, row.text);
    if (row.lines > 1) {
      await page.waitForSelector('#paste-ask:not([hidden])', WAIT);
      r.asked = await page.$eval('#paste-ask', (e) => e.innerText);
      await page.click('#paste-go');
      r.goAt = Date.now();
    }
    if (row.stop) {
      // Stopped once it is well on its way: the progress line says how far.
      await page.waitForFunction(() => {
        const p = document.getElementById('paste-progress');
        return p.checkVisibility() && Number(p.textContent.split(' ')[0].replace(/,/g, '')) >= 300;
      }, { ...WAIT, polling: 10 });
      r.progress = await text(page, '#paste-progress');
      r.pace = Math.round((Number(r.progress.split(' ')[0].replace(/,/g, '')) * 1000) / (Date.now() - r.goAt));
      r.stopShown = await page.$eval('#paste-stop', (e) => e.checkVisibility());
      if (row.stop === 'Esc') await axeCheck(page, 'a paste typing');
      // How far it was when the stop came (before the page's own handlers).
      await page.evaluate(() => {
        const note = (e) => {
          if (e.type === 'click' || e.key === 'Escape' || e.key === 'c') {
            window.atStop ??= Number(document.getElementById('paste-progress').textContent.split(' ')[0]
              .replace(/,/g, ''));
          }
        };
        window.atStop = undefined;
        for (const type of ['click', 'keydown']) window.addEventListener(type, note, true);
      });
      const t0 = Date.now();
      if (row.stop === 'Stop') {
        await page.click('#paste-stop');
      } else if (row.stop === 'Esc') {
        await page.keyboard.press('Escape');
      } else {
        await page.keyboard.down('Control');
        await page.keyboard.press('c');
        await page.keyboard.up('Control');
      }
      r.message = await messageAfter(page, seq);
      r.stopMs = Date.now() - t0;
      r.atStop = await page.evaluate(() => window.atStop);
      r.progressAfter = await text(page, '#paste-progress');
      const [typed] = r.message.match(/[\d,]+/);
      r.typed = Number(typed.replace(/,/g, ''));
      // What DOS got of the line it was on: the rest of what was typed.
      let rest = r.typed;
      const lines = row.text.split('\n');
      let i = 0;
      while (i < lines.length && rest > lines[i].length) rest -= lines[i++].length + 1;
      r.whole = i;
      {
        // DOSBox's shell takes Ctrl-C on its line as the character 3 (its glyph ♥).
        r.partialExpected = `C:\\>${lines[i].slice(0, rest)}${row.stop === 'Ctrl-C' ? '\u2665' : ''}`;
        r.partialExpected = r.partialExpected.trimEnd();
        r.partial = await settledRow(page, r.partialExpected);
        // Esc drops the line: the shell shows \ and takes a new one.
        await page.click('#screen');
        await page.keyboard.press('Escape');
        await page.waitForFunction(() => {
          const t = window.dosbox.readText();
          return t.rows[t.cursor.row].trim() === '' && t.rows[t.cursor.row - 1].trimEnd().endsWith('\\');
        }, WAIT);
      }
    } else {
      // Typed whole; the last line, as any line typed, runs with Enter.
      r.message = await messageAfter(page, seq);
      await page.keyboard.press('Enter');
    }
    return r;
  },
  // Copy screen's text of a file with code page 437's glyphs, TYPEd, pasted
  // back into an echo.
  async copied(page, row) {
    await page.click('#screen');
    await page.keyboard.type(`TYPE ${row.source}`);
    await page.keyboard.press('Enter');
    await ran(page, `TYPE ${row.source}`);
    await page.click('#copy');
    await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('Copied'), WAIT);
    const copied = (await page.evaluate(() => navigator.clipboard.readText())).split('\n');
    const line = copied[copied.lastIndexOf(`C:\\>TYPE ${row.source}`) + 1];
    await page.click('#screen');
    const seq = await seqOf(page);
    await pasteText(page, `echo ${line} > ${row.file}`);
    const message = await messageAfter(page, seq);
    await page.keyboard.press('Enter');
    return { line, message };
  },
  // Characters a US keyboard lacks, typed on a German one with no pause
  // between the events: by their Alt codes, in turn, Alt let go.
  async altcodes(page, row, cdp) {
    await page.click('#screen');
    for (const line of row.text.split('\n')) await keysAtOnce(cdp, line);
  },
};

// The table of ways, on one page: each row's files saved and handed back.
{
  const page = await open({ width: 1000, height: 800 });
  const chooser = page.waitForFileChooser(WAIT);
  await page.click('#put');
  await (await chooser).accept([plan.glyphs]);
  await page.waitForFunction(() => document.getElementById('message').textContent.includes('is on drive C:'), WAIT);
  const cdp = await page.createCDPSession();
  for (const row of plan.ways) {
    // A row that fails says why; the next starts on a clean line.
    const r = await WAYS[row.way](page, row, cdp).catch((e) => ({ error: String(e) })) ?? {};
    r.files = {};
    try {
      // What the row typed has run once a line typed after it has; then
      // each of its files there is saved.
      await page.click('#screen');
      if (r.error) await page.keyboard.press('Escape');
      await page.keyboard.type(`echo x > ${row.done}`);
      await page.keyboard.press('Enter');
      await waitForFile(page, row.done, 3);
      for (const name of row.targets) {
        r.files[name] = (await fileSize(page, name)) === null ? null : await save(page, name);
      }
    } catch (e) {
      r.error ??= String(e);
    }
    r.notSent = await text(page, '#not-sent');
    results.ways[row.name] = r;
  }
  await cdp.detach();

  // Not pasted at all: more than 64 KiB.
  await attempt('tooLong', async () => {
    const seq = await seqOf(page);
    await pasteText(page, `echo ${'x'.repeat(70000)}`);
    results.tooLong = { message: await messageAfter(page, seq), row: await cursorRow(page),
      progress: await text(page, '#paste-progress'), ask: await text(page, '#paste-ask') };
  });
  // Asked, then not: nothing typed.
  await attempt('declined', async () => {
    const seq = await seqOf(page);
    await pasteText(page, 'echo a > NO1.TXT\necho b > NO2.TXT');
    await page.waitForSelector('#paste-ask:not([hidden])', WAIT);
    await axeCheck(page, 'a paste asked about');
    await page.keyboard.press('Escape');
    results.declined = { message: await messageAfter(page, seq), row: await cursorRow(page),
      ask: await text(page, '#paste-ask') };
  });

  // The line that names what was not sent stays through its own command
  // and goes at the next one.
  await attempt('note', async () => {
  await page.click('#typing');
  const cdp2 = await page.createCDPSession();
  await cdp2.send('Input.insertText', { text: 'echo €\t > N1.TXT' });
  await cdp2.detach();
  results.note = { typed: await text(page, '#not-sent') };
  // Each command has run once its file is there.
  await page.keyboard.press('Enter');
  await waitForFile(page, 'N1.TXT', 1);
  results.note.entered = await text(page, '#not-sent');
  await page.keyboard.type('echo next > N2.TXT');
  await page.keyboard.press('Enter');
  await waitForFile(page, 'N2.TXT', 1);
  results.note.next = await text(page, '#not-sent');
  });
  await page.close();
}

// The larger screen on a phone, upright and on its side, and with the
// on-screen keyboard up (the view cut to half its height): the size of a
// DOS column, the cursor's row and every key in the view. The cursor is
// on the screen's bottom row (a DIR scrolled it there), at its 60th column.
const where = (page) => page.evaluate(() => {
  const at = (e) => e.getBoundingClientRect().toJSON();
  const screen = document.getElementById('screen');
  const frame = screen.parentElement;
  const t = window.dosbox.readText();
  const s = at(screen);
  const cw = s.width / t.columns;
  const ch = s.height / t.rows.length;
  return {
    view: { width: window.innerWidth, height: window.innerHeight },
    screen: s, frame: at(frame), column: cw,
    cursor: { left: s.left + t.cursor.column * cw, top: s.top + t.cursor.row * ch, width: cw, height: ch,
      row: t.cursor.row },
    keys: [...document.querySelectorAll('#keys button, #keys input')].filter((e) => e.checkVisibility())
      .map((e) => ({ name: e.id || e.dataset.key, ...at(e) })),
    pageWidth: document.documentElement.scrollWidth,
  };
});
for (const size of plan.sizes) await attempt(size.label, async () => {
  const view = { width: size.width, height: size.height, deviceScaleFactor: 2, isMobile: true, hasTouch: true };
  const page = await open({ viewport: view, userAgent: plan.phoneAgent });
  const r = { small: await where(page) };
  results.sizes[size.label] = r;
  await page.tap('#screen');
  for (let i = 0; i < 3; i++) {
    await page.keyboard.type('DIR');
    await page.tap('#keys button[data-key="Enter"]');
    await ran(page, 'DIR');
  }
  await page.tap('#larger');
  if (size.keyboard) await page.setViewport({ ...view, height: Math.round(size.height / 2) });
  // The larger screen laid out on the view as it is now (its resize event
  // has come).
  await page.waitForFunction(() => document.getElementById('screen-box').style.height === `${window.innerHeight}px`,
    WAIT);
  // A line typed out to column 60, after a tap on the screen's view: the
  // view follows the cursor across.
  const f = await page.$eval('.screen-frame', (e) => e.getBoundingClientRect().toJSON());
  await page.touchscreen.tap(f.left + f.width / 2, f.top + f.height / 2);
  await page.keyboard.type(`echo ${'x'.repeat(51)}`);
  await page.waitForFunction(() => window.dosbox.readText().cursor.column === 60, WAIT);
  // Laid out again and the view on the cursor: two frames drawn.
  await page.evaluate(() => new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); }));
  r.large = await where(page);
  r.button = await page.$eval('#larger', (e) => e.textContent);
  if (size.label === '390x844') await axeCheck(page, 'larger, upright');
  await page.close();
});

// The line that says where typing goes: once per focus move, fitting the
// device; Esc leaves the larger screen; the screen's edge in dark mode.
{
  const page = await open({ width: 1000, height: 800 });
  await page.evaluate(() => {
    window.stateChanges = 0;
    new MutationObserver(() => { window.stateChanges++; })
      .observe(document.getElementById('screen-state'), { childList: true, characterData: true, subtree: true });
  });
  const moves = {};
  const move = async (label, act) => {
    await page.evaluate(() => { window.stateChanges = 0; });
    await act();
    // Changes come at most a task after the move: two frames later all have.
    await page.evaluate(() => new Promise((done) => { requestAnimationFrame(() => requestAnimationFrame(done)); }));
    moves[label] = { changes: await page.evaluate(() => window.stateChanges), said: await text(page, '#screen-state') };
  };
  await move('to the screen', () => page.click('#screen'));
  await move('screen to the typing field', () => page.focus('#typing'));
  await move('typing field to the screen', () => page.click('#screen'));
  await move('out of the screen', () => page.click('#save-name'));
  results.state = moves;
  await page.click('#larger');
  results.escape = { on: await page.$eval('#screen-box', (e) => e.className),
    button: await page.$eval('#larger', (e) => e.textContent) };
  await page.keyboard.press('Escape');
  results.escape.after = await page.$eval('#screen-box', (e) => e.className);
  results.escape.buttonAfter = await page.$eval('#larger', (e) => e.textContent);
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'dark' }]);
  results.dark = await page.evaluate(() => ({
    page: getComputedStyle(document.body).backgroundColor,
    edge: getComputedStyle(document.getElementById('screen')).boxShadow,
  }));
  await page.close();
}
{
  const page = await open({ viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
    userAgent: plan.phoneAgent });
  await page.tap('#screen');
  await page.waitForFunction(() => document.getElementById('screen-state').textContent.startsWith('Typing'), WAIT);
  results.phoneState = await text(page, '#screen-state');
  await page.close();
}

await b.browser.close();
writeFileSync(plan.results, JSON.stringify(results, null, 1));
