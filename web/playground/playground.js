// The playground: a script edited in the page, run on the package's simulated PC off the page's
// thread, its screen drawn on a canvas as the PNG renderer draws it, animations paced by the
// run's virtual clock on the page's frames, and keys typed to the screen answering INKEY.
//
// A run goes in a Web Worker (engine.js) and hands its frames on as it goes; the page plays them
// back at their virtual times, and Stop ends the worker. A run does not block on a key: it runs
// to its end, or to an INKEY for which no key has been typed yet, and a key typed then runs the
// script again from the start with one key more (the PC is simulated, so the run is the same up
// to there) while playback goes on where it was.
//
// Where the browser gives no worker (chromium refuses one to a file:// page as a blob: module
// but takes it as a data: one; a browser may refuse both), runs go on the page's own thread:
// Stop then works between runs and in playback, and a run that computes for more than
// PAGE_RUN_MS is stopped by the page itself.
//
// Uses the engine (the package and engine.js, in the page's "boxkit-engine" script), EXAMPLES
// (name -> script) and WASM_BASE64, which the single-file build puts beside this code.

const BLINK_MS = 8000 / 30;    // the VGA's blink: 16 frames shown, 16 hidden
const PAGE_RUN_MS = 10000;     // the longest run computed on the page's thread
const KEY_CODES = {
  Enter: 13, Escape: 27, Backspace: 8, Tab: 9, ArrowUp: 5, ArrowDown: 24, ArrowLeft: 19, ArrowRight: 4,
  Home: 1, End: 6, PageUp: 18, PageDown: 3, Delete: 7, Insert: 22,
};

const $ = id => document.getElementById(id);
const errorBox = $('error'), printedBox = $('printed'), statusLine = $('status'), examplesMenu = $('examples');
const canvas = $('screen'), screenBox = $('screen-box'), badge = $('badge'), screenText = $('screen-text');
const stopButton = $('stop'), pngButton = $('png');

const engineText = $('boxkit-engine').textContent;
const engineUrl = URL.createObjectURL(new Blob([engineText], { type: 'text/javascript' }));
const { loadBoxkit, execute } = await import(engineUrl);
const wasmBinary = Uint8Array.from(atob(WASM_BASE64), c => c.charCodeAt(0));
const boxkit = await loadBoxkit({ wasmBinary });
const display = boxkit.pc();  // draws a recorded frame's bytes
const routineNames = new Set(boxkit.routines), builtinNames = new Set(boxkit.builtins);

// The 720 x 400 picture of a frame, drawn onto the shown canvas at its size.
const raster = document.createElement('canvas');
raster.width = 720;
raster.height = 400;
const rasterContext = raster.getContext('2d');
const screenContext = canvas.getContext('2d');

// What the page has done, for people and for tests.
const state = {
  status: 'idle',      // running (computing or playing back), waiting (for a key), done, error, stopped
  json: '',            // the JSON report of the last run that finished, as `boxkit run --format json`
  get report() { return this.json ? JSON.parse(this.json) : null; },
  printed: '',
  error: null,         // { line, column, message }
  keys: [],
  blinkHidden: false,
  frameIndex: 0,
  runner: 'starting',  // worker, or page (no worker could start)
};

// ---- Where runs go ------------------------------------------------------------------------------

const workerSources = [
  () => engineUrl,
  () => `data:text/javascript;base64,${btoa(Array.from(new TextEncoder().encode(engineText), b => String.fromCharCode(b)).join(''))}`,
];
let workerSource = 0, worker = null;

// A worker that has loaded the module, or null when none starts.
function startWorker(from = workerSource) {
  return new Promise(resolve => {
    if (from >= workerSources.length) { resolve(null); return; }
    let w;
    try {
      w = new Worker(workerSources[from](), { type: 'module' });
    } catch {
      resolve(startWorker(from + 1));
      return;
    }
    w.onerror = e => {
      e.preventDefault();
      w.terminate();
      resolve(startWorker(from + 1));
    };
    w.onmessage = ({ data }) => {
      if (data.type !== 'ready') return;
      workerSource = from;
      w.onerror = e => { e.preventDefault(); failed(null, e.message || 'the worker stopped'); };
      w.onmessage = ({ data: d }) => {
        if (d.type === 'frames') gotFrames(d.id, d.frames);
        else if (d.type === 'end') gotEnd(d.id, d);
        else if (d.type === 'failed') failed(d.id, d.message);
      };
      resolve(w);
    };
    w.postMessage({ type: 'init', wasm: wasmBinary });
  });
}

