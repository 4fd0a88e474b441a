// Compiled (not run) against index.d.ts: the declarations describe the package as documented.
import loadBoxkit, { Ref, STOP, BLOCK, ScriptError, type Result, type TraceEvent } from '../../index.js';

const boxkit = await loadBoxkit();
const pc = boxkit.pc({ mode: 3, printers: [0x90], folders: ['/tmp'] });
const n: Result = pc.PRNT(0, 0, 'Hello', 0x1E);
pc.ALENG([1, null, 'x', new Date(), BLOCK, [Uint8Array.of(1)]]);
pc.BIGELEM(new Ref(['a', 'bc']));
pc.onWait = (kind, turns) => { void kind; void turns; };
pc.onKey = () => STOP;
const run = pc.run('CLS()', { file: 'x.bk', trace: true });
if (!run.stopped) console.log(run.report.results.length, run.json.length, n);
// The trace's events narrow by their op to the fields each kind carries.
const described = (e: TraceEvent): string => {
  switch (e.op) {
    case 'call': return `${e.name} line ${e.line}`;
    case 'cell': return `${e.seg} ${e.i} ${e.ch} ${e.attr}`;
    case 'wait': return `${e.kind} ${e.turns}`;
    case 'chdir': return e.path;
    default: return e.op;
  }
};
if (!run.stopped) console.log((run.report.trace ?? []).map(described));
try { pc.run('x'); } catch (e) { if (e instanceof ScriptError) console.log(e.line, e.column, e.reason); }
const screen: Uint8Array = pc.screen();
const pixels: Uint8ClampedArray = pc.rgba({ bit7: 'bright' });
console.log(screen.length, pixels.length, boxkit.cp437(screen.subarray(0, 2)), boxkit.palette[1][2]);
pc.close();
