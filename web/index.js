// boxkit in JavaScript: the routines and builtins called by name on a simulated PC, its 80 x 25
// screen as bytes, text, HTML and VGA pixels, and the script runner with its JSON report, over
// the WebAssembly module built from the same sources as the boxkit command.
import createBoxkitModule from './boxkit.mjs';

const TAG = { NIL: 0, CHARACTER: 1, INTEGER: 2, DOUBLE: 3, LOGICAL: 4, DATE: 5, ARRAY: 6, OTHER: 7 };
const BY_REF = 0x80;
const HOOK_WAIT = 1, HOOK_SLEEP = 2, HOOK_KEY = 4;
const STATUS_SCRIPT = 15;
// The deepest an array may sit (an argument is at depth 1): the module refuses one deeper before
// it reads an element, so that is where writing stops, and an array that holds itself ends.
const MAX_DEPTH = 200;
// The library's limits of a call, which the encoder follows so that it never copies what the
// module refuses (boxkit.h's BOXKIT_MAX_...).
const MAX_STRING = 65535, MAX_ARRAY = 32767, MAX_ARGS = 32767, MAX_TOTAL_VALUES = 4194304, MAX_TOTAL_BYTES = 134217728;
const STATUS_BAD_ARGUMENT = 8, STATUS_BUSY = 9, STATUS_NO_MEMORY = 12, STATUS_INTERNAL = 13;

/** The value of no listed type (a code block): the routines read it as NIL. */
export const BLOCK = Object.freeze({ toString: () => 'BLOCK' });

/** Returned by an onKey hook: the script stops there (run() reports it as stopped). */
export const STOP = Symbol('boxkit.STOP');

/** A variable passed by reference: `pc.PRNT(0, 0, new Ref('x'), 7)`. */
export class Ref {
  constructor(value) { this.value = value; }
}

/** An error of the library: status is its number, the message says what was refused. */
export class BoxkitError extends Error {
  constructor(status, message) {
    super(message);
    this.name = 'BoxkitError';
    this.status = status;
  }
}

/** A script that does not parse or stops at an error: "FILE:LINE:COLUMN: message". */
export class ScriptError extends BoxkitError {
  constructor(message) {
    super(STATUS_SCRIPT, message);
    this.name = 'ScriptError';
    const m = /^(.*):(\d+):(\d+): (.*)$/s.exec(message);
    this.file = m ? m[1] : '';
    this.line = m ? Number(m[2]) : 0;
    this.column = m ? Number(m[3]) : 0;
    this.reason = m ? m[4] : message;
  }
}

const utf8 = new TextDecoder();
const utf8Encoder = new TextEncoder();

