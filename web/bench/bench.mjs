// The package's speed and the page's size, against the native build, printed as ratios:
//  - a routine call through the package, at most 3 times the C interface's call by name;
//  - a script line run by the package, at most 2 times a line of the native `boxkit run`;
//  - the playground's download (one HTML file holding the JavaScript, the wasm and the glyphs),
//    at most 250 KB compressed.
// The machine is shared and noisy: each figure is the best of several runs, and a goal missed
// is said, not failed. Usage: node bench.mjs [NATIVE_BUILD] [PACKAGE_DIR] [PLAYGROUND_HTML]
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const source = join(here, '..', '..');
const [native = join(source, 'build'), packageDir = join(source, 'build-wasm/web/package'),
  playground = join(source, 'build-wasm/web/playground/index.html')] = process.argv.slice(2);
const { loadBoxkit } = await import(join(packageDir, 'index.js'));
const boxkit = await loadBoxkit();
const work = mkdtempSync(join(tmpdir(), 'boxkit-bench-'));
const rows = [];
const goal = (what, value, bound, unit, baseline) =>
  rows.push({ what, value, bound, unit, baseline, met: value <= bound });

function best(runs, f) {
  let b = Infinity;
  for (let r = 0; r < runs; ++r) {
    const t0 = process.hrtime.bigint();
    f();
    b = Math.min(b, Number(process.hrtime.bigint() - t0));
  }
  return b;
}

try {
  // A routine call: PRNT(0, 0, "Hello", 0x1E) by name.
  const pc = boxkit.pc();
  const calls = 1_000_000;
  const packageNs = best(7, () => { for (let k = 0; k < calls; ++k) pc.PRNT(0, 0, 'Hello', 0x1E); }) / calls;
  const exe = join(work, 'native_call');
  execFileSync('cc', ['-O2', '-std=c99', '-I', join(source, 'capi'), join(here, 'native_call.c'), '-o', exe,
    '-L', join(native, 'capi'), `-Wl,-rpath,${join(native, 'capi')}`, '-lboxkit']);
  const cNs = Number(execFileSync(exe, [String(calls)]).toString());
  goal('routine call (PRNT by name)', packageNs / cNs, 3, 'x', `package ${packageNs.toFixed(0)} ns, C ${cNs.toFixed(0)} ns`);

  // A script line: the time of a script of many call lines, less that of an empty script.
  const lines = 200_000;
  const body = Array.from({ length: lines }, (_, k) => `PRNT(${k % 25}, ${k % 60}, "line ${k}", 0x1E)`).join('\n') + '\n';
  const empty = join(work, 'empty.bk'), many = join(work, 'many.bk');
  writeFileSync(empty, '');
  writeFileSync(many, body);
  const packageLine = (best(5, () => boxkit.pc().run(body)) - best(5, () => boxkit.pc().run(''))) / lines;
  const tool = join(native, 'boxkit');
  const nativeLine = (best(5, () => execFileSync(tool, ['run', '--format', 'json', many], { maxBuffer: 1 << 28 })) -
    best(5, () => execFileSync(tool, ['run', '--format', 'json', empty]))) / lines;
  goal('script line (run --format json)', packageLine / nativeLine, 2, 'x',
    `package ${packageLine.toFixed(0)} ns, native ${nativeLine.toFixed(0)} ns`);

  // The page's download, compressed as a server would send it.
  const kb = gzipSync(readFileSync(playground), { level: 9 }).length / 1024;
  goal('playground download (gzip -9)', kb, 250, ' KB', `${(readFileSync(playground).length / 1024).toFixed(0)} KB uncompressed`);
} finally {
  rmSync(work, { recursive: true });
}

for (const r of rows) {
  console.log(`${r.what.padEnd(34)} ${r.value.toFixed(2).padStart(8)}${r.unit}  (goal <= ${r.bound}${r.unit.trim()})  ` +
    `${r.met ? 'met' : 'NOT MET'}  ${r.baseline}`);
}
