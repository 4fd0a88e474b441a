// The playground in Debian's chromium, headless: every example gives the report of the native
// `boxkit run --format json` (read from the page's own state) and its screen drawn pixel for
// pixel as boxkit's PNG; the menu answers a key typed into the page; an error is shown at its
// line and column; a shared link brings its script back; the page works opened from a file.
// BOXKIT_PLAYGROUND names the page, BOXKIT_TOOL the native command, BOXKIT_CHROMIUM the browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { decodePng, firstDifference } from './support/png.mjs';

const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const pagePath = process.env.BOXKIT_PLAYGROUND ?? join(source, 'build-wasm/web/playground/index.html');
const tool = process.env.BOXKIT_TOOL ?? join(source, 'build/boxkit');
const chromium = process.env.BOXKIT_CHROMIUM ?? '/usr/bin/chromium';
for (const [what, path] of [['page', pagePath], ['native boxkit command', tool], ['chromium', chromium]]) {
  if (!existsSync(path)) {
    console.log(`no ${what} at ${path}: the browser tests do not run`);
    process.exit(77);
  }
}

let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.log('puppeteer-core is not installed (npm ci in web/): the browser tests do not run');
  process.exit(77);
}

const examples = readdirSync(join(source, 'examples')).filter(f => f.endsWith('.bk')).sort();
const masked = json => json.replace(/"cwd":"(?:[^"\\]|\\.)*"/, '"cwd":""');
const encode = text => Buffer.from(text, 'utf8').toString('base64url');
// The keys typed into the page for an example, as the page's key names and as --keys has them.
const typedKeys = { 'menu.bk': { press: ['Enter'], keys: 'enter' } };

let browser, server, base, work;
before(async () => {
  work = mkdtempSync(join(tmpdir(), 'boxkit-browser-'));
  const html = readFileSync(pagePath);
  server = createServer((req, res) => {
    if (new URL(req.url, 'http://x').pathname === '/') {
      res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      res.end(html);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise(r => server.listen(0, '127.0.0.1', r));
  base = `http://127.0.0.1:${server.address().port}/`;
  browser = await puppeteer.launch({ executablePath: chromium, args: ['--no-sandbox', '--disable-gpu'] });
});
after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true });
});

async function open(url) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.playground !== undefined, { timeout: 20000 });
  page.errors = errors;
  return page;
}
const status = page => page.evaluate(() => window.playground.state.status);
async function settle(page, name) {
  // Keys go in once the script waits for them; then playback skips to the end.
  for (const key of typedKeys[name]?.press ?? []) {
    await page.waitForFunction(() => window.playground.state.status === 'waiting', { timeout: 20000 });
    await page.focus('#screen');
    await page.keyboard.press(key);
  }
  await page.waitForFunction(() => ['running', 'done', 'error'].includes(window.playground.state.status), { timeout: 20000 });
  await page.click('#skip');
  await page.waitForFunction(() => window.playground.state.status === 'done', { timeout: 20000 });
}
async function pixels(page) {
  for (;;) {
    const b64 = await page.evaluate(() => window.playground.pixels());
    if (b64 !== null) return new Uint8Array(Buffer.from(b64, 'base64'));
  }
}

test('every example run in the page gives the native report and PNG, pixel for pixel', async () => {
  for (const name of examples) {
    const file = join(source, 'examples', name);
    const page = await open(`${base}#script=${encode(readFileSync(file, 'utf8'))}`);
    await settle(page, name);
    const keys = typedKeys[name] ? ['--keys', typedKeys[name].keys] : [];
    const mine = await page.evaluate(() => window.playground.state.json);
    const theirs = execFileSync(tool, ['run', '--format', 'json', ...keys, file], { maxBuffer: 1 << 28 }).toString();
    assert.equal(masked(mine), masked(theirs), `${name}: the report`);
    const png = join(work, `${name}.png`);
    execFileSync(tool, ['run', '--format', 'png', '--out', png, ...keys, file]);
    const picture = decodePng(readFileSync(png));
    assert.equal(firstDifference(await pixels(page), picture.rgb, 720), null, `${name}: the canvas`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('the menu waits for a key typed into the page, and INKEY gets it', async () => {
  const page = await open(`${base}#script=${encode(readFileSync(join(source, 'examples/menu.bk'), 'utf8'))}`);
  await page.waitForFunction(() => window.playground.state.status === 'waiting', { timeout: 20000 });
  assert.equal(await page.evaluate(() => window.playground.state.report), null);
  // The menu is open while it waits.
  const shown = Buffer.from(await page.evaluate(() => window.playground.screenHex()), 'hex');
  assert.match(Buffer.from(shown.filter((_, k) => k % 2 === 0)).toString('latin1'), /Choose a report/);
  await page.focus('#screen');
  await page.keyboard.press('y');
  await page.click('#skip');
  await page.waitForFunction(() => window.playground.state.status === 'done', { timeout: 20000 });
  const results = await page.evaluate(() => window.playground.state.report.results);
  assert.deepEqual(results.find(r => r.name === 'INKEY').result, { type: 'NUMERIC', value: 'y'.charCodeAt(0) });
  await page.close();
});

test('an error is shown at its line and column', async () => {
  const bad = 'CLS()\nPRNT(0, 0, "ok", 7)\nATT(1, 2, 3, 4, 0x1E) + "x"\n';
  const page = await open(`${base}#script=${encode(bad)}`);
  await page.waitForFunction(() => window.playground.state.status === 'error', { timeout: 20000 });
  let native = '';
  try {
    execFileSync(tool, ['run', '-'], { input: bad, stdio: ['pipe', 'pipe', 'pipe'] });
  } catch (e) {
    native = e.stderr.toString().trim();
  }
  const [, line, column, message] = /^<stdin>:(\d+):(\d+): (.*)$/.exec(native);
  const shown = await page.evaluate(() => ({
    error: window.playground.state.error,
    text: document.getElementById('error').textContent,
    marked: document.querySelector('#gutter .bad')?.textContent,
    caret: document.getElementById('source').selectionStart,
  }));
  assert.equal(shown.error.line, Number(line));
  assert.equal(shown.error.column, Number(column));
  assert.equal(shown.text, `playground.bk:${line}:${column}: ${message}`);
  assert.equal(shown.marked, line);
  const lines = bad.split('\n');
  assert.equal(shown.caret, lines.slice(0, line - 1).join('\n').length + 1 + Number(column) - 1);
  await page.close();
});

test('a shared link brings its script back', async () => {
  const page = await open(base);
  const script = 'CLS()\nPRNT(10, 30, "shared ☺ link", 0x4E)\n? TAKEOUT("a,b", ",", 2)\n';
  await page.evaluate(text => {
    document.getElementById('source').value = text;
    document.getElementById('share').click();
  }, script);
  const link = await page.evaluate(() => location.href);
  await page.close();
  const again = await open(link);
  assert.equal(await again.evaluate(() => document.getElementById('source').value), script);
  await again.waitForFunction(() => window.playground.state.status === 'done', { timeout: 20000 });
  assert.equal(await again.evaluate(() => window.playground.state.printed), 'b\n');
  await again.close();
});

test('the page works opened from a file, with no network', async () => {
  const page = await browser.newPage();
  const requests = [];
  page.on('request', r => requests.push(r.url()));
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => window.playground?.state.status === 'waiting', { timeout: 20000 });
  assert.deepEqual(requests.filter(u => !u.startsWith('file:') && !u.startsWith('data:')), []);
  await page.close();
});