// Writes a call's values in the module's binary form straight into the PC's input buffer in
// the module's memory, growing it as needed.
class Encoder {
  constructor(m, toByte) {
    this.m = m;
    this.toByte = toByte;
    this.pc = 0;
    this.base = 0;
    this.cap = 0;
    this.n = 0;
    this.heapBuffer = null;
  }
  begin(pc) {
    if (pc !== this.pc) { this.pc = pc; this.cap = 0; }
    if (this.cap === 0) { this.base = inBuffer(this.m, pc, 256); this.cap = 256; }
    this.views();
    this.n = 0;
  }
  views() {
    // Memory that grows detaches the old buffer, whose views then have no length.
    if (this.heap === undefined || this.heap.length === 0) {
      this.heap = this.m.HEAPU8;
      this.heapBuffer = this.heap.buffer;
      this.view = new DataView(this.heapBuffer);
    }
  }
  room(k) {
    if (this.n + k <= this.cap) return;
    let size = this.cap * 2;
    while (size < this.n + k) size *= 2;
    this.base = inBuffer(this.m, this.pc, size);  // the bytes written so far move with it
    this.cap = size;
    this.views();
  }
  tag(t) { this.room(1); this.heap[this.base + this.n++] = t; }
  i32(v) { this.room(4); this.view.setInt32(this.base + this.n, v, true); this.n += 4; }
  u32(v) { this.room(4); this.view.setUint32(this.base + this.n, v, true); this.n += 4; }
  bytes(b) { this.u32(b.length); this.room(b.length); this.heap.set(b, this.base + this.n); this.n += b.length; }
  value(v, flags = 0, depth = 1) {
    // The common cases first, written out: an integer and a string of ASCII or glyphs.
    if (typeof v === 'number') {
      if ((v | 0) === v && (v !== 0 || 1 / v > 0)) {
        if (this.n + 5 > this.cap) this.room(5);
        const at = this.base + this.n;
        this.heap[at] = TAG.INTEGER | flags;
        this.view.setInt32(at + 1, v, true);
        this.n += 5;
      } else {
        if (this.n + 9 > this.cap) this.room(9);
        const at = this.base + this.n;
        this.heap[at] = TAG.DOUBLE | flags;
        this.view.setFloat64(at + 1, v, true);
        this.n += 9;
      }
      return;
    }
    if (typeof v === 'string') {
      const len = v.length;
      if (this.n + 5 + len > this.cap) this.room(5 + len);
      const heap = this.heap, at = this.base + this.n;
      heap[at] = TAG.CHARACTER | flags;
      this.view.setUint32(at + 1, len, true);
      for (let k = 0; k < len; ++k) {
        const c = v.charCodeAt(k);
        if (c < 0x80) { heap[at + 5 + k] = c; continue; }
        const b = this.toByte.get(v[k]);
        if (b === undefined) {
          throw new RangeError(`character U+${v.codePointAt(k).toString(16).toUpperCase().padStart(4, '0')} has no code page 437 byte`);
        }
        heap[at + 5 + k] = b;
      }
      this.n += 5 + len;
      return;
    }
    switch (typeof v) {
      case 'boolean': this.tag(TAG.LOGICAL | flags); this.room(1); this.heap[this.base + this.n++] = v ? 1 : 0; return;
      case 'bigint': return this.value(Number(v), flags);
      case 'undefined': this.tag(TAG.NIL | flags); return;
    }
    if (v === null) { this.tag(TAG.NIL | flags); return; }
    if (v instanceof Ref) return this.value(v.value, BY_REF, depth);
    if (v instanceof Uint8Array) { this.tag(TAG.CHARACTER | flags); this.bytes(v); return; }
    if (ArrayBuffer.isView(v)) { this.tag(TAG.CHARACTER | flags); this.bytes(new Uint8Array(v.buffer, v.byteOffset, v.byteLength)); return; }
    if (Array.isArray(v)) {
      this.tag(TAG.ARRAY | flags);
      this.u32(v.length);
      if (depth <= MAX_DEPTH) for (const e of v) this.value(e, 0, depth + 1);
      return;
    }
    if (v instanceof Date) {
      if (Number.isNaN(v.getTime())) throw new RangeError('an invalid Date');
      this.tag(TAG.DATE | flags);
      this.i32(v.getFullYear()); this.i32(v.getMonth() + 1); this.i32(v.getDate());
      return;
    }
    this.tag(TAG.OTHER | flags);  // BLOCK, and anything else of no listed type
  }
}

// "argument 1, element 1 (x199), element 2", as the library names a place in a call.
function placeOf(path) {
  const steps = [`argument ${path[0]}`];
  for (let k = 1; k < path.length;) {
    let same = k + 1;
    while (same < path.length && path[same] === path[k]) ++same;
    steps.push(`element ${path[k]}${same - k > 1 ? ` (x${same - k})` : ''}`);
    k = same;
  }
  return steps.join(', ');
}

