// The playground in Debian's chromium, headless: every example gives the report of the native
// `boxkit run --format json` (read from the page's own state) and its screen drawn pixel for
// pixel as boxkit's PNG, and its text as the text renderer's; the menu answers a key typed into
// the page or sent by a button; an error is shown at its line and column and marks the screen;
// links, good, broken and followed in the same tab; runs in a worker that Stop ends; the editor
// draws only the lines in view; the page fits a phone's width; keyboard focus can leave the
// screen; the page works opened from a file. axe-core checks the page in each of these states.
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

let puppeteer, axePath;
try {
  puppeteer = (await import('puppeteer-core')).default;
  axePath = fileURLToPath(import.meta.resolve('axe-core/axe.min.js'));
} catch {
  console.log('puppeteer-core or axe-core is not installed (npm ci in web/): the browser tests do not run');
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

async function open(url, viewport = { width: 1280, height: 900 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(url);
  await page.waitForFunction(() => window.playground !== undefined, { timeout: 20000 });
  page.errors = errors;
  return page;
}
const until = (page, f, arg) => page.waitForFunction(f, { timeout: 20000 }, arg);
const untilStatus = (page, ...statuses) => until(page, s => s.includes(window.playground.state.status), statuses);
const status = page => page.evaluate(() => window.playground.state.status);
// axe-core's check of the whole page as it is now: no violation.
async function accessible(page, what) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: axePath });
  const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
    .map(v => `${v.id}: ${v.help} (${v.nodes.map(n => n.target.join(' ')).join(', ')})`));
  assert.deepEqual(violations, [], `axe, ${what}`);
}
// The screen's text as the page shows it for its text alternative.
const screenText = page => page.evaluate(() => document.getElementById('screen-text').textContent);
async function settle(page, name) {
  // Keys go in once the script waits for them (the screen clicked: keys go to it); then
  // playback skips to the end.
  for (const key of typedKeys[name]?.press ?? []) {
    await untilStatus(page, 'waiting');
    await page.click('#screen');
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
    // The command prints the values of ? first, then the screen's 25 lines.
    const text = execFileSync(tool, ['run', ...keys, file]).toString().split('\n').slice(-26).join('\n');
    assert.equal(await screenText(page), text, `${name}: the screen's text`);
    assert.equal(await page.evaluate(() => document.getElementById('examples').value), name, `${name}: the menu shows it`);
    assert.equal(await page.evaluate(() => document.getElementById('png').hidden), false, `${name}: Download PNG offered`);
    if (name === 'values.bk') await accessible(page, 'a finished run');
    if (name === 'boxes.bk') {
      // The downloaded PNG is the native one, pixel for pixel.
      const href = await page.evaluate(() => new Promise(resolve => {
        HTMLAnchorElement.prototype.click = function () { resolve({ href: this.href, name: this.download }); };
        document.getElementById('png').click();
      }));
      assert.equal(href.name, 'screen.png');
      const saved = decodePng(Buffer.from(href.href.replace(/^data:image\/png;base64,/, ''), 'base64'));
      assert.equal(firstDifference(saved.rgb, picture.rgb, 720), null, `${name}: the downloaded PNG`);
    }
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
  await accessible(page, 'waiting for a key');
  await page.click('#screen');
  await page.keyboard.press('y');
  await page.click('#skip');
  await page.waitForFunction(() => window.playground.state.status === 'done', { timeout: 20000 });
  const results = await page.evaluate(() => window.playground.state.report.results);
  assert.deepEqual(results.find(r => r.name === 'INKEY').result, { type: 'NUMERIC', value: 'y'.charCodeAt(0) });
  await page.close();
});

