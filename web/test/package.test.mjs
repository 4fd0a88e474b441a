// The npm package under node: every example gives byte for byte the report, text, HTML and PNG
// pixels of the native `boxkit run`, the golden reports hold, values go and come back as the
// other front ends map them, and the hooks see what the script does.
// BOXKIT_PACKAGE names the package's folder, BOXKIT_TOOL the native boxkit command.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decodePng, firstDifference } from './support/png.mjs';

const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const packageDir = process.env.BOXKIT_PACKAGE ?? join(source, 'build-wasm/web/package');
const tool = process.env.BOXKIT_TOOL ?? join(source, 'build/boxkit');
if (!existsSync(tool)) {
  console.log(`no native boxkit command at ${tool}: nothing to compare with`);
  process.exit(77);
}
const { loadBoxkit, Ref, BLOCK, STOP, BoxkitError, ScriptError } = await import(join(packageDir, 'index.js'));
const boxkit = await loadBoxkit();

const examples = readdirSync(join(source, 'examples')).filter(f => f.endsWith('.bk')).sort();
const script = name => readFileSync(join(source, 'examples', name), 'utf8');
const native = (args, input) => execFileSync(tool, args, { input, maxBuffer: 1 << 28 });
// "cwd" names where a run happens: the process's folder natively, the in-memory tree's root here.
const masked = json => json.replace(/"cwd":"(?:[^"\\]|\\.)*"/, '"cwd":""');
// The folders the examples enter: natively the host's own, here an in-memory tree.
const examplePc = () => boxkit.pc({ folders: ['/tmp'] });

test('the trace of a sample of every kind of event is the one the other front ends check against', () => {
  // tests/frontends/events.json: each event with "op" and exactly the fields the table names for
  // its kind, in the table's order, as events.d.ts declares them.
  const sample = JSON.parse(readFileSync(join(source, 'tests', 'frontends', 'events.json'), 'utf8'));
  const pc = boxkit.pc({ printers: sample.printers });
  const { report, json } = pc.run(sample.script, { file: 'events.bk', trace: true });
  pc.close();
  assert.deepEqual(report.trace, sample.trace);
  assert.ok(json.includes(JSON.stringify(sample.trace)), 'the keys in the order of the table of fields');
  assert.deepEqual(new Set(report.trace.map(e => e.op)), new Set(Object.keys(sample.fields)));
});

test('every example gives the native report, with its trace, byte for byte', () => {
  assert.ok(examples.length >= 5);
  for (const name of examples) {
    const pc = examplePc();
    const mine = pc.run(script(name), { file: name, trace: true }).json;
    const theirs = native(['run', '--format', 'json', '--trace', join(source, 'examples', name)]).toString();
    assert.equal(masked(mine), masked(theirs), name);
    pc.close();
  }
});

test('the golden reports hold', () => {
  const golden = readdirSync(join(source, 'tests/tool/golden')).filter(f => f.endsWith('.json'));
  assert.ok(golden.length > 0);
  for (const g of golden) {
    const name = g.replace(/\.json$/, '.bk');
    const pc = examplePc();
    const report = pc.run(script(name), { file: name, trace: true }).report;
    const expected = JSON.parse(readFileSync(join(source, 'tests/tool/golden', g), 'utf8'));
    report.cwd = expected.cwd = '';
    assert.deepEqual(report, expected, g);
  }
});

test('the screen as text, HTML and pixels is the native renderers\' own', () => {
  const dir = mkdtempSync(join(tmpdir(), 'boxkit-web-'));
  try {
    for (const name of examples) {
      const pc = examplePc();
      const { printed } = pc.run(script(name), { file: name });
      const file = join(source, 'examples', name);
      assert.equal(printed + pc.text(), native(['run', '--charset', 'utf8', file]).toString(), `${name} text`);
      assert.equal(pc.html(), native(['run', '--format', 'html', file]).toString(), `${name} html`);
      const png = join(dir, 'screen.png');
      native(['run', '--format', 'png', '--out', png, file]);
      const picture = decodePng(readFileSync(png));
      const rgba = pc.rgba();
      const rgb = new Uint8Array(720 * 400 * 3);
      for (let k = 0; k < 720 * 400; ++k) rgb.set(rgba.subarray(4 * k, 4 * k + 3), 3 * k);
      assert.equal(picture.width, 720);
      assert.equal(firstDifference(rgb, picture.rgb, 720), null, `${name} pixels`);
      assert.equal(Buffer.from(pc.screen()).toString('hex'), pc.run('', {}).report[pc.mode === 7 ? 'b000' : 'b800']);
      pc.close();
    }
  } finally {
    rmSync(dir, { recursive: true });
  }
});