// The library's check of a call's limits, in its order, made on the JavaScript values before
// any is copied into the module, so that a refused call costs it no memory: the refusal in the
// library's words (every visit counts, an array reached twice twice, as the library counts).
function measure(name, args) {
  const totals = { values: args.length, bytes: 0 };
  const path = [];
  const refuse = (status, why) => {
    throw new BoxkitError(status, `${name}: ${path.length ? `${placeOf(path)}: ` : ''}${why}`);
  };
  const walk = (v, depth) => {
    if (v instanceof Ref) v = v.value;
    const len = typeof v === 'string' ? v.length : ArrayBuffer.isView(v) ? v.byteLength : -1;
    if (len >= 0) {
      if (len > MAX_STRING) refuse(3, `string of ${len} bytes is longer than ${MAX_STRING}`);
      totals.bytes += len + 1;
      if (totals.bytes > MAX_TOTAL_BYTES) refuse(14, `the arguments hold more than ${MAX_TOTAL_BYTES} string bytes in all`);
      return;
    }
    if (!Array.isArray(v)) return;
    if (depth > MAX_DEPTH) refuse(5, `arrays nested deeper than ${MAX_DEPTH}`);
    if (v.length > MAX_ARRAY) refuse(4, `array of ${v.length} elements is longer than ${MAX_ARRAY}`);
    totals.values += v.length;
    if (totals.values > MAX_TOTAL_VALUES) refuse(14, `the arguments hold more than ${MAX_TOTAL_VALUES} values in all`);
    for (let k = 0; k < v.length; ++k) {
      path.push(k + 1);
      walk(v[k], depth + 1);
      path.pop();
    }
  };
  if (args.length > MAX_ARGS) refuse(6, `${args.length} arguments, more than ${MAX_ARGS}`);
  for (let k = 0; k < args.length; ++k) {
    const a = args[k];
    if (a === null || (typeof a !== 'object' && typeof a !== 'string')) continue;  // nothing to measure
    path.push(k + 1);
    walk(a, 1);
    path.pop();
  }
}

// Room for n bytes of input in the PC's buffer in the module's memory; NO_MEMORY when the module
// has no more.
function inBuffer(m, pc, n) {
  const at = m._bk_in(pc, n);
  if (at === 0) throw new BoxkitError(STATUS_NO_MEMORY, 'out of memory');
  return at;
}

// What a failure inside the module is to its caller: a BoxkitError as it is; a trap or an
// exception that escaped the module an internal error, in plain words.
function asBoxkitError(e) {
  if (e instanceof BoxkitError) return e;
  const escaped = typeof WebAssembly.Exception === 'function' && e instanceof WebAssembly.Exception;
  if (e instanceof WebAssembly.RuntimeError || escaped) {
    return new BoxkitError(STATUS_INTERNAL, `internal error in the module${escaped ? '' : `: ${e.message}`}`);
  }
  return e;
}

// A whole number from low to high, or a BoxkitError that names what takes it.
function wholeIn(value, low, high, what) {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < low || value > high) {
    throw new BoxkitError(STATUS_BAD_ARGUMENT, `${what} takes a whole number from ${low} to ${high}, not ${shown(String(value))}`);
  }
  return value;
}

// The options pc() takes, each once.
const PC_OPTIONS = ['mode', 'kbflags', 'printers', 'folders', 'screen'];

// The description as the module takes it, every value checked here: nothing is wrapped,
// cut or dropped on its way in.
function description(options) {
  if (options === null || typeof options !== 'object') {
    throw new BoxkitError(STATUS_BAD_ARGUMENT, `pc: options are an object, not ${shown(String(options))}`);
  }
  for (const key of Object.keys(options)) {
    if (!PC_OPTIONS.includes(key)) {
      throw new BoxkitError(STATUS_BAD_ARGUMENT, `pc: unknown option '${shown(key)}' (${PC_OPTIONS.join(', ')})`);
    }
  }
  const listOf = (name, takes) => {
    const v = options[name];
    if (v === undefined) return [];
    if (typeof v === 'string' || typeof v?.[Symbol.iterator] !== 'function') {
      throw new BoxkitError(STATUS_BAD_ARGUMENT, `pc: option '${name}' takes ${takes}, not ${shown(String(v))}`);
    }
    return Array.from(v);
  };
  const mode = wholeIn(options.mode ?? 3, 0, 255, "pc: option 'mode'");
  const kbflags = wholeIn(options.kbflags ?? 0, 0, 255, "pc: option 'kbflags'");
  const printers = listOf('printers', 'a list of status bytes').map(b => wholeIn(b, 0, 255, "pc: option 'printers'"));
  const folders = listOf('folders', "a list of absolute folders, such as ['/reports']").map(f => {
    if (typeof f !== 'string' || f.includes('\0')) {
      throw new BoxkitError(STATUS_BAD_ARGUMENT, `pc: option 'folders' takes folders as strings without a zero character, not ${shown(String(f))}`);
    }
    return f;
  });
  const screen = options.screen === undefined ? new Uint8Array(0)
    : options.screen instanceof Uint8Array ? options.screen
      : Uint8Array.from(listOf('screen', '4000 bytes'), b => wholeIn(b, 0, 255, "pc: option 'screen'"));
  return { mode, kbflags, printers: Uint8Array.from(printers), folders, screen };
}

