// For bench/bench.py: loads each of the DOS pages given (build/web/dosbox.html,
// and the page of an earlier build to measure beside it) N times in headless
// Chromium, the pages in turn, and prints, as JSON, for each page how long
// after its script started each load had DOSBox running with the files on C:
// (the page's data-ready-ms), and how long after the load began
// (data-ready-at); and, where the page reads the screen's text, what one
// reading costs and what the text's share of a frame costs (the reading, the
// comparison and the layer kept up to date), in microseconds, the mean of
// 1,000 in a row once the text is there.
//
//   node dos_page_ready.mjs CHROMIUM N PAGE...
import { pathToFileURL } from 'node:url';
import { launch, WAIT } from './browser.mjs';

const [chromium, n, ...pagePaths] = process.argv.slice(2);
const b = await launch(chromium, '/nonexistent');
const pages = pagePaths.map(() => ({ times: [], fromLoad: [], readUs: [], frameUs: [] }));
for (let i = 0; i < Number(n); i++) {
  for (const [k, path] of pagePaths.entries()) {
    const page = await b.openPage(pathToFileURL(path).href);
    await page.waitForSelector('#page[data-state="ready"]', WAIT);
    pages[k].times.push(Number(await page.$eval('#page', (m) => m.dataset.readyMs)));
    pages[k].fromLoad.push(Number(await page.$eval('#page', (m) => m.dataset.readyAt)));
    if (await page.evaluate(() => typeof window.dosbox.readText === 'function')) {
      await page.waitForFunction(() => window.dosbox.readText().rows, WAIT);
      const [read, frame] = await page.evaluate(() => ['readText', 'textFrame'].map((f) => {
        const start = performance.now();
        for (let i = 0; i < 1000; i++) window.dosbox[f]();
        return performance.now() - start;
      }));
      pages[k].readUs.push(Math.round(read));
      pages[k].frameUs.push(Math.round(frame));
    }
    await page.close();
  }
}
await b.browser.close();
console.log(JSON.stringify({ pages, requests: b.log.requests.length, loads: b.log.loads }));