let workerStarting = startWorker().then(w => {
  worker = w;
  state.runner = w ? 'worker' : 'page';
  return w;
});

function launch(r) {
  workerStarting.then(w => {
    if (r !== run) return;
    if (w) { w.postMessage({ type: 'run', id: r.id, text: r.text, keys: r.keys }); return; }
    // On the page's thread, after the page has shown that it runs.
    setTimeout(() => {
      if (r !== run) return;
      const started = performance.now();
      const interrupt = () => (performance.now() - started > PAGE_RUN_MS
        ? `Stopped: the run computed for more than ${PAGE_RUN_MS / 1000} s on the page's own thread (this browser gave no worker)`
        : null);
      try {
        gotEnd(r.id, execute(boxkit, r.text, r.keys, { onFrames: f => gotFrames(r.id, f), interrupt }));
      } catch (e) {
        failed(r.id, String(e?.message ?? e));
      }
    }, 0);
  });
}

function endWorker() {
  if (!worker) return;
  worker.terminate();
  worker = null;
  workerStarting = startWorker().then(w => (worker = w));
}

// ---- Runs and playback --------------------------------------------------------------------------

let run = null;        // { id, text, keys, frames, ended }
let nextId = 1;
let clockStart = 0;    // performance.now() at virtual time 0 of the playback
let skipping = false;  // Skip to end: show the last frame as frames come
let drawn = null;      // the frame and blink phase on the canvas
let shownRun = null;   // the run whose frame is on the canvas

function hasBlink(bytes) {
  for (let k = 1; k < bytes.length; k += 2) if (bytes[k] & 0x80) return true;
  return false;
}

function setStatus(status, text) {
  state.status = status;
  statusLine.textContent = text;
  stopButton.disabled = status !== 'running';
  pngButton.hidden = !(drawn && ['running', 'waiting', 'done', 'stopped'].includes(status));
}

// Runs the editor's script afresh (no keys typed yet), or again with the keys typed so far.
function start(fresh) {
  if (fresh) {
    state.keys = [];
    skipping = false;
    clearError();
  }
  if (run && !run.ended) endWorker();  // a run still computing is not wanted any more
  const next = { id: nextId++, text: editor.text, keys: state.keys.slice(), frames: [], ended: null };
  if (fresh || !run) {
    clockStart = performance.now();
    state.frameIndex = 0;
  }
  run = next;
  screenBox.classList.toggle('stale', fresh);
  setStatus('running', 'Running…');
  launch(next);
}

function gotFrames(id, frames) {
  if (!run || id !== run.id) return;
  for (const f of frames) run.frames.push(f);
}

function gotEnd(id, ended) {
  if (!run || id !== run.id) return;
  run.ended = ended;
  if (ended.status === 'error') {
    // The values printed before the error are not handed back with it: none are shown, rather
    // than an older run's.
    state.frameIndex = run.frames.length - 1;
    state.printed = '';
    showPrinted('');
    showError(ended.error);
  }
}

function failed(id, message) {
  if (id !== null && (!run || id !== run.id)) return;
  if (run) run.ended = { status: 'failed' };
  endWorker();
  errorBox.textContent = `The run failed: ${message}`;
  setStatus('error', 'The run failed');
}