// Frees the module's PC of a PC object that was dropped without close().
const dropped = new FinalizationRegistry(({ bk, id, ptr }) => {
  bk.m._bk_pc_free(ptr);
  bk.pcs.delete(id);
});

// Reads a result in the module's binary form from its memory.
class Decoder {
  constructor(m) {
    this.m = m;
    this.heapBuffer = null;
    this.k = 0;
  }
  at(k) {
    if (this.heap === undefined || this.heap.length === 0) {
      this.heap = this.m.HEAPU8;
      this.heapBuffer = this.heap.buffer;
      this.view = new DataView(this.heapBuffer);
    }
    this.k = k;
    return this;
  }
  value() {
    const view = this.view;
    const t = this.heap[this.k++];
    switch (t) {
      case TAG.INTEGER: { const v = view.getInt32(this.k, true); this.k += 4; return v; }
      case TAG.CHARACTER: {
        const n = view.getUint32(this.k, true);
        this.k += 4;
        const b = this.heap.slice(this.k, this.k + n);
        this.k += n;
        return b;
      }
      case TAG.DOUBLE: { const v = view.getFloat64(this.k, true); this.k += 8; return v; }
      case TAG.LOGICAL: return this.heap[this.k++] !== 0;
      case TAG.DATE: {
        const y = view.getInt32(this.k, true), m = view.getInt32(this.k + 4, true), d = view.getInt32(this.k + 8, true);
        this.k += 12;
        const date = new Date(2000, m - 1, d);
        date.setFullYear(y);
        return date;
      }
      case TAG.ARRAY: {
        const n = view.getUint32(this.k, true);
        this.k += 4;
        const out = new Array(n);
        for (let e = 0; e < n; ++e) out[e] = this.value();
        return out;
      }
      case TAG.OTHER: return BLOCK;
      default: return null;
    }
  }
}

/** The module, loaded once: the routines' and builtins' names, code page 437, the palette. */
export class Boxkit {
  constructor(m) {
    this.m = m;
    const names = [];
    let p = m._bk_callees();
    for (let k = 0, n = m._bk_callee_count(); k < n; ++k) {
      const s = cString(m.HEAPU8, p);
      names.push(s);
      p += utf8Encoder.encode(s).length + 1;
    }
    const routineCount = m._bk_routine_count();
    /** The routines' names, upper case, in the table's order. */
    this.routines = Object.freeze(names.slice(0, routineCount));
    /** The builtins' names, upper case. */
    this.builtins = Object.freeze(names.slice(routineCount));
    this.calleeIndex = new Map(names.map((n, k) => [n, k]));
    this.names = Object.freeze(names);
    // Code page 437 both ways: the glyph of each byte, and the byte of each glyph (a space is
    // 20h, not the 00h that also shows blank; control characters stand for their own byte).
    const glyphs = [];
    p = m._bk_cp437();
    for (let b = 0; b < 256; ++b) {
      const g = cString(m.HEAPU8, p);
      glyphs.push(g);
      p += utf8Encoder.encode(g).length + 1;
    }
    /** The glyph of each byte, as the text renderer shows it. */
    this.glyphs = Object.freeze(glyphs);
    this.toByte = new Map();
    for (const g of glyphs) this.toByte.set(g, m._bk_cp437_byte(g.codePointAt(0)));
    for (let c = 0; c < 0x20; ++c) this.toByte.set(String.fromCharCode(c), c);
    /** The VGA palette: 16 colours of [r, g, b]. */
    const pal = m.HEAPU8.slice(m._bk_palette(), m._bk_palette() + 48);
    this.palette = Object.freeze(Array.from({ length: 16 }, (_, k) => Object.freeze([pal[3 * k], pal[3 * k + 1], pal[3 * k + 2]])));
    this.pcs = new Map();
    this.nextId = 1;
    this.methods = makeMethods(this);
  }