test('values go to the routines and come back as the other front ends map them', () => {
  const pc = boxkit.pc();
  const cases = [
    // [what, call, expected]
    ['a CP437 string', () => pc.TAKEOUT('a─b─c', '─', 2), boxkit.cp437Bytes('b')],
    ['bytes', () => pc.TAKEOUT(Uint8Array.of(0x61, 0xC4, 0x62), Uint8Array.of(0xC4), 2), Uint8Array.of(0x62)],
    ['a glyph of 01h-1Fh', () => pc.TAKEOUT('☺,☻', ',', 2), Uint8Array.of(2)],
    ['an array and NIL', () => pc.ALENG([1, null, 'x', undefined, true]), 3],
    ['nested arrays', () => pc.BIGELEM(['ab', ['xyz'], 'abcd']), 4],
    ['a number beyond 32 bits', () => pc.ALENG([2 ** 40, 0.5, -0]), 3],
    ['a date', () => pc.DATE('2024-02-29'), new Date(2024, 1, 29)],
    ['BLOCK', () => pc.BLOCK(), BLOCK],
    ['a builtin\'s string', () => pc.REPLICATE('ab', 3), boxkit.cp437Bytes('ababab')],
    ['LOGICAL', () => pc.ISPRN(1), false],
    ['by reference', () => pc.BIGELEM(new Ref(['a', 'bcd'])), 3],
    ['by name, any case', () => pc.callByName('takeout', 'x;y', ';', 1), Uint8Array.of(0x78)],
  ];
  for (const [what, call, expected] of cases) assert.deepEqual(call(), expected, what);
  assert.equal(boxkit.cp437(Uint8Array.of(0x01, 0xC4, 0x41, 0xFF)), '☺─A\u00a0');
  assert.throws(() => pc.PRNT(0, 0, 'π≠', 7), /U\+2260 has no code page 437 byte/);
  assert.throws(() => pc.PRNT(0, 0, 'x'.repeat(70000), 7), e => e instanceof BoxkitError && e.status === 3 && /argument 3/.test(e.message));
  assert.throws(() => pc.ALENG(new Array(40000).fill(1)), e => e.status === 4);
  assert.throws(() => pc.DATE(), e => e.status === 8 && /DATE/.test(e.message));
  assert.throws(() => pc.callByName('NOSUCH'), e => e.status === 2);
  // A name the message echoes is escaped and cut short.
  assert.throws(() => pc.callByName('\x1b[2J'), e => e.message === "unknown routine '\\x1b[2J'");
  assert.throws(() => pc.callByName('N'.repeat(1e6)), e => e.message === `unknown routine '${'N'.repeat(60)}...'`);
  // Names are the library's, ASCII letters in any case: Unicode's upper-casing of a dotless i
  // or a long s makes no name.
  for (const name of ['\u0131sprn', '\u017fpace', 'PRNT\0', '']) assert.throws(() => pc.callByName(name, 0), e => e.status === 2, name);
  const printers = boxkit.pc({ printers: [0x90] });
  assert.deepEqual([printers.ISPRN(0), printers.ISPRN(1)], [true, false]);
  const tree = boxkit.pc({ folders: ['/REPORTS/2024'] });
  assert.equal(tree.CDIR('/NOWHERE'), false);
  assert.equal(tree.CDIR('/REPORTS/2024'), true);
  assert.match(tree.cwd, /REPORTS/);
  assert.throws(() => boxkit.pc({ printers: [1, 2, 3, 4] }), /at most 3 printers/);
  // The whole description at once: mode, keyboard byte and the screen of the start mode's segment.
  const image = new Uint8Array(4000).fill(0x07);
  image[0] = 'M'.charCodeAt(0);
  const described = boxkit.pc({ mode: 7, kbflags: 0x40, screen: image });
  assert.deepEqual([described.mode, described.kbflags], [7, 0x40]);
  assert.equal(described.screen()[0], 'M'.charCodeAt(0));
  assert.equal(described.text()[0], 'M');
  assert.throws(() => boxkit.pc({ screen: new Uint8Array(10) }), /4000 bytes, not 10/);
  described.close();
  pc.close();
  assert.throws(() => pc.CLS(), /closed/);
});