function finishPlayback(now) {
  const ended = run.ended;
  if (skipping) {
    clockStart = now - ended.end - 1;
    skipping = false;
  }
  state.printed = ended.printed;
  showPrinted(ended.printed);
  if (ended.status === 'waiting') {
    if (state.keys.length > ended.keysUsed) { start(false); return; }  // keys typed meanwhile
    setStatus('waiting', 'INKEY() waits: type a key to the screen');
  } else if (ended.status === 'done') {
    state.json = ended.json;
    const results = (ended.json.match(/\{"line":/g) ?? []).length;
    setStatus('done', `Done: ${results} results, ${(ended.end / 1000).toFixed(2)} s of virtual time`);
  } else if (ended.status === 'interrupted') {
    setStatus('stopped', ended.error.message);
  }
}

function tick(now) {
  requestAnimationFrame(tick);
  if (!run || run.frames.length === 0) return;
  let atEnd = false;
  if (state.status === 'running') {
    let i = Math.min(state.frameIndex, run.frames.length - 1);
    const vt = skipping ? Infinity : now - clockStart;
    while (i + 1 < run.frames.length && run.frames[i + 1].t <= vt) ++i;
    state.frameIndex = i;
    atEnd = run.ended && run.ended.status !== 'error' && i === run.frames.length - 1 && (skipping || vt >= run.ended.end);
  }
  const frame = run.frames[Math.min(state.frameIndex, run.frames.length - 1)];
  const hidden = hasBlink(frame.bytes) && Math.floor(now / BLINK_MS) % 2 === 1;
  if (!drawn || drawn.frame !== frame || drawn.hidden !== hidden) {
    paint(frame, hidden);
    drawn = { frame, hidden, textFor: drawn?.textFor };
    state.blinkHidden = hidden;
    if (shownRun !== run) {
      shownRun = run;
      screenBox.classList.remove('stale');
      if (state.status !== 'error') pngButton.hidden = false;
    }
  }
  if (atEnd) finishPlayback(now);
  // The text alternative follows the screen when it rests, or always while it is open.
  if (drawn.textFor !== frame && (state.status !== 'running' || $('text-box').open)) showText();
}

function paint(frame, hidden, target = null) {
  display.mode = frame.mode;
  display.writeScreen(frame.bytes);
  rasterContext.putImageData(new ImageData(display.rgba({ blinkHidden: hidden }), 720, 400), 0, 0);
  if (target) { target.drawImage(raster, 0, 0); return; }
  present();
}

function present() {
  screenContext.imageSmoothingEnabled = !canvas.classList.contains('crisp');
  screenContext.imageSmoothingQuality = 'high';
  screenContext.drawImage(raster, 0, 0, canvas.width, canvas.height);
}

// The screen's text, as the text renderer gives it: the canvas's text alternative.
function showText() {
  if (!drawn) return;
  display.mode = drawn.frame.mode;
  display.writeScreen(drawn.frame.bytes);
  screenText.textContent = display.text();
  drawn.textFor = drawn.frame;
}

function stop() {
  if (state.status !== 'running' || !run) return;
  if (!run.ended) {
    endWorker();
    run.ended = { status: 'stopped' };
  }
  setStatus('stopped', 'Stopped: the screen is as the run had it then');
  showText();
}

// Playback straight to the end of what has run, and of what still comes.
function skip() {
  if (state.status === 'running') skipping = true;
}

function typed(keyCode) {
  if (!run || !['running', 'waiting'].includes(state.status)) {
    statusLine.textContent = 'Run a script that reads INKEY() to type to it';
    return;
  }
  state.keys.push(keyCode);
  if (state.status === 'waiting') start(false);
}

// ---- The screen: its size, keys, text ------------------------------------------------------------

// The canvas's pixels: a whole multiple of 720 x 400 where there is room, drawn pixel for pixel
// (even frame lines); smaller where there is not, scaled down smoothly.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const room = Math.floor(Math.max(1, screenBox.clientWidth) * ratio);
  const whole = Math.floor(room / 720);
  const width = whole >= 1 ? 720 * whole : room;
  const height = Math.round((width * 400) / 720);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  canvas.style.width = `${width / ratio}px`;
  canvas.style.height = `${height / ratio}px`;
  canvas.classList.toggle('crisp', whole >= 1);
  present();
}
new ResizeObserver(fit).observe(screenBox);
matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener?.('change', fit);