  /** A new simulated PC, made from its description: options.mode (3) and options.kbflags (0) at
   * start, options.printers (status bytes, at most three), options.folders (absolute folders of
   * the in-memory directory tree), options.screen (4000 bytes the start mode's segment starts
   * with). */
  pc(options = {}) { return new PC(this, options); }

  /** Bytes as the string of their code page 437 glyphs. */
  cp437(bytes) {
    let s = '';
    for (const b of bytes) s += this.glyphs[b];
    return s;
  }
  /** A string as code page 437 bytes; RangeError for a character it has none for. */
  cp437Bytes(text) {
    const out = new Uint8Array(text.length);
    for (let k = 0; k < text.length; ++k) {
      const c = text.charCodeAt(k);
      const b = c < 0x80 ? c : this.toByte.get(text[k]);
      if (b === undefined) throw new RangeError(`character U+${text.codePointAt(k).toString(16).toUpperCase().padStart(4, '0')} has no code page 437 byte`);
      out[k] = b;
    }
    return out;
  }

  hook(id, what, a, b) {
    const pc = this.pcs.get(id)?.deref();
    if (!pc) return 0;
    try {
      if (what === 0) { pc.onWait?.(a === 0 ? 'ring' : 'cell', b); return 0; }
      if (what === 1) { pc.onSleep?.(a); return 0; }
      const key = pc.onKey ? pc.onKey() : 0;
      if (key === STOP) return -1;
      if (key === undefined || key === null) return 0;
      if (!Number.isInteger(key) || key < 0 || key > 65535) {
        throw new BoxkitError(STATUS_BAD_ARGUMENT, `onKey gives a key code from 0 to 65535 (0: no key) or STOP, not ${shown(String(key))}`);
      }
      return key;
    } catch (e) {
      pc.hookError ??= e;
      return what === 2 ? -1 : 1;
    }
  }
}

// A name as a message echoes it, as the library's messages do: its first 60 characters, then
// "..."; control characters, DEL and the C1 controls written as escapes.
const ESCAPES = { '\n': '\\n', '\t': '\\t', '\r': '\\r' };
function shown(text) {
  let piece = '', n = 0;
  for (const c of text) {
    if (n++ === 60) return escaped(piece) + '...';
    piece += c;
  }
  return escaped(piece);
}
function escaped(text) {
  return text.replace(/[\x00-\x1f\x7f-\x9f]/g, c => {
    const code = c.charCodeAt(0);
    if (code >= 0x80) return `\\u${code.toString(16).padStart(4, '0')}`;
    return ESCAPES[c] ?? `\\x${code.toString(16).padStart(2, '0')}`;
  });
}

function cString(heap, p) {
  let e = p;
  while (heap[e] !== 0) ++e;
  return utf8.decode(heap.subarray(p, e));
}

// The routines and builtins as methods of every PC, made once.
function makeMethods(bk) {
  const methods = {};
  for (const [name, index] of bk.calleeIndex) {
    methods[name] = function (...args) { return this.call(index, args); };
  }
  return methods;
}