test('an error is shown at its line and column, and marks the screen', async () => {
  const bad = 'CLS()\nPRNT(0, 0, "ok", 7)\nATT(1, 2, 3, 4, 0x1E) + "x"\n';
  const page = await open(`${base}#script=${encode(bad)}`);
  await untilStatus(page, 'error');
  let native = '';
  try {
    execFileSync(tool, ['run', '-'], { input: bad, stdio: ['pipe', 'pipe', 'pipe'] });
  } catch (e) {
    native = e.stderr.toString().trim();
  }
  const [, line, column, message] = /^<stdin>:(\d+):(\d+): (.*)$/.exec(native);
  await until(page, () => document.querySelector('.cm-error-place') !== null);
  const shown = await page.evaluate(() => ({
    error: window.playground.state.error,
    text: document.getElementById('error').textContent,
    marked: document.querySelector('.cm-gutterElement.cm-error-number')?.textContent,
    place: document.querySelector('.cm-error-line .cm-error-place')?.textContent,
    caret: window.playground.caret(),
    screenMarked: document.getElementById('screen-box').classList.contains('error'),
    png: document.getElementById('png').hidden,
  }));
  assert.equal(shown.error.line, Number(line));
  assert.equal(shown.error.column, Number(column));
  assert.equal(shown.text, `playground.bk:${line}:${column}: ${message}`);
  assert.equal(shown.marked, line);
  const lines = bad.split('\n');
  assert.equal(shown.place, lines[line - 1][column - 1]);
  assert.equal(shown.caret, lines.slice(0, line - 1).join('\n').length + 1 + Number(column) - 1);
  assert.ok(shown.screenMarked, 'the screen is marked as not a result');
  assert.ok(shown.png, 'no PNG of an error');
  await accessible(page, 'an error');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a run that stops at an error shows the screen it left, not an older one', async () => {
  const page = await open(`${base}#script=${encode('PRNT(0, 0, "first", 0x1E)\n? "first"\n')}`);
  await untilStatus(page, 'done');
  assert.equal(await page.evaluate(() => document.getElementById('printed').textContent), 'first\n');
  await page.evaluate(() => window.playground.run('CLS()\nPRNT(0, 0, "second", 0x4F)\nSLEEP("a")\n'));
  await untilStatus(page, 'error');
  const shown = Buffer.from(await page.evaluate(() => window.playground.screenHex()), 'hex');
  assert.equal(Buffer.from(shown.filter((_, k) => k % 2 === 0)).subarray(0, 6).toString('latin1'), 'second');
  assert.equal(await page.evaluate(() => window.playground.state.error.line), 3);
  assert.equal(await page.evaluate(() => document.getElementById('printed').textContent), '', 'no older run\'s values');
  await until(page, () => document.getElementById('screen-text').textContent.startsWith('second'));
  await page.close();
});