let keyMode = false;
function setKeyMode(on) {
  keyMode = on;
  screenBox.classList.toggle('keys', on);
  updateBadge();
}
function updateBadge() {
  if (state.status === 'error') {
    badge.textContent = 'At the error: not a result';
  } else if (keyMode) {
    badge.textContent = 'Keys go to the screen · Esc leaves';
  } else if (document.activeElement === canvas) {
    badge.textContent = 'Enter: type to the screen';
  } else {
    badge.hidden = true;
    return;
  }
  badge.hidden = false;
}
canvas.addEventListener('focus', updateBadge);
canvas.addEventListener('blur', () => setKeyMode(false));
canvas.addEventListener('click', () => { canvas.focus(); setKeyMode(true); });
canvas.addEventListener('keydown', e => {
  if (!keyMode) {
    if (e.key === 'Enter') { e.preventDefault(); setKeyMode(true); }
    return;
  }
  if (e.key === 'Escape') { e.preventDefault(); setKeyMode(false); return; }
  let keyCode = KEY_CODES[e.key];
  if (keyCode === undefined && e.key.length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey) {
    try { keyCode = boxkit.cp437Bytes(e.key)[0]; } catch { keyCode = undefined; }
  }
  if (keyCode === undefined) return;
  e.preventDefault();
  typed(keyCode);
});
for (const button of document.querySelectorAll('[data-key]')) {
  button.addEventListener('click', () => typed(Number(button.dataset.key)));
}
const typeKeys = $('type-keys');
typeKeys.addEventListener('input', () => {
  for (const ch of typeKeys.value) {
    try { typed(boxkit.cp437Bytes(ch)[0]); } catch { /* no code page 437 byte: not a key */ }
  }
  typeKeys.value = '';
});
typeKeys.addEventListener('keydown', e => {
  if (e.key === 'Enter') { e.preventDefault(); typed(13); }
  if (e.key === 'Backspace' && !typeKeys.value) { e.preventDefault(); typed(8); }
});

async function copy(text, note, what) {
  try {
    await navigator.clipboard.writeText(text);
    note.textContent = `${what} copied`;
  } catch {
    // Without the clipboard (refused, or an old browser), the text is selected for Ctrl+C.
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('aria-hidden', 'true');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.append(area);
    area.select();
    const done = document.execCommand?.('copy');
    area.remove();
    note.textContent = done ? `${what} copied` : `${what} not copied: the browser refused (copy it by hand)`;
  }
}
$('text-box').addEventListener('toggle', showText);
$('copy-text').addEventListener('click', () => copy(screenText.textContent, $('copy-note'), 'Text'));

// ---- The editor ---------------------------------------------------------------------------------

const editor = BoxkitEditor.createEditor({
  parent: $('code'), label: 'Script', describedBy: 'error', routines: boxkit.routines, builtins: boxkit.builtins,
  onChange: () => showExample(), onRun: () => runNow(),
});
function setSource(text) {
  editor.setText(text);
  showExample();
}

function clearError() {
  state.error = null;
  errorBox.textContent = '';
  screenBox.classList.remove('error');
  editor.markError(0, 0);
  updateBadge();
}

function showError(e) {
  state.error = { line: e.line ?? 0, column: e.column ?? 0, message: e.message };
  errorBox.textContent = e.message;
  screenBox.classList.add('error');
  setStatus('error', e.line ? `The script stopped at an error on line ${e.line}: the screen is as it was then` : 'The script has an error');
  pngButton.hidden = true;
  updateBadge();
  editor.markError(e.line ?? 0, e.column ?? 0);
}

function showPrinted(text) {
  printedBox.textContent = text;
  printedBox.scrollTop = printedBox.scrollHeight;
}

// ---- Links, examples, buttons -------------------------------------------------------------------

