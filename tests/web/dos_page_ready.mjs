// For bench/bench.py: loads build/web/dosbox.html N times in headless
// Chromium and prints, as JSON, how long after its script started each load
// had DOSBox running with the files on C: (the page's data-ready-ms), and
// how long after the load began (data-ready-at).
//
//   node dos_page_ready.mjs CHROMIUM PAGE N
import { pathToFileURL } from 'node:url';
import { launch, WAIT } from './browser.mjs';

const [chromium, pagePath, n] = process.argv.slice(2);
const b = await launch(chromium, '/nonexistent');
const times = [];
const fromLoad = [];
for (let i = 0; i < Number(n); i++) {
  const page = await b.openPage(pathToFileURL(pagePath).href);
  await page.waitForSelector('#page[data-state="ready"]', WAIT);
  times.push(Number(await page.$eval('#page', (m) => m.dataset.readyMs)));
  fromLoad.push(Number(await page.$eval('#page', (m) => m.dataset.readyAt)));
  await page.close();
}
await b.browser.close();
console.log(JSON.stringify({ times, fromLoad, requests: b.log.requests.length, loads: b.log.loads }));
