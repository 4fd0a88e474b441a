// The playground: a script edited in the page, run on the package's simulated PC, its screen
// drawn on a canvas as the PNG renderer draws it, animations paced by the run's virtual clock on
// the page's frames, and keys typed on the screen answering INKEY.
//
// A run never blocks the page: the script runs to its end, or to an INKEY for which no key has
// been typed yet (the key hook stops it there), recording the screen at the busy-waits and
// SLEEPs with their virtual times; the frames are then played back. A key typed on the screen
// runs the script again from the start with one key more (the PC is simulated, so the run is the
// same up to there) and playback goes on from where it was.
//
// Uses loadBoxkit, STOP and ScriptError of the package, EXAMPLES (name -> script) and
// WASM_BASE64, which the single-file build puts beside this code.

const TURN_MS = { ring: 5, cell: 0.01 };  // `boxkit run`'s turns: 5 ms a ring, 10 µs a cell
const FRAME_MS = 1000 / 60;
const BLINK_MS = 8000 / 30;               // the VGA's blink: 16 frames shown, 16 hidden
const FOLDERS = ['/tmp'];                 // the in-memory tree that CDIR moves in
const KEY_CODES = {
  Enter: 13, Escape: 27, Backspace: 8, Tab: 9, ArrowUp: 5, ArrowDown: 24, ArrowLeft: 19, ArrowRight: 4,
  Home: 1, End: 6, PageUp: 18, PageDown: 3, Delete: 7, Insert: 22,
};

const $ = id => document.getElementById(id);
const source = $('source'), gutter = $('gutter'), errorBox = $('error'), printedBox = $('printed');
const canvas = $('screen'), statusLine = $('status'), examplesMenu = $('examples');
const context2d = canvas.getContext('2d');

const wasmBinary = Uint8Array.from(atob(WASM_BASE64), c => c.charCodeAt(0));
const boxkit = await loadBoxkit({ wasmBinary });
const display = boxkit.pc();  // draws a recorded frame's bytes

// What the page has done, for people and for tests: the last finished run's report, the error
// shown, the keys typed, where playback is.
const state = {
  status: 'idle',      // running (playing back), waiting (for a key), done, error
  report: null,        // the JSON report of the last run that finished, as `boxkit run --format json`
  json: '',
  printed: '',
  error: null,         // { line, column, message }
  keys: [],
  blinkHidden: false,
  frameIndex: 0,
};

// One run with the keys typed so far: its frames { t, mode, bytes } and how it ended.
function execute(text, keys) {
  const pc = boxkit.pc({ folders: FOLDERS });
  const frames = [];
  let t = 0, last = -Infinity, k = 0;
  const capture = long => {
    if (long || t - last >= FRAME_MS) {
      frames.push({ t, mode: pc.mode, bytes: pc.screen() });
      last = t;
    }
  };
  pc.onWait = (kind, turns) => {
    const ms = turns * TURN_MS[kind];
    capture(ms >= FRAME_MS);
    t += ms;
  };
  pc.onSleep = ms => { capture(true); t += ms; };
  pc.onKey = () => (k < keys.length ? keys[k++] : STOP);
  try {
    const result = pc.run(text, { file: 'playground.bk' });
    frames.push({ t, mode: pc.mode, bytes: pc.screen() });
    return { result, frames, end: t };
  } finally {
    pc.close();
  }
}

let run = null;        // { text, result, frames, end }
let clockStart = 0;    // performance.now() at virtual time 0 of the playback
let drawn = null;      // the frame and blink phase on the canvas

function hasBlink(bytes) {
  for (let k = 1; k < bytes.length; k += 2) if (bytes[k] & 0x80) return true;
  return false;
}

function paint(frame, hidden, target = context2d) {
  display.mode = frame.mode;
  display.writeScreen(frame.bytes);
  target.putImageData(new ImageData(display.rgba({ blinkHidden: hidden }), 720, 400), 0, 0);
}

function tick(now) {
  requestAnimationFrame(tick);
  if (!run) return;
  const vt = now - clockStart;
  let i = state.frameIndex;
  while (i + 1 < run.frames.length && run.frames[i + 1].t <= vt) ++i;
  state.frameIndex = i;
  const frame = run.frames[i];
  const atEnd = i === run.frames.length - 1 && vt >= run.end;
  const hidden = hasBlink(frame.bytes) && Math.floor(now / BLINK_MS) % 2 === 1;
  if (!drawn || drawn.frame !== frame || drawn.hidden !== hidden) {
    paint(frame, hidden);
    drawn = { frame, hidden };
    state.blinkHidden = hidden;
  }
  if (atEnd && state.status === 'running') finishPlayback();
}

function finishPlayback() {
  if (run.result.stopped) {
    state.status = 'waiting';
    statusLine.textContent = 'INKEY() waits: click the screen and type a key';
  } else {
    state.status = 'done';
    statusLine.textContent = `Done: ${run.result.report.results.length} results, ${(run.end / 1000).toFixed(2)} s of virtual time`;
  }
}