test('code page 437 both ways is the library\'s', () => {
  const pc = boxkit.pc();
  const all = Uint8Array.from({ length: 256 }, (_, b) => b);
  pc.writeScreen(Uint8Array.from({ length: 512 }, (_, k) => (k % 2 ? 7 : k / 2)));
  const shown = [...pc.text().replaceAll('\n', '')].slice(0, 256);
  // Each byte's glyph is the one the library's renderer shows, and leads back to the byte but
  // for 00h, whose blank is the space's; control characters stand for their own byte.
  assert.deepEqual(boxkit.glyphs, shown);
  assert.equal(boxkit.cp437(all), shown.join(''));
  const back = boxkit.cp437Bytes(shown.join(''));
  assert.deepEqual(back, Uint8Array.from(all, b => (b === 0 ? 0x20 : b)));
  assert.deepEqual([boxkit.glyphs[0x01], boxkit.glyphs[0x7F], boxkit.glyphs[0xC4], boxkit.glyphs[0xFF]], ['\u263a', '\u2302', '\u2500', '\u00a0']);
  assert.deepEqual(boxkit.cp437Bytes('\x00\x01\t\x7f'), Uint8Array.of(0, 1, 9, 0x7F));
  assert.throws(() => boxkit.cp437Bytes('\u20ac'), RangeError);
  pc.close();
});

test('the hooks see every busy-wait, SLEEP and INKEY, and a key answers INKEY', () => {
  const pc = boxkit.pc();
  const waits = { ring: 0, cell: 0 }, sleeps = [];
  pc.onWait = (kind, turns) => { waits[kind] += turns; };
  pc.onSleep = ms => sleeps.push(ms);
  pc.onKey = () => 0x0D;
  const { report } = pc.run(script('menu.bk'), { file: 'menu.bk', trace: true });
  const traced = { ring: 0, cell: 0 };
  for (const e of report.trace) if (e.op === 'wait') traced[e.kind] += e.turns;
  assert.deepEqual(waits, traced);
  assert.ok(waits.ring > 0 && waits.cell > 0);
  assert.deepEqual(sleeps, [1500]);
  const inkey = report.results.find(r => r.name === 'INKEY');
  assert.deepEqual(inkey?.result, { type: 'NUMERIC', value: 13 });

  // STOP ends the run at INKEY: the screen is the menu's, not yet closed.
  const stopped = boxkit.pc();
  stopped.onKey = () => STOP;
  assert.deepEqual(stopped.run(script('menu.bk')), { stopped: true, printed: '' });
  assert.match(stopped.text(), /Choose a report/);
  stopped.onKey = null;
  assert.equal(stopped.INKEY(), 0);

  // A call from inside a hook finds the PC busy; a hook's own error reaches the caller.
  const busy = boxkit.pc();
  let refused;
  busy.onWait = () => { try { busy.CLS(); } catch (e) { refused ??= e; } };
  busy.XBXX(0, 0, 10, 10, 0x1E, 0, 0, '', 5);
  assert.equal(refused?.status, 9);
  busy.onSleep = () => { throw new Error('from the hook'); };
  assert.throws(() => busy.run('SLEEP(5)\nPRNT(0, 0, "after", 7)'), /from the hook/);
  assert.doesNotMatch(busy.text(), /after/);
});