/** A simulated PC: `pc.PRNT(0, 0, "Hello", 0x1E)`, `pc.run(script)`, `pc.screen()`. */
export class PC {
  constructor(bk, options = {}) {
    const { mode, kbflags, printers, folders, screen } = description(options);
    this.bk = bk;
    this.m = bk.m;
    this.id = bk.nextId++;
    this.encoder = new Encoder(bk.m, bk.toByte);
    this.decoder = new Decoder(bk.m);
    this.inside = 0;  // calls into the module under way (a hook runs inside one)
    const folderBytes = utf8Encoder.encode(folders.map(f => f + '\0').join(''));
    const m = this.m;
    const scratch = m._malloc(printers.length + folderBytes.length + screen.length + 1);
    if (scratch === 0) throw new BoxkitError(STATUS_NO_MEMORY, 'out of memory');
    m.HEAPU8.set(printers, scratch);
    m.HEAPU8.set(folderBytes, scratch + printers.length);
    m.HEAPU8.set(screen, scratch + printers.length + folderBytes.length);
    this.ptr = m._bk_pc_new(this.id, mode, kbflags, scratch, printers.length, scratch + printers.length, folders.length,
      scratch + printers.length + folderBytes.length, screen.length);
    m._free(scratch);
    if (this.ptr === 0) throw new BoxkitError(m._bk_error_status(), cString(m.HEAPU8, m._bk_error()));
    // The module's PC is freed with this object if close() is never called.
    bk.pcs.set(this.id, new WeakRef(this));
    dropped.register(this, { bk, id: this.id, ptr: this.ptr }, this);
    this._onWait = this._onSleep = this._onKey = null;
    Object.assign(this, bk.methods);
  }

  /** Frees the PC; calls after it throw. Not from inside one of the PC's own hooks (BUSY). */
  close() {
    if (this.ptr === 0) return;
    this.outside('close');
    dropped.unregister(this);
    this.m._bk_pc_free(this.ptr);
    this.ptr = 0;
    this.bk.pcs.delete(this.id);
  }
  /** `using pc = bk.pc()`: closed at the end of its block. */
  [Symbol.dispose ?? Symbol.for('Symbol.dispose')]() { this.close(); }
  live() {
    if (this.ptr === 0) throw new BoxkitError(1, 'the PC is closed');
    return this.ptr;
  }
  // A change of the PC, refused from inside one of its own hooks as the machine refuses it.
  outside(what) {
    this.live();
    if (this.inside > 0) throw new BoxkitError(STATUS_BUSY, `${what}: the PC is inside a call (from one of its hooks)`);
  }
  // Runs a call into the module: a trap or an escaped exception becomes a BoxkitError.
  enter(body) {
    ++this.inside;
    try {
      return body();
    } catch (e) {
      throw asBoxkitError(e);
    } finally {
      --this.inside;
    }
  }

  // Hooks: onWait(kind, turns) for each busy-wait of 'ring' or 'cell' turns, onSleep(ms) for
  // SLEEP, onKey() for INKEY (a key's code, 0 for none, or STOP to stop a run there).
  get onWait() { return this._onWait; }
  set onWait(f) { this.outside('onWait'); this._onWait = f; this.hooksChanged(); }
  get onSleep() { return this._onSleep; }
  set onSleep(f) { this.outside('onSleep'); this._onSleep = f; this.hooksChanged(); }
  get onKey() { return this._onKey; }
  set onKey(f) { this.outside('onKey'); this._onKey = f; this.hooksChanged(); }
  hooksChanged() {
    this.m._bk_hooks(this.live(), (this._onWait ? HOOK_WAIT : 0) | (this._onSleep ? HOOK_SLEEP : 0) | (this._onKey ? HOOK_KEY : 0));
  }

  /** Calls a routine or builtin by name, any case. */
  callByName(name, ...args) {
    // The library's own lookup (ASCII letters in any case), as every front end's.
    const m = this.m, ptr = this.live();
    const bytes = utf8Encoder.encode(String(name));
    const at = inBuffer(m, ptr, bytes.length);  // first: the memory may grow, and HEAPU8 with it
    m.HEAPU8.set(bytes, at);
    this.encoder.cap = 0;  // the input buffer may have moved
    const index = m._bk_find(ptr, bytes.length);
    if (index < 0) throw new BoxkitError(2, `unknown routine '${shown(String(name))}'`);
    return this.call(index, args);
  }