function showError(e) {
  state.status = 'error';
  state.error = { line: e.line ?? 0, column: e.column ?? 0, message: e.message };
  errorBox.textContent = e.message;
  statusLine.textContent = 'The script has an error';
  markLine(e.line);
  if (e.line) {
    // The caret at the error's place.
    const lines = source.value.split('\n');
    let at = 0;
    for (let l = 1; l < e.line && l <= lines.length; ++l) at += lines[l - 1].length + 1;
    at += Math.max(0, e.column - 1);
    source.focus();
    source.setSelectionRange(at, at);
  }
}

function markLine(bad) {
  const n = source.value.split('\n').length;
  gutter.replaceChildren(...Array.from({ length: n }, (_, k) => {
    const div = document.createElement('div');
    div.textContent = String(k + 1);
    if (k + 1 === bad) div.className = 'bad';
    return div;
  }));
}

// Runs the editor's script afresh (keys: none typed yet), or again with the keys typed so far.
function start(fresh) {
  const text = source.value;
  if (fresh) {
    state.keys = [];
    state.error = null;
    errorBox.textContent = '';
    markLine(0);
  }
  let next;
  try {
    next = { text, ...execute(text, state.keys) };
  } catch (e) {
    if (e instanceof ScriptError) { showError(e); return; }
    throw e;
  }
  if (fresh || !run) {
    clockStart = performance.now();
    state.frameIndex = 0;
  } else {
    // Playback goes on where it is; the new frames begin as the old ones did.
    state.frameIndex = Math.min(state.frameIndex, next.frames.length - 1);
  }
  run = next;
  drawn = null;
  state.printed = next.result.printed;
  printedBox.textContent = next.result.printed;
  if (!next.result.stopped) {
    state.report = next.result.report;
    state.json = next.result.json;
  }
  state.status = 'running';
  statusLine.textContent = 'Running…';
}

function typed(code) {
  if (!run || state.status === 'error') return;
  state.keys.push(code);
  if (run.result.stopped) start(false);
}

canvas.addEventListener('keydown', e => {
  let code = KEY_CODES[e.key];
  if (code === undefined && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
    try { code = boxkit.cp437Bytes(e.key)[0]; } catch { code = undefined; }
  }
  if (code === undefined) return;
  e.preventDefault();
  typed(code);
});
canvas.addEventListener('click', () => canvas.focus());

// The script in the address: "#script=" and its UTF-8 bytes in base64url.
function encodeScript(text) {
  let bin = '';
  for (const b of new TextEncoder().encode(text)) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
function decodeScript(code) {
  const bin = atob(code.replace(/-/g, '+').replace(/_/g, '/'));
  return new TextDecoder().decode(Uint8Array.from(bin, c => c.charCodeAt(0)));
}
function share() {
  history.replaceState(null, '', `#script=${encodeScript(source.value)}`);
}

// Playback straight to the end of what has run.
function skip() {
  if (run) clockStart = performance.now() - run.end - 1;
}
$('skip').addEventListener('click', skip);
$('run').addEventListener('click', () => { share(); start(true); });
$('share').addEventListener('click', share);
source.addEventListener('keydown', e => {
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) { e.preventDefault(); share(); start(true); }
});
source.addEventListener('input', () => markLine(state.error?.line ?? 0));

for (const name of Object.keys(EXAMPLES)) examplesMenu.append(new Option(name, name));
examplesMenu.addEventListener('change', () => {
  if (!examplesMenu.value) return;
  source.value = EXAMPLES[examplesMenu.value];
  share();
  start(true);
});

// The PNG of the screen as the PNG renderer draws it: blinking text shown.
$('png').addEventListener('click', () => {
  if (!run) return;
  const off = document.createElement('canvas');
  off.width = 720;
  off.height = 400;
  paint(run.frames[state.frameIndex], false, off.getContext('2d'));
  $('png').href = off.toDataURL('image/png');
});

const fromLink = /^#script=([A-Za-z0-9_-]*)$/.exec(location.hash);
source.value = fromLink ? decodeScript(fromLink[1]) : EXAMPLES['menu.bk'] ?? Object.values(EXAMPLES)[0] ?? '';
markLine(0);
requestAnimationFrame(tick);
start(true);

// For tests and the console: the page's state, and running a script as the Run button does.
window.playground = {
  state,
  run(text) { source.value = text; share(); start(true); },
  // The canvas's pixels now, as RGB in base64; null while blinking text is hidden (the PNG
  // renderer shows it).
  pixels() {
    if (state.blinkHidden) return null;
    const rgba = context2d.getImageData(0, 0, 720, 400).data;
    let bin = '';
    for (let k = 0; k < rgba.length; k += 4) bin += String.fromCharCode(rgba[k], rgba[k + 1], rgba[k + 2]);
    return btoa(bin);
  },
  skip,
  screenHex() {
    return run ? Array.from(run.frames[state.frameIndex].bytes, b => b.toString(16).padStart(2, '0')).join('') : '';
  },
};