test('a shared link says it copied, brings its script back, and a second link in the tab loads', async () => {
  await browser.defaultBrowserContext().overridePermissions(base, ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  const page = await open(base);
  const script = 'CLS()\nPRNT(10, 30, "shared ☺ link", 0x4E)\n? TAKEOUT("a,b", ",", 2)\n';
  await page.evaluate(text => {
    window.playground.setSource(text);
    document.getElementById('share').click();
  }, script);
  await until(page, () => document.getElementById('share-note').textContent !== '');
  assert.equal(await page.evaluate(() => document.getElementById('share-note').textContent), 'Link copied');
  const link = await page.evaluate(() => location.href);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
  await page.close();
  const again = await open(link);
  assert.equal(await again.evaluate(() => window.playground.source()), script);
  await untilStatus(again, 'done');
  assert.equal(await again.evaluate(() => window.playground.state.printed), 'b\n');
  assert.equal(await again.evaluate(() => document.getElementById('examples').value), '', 'no example is loaded');
  // Another link followed in the same tab.
  const other = 'PRNT(0, 0, "other", 7)\n? "second link"\n';
  await again.evaluate(hash => { location.hash = hash; }, `#script=${encode(other)}`);
  await until(again, text => window.playground.source() === text, other);
  await untilStatus(again, 'done');
  assert.equal(await again.evaluate(() => window.playground.state.printed), 'second link\n');
  assert.deepEqual(again.errors, []);
  await again.close();
});

test('a link that cannot be read leaves an empty page that works', async () => {
  const cases = [
    ['characters outside base64url', '#script=%%%'],
    ['not whole base64url', '#script=a'],
    ['not UTF-8', `#script=${Buffer.from([0xff, 0xfe, 0x41]).toString('base64url')}`],
  ];
  for (const [what, hash] of cases) {
    const page = await open(`${base}${hash}`);
    await untilStatus(page, 'idle');
    const shown = await page.evaluate(() => ({
      source: window.playground.source(),
      error: document.getElementById('error').textContent,
      png: document.getElementById('png').hidden,
    }));
    assert.equal(shown.source, '', what);
    assert.match(shown.error, /^The link's script cannot be read: /, what);
    assert.ok(shown.png, `${what}: no PNG without a screen`);
    assert.deepEqual(page.errors, [], what);
    if (what === 'not UTF-8') {
      await accessible(page, 'a broken link');
      await page.evaluate(() => window.playground.run('? "works"\n'));
      await untilStatus(page, 'done');
      assert.equal(await page.evaluate(() => window.playground.state.printed), 'works\n');
    }
    await page.close();
  }
});

test('a long run goes in a worker, and Stop ends it', async () => {
  const script = 'PRNT(0, 0, "sleeping", 0x1E)\n' + 'SLEEP(1)\n'.repeat(100000) + 'PRNT(1, 0, "woke", 0x1E)\n';
  const page = await open(base);
  await untilStatus(page, 'waiting');
  assert.equal(await page.evaluate(() => window.playground.state.runner), 'worker');
  await page.evaluate(text => window.playground.run(text), script);
  assert.equal(await status(page), 'running');
  assert.equal(await page.evaluate(() => document.getElementById('stop').disabled), false);
  await until(page, () => window.playground.screenHex() !== '');
  await page.click('#stop');
  await untilStatus(page, 'stopped');
  const shown = Buffer.from(await page.evaluate(() => window.playground.screenHex()), 'hex');
  const chars = Buffer.from(shown.filter((_, k) => k % 2 === 0)).toString('latin1');
  assert.equal(chars.slice(0, 8), 'sleeping');
  assert.notEqual(chars.slice(80, 84), 'woke', 'stopped before its end');
  assert.equal(await page.evaluate(() => document.getElementById('stop').disabled), true);
  await accessible(page, 'a stopped run');
  // Its 1.2 MB of base64url are more than a link takes.
  await page.click('#share');
  assert.match(await page.evaluate(() => document.getElementById('share-note').textContent), /too long for a link/);
  assert.ok((await page.evaluate(() => location.href.length)) < 1 << 20);
  // The page runs again after a stop, and skipping shows the end.
  await page.evaluate(text => window.playground.run(text), script);
  await page.click('#skip');
  await untilStatus(page, 'done');
  const end = Buffer.from(await page.evaluate(() => window.playground.screenHex()), 'hex');
  assert.equal(Buffer.from(end.filter((_, k) => k % 2 === 0)).subarray(80, 84).toString('latin1'), 'woke');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('where no worker starts, runs go on the page\'s thread, and Stop still stops playback', async () => {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  await page.evaluateOnNewDocument(() => { window.Worker = function () { throw new Error('no workers here'); }; });
  await page.goto(base);
  await page.waitForFunction(() => window.playground?.state.status === 'waiting', { timeout: 20000 });
  assert.equal(await page.evaluate(() => window.playground.state.runner), 'page');
  await page.click('button[data-key="13"]');
  await page.click('#skip');
  await untilStatus(page, 'done');
  await page.evaluate(() => window.playground.run('PRNT(0, 0, "long", 7)\nSLEEP(60000)\nPRNT(1, 0, "end", 7)\n'));
  await until(page, () => window.playground.computed());
  await page.click('#stop');
  await untilStatus(page, 'stopped');
  const shown = Buffer.from(await page.evaluate(() => window.playground.screenHex()), 'hex');
  assert.equal(Buffer.from(shown.filter((_, k) => k % 2 === 0)).subarray(0, 84).toString('latin1').trimEnd(), 'long');
  assert.deepEqual(errors, []);
  await page.close();
});

test('the editor draws the lines in view, highlighted, at 50 000 lines', async () => {
  const script = Array.from({ length: 50000 }, (_, k) => `PRNT(${k % 25}, 0, "line ${k + 1}", 0x1E)  // ${k + 1}`).join('\n');
  const page = await open(base);
  await untilStatus(page, 'waiting');
  await page.evaluate(text => window.playground.setSource(text), script);
  await until(page, () => document.querySelector('.cm-lineNumbers .cm-gutterElement:not([style*="hidden"])') !== null);
  const drawn = () => page.evaluate(() => ({
    numbers: Array.from(document.querySelectorAll('.cm-lineNumbers .cm-gutterElement'), d => Number(d.textContent)).filter(n => n > 0),
    rows: document.querySelectorAll('.cm-line').length,
    kinds: Array.from(document.querySelector('.cm-line').querySelectorAll('[class^="tok-"]'), s => `${s.className}:${s.textContent}`),
    hidden: document.querySelector('.cm-gutters').getAttribute('aria-hidden'),
  }));
  const top = await drawn();
  assert.ok(top.numbers.length < 120 && top.numbers.includes(1), `${top.numbers.length} line numbers drawn`);
  assert.ok(top.rows < 120, `${top.rows} lines drawn`);
  assert.deepEqual(top.kinds, ['tok-r:PRNT', 'tok-n:0', 'tok-n:0', 'tok-s:"line 1"', 'tok-n:0x1E', 'tok-c:// 1']);
  assert.equal(top.hidden, 'true', 'the gutter is not read out');
  // A key typed at the end: the text takes it, the drawn lines stay few.
  await page.click('.cm-content');
  await page.keyboard.down('Control');
  await page.keyboard.press('End');
  await page.keyboard.up('Control');
  await page.keyboard.type('\n? 1');
  await until(page, () => window.playground.source().endsWith('// 50000\n? 1'));
  await until(page, () => Array.from(document.querySelectorAll('.cm-lineNumbers .cm-gutterElement')).some(d => d.textContent === '50001'));
  const end = await drawn();
  assert.ok(end.numbers.length < 120 && end.rows < 120);
  await accessible(page, 'the editor at 50 000 lines');
  await page.close();
});

test('keyboard focus leaves the screen: keys go to it only in a mode that Esc leaves', async () => {
  const page = await open(`${base}#script=${encode('a := INKEY()\nb := INKEY()\nc := INKEY()\nPRNT(0, 0, "three keys", 7)\n')}`);
  await untilStatus(page, 'waiting');
  await page.focus('#screen');
  const badge = () => page.evaluate(() => (document.getElementById('badge').hidden ? '' : document.getElementById('badge').textContent));
  assert.equal(await badge(), 'Enter: type to the screen');
  await page.keyboard.press('Enter');  // into the mode
  assert.match(await badge(), /^Keys go to the screen/);
  await accessible(page, 'keys going to the screen');
  await page.keyboard.press('Tab');    // key 9 for INKEY; focus stays
  assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
  await page.keyboard.press('Escape'); // out of the mode
  assert.equal(await badge(), 'Enter: type to the screen');
  await page.keyboard.press('Tab');    // focus moves on
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'screen');
  assert.equal(await badge(), '');
  // The others from the page's button and its box for typing, as on a touch screen.
  await untilStatus(page, 'waiting');
  await page.click('button[data-key="27"]');
  await untilStatus(page, 'waiting');
  await page.type('#type-keys', 'é');
  await page.click('#skip');
  await untilStatus(page, 'done');
  const results = await page.evaluate(() => window.playground.state.report.results);
  assert.deepEqual(results.filter(r => r.name === 'INKEY').map(r => r.result.value), [9, 27, 0x82]);
  await page.close();
});

test('the page fits a phone\'s width, and the screen its room', async () => {
  for (const width of [375, 1280]) {
    const page = await open(`${base}#script=${encode(readFileSync(join(source, 'examples/hello.bk'), 'utf8'))}`, { width, height: 800 });
    await untilStatus(page, 'done');
    const sizes = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      return { page: document.documentElement.scrollWidth, canvas: canvas.getBoundingClientRect().right, width: canvas.width,
        height: canvas.height, crisp: canvas.classList.contains('crisp') };
    });
    assert.ok(sizes.page <= width, `${width} px: the page is ${sizes.page} px wide`);
    assert.ok(sizes.canvas <= width, `${width} px: the screen ends at ${sizes.canvas} px`);
    if (width === 1280) assert.deepEqual([sizes.width, sizes.height, sizes.crisp], [720, 400, true]);
    else assert.ok(sizes.width < 720 && !sizes.crisp && Math.abs(sizes.height - (sizes.width * 400) / 720) <= 1);
    if (width === 1280) {
      // What the browser shows of the screen, taken as a screenshot, is the native PNG.
      const hello = join(source, 'examples/hello.bk'), png = join(work, 'hello-shown.png');
      execFileSync(tool, ['run', '--format', 'png', '--out', png, hello]);
      const shot = decodePng(await (await page.$('#screen')).screenshot());
      assert.equal(firstDifference(shot.rgb, decodePng(readFileSync(png)).rgb, 720), null, 'the screenshot of the screen');
    }
    await accessible(page, `${width} px wide`);
    // The text alternative, open, and the printed values' box scrolled to its last line.
    await page.click('#text-box summary');
    await page.evaluate(() => window.playground.run(Array.from({ length: 40 }, (_, k) => `? ${k + 1}`).join('\n')));
    await untilStatus(page, 'done');
    const printed = await page.evaluate(() => {
      const box = document.getElementById('printed');
      return { last: box.textContent.trimEnd().split('\n').pop(), atEnd: box.scrollTop + box.clientHeight >= box.scrollHeight - 1 };
    });
    assert.deepEqual(printed, { last: '40', atEnd: true });
    await accessible(page, `${width} px wide, the screen's text open`);
    await page.close();
  }
});

test('the page works opened from a file, with no network and no console error', async () => {
  const page = await browser.newPage();
  const requests = [], errors = [];
  page.on('request', r => requests.push(r.url()));
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => window.playground?.state.status === 'waiting', { timeout: 20000 });
  assert.deepEqual(requests.filter(u => !u.startsWith('file:') && !u.startsWith('data:') && !u.startsWith('blob:')), []);
  assert.deepEqual(errors, []);
  // chromium refuses a blob: module worker to a file:// page; the data: one it takes.
  assert.equal(await page.evaluate(() => window.playground.state.runner), 'worker');
  await page.close();
});

test('the page asks the server for nothing but itself', async () => {
  const page = await browser.newPage();
  const asked = [];
  page.on('request', r => { const url = new URL(r.url()); if (url.protocol === 'http:') asked.push(url.pathname); });
  await page.goto(base);
  await page.waitForFunction(() => window.playground?.state.status === 'waiting', { timeout: 20000 });
  assert.deepEqual(asked.filter(p => p !== '/'), [], 'no favicon.ico or other request');
  await page.close();
});