  call(index, args) {
    const m = this.m, ptr = this.live(), e = this.encoder;
    measure(this.bk.names[index], args);
    e.begin(ptr);
    for (let k = 0; k < args.length; ++k) {
      const a = args[k];
      // Small integers, the most common argument, written here; everything else by value().
      if (typeof a === 'number' && (a | 0) === a && (a !== 0 || 1 / a > 0) && e.n + 5 <= e.cap) {
        const at = e.base + e.n;
        e.heap[at] = TAG.INTEGER;
        e.view.setInt32(at + 1, a, true);
        e.n += 5;
      } else {
        e.value(a);
      }
    }
    this.hookError = undefined;
    const status = this.enter(() => m._bk_call(ptr, index, args.length, e.n));
    if (this.hookError !== undefined) { const h = this.hookError; this.hookError = undefined; throw h; }
    const out = m._bk_out(ptr);
    if (status !== 0) throw new BoxkitError(status, utf8.decode(m.HEAPU8.subarray(out, out + m._bk_out_len(ptr))));
    return this.decoder.at(out).value();
  }

  /** Runs a script as `boxkit run --format json` does: { report, json, printed } (the report
   * parsed when first read), with the
   * trace in the report when options.trace; { stopped: true, printed } when onKey returned STOP.
   * Throws ScriptError at a script's error. */
  run(source, options = {}) {
    const m = this.m, ptr = this.live();
    if (typeof source !== 'string') {
      throw new BoxkitError(STATUS_BAD_ARGUMENT, `run: the script is a string, not ${shown(String(source))}`);
    }
    const bytes = utf8Encoder.encode(source);
    const at = inBuffer(m, ptr, bytes.length);  // first: the memory may grow, and HEAPU8 with it
    m.HEAPU8.set(bytes, at);
    this.encoder.cap = 0;  // the input buffer may have moved
    const fileBytes = utf8Encoder.encode((options.file ?? '<script>') + '\0');
    const file = m._malloc(fileBytes.length);
    if (file === 0) throw new BoxkitError(STATUS_NO_MEMORY, 'out of memory');
    m.HEAPU8.set(fileBytes, file);
    this.hookError = undefined;
    let status;
    try {
      status = this.enter(() => m._bk_run(ptr, bytes.length, file, options.trace ? 1 : 0));
    } finally {
      m._free(file);
    }
    const text = () => utf8.decode(m.HEAPU8.subarray(m._bk_out(ptr), m._bk_out(ptr) + m._bk_out_len(ptr)));
    const printed = utf8.decode(m.HEAPU8.subarray(m._bk_extra(ptr), m._bk_extra(ptr) + m._bk_extra_len(ptr)));
    if (this.hookError !== undefined) { const h = this.hookError; this.hookError = undefined; throw h; }
    if (status === 1) return { stopped: true, printed };
    if (status === STATUS_SCRIPT) throw new ScriptError(text());
    if (status !== 0) throw new BoxkitError(status, text());
    const json = text();
    // The report is parsed when it is first read: a long run's report is large.
    let report;
    return { get report() { return (report ??= JSON.parse(json)); }, json, printed };
  }

  /** The 4000 bytes of the screen the PC shows (character and attribute a cell, row by row). */
  screen() {
    const m = this.m, ptr = this.live();
    this.reading(() => m._bk_screen(ptr));
    const out = m._bk_out(ptr);
    return m.HEAPU8.slice(out, out + 4000);
  }
  /** Copies bytes into the shown screen from byte offset on; nothing is recorded. */
  writeScreen(bytes, offset = 0) {
    this.outside('writeScreen');
    const m = this.m, ptr = this.live();
    const b = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
    const at = inBuffer(m, ptr, b.length);  // first: the memory may grow, and HEAPU8 with it
    m.HEAPU8.set(b, at);
    this.encoder.cap = 0;  // the input buffer may have moved
    if (m._bk_write_screen(ptr, offset, b.length) !== 0) throw new BoxkitError(STATUS_BAD_ARGUMENT, `${b.length} bytes at ${offset} do not fit the screen`);
  }
  get mode() { return this.m._bk_mode(this.live()); }
  set mode(v) { this.outside('mode'); this.m._bk_set_mode(this.live(), wholeIn(v, 0, 255, 'mode')); }
  get kbflags() { return this.m._bk_kbflags(this.live()); }
  set kbflags(v) { this.outside('kbflags'); this.m._bk_set_kbflags(this.live(), wholeIn(v, 0, 255, 'kbflags')); }
  get cwd() { const ptr = this.live(); this.reading(() => this.m._bk_cwd(ptr)); return this.outText(); }

