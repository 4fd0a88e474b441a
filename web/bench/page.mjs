// The playground's figures in headless chromium: its download compressed; for a script of
// 100 000 SLEEP(1) calls, the longest task on the page's thread while the run computes (in the
// worker, and on the page's thread where no worker is given) and how long the run computes; the
// time a key takes in the editor at 50 000 lines (from the key to the next frame drawn).
// The machine is shared and noisy: each figure is the best of a few runs.
// Usage: node page.mjs [PLAYGROUND_HTML]
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
const [pagePath = join(here, '..', '..', 'build-wasm/web/playground/index.html')] = process.argv.slice(2);
const html = readFileSync(pagePath);
console.log(`playground: ${(html.length / 1024).toFixed(0)} KB, ${(gzipSync(html, { level: 9 }).length / 1024).toFixed(1)} KB gzip -9 (goal <= 250 KB)`);

const server = createServer((req, res) => { res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }); res.end(html); });
await new Promise(r => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.launch({ executablePath: process.env.BOXKIT_CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });

async function open(noWorker) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  if (noWorker) await page.evaluateOnNewDocument(() => { window.Worker = function () { throw new Error('no workers here'); }; });
  await page.evaluateOnNewDocument(() => {
    window.longest = 0;
    new PerformanceObserver(list => { for (const e of list.getEntries()) window.longest = Math.max(window.longest, e.duration); })
      .observe({ type: 'longtask', buffered: false });
  });
  await page.goto(base);
  await page.waitForFunction(() => window.playground?.state.status === 'waiting', { timeout: 30000 });
  return page;
}

const sleeps = 'PRNT(0, 0, "sleeping", 0x1E)\n' + 'SLEEP(1)\n'.repeat(100000);
for (const noWorker of [false, true]) {
  let longest = Infinity, computed = Infinity;
  for (let r = 0; r < 3; ++r) {
    const page = await open(noWorker);
    const figures = await page.evaluate(text => new Promise(resolve => {
      window.longest = 0;
      const t0 = performance.now();
      window.playground.run(text);
      const wait = setInterval(() => {
        if (!window.playground.computed()) return;
        clearInterval(wait);
        const computed = performance.now() - t0;
        setTimeout(() => resolve({ computed, longest: window.longest }), 100);  // long tasks are reported late
      }, 5);
    }), sleeps);
    longest = Math.min(longest, figures.longest);
    computed = Math.min(computed, figures.computed);
    await page.close();
  }
  console.log(`100 000 SLEEP(1), ${noWorker ? 'on the page\'s thread' : 'in the worker'}: computed in ${computed.toFixed(0)} ms, ` +
    `the page's longest task ${longest.toFixed(0)} ms`);
}

{
  let best = Infinity;
  const page = await open(false);
  const script = Array.from({ length: 50000 }, (_, k) => `PRNT(${k % 25}, 0, "line ${k + 1}", 0x1E)  // ${k + 1}`).join('\n');
  await page.evaluate(text => window.playground.setSource(text), script);
  await page.click('.cm-content');
  for (let r = 0; r < 10; ++r) {
    const ms = await page.evaluate(() => new Promise(resolve => {
      const t0 = performance.now();
      document.execCommand('insertText', false, 'x');
      requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - t0)));
    }));
    best = Math.min(best, ms);
  }
  console.log(`a key in the editor at 50 000 lines, to the frame after it is drawn: ${best.toFixed(1)} ms (two frames at 60 Hz: 33 ms)`);
  await page.close();
}
await browser.close();
server.close();
