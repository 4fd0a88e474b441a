// The playground's runs, the same code on the page and in its Web Worker: a script run on a
// fresh simulated PC with the keys typed so far, its screen recorded at the busy-waits and SLEEPs
// with their virtual times (the clock of `boxkit run`), and handed on in batches as it runs.
//
// In a worker, this module answers messages: { type: 'init', wasm } loads the module, then
// { type: 'run', id, text, keys } runs a script and posts { type: 'frames', id, frames } batches
// and one { type: 'end', id, ... } with how it ended. The page stops a run by ending the worker.
//
// Uses loadBoxkit, STOP and ScriptError of the package, which the build puts before this code.

const TURN_MS = { ring: 5, cell: 0.01 };  // `boxkit run`'s turns: 5 ms a ring, 10 µs a cell
const FRAME_MS = 1000 / 60;
const FRAMES_PER_STEP = 4096;             // then the least gap between frames doubles
const BATCH_MS = 40;                      // how often frames are handed on while a run goes
const FOLDERS = ['/tmp'];                 // the in-memory tree that CDIR moves in

function sameFrame(a, mode, bytes) {
  if (a.mode !== mode) return false;
  const b = a.bytes;
  for (let k = 0; k < 4000; ++k) if (b[k] !== bytes[k]) return false;
  return true;
}

/**
 * Runs text with keys (the codes INKEY gets, in order; once they run out INKEY stops the run).
 * A frame { t, mode, bytes } is kept where the screen is shown for at least a frame of the page
 * (a pause that long, or a frame's time since the last one kept), unless it equals the last one;
 * after every 4096 frames the least gap doubles, so that a long run's frames stay few.
 * onFrames(frames) gets them in batches; interrupt() is asked at every pause and stops the run by
 * returning a reason. Returns { status: 'done' | 'waiting' | 'error' | 'interrupted', end, printed,
 * json, error: { message, line, column }, keysUsed }.
 */
export function execute(boxkit, text, keys, { onFrames = () => {}, interrupt = () => null } = {}) {
  const pc = boxkit.pc({ folders: FOLDERS });
  let batch = [], last = null, lastT = -Infinity, gap = FRAME_MS, kept = 0, t = 0, k = 0;
  let sentAt = performance.now(), stopReason = null;
  const flush = () => {
    if (batch.length) onFrames(batch);
    batch = [];
    sentAt = performance.now();
  };
  const keep = () => {
    const mode = pc.mode, bytes = pc.screen();
    if (last && sameFrame(last, mode, bytes)) { lastT = t; return; }
    last = { t, mode, bytes };
    lastT = t;
    batch.push(last);
    if (++kept % FRAMES_PER_STEP === 0) gap *= 2;
  };
  const pause = ms => {
    if (t - lastT >= gap || ms >= gap) keep();
    t += ms;
    if (performance.now() - sentAt >= BATCH_MS) flush();
    const reason = interrupt();
    if (reason) { stopReason = reason; throw new Error(reason); }
  };
  pc.onWait = (kind, turns) => pause(turns * TURN_MS[kind]);
  pc.onSleep = ms => pause(ms);
  pc.onKey = () => (k < keys.length ? keys[k++] : STOP);
  const end = extra => {
    keep();
    flush();
    return { end: t, keysUsed: k, printed: '', json: '', error: null, ...extra };
  };
  try {
    const result = pc.run(text, { file: 'playground.bk' });
    if (result.stopped) return end({ status: 'waiting', printed: result.printed });
    return end({ status: 'done', printed: result.printed, json: result.json });
  } catch (e) {
    if (stopReason) return end({ status: 'interrupted', error: { message: stopReason, line: 0, column: 0 } });
    if (e instanceof ScriptError) return end({ status: 'error', error: { message: e.message, line: e.line, column: e.column } });
    throw e;
  } finally {
    pc.close();
  }
}

// The worker's side.
if (typeof WorkerGlobalScope !== 'undefined' && globalThis instanceof WorkerGlobalScope) {
  let loaded = null;
  globalThis.onmessage = async ({ data }) => {
    try {
      if (data.type === 'init') {
        loaded = loadBoxkit({ wasmBinary: data.wasm });
        await loaded;
        postMessage({ type: 'ready' });
        return;
      }
      if (data.type === 'run') {
        const boxkit = await loaded;
        const { id } = data;
        const onFrames = frames => postMessage({ type: 'frames', id, frames });
        postMessage({ type: 'end', id, ...execute(boxkit, data.text, data.keys, { onFrames }) });
      }
    } catch (e) {
      postMessage({ type: 'failed', id: data.id, message: String(e?.message ?? e) });
    }
  };
}
