// Headless Chromium for the page tests: one browser, downloads caught
// through CDP, and each page opened with its requests and errors written
// down. Waits are on the browser's own events, never on bare sleeps.
import { readFileSync } from 'node:fs';
import puppeteer from 'puppeteer-core';

export const WAIT = { timeout: 20000 };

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

export async function launch(chromium, downloadPath) {
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [
      ...(process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : []),
      '--no-first-run', '--no-default-browser-check', '--disable-background-networking',
    ],
  });
  // Downloads land in downloadPath under the browser's own id for each.
  const cdp = await browser.target().createCDPSession();
  await cdp.send('Browser.setDownloadBehavior',
    { behavior: 'allowAndName', downloadPath, eventsEnabled: true });
  const names = new Map();
  let waiter = null;
  let begun = 0;
  cdp.on('Browser.downloadWillBegin', (e) => {
    begun++;
    names.set(e.guid, e.suggestedFilename);
  });
  cdp.on('Browser.downloadProgress', (e) => {
    if ((e.state === 'completed' || e.state === 'canceled') && waiter) {
      const w = waiter;
      waiter = null;
      w({ guid: e.guid, state: e.state, name: names.get(e.guid), path: `${downloadPath}/${e.guid}` });
    }
  });
  const log = { loads: 0, requests: [], errors: [] };
  return {
    browser,
    log,
    // How many downloads the browser has begun so far.
    downloadsBegun: () => begun,
    // Runs action() and returns the download it starts, once finished.
    async download(action) {
      const done = new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no download finished')), WAIT.timeout);
        waiter = (d) => { clearTimeout(timer); resolve(d); };
      });
      await action();
      return done;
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
