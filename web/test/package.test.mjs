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
