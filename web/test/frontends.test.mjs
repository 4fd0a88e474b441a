// The cases of tests/frontends/cases.json, which the C, Lua and Python front ends run too, run
// through the npm package: the same values, the same limits, the same refusals.
// BOXKIT_PACKAGE names the package's folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const packageDir = process.env.BOXKIT_PACKAGE ?? join(source, 'build-wasm/web/package');
const { loadBoxkit, Ref, BLOCK, BoxkitError } = await import(join(packageDir, 'index.js'));
const boxkit = await loadBoxkit();
const cases = JSON.parse(readFileSync(join(source, 'tests/frontends/cases.json'), 'utf8'));

// The cases name statuses as the C interface does, without BOXKIT_ / BOXKIT_ERR_; the package
// gives their numbers.
const statuses = new Map();
for (const [, name, code] of readFileSync(join(source, 'capi/boxkit.h'), 'utf8').matchAll(/BOXKIT_(?:ERR_)?([A-Z_]+) = (\d+),?\s/g)) {
  statuses.set(name, Number(code));
}

/** A neutral value that JavaScript has no object for. */
class Unbuildable extends Error {}

const bytes = (text, times = 1) => {
  const one = Uint8Array.from(text, c => c.charCodeAt(0));
  const out = new Uint8Array(one.length * times);
  for (let k = 0; k < times; ++k) out.set(one, k * one.length);
  return out;
};

// A neutral value as the JavaScript value that stands for it.
function value(v) {
  if (v === null || typeof v === 'boolean' || typeof v === 'number') return v;
  if (Array.isArray(v)) return v.map(value);
  if ('double' in v) return v.double;
  if ('bytes' in v) return bytes(v.bytes, v.times ?? 1);
  if ('date' in v) {
    const [y, m, d] = v.date.split('-').map(Number);
    const date = new Date(2000, 0, 1);
    date.setFullYear(y, m - 1, d);
    if (date.getFullYear() !== y || date.getMonth() !== m - 1 || date.getDate() !== d) {
      throw new Unbuildable(`a Date cannot hold ${v.date}`);
    }
    return date;
  }
  if ('array' in v) return v.array.map(value);
  if ('repeat' in v) return new Array(v.times).fill(value(v.repeat));  // one element object, reached times times
  if ('nested' in v) {
    let a = [];
    for (let k = 1; k < v.nested; ++k) a = [a];
    return a;
  }
  if ('cycle' in v) {
    const a = [];
    a.push(a);
    return a;
  }
  if ('block' in v) return BLOCK;
  if ('ref' in v) return new Ref(value(v.ref));
  throw new Error(`not a neutral value: ${JSON.stringify(v)}`);
}

const args = a => a === undefined ? [] : Array.isArray(a) ? a.map(value) : new Array(a.times).fill(value(a.repeat));

// Why a value is not the expected one ('' when it is): numbers by value, the rest exactly.
function differs(got, want) {
  if (typeof want === 'number') return typeof got === 'number' && got === want ? '' : `${got}, not ${want}`;
  if (want instanceof Uint8Array) {
    return got instanceof Uint8Array && Buffer.from(got).equals(Buffer.from(want)) ? '' : `${got}, not the bytes ${want}`;
  }
  if (want instanceof Date) {
    return got instanceof Date && got.getFullYear() === want.getFullYear() && got.getMonth() === want.getMonth() &&
      got.getDate() === want.getDate() ? '' : `${got}, not ${want}`;
  }
  if (Array.isArray(want)) {
    if (!Array.isArray(got) || got.length !== want.length) return `${got}, not an array of ${want.length}`;
    for (let k = 0; k < want.length; ++k) {
      const why = differs(got[k], want[k]);
      if (why) return `element ${k + 1}: ${why}`;
    }
    return '';
  }
  return got === want ? '' : `${String(got)}, not ${String(want)}`;
}

test('the package gives what every front end gives', async t => {
  assert.ok(cases.length > 0);
  assert.equal(statuses.get('STRING_TOO_LONG'), 3);
  for (const c of cases) {
    await t.test(c.case, t => {
      let given, expected, refs;
      try {
        given = args(c.args);
        expected = 'result' in c ? value(c.result) : undefined;
        refs = Object.entries(c.refs ?? {}).map(([k, v]) => [Number(k), value(v)]);
      } catch (e) {
        if (e instanceof Unbuildable) return t.skip(e.message);
        throw e;
      }
      const pc = boxkit.pc();
      try {
        for (const b of c.before ?? []) pc.callByName(b.call, ...args(b.args));
        if ('error' in c) {
          assert.ok(statuses.has(c.error.status), c.error.status);
          assert.throws(() => pc.callByName(c.call, ...given), e => {
            assert.ok(e instanceof BoxkitError, `${e}`);
            assert.equal(e.status, statuses.get(c.error.status), e.message);
            assert.ok(e.message.includes(c.error.message), `"${e.message}" does not hold "${c.error.message}"`);
            return true;
          });
        } else {
          assert.equal(differs(pc.callByName(c.call, ...given), expected), '');
          // A Ref keeps the value it was given: the routines never change a variable.
          for (const [k, v] of refs) {
            assert.ok(given[k - 1] instanceof Ref, `argument ${k}`);
            assert.equal(differs(given[k - 1].value, v), '', `argument ${k}`);
          }
        }
        const screen = pc.screen();
        for (const cell of c.video ?? []) {
          const want = bytes(cell.bytes), at = 160 * cell.row + 2 * cell.col;
          assert.deepEqual(screen.subarray(at, at + want.length), want, `row ${cell.row}, column ${cell.col}`);
        }
      } finally {
        pc.close();
      }
    });
  }
});
