// Headless Chromium for the page tests: one browser, downloads caught
// through CDP, and each page opened with its requests and errors written
// down. Waits are on the browser's own events, never on bare sleeps.
import { readFileSync } from 'node:fs';
import puppeteer from 'puppeteer-core';

export const WAIT = { timeout: 20000 };

// Chromium (156 seen) begins at most 10 downloads from one document within
// about a second and drops the rest without a word: no prompt, no event.
// A person does not save that fast; the tests begin each download at least
// this long after the one before (across every page of the browser), at a
// quick person's pace, so a download that never begins is still a failure.
export const DOWNLOAD_PACE_MS = 250;

// The file at path dropped on the page's #drop under name, as a person drags
// it there from a file manager: dragover, then drop, with its bytes.
export async function dropFile(page, path, name) {
  await page.evaluate((b64, as) => {
    const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const dt = new DataTransfer();
    dt.items.add(new File([bytes], as));
    const at = document.getElementById('drop');
    at.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    at.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, readFileSync(path).toString('base64'), name);
}

// axe-core's checks of the page as it is now: what it finds, by rule.
const AXE = readFileSync(new URL('./node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');
export async function axeViolations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const found = await window.axe.run(document, { resultTypes: ['violations'] });
    return found.violations.map((v) => ({ id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.target.join(' ')) }));
  });
}

// On a failure, the DOS page's screen then (the page current() gives) and
// the given lines of it are printed with the error, and the test ends.
export function screenOnFailure(current, lines = ['message']) {
  for (const event of ['uncaughtException', 'unhandledRejection']) process.on(event, async (e) => {
    const shown = await current()?.evaluate((ids) => [window.dosbox.readText().rows?.join('\n'),
      ...ids.map((id) => document.getElementById(id).textContent)], lines).catch(() => null);
    console.error(e, '\nthe screen then:', shown);
    process.exit(1);
  });
}

export async function launch(chromium, downloadPath) {
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
      '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    ],
  });
  // Downloads land in downloadPath under the browser's own id for each. Each
  // is kept in the order the browser began them and ends by its own id, so
  // that a late or repeated event of one download is never taken for the next.
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior',
    { behavior: 'allowAndName', downloadPath, eventsEnabled: true });
  const downloads = [];
  const ended = new Map();  // guid -> state, for an end seen before its start
  let begunOne = () => {};
  cdp.on('Browser.downloadWillBegin', (e) => {
    const d = { guid: e.guid, name: e.suggestedFilename, path: `${downloadPath}/${e.guid}` };
    d.ended = new Promise((resolve) => { d.end = resolve; });
    if (ended.has(e.guid)) d.end(ended.get(e.guid));
    downloads.push(d);
    begunOne();
  });
  cdp.on('Browser.downloadProgress', (e) => {
    if (e.state !== 'completed' && e.state !== 'canceled') return;
    const d = downloads.find((x) => x.guid === e.guid);
    if (d) d.end(e.state); else ended.set(e.guid, e.state);
  });
  const log = { loads: 0, requests: [], errors: [] };
  // What was driven, for the tests to print: Debian's chromium moves.
  const version = `${await browser.version()} (${chromium})`;
  let lastDownloadAt = -Infinity;
  return {
    browser,
    log,
    version,
    // The clipboard, read and written by the pages, granted as a person
    // grants it; for every origin, as a file:// page's is opaque, which
    // puppeteer's overridePermissions (an origin's grant) refuses.
    grantClipboard: () => cdp.send('Browser.grantPermissions',
      { permissions: ['clipboardReadWrite', 'clipboardSanitizedWrite'] }),
    // How many downloads the browser has begun so far.
    downloadsBegun: () => downloads.length,
    // Runs action() and returns the download it starts, once finished.
    async download(action) {
      const index = downloads.length;
      const due = lastDownloadAt + DOWNLOAD_PACE_MS - Date.now();
      if (due > 0) await new Promise((resolve) => { setTimeout(resolve, due); });
      lastDownloadAt = Date.now();
      let timer;
      const late = new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error(downloads.length > index
          ? `the download of ${downloads[index].name} did not finish` : 'no download began')), WAIT.timeout);
      });
      await action();
      const finished = (async () => {
        while (downloads.length <= index) await new Promise((resolve) => { begunOne = resolve; });
        const d = downloads[index];
        return { guid: d.guid, state: await d.ended, name: d.name, path: d.path };
      })();
      try {
        return await Promise.race([finished, late]);
      } finally {
        clearTimeout(timer);
      }
    },
    // view: a viewport, or a device of puppeteer's KnownDevices (viewport
    // and user agent); prepare(page), when given, runs before the load.
    async openPage(url, view = { width: 1000, height: 800 }, prepare = null) {
      const page = await browser.newPage();
      log.loads++;
      page.on('request', (r) => log.requests.push(r.url()));
      page.on('pageerror', (e) => log.errors.push(`page error: ${e.message}`));
      page.on('console', (m) => { if (m.type() === 'error') log.errors.push(`console: ${m.text()}`); });
      if (view.viewport) await page.emulate(view); else await page.setViewport(view);
      if (prepare) await prepare(page);
      await page.goto(url);
      return page;
    },
  };
}