test('a script or a value larger than the module\'s memory grows it', () => {
  const pc = boxkit.pc();
  const lines = 400_000;
  const { report } = pc.run('// a comment line of some length to make the script large\n'.repeat(lines) + 'PRNT(0, 0, "end", 7)\n');
  assert.deepEqual(report.results, [{ line: lines + 1, name: 'PRNT', result: { type: 'NUMERIC', value: 3 } }]);
  const big = new Uint8Array(65535).fill(0x41);
  assert.deepEqual(pc.TAKEOUT(big, 'B', 1), big);
  assert.equal(pc.ALENG(Array.from({ length: 32767 }, (_, k) => 'x'.repeat(k % 300))), 32767);
  pc.close();
});

test('a script error names its file, line and column, and nothing of it runs', () => {
  const pc = boxkit.pc();
  const bad = 'PRNT(0, 0, "first", 7)\nATT(0, 0, 1, 1, 0x1E\n';
  const theirs = (() => {
    try { native(['run', '-'], bad); } catch (e) { return e.stderr.toString().trim(); }
    return '';
  })();
  assert.throws(() => pc.run(bad, { file: '<stdin>' }), e => {
    assert.ok(e instanceof ScriptError);
    assert.equal(e.message, theirs);
    assert.equal(e.line, 2);
    assert.ok(e.column > 1);
    return true;
  });
  assert.doesNotMatch(pc.text(), /first/);
});

test('options, modes and key codes out of range are refused, never wrapped', () => {
  const refusals = [
    [{ mode: 999 }, /option 'mode' takes a whole number from 0 to 255, not 999/],
    [{ mode: 2.5 }, /option 'mode'/],
    [{ kbflags: 0x140 }, /option 'kbflags' takes a whole number from 0 to 255, not 320/],
    [{ printers: [999] }, /option 'printers' takes a whole number from 0 to 255, not 999/],
    [{ printers: 5 }, /option 'printers' takes a list of status bytes, not 5/],
    [{ folders: '/tmp' }, /option 'folders' takes a list of absolute folders/],
    [{ folders: ['/a\0b'] }, /without a zero character/],
    [{ folder: ['/a'] }, /unknown option 'folder'/],
    [null, /options are an object/],
  ];
  for (const [options, message] of refusals) {
    assert.throws(() => boxkit.pc(options), e => e instanceof BoxkitError && e.status === 8 && message.test(e.message), String(options));
  }
  const pc = boxkit.pc({ mode: 255, kbflags: 255, folders: ['/a', '/b/c'] });
  assert.deepEqual([pc.mode, pc.kbflags, pc.CDIR('/b/c')], [255, 255, true]);
  for (const bad of [256, -1, 'abc', 3.5]) {
    assert.throws(() => { pc.mode = bad; }, e => e.status === 8, String(bad));
    assert.throws(() => { pc.kbflags = bad; }, e => e.status === 8, String(bad));
  }
  assert.equal(pc.mode, 255);
  assert.throws(() => pc.run(), e => e.status === 8 && /run: the script is a string/.test(e.message));
  assert.throws(() => pc.run(42), e => e.status === 8);
  // onKey's key codes: 0 (or nothing) is no key and the run goes on; others are refused.
  pc.onKey = () => 0;
  assert.deepEqual(pc.run('? INKEY()\n? 7\n').printed, '0\n7\n');
  pc.onKey = () => 65535;
  assert.equal(pc.INKEY(), 65535);
  for (const bad of [65536, -5, 1.5, 'a']) {
    pc.onKey = () => bad;
    assert.throws(() => pc.INKEY(), e => e instanceof BoxkitError && e.status === 8 && /onKey gives a key code/.test(e.message), String(bad));
  }
  // The first hook error is the one rethrown.
  let calls = 0;
  pc.onKey = () => { throw new Error(`hook ${++calls}`); };
  assert.throws(() => pc.run('? INKEY()\n? INKEY()\n'), /hook 1/);
  pc.close();
});

