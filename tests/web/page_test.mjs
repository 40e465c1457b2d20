// Drives build/web/dirdown.html in headless Chromium as a person would, and
// writes down what the page showed; page_test.py compares that with the
// native programs. Every wait is on a sign in the page (its data-seq counter,
// an element) or on the browser's download event, never on a bare sleep.
//
//   node page_test.mjs PLAN.json
//
// The plan: { page, chromium, downloads, screenshot, results,
//             cases: [{ id, path }], csv_cases: [id], drop: { id, path }, keyboard: path,
//             warned: { path }, unreadable: { folder, changed } }
import { appendFileSync, readFileSync, writeFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { dropFile, launch, WAIT } from './browser.mjs';

const plan = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const pageUrl = pathToFileURL(plan.page).href;

const b = await launch(plan.chromium, plan.downloads);
const browser = b.browser;
const results = { browser: b.version, loads: 0, requests: [], errors: [], cases: {}, drop: null, keyboard: null,
  phone: {}, warned: null, unreadable: null };

async function openPage(viewport = { width: 1000, height: 800 }) {
  const page = await b.openPage(pageUrl, viewport);
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
  return page;
}

const seqOf = (page) => page.$eval('#page', (m) => Number(m.dataset.seq));
const shownAfter = (page, seq) => page.waitForSelector(`#page[data-seq="${seq + 1}"]`, WAIT);

// What the page shows now: texts of the visible parts and every table.
function observe(page) {
  return page.evaluate(() => {
    const shown = (id) => { const e = document.getElementById(id); return !e || e.hidden ? null : e.textContent; };
    const tables = [...document.querySelectorAll('#tables table')].map((t) => ({
      id: t.closest('section').id,
      caption: t.caption.textContent,
      head: [...t.tHead.rows[0].cells].map((c) => c.textContent),
      rows: [...t.tBodies[0].rows].map((r) => [...r.cells].map((c) => c.textContent)),
      // Where each entry row's Number and Speed start on the page.
      columns: [2, 3].map((i) => [...new Set([...t.tBodies[0].rows].filter((r) => r.cells.length === 5)
        .map((r) => r.cells[i].getBoundingClientRect().left))]),
    }));
    const m = document.getElementById('page').dataset;
    // The warning: before Save in the page's order and above it on the screen.
    const warning = document.getElementById('unlike');
    const save = document.getElementById('save');
    const above = !warning.hidden && !save.hidden
      && !!(warning.compareDocumentPosition(save) & Node.DOCUMENT_POSITION_FOLLOWING)
      && warning.getBoundingClientRect().bottom <= save.getBoundingClientRect().top;
    // ... and before the line that says the file is ready to save.
    const first = !warning.hidden
      && !!(warning.compareDocumentPosition(document.getElementById('summary')) & Node.DOCUMENT_POSITION_FOLLOWING);
    return { state: m.state, layout: m.layout, message: shown('message'), summary: shown('summary'),
      early: shown('early'), unlike: shown('unlike'), above, first, focus: document.activeElement.id,
      save: !save.hidden, said: shown('said'), tables };
  });
}

async function setAll(page, on) {
  if (await page.$eval('#all', (c) => c.checked) !== on) await page.click('#all');
  await page.waitForFunction((n) => document.getElementById('all').checked === n, WAIT, on);
}

// A download, and what the page then says it saved.
async function download(page, action) {
  const d = await b.download(action);
  d.said = await page.evaluate(() => { const e = document.getElementById('said'); return e && !e.hidden ? e.textContent : null; });
  return d;
}

// Each file through the file input, as chosen in a file dialog.
const page = await openPage();
for (const c of plan.cases) {
  const seq = await seqOf(page);
  await (await page.$('#file')).uploadFile(c.path);
  await shownAfter(page, seq);
  await setAll(page, false);
  const result = await observe(page);
  await setAll(page, true);
  result.all = (await observe(page)).tables;
  await setAll(page, false);
  if (result.save) result.saved = await download(page, () => page.click('#save'));
  if (c.id === plan.screenshot_case) await page.screenshot({ path: plan.screenshot });
  // Each table's CSV and workbook, without and with the empty slots.
  if (plan.csv_cases.includes(c.id)) {
    result.csv = {};
    result.xlsx = {};
    for (const all of [false, true]) {
      await setAll(page, all);
      for (const t of result.tables) {
        const key = `${t.id}${all ? ' all' : ''}`;
        result.csv[key] = await download(page, () => page.click(`#${t.id} button.csv`));
        result.xlsx[key] = await download(page, () => page.click(`#${t.id} button.xlsx`));
      }
    }
    await setAll(page, false);
  }
  results.cases[c.id] = result;
}

await page.close();

// A phone's width, upright, with the sample shown, the empty slots too: what
// the tables' cells show lies within the screen and within each cell, and
// with a late row scrolled to the foot of the screen, the header is still
// on top, uncovered, and the row's slot and name in sight. (A change to a
// mobile viewport reloads a page, so each is a page of its own.)
for (const width of [320, 390]) {
  const p = await openPage({ width, height: 740, isMobile: true, hasTouch: true });
  const seq = await seqOf(p);
  await (await p.$('#file')).uploadFile(plan.keyboard);
  await shownAfter(p, seq);
  const view = [];
  for (const all of [false, true]) {
    await setAll(p, all);
    view.push(await p.evaluate(() => {
      const vw = window.innerWidth;
      const within = (r, box) => r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
      const screen = { left: 0, right: vw };
      const cut = [...document.querySelectorAll('#tables th, #tables td')].filter((c) => {
        const text = document.createRange();
        text.selectNodeContents(c);
        const box = c.getBoundingClientRect();
        return !within(box, screen) || !within(text.getBoundingClientRect(), box);
      }).map((c) => c.textContent);
      const rows = document.querySelectorAll('#input-table tbody tr');
      const row = rows[rows.length - 1];
      row.scrollIntoView({ block: 'end' });
      const head = document.querySelector('#input-table thead').getBoundingClientRect();
      const name = document.querySelector('#input-table thead th:nth-child(2)').getBoundingClientRect();
      const atName = document.elementFromPoint(name.left + 2, name.top + name.height / 2);
      const seen = [...row.cells].slice(0, 2).map((c) => c.getBoundingClientRect())
        .every((r) => within(r, screen) && r.top >= head.bottom - 0.5 && r.bottom <= window.innerHeight + 0.5);
      return {
        viewport: vw,
        rows: rows.length,
        scrollWidth: document.documentElement.scrollWidth,
        cut,
        headTop: head.top,
        headUncovered: atName !== null && atName.closest('thead') !== null,
        slotAndNameSeen: seen,
        fontSize: parseFloat(getComputedStyle(document.querySelector('table')).fontSize),
      };
    }));
  }
  // What a screen reader is told there: still a table of rows and columns.
  const accessible = {};
  for (const sel of ['#input-table table', '#input-table th[scope=col]', '#output-table th[scope=row]', '#output-table td']) {
    const node = await p.accessibility.snapshot({ root: await p.$(sel), interestingOnly: false });
    accessible[sel] = node && node.role;
  }
  results.phone[width] = { view, accessible };
  await p.close();
}

// A folder, then a file changed after it was chosen (the page's change
// handler held at a breakpoint while the file grows a byte), each chosen
// after a file that was shown and saved: the page says it could not read
// it and shows nothing of the file before.
{
  const p = await openPage();
  const u = {};
  const cdp = await p.createCDPSession();
  await cdp.send('Debugger.enable');
  for (const what of ['folder', 'changed']) {
    let seq = await seqOf(p);
    await (await p.$('#file')).uploadFile(plan.keyboard);
    await shownAfter(p, seq);
    const saved = await download(p, () => p.click('#save'));
    seq = await seqOf(p);
    if (what === 'folder') {
      await (await p.$('#file')).uploadFile(plan.unreadable.folder);
    } else {
      await cdp.send('DOMDebugger.setEventListenerBreakpoint', { eventName: 'change' });
      const paused = new Promise((resolve) => { cdp.once('Debugger.paused', resolve); });
      const chosen = (await p.$('#file')).uploadFile(plan.unreadable.changed);
      await paused;
      appendFileSync(plan.unreadable.changed, 'x');
      await cdp.send('DOMDebugger.removeEventListenerBreakpoint', { eventName: 'change' });
      await cdp.send('Debugger.resume');
      await chosen;
    }
    // Nothing shown at all is what this is for: written down, not thrown.
    const shownNow = await shownAfter(p, seq).then(() => true, () => false);
    u[what] = { before: saved.said, after: shownNow ? await observe(p) : 'nothing new shown' };
  }
  // A readable file after them is shown as ever, with no failure left.
  const seq = await seqOf(p);
  await (await p.$('#file')).uploadFile(plan.keyboard);
  await shownAfter(p, seq);
  u.next = await observe(p);
  results.unreadable = u;
  await p.close();
}

// A file dropped on the page.
{
  const p = await openPage();
  const seq = await seqOf(p);
  await dropFile(p, plan.drop.path, plan.drop.name);
  await shownAfter(p, seq);
  results.drop = await observe(p);
  results.drop.saved = await download(p, () => p.click('#save'));
  await p.close();
}

// The keyboard alone on a file that is no 2.0 directory: its warning has
// the focus once it is shown, and Tab goes on to Save.
{
  const p = await openPage();
  await p.bringToFront();
  const chooserOpened = p.waitForFileChooser(WAIT);
  await p.keyboard.press('Tab');
  await p.waitForFunction(() => document.activeElement.id === 'file', WAIT);
  const seq = await seqOf(p);
  await p.keyboard.press('Space');
  await (await chooserOpened).accept([plan.warned.path]);
  await shownAfter(p, seq);
  const w = { shown: await observe(p), focus: [] };
  for (let i = 0; i < 2; i++) {
    await p.keyboard.press('Tab');
    w.focus.push(await p.evaluate(() => document.activeElement.id));
  }
  // What a screen reader is told: an alert, and its text.
  const node = await p.accessibility.snapshot({ root: await p.$('#unlike'), interestingOnly: false });
  w.accessible = { role: node.role, text: (node.children || []).map((c) => c.name).join('') };
  // What it reads of the result, in order: the texts of its lines.
  const texts = (n) => (n.role === 'StaticText' ? [n.name] : (n.children || []).flatMap(texts));
  w.read = texts(await p.accessibility.snapshot({ root: await p.$('#result') }));
  results.warned = w;
  await p.close();
}

// The keyboard alone: Tab from the top of a fresh page, Space on the file
// input opens the file dialog, Enter on the save button, Space on the box.
{
  const p = await openPage();
  await p.bringToFront();  // keys go to the tab in front, as at a real browser
  const focus = () => p.evaluate(() => document.activeElement.id || document.activeElement.tagName);
  const k = { focus: [] };
  // Asked for first: the browser takes the dialog over only once it has
  // applied this, which a Space pressed at the same moment may overtake.
  const chooserOpened = p.waitForFileChooser(WAIT);
  await p.keyboard.press('Tab');
  // The key is handled before Space is pressed on what it focused.
  await p.waitForFunction(() => document.activeElement !== document.body, WAIT);
  k.focus.push(await focus());
  const seq = await seqOf(p);
  await p.keyboard.press('Space');
  const chooser = await chooserOpened;
  await chooser.accept([plan.keyboard]);
  await shownAfter(p, seq);
  for (let i = 0; i < 5; i++) {
    await p.keyboard.press('Tab');
    k.focus.push(await focus());
  }
  // Back to the save button, then on to the box.
  await p.keyboard.down('Shift');
  for (let i = 0; i < 4; i++) await p.keyboard.press('Tab');
  await p.keyboard.up('Shift');
  k.focus.push(await focus());
  k.saved = await download(p, () => p.keyboard.press('Enter'));
  await p.keyboard.press('Tab');
  k.focus.push(await focus());
  await p.keyboard.press('Space');
  await p.waitForFunction(() => document.getElementById('all').checked, WAIT);
  k.rowsWithAll = await p.$$eval('#input-table tbody tr', (rows) => rows.length);
  k.focusVisible = await p.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  k.shown = await observe(p);
  // What a screen reader is told: each control's role and name, and the
  // tables' column and row headers.
  k.accessible = {};
  for (const sel of ['#file', '#all', '#save', '#input-table button.csv', '#input-table button.xlsx', '#input-table th[scope=col]', '#output-table th[scope=row]',
    '#input-table table', '#summary']) {
    const node = await p.accessibility.snapshot({ root: await p.$(sel), interestingOnly: false });
    k.accessible[sel] = node && { role: node.role, name: node.name };
  }
  results.keyboard = k;
  await p.close();
}

await browser.close();
Object.assign(results, b.log);
writeFileSync(plan.results, JSON.stringify(results, null, 1));