  /** The screen as 25 lines of 80 glyphs, each ended by "\n" (options.ascii: ASCII shapes). */
  text(options = {}) {
    const ptr = this.live();
    this.reading(() => this.m._bk_text(ptr, options.ascii ? 1 : 0));
    return this.outText();
  }
  /** The screen as a standalone HTML page (options.bit7: 'blink' or 'bright'). */
  html(options = {}) {
    const ptr = this.live();
    this.reading(() => this.m._bk_html(ptr, options.bit7 === 'bright' ? 1 : 0));
    return this.outText();
  }
  /** The screen as 720 x 400 VGA palette indexes, drawn as the PNG renderer draws it. */
  raster(options = {}) {
    const m = this.m, ptr = this.live();
    this.reading(() => m._bk_raster(ptr, options.bit7 === 'bright' ? 1 : 0, options.blinkHidden ? 1 : 0));
    const out = m._bk_out(ptr);
    return m.HEAPU8.slice(out, out + 720 * 400);
  }
  /** The same as RGBA pixels, for a canvas's ImageData. */
  rgba(options = {}) {
    const idx = this.raster(options);
    const px = new Uint8ClampedArray(idx.length * 4);
    const pal = this.bk.palette;
    for (let k = 0; k < idx.length; ++k) {
      const c = pal[idx[k]];
      px[4 * k] = c[0]; px[4 * k + 1] = c[1]; px[4 * k + 2] = c[2]; px[4 * k + 3] = 255;
    }
    return px;
  }
  // A read of the PC into the module's output buffer; a failure there (out of memory) thrown.
  reading(body) {
    const status = this.enter(body);
    if (status !== 0) throw new BoxkitError(status, this.outText());
  }
  outText() {
    const m = this.m, ptr = this.ptr;
    const out = m._bk_out(ptr);
    return utf8.decode(m.HEAPU8.subarray(out, out + m._bk_out_len(ptr)));
  }
}

let loading, loadedWith;

/** Loads the module once. options.wasmBinary: the .wasm bytes, when the page has them already;
 * otherwise they are read beside this file (fetched in a page, read from disk under node). A
 * load that failed may be tried again; a second call with other options is refused. */
export function loadBoxkit(options = {}) {
  if (loading !== undefined) {
    if (options.wasmBinary !== loadedWith) {
      return Promise.reject(new BoxkitError(STATUS_BAD_ARGUMENT, 'loadBoxkit: the module is loaded already, with other options'));
    }
    return loading;
  }
  loadedWith = options.wasmBinary;
  loading = (async () => {
    let wasmBinary = options.wasmBinary;
    if (!wasmBinary) {
      const url = new URL('./boxkit.wasm', import.meta.url);
      if (typeof process === 'object' && process.versions?.node && url.protocol === 'file:') {
        const { readFile } = await import('node:fs/promises');
        wasmBinary = await readFile(url);
      } else {
        const response = await fetch(url);
        if (!response.ok) throw new Error(`cannot load ${url}: ${response.status}`);
        wasmBinary = new Uint8Array(await response.arrayBuffer());
      }
    }
    let bk;
    const m = await createBoxkitModule({ wasmBinary, boxkitHook: (id, what, a, b) => bk.hook(id, what, a, b) });
    bk = new Boxkit(m);
    return bk;
  })();
  // A failed load is forgotten, so that the next call tries again.
  loading.catch(() => { loading = loadedWith = undefined; });
  return loading;
}

export default loadBoxkit;