test('a PC cannot be closed or changed from inside its own hooks', () => {
  const pc = boxkit.pc();
  const seen = [];
  const attempts = {
    close: () => pc.close(),
    mode: () => { pc.mode = 7; },
    kbflags: () => { pc.kbflags = 1; },
    writeScreen: () => pc.writeScreen([0x41, 7]),
    onKey: () => { pc.onKey = null; },
  };
  pc.onSleep = () => {
    for (const [what, attempt] of Object.entries(attempts)) {
      try { attempt(); seen.push([what, 'done']); } catch (e) { seen.push([what, e.status, e.message]); }
    }
  };
  pc.SLEEP(1);
  for (const [what, status, message] of seen) {
    assert.equal(status, 9, what);
    assert.equal(message, `${what}: the PC is inside a call (from one of its hooks)`);
  }
  assert.equal(seen.length, Object.keys(attempts).length);
  // Reading is allowed, and the PC is whole afterwards.
  pc.onSleep = () => { seen.length = 0; seen.push(pc.text().length, pc.mode); };
  pc.SLEEP(1);
  assert.deepEqual(seen, [2025, 3]);
  assert.equal(pc.PRNT(0, 0, 'still here', 7), 3);
  pc.close();
  assert.throws(() => pc.PRNT(0, 0, 'x', 7), e => e.status === 1);
});

test('values past a limit are refused before they are copied into the module', () => {
  const pc = boxkit.pc();
  const grown = () => boxkit.m.HEAPU8.length;
  const before = grown();
  const huge = 'x'.repeat(200 * 1024 * 1024);
  assert.throws(() => pc.PRNT(0, 0, huge, 7), e => e.status === 3 && /argument 3: string of 209715200 bytes/.test(e.message));
  assert.throws(() => pc.ALENG(new Uint8Array(300_000)), e => e.status === 3);
  // Strings within the limit that pass the total together: refused where the total passes it.
  const piece = 'y'.repeat(65535);
  assert.throws(() => pc.ALENG(new Array(3000).fill(piece)), e => e.status === 14 && /string bytes in all/.test(e.message));
  assert.ok(grown() - before < 16 * 1024 * 1024, `the module grew by ${grown() - before} bytes`);
  // An array inside itself is too deep, not a stack overflow.
  const self = [1];
  self.push(self);
  assert.throws(() => pc.ALENG(self), e => e.status === 5);
  assert.equal(pc.ALENG([1, 2]), 2);
  pc.close();
});

test('a PC dropped without close() is reclaimed, and close() at a block\'s end', async () => {
  const { setFlagsFromString } = await import('node:v8');
  const { runInNewContext } = await import('node:vm');
  setFlagsFromString('--expose_gc');
  const gc = runInNewContext('gc');
  // More PCs than the module's memory holds at once.
  for (let round = 0; round < 40; ++round) {
    for (let k = 0; k < 1000; ++k) boxkit.pc().PRNT(0, 0, 'dropped', 7);
    gc();
    await new Promise(resolve => setImmediate(resolve));
  }
  const pc = boxkit.pc();
  assert.equal(pc.PRNT(0, 0, 'after', 7), 3);
  pc[Symbol.dispose ?? Symbol.for('Symbol.dispose')]();
  assert.throws(() => pc.PRNT(0, 0, 'x', 7), e => e.status === 1);
});

test('a second load with other options is refused; the first load is the module', async () => {
  assert.equal(await loadBoxkit(), boxkit);
  await assert.rejects(loadBoxkit({ wasmBinary: new Uint8Array(8) }), e => e instanceof BoxkitError && /loaded already/.test(e.message));
});

test('a load that failed can be tried again', () => {
  const code = `const m = await import(${JSON.stringify(join(packageDir, 'index.js'))});
    let first = 'loaded';
    try { await m.loadBoxkit({ wasmBinary: new Uint8Array(8) }); } catch (e) { first = 'failed'; }
    const bk = await m.loadBoxkit();
    console.log(first, bk.pc().PRNT(0, 0, 'x', 7));`;
  const out = execFileSync(process.execPath, ['--input-type=module', '-e', code]).toString();
  assert.equal(out.trim(), 'failed 3');
});