// The script in the address: "#script=" and its UTF-8 bytes in base64url.
function encodeScript(text) {
  let bin = '';
  for (const b of new TextEncoder().encode(text)) bin += String.fromCharCode(b);
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}
function decodeScript(encoded) {
  if (!/^[A-Za-z0-9_-]*$/.test(encoded)) throw new Error('it holds characters that base64url does not use');
  let bin;
  try {
    bin = atob(encoded.replace(/-/g, '+').replace(/_/g, '/'));
  } catch {
    throw new Error('it is not whole base64url');
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(Uint8Array.from(bin, c => c.charCodeAt(0)));
  } catch {
    throw new Error('it is not UTF-8 text');
  }
}
// Browsers take addresses of a few megabytes at most: a longer script is not kept there.
const LONGEST_LINK = 1 << 20;
function keepInAddress() {
  const hash = `#script=${encodeScript(editor.text)}`;
  if (hash.length > LONGEST_LINK) return false;
  history.replaceState(null, '', hash);
  return true;
}

function showExample() {
  const n = editor.length;
  const name = Object.keys(EXAMPLES).find(e => EXAMPLES[e].length === n && EXAMPLES[e] === editor.text);
  examplesMenu.value = name ?? '';
}

// Loads the address's script and runs it; a link that cannot be read leaves an empty page.
function loadFromAddress() {
  const m = /^#script=(.*)$/s.exec(location.hash);
  let text;
  if (!m) {
    text = EXAMPLES['menu.bk'] ?? Object.values(EXAMPLES)[0] ?? '';
  } else {
    try {
      text = decodeScript(m[1]);
    } catch (e) {
      if (run && !run.ended) endWorker();
      run = null;
      setSource('');
      clearError();
      errorBox.textContent = `The link's script cannot be read: ${e.message}. Write a script, or choose an example.`;
      screenContext.clearRect(0, 0, canvas.width, canvas.height);
      drawn = null;
      setStatus('idle', 'Ready');
      return;
    }
  }
  setSource(text);
  start(true);
}
window.addEventListener('hashchange', loadFromAddress);

function runNow() {
  keepInAddress();
  start(true);
}
$('run').addEventListener('click', runNow);
stopButton.addEventListener('click', stop);
$('skip').addEventListener('click', skip);
$('share').addEventListener('click', () => {
  if (keepInAddress()) copy(location.href, $('share-note'), 'Link');
  else $('share-note').textContent = 'The script is too long for a link (over 1 MB as base64url)';
});

for (const name of Object.keys(EXAMPLES)) examplesMenu.append(new Option(name, name));
examplesMenu.addEventListener('change', () => {
  if (!examplesMenu.value) return;
  setSource(EXAMPLES[examplesMenu.value]);
  runNow();
});

// The PNG of the screen shown, as the PNG renderer draws it: blinking text shown.
pngButton.addEventListener('click', () => {
  if (!drawn) return;
  const off = document.createElement('canvas');
  off.width = 720;
  off.height = 400;
  paint(drawn.frame, false, off.getContext('2d'));
  const a = document.createElement('a');
  a.href = off.toDataURL('image/png');
  a.download = 'screen.png';
  a.click();
  drawn = null;  // drawn again with its blink phase
});

fit();
requestAnimationFrame(tick);
loadFromAddress();

// For tests and the console: the page's state, and running a script as the Run button does.
window.playground = {
  state,
  run(text) { setSource(text); runNow(); },
  source: () => editor.text,
  setSource,
  caret: () => editor.caret(),
  // The shown canvas's pixels, as RGB in base64, when it is 720 x 400; null while blinking text
  // is hidden (the PNG renderer shows it).
  pixels() {
    if (state.blinkHidden || canvas.width !== 720 || canvas.height !== 400) return null;
    const rgba = screenContext.getImageData(0, 0, 720, 400).data;
    let bin = '';
    for (let k = 0; k < rgba.length; k += 4) bin += String.fromCharCode(rgba[k], rgba[k + 1], rgba[k + 2]);
    return btoa(bin);
  },
  skip,
  stop,
  // Whether the last run has computed to its end (playback may go on).
  computed: () => Boolean(run?.ended),
  screenHex() {
    return run && run.frames.length ? Array.from(run.frames[state.frameIndex].bytes, b => b.toString(16).padStart(2, '0')).join('') : '';
  },
};
