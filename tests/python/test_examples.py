"""Every script of examples/, translated to Python by bk2py, run through the boxkit module:
the same screens, results, machine state and trace as `boxkit run --format json --trace`.
The translations are also written to BOXKIT_TRANSLATIONS (a folder) when that is set."""

import datetime
import glob
import json
import os
import subprocess
import unittest

import boxkit
import bk2py

TOOL = os.environ.get("BOXKIT_TOOL")
EXAMPLES = os.environ.get("BOXKIT_EXAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))


def value_json(v):
    """A value in the JSON report's form."""
    if v is None:
        return {"type": "NIL"}
    if isinstance(v, bool):
        return {"type": "LOGICAL", "value": v}
    if isinstance(v, int):
        return {"type": "NUMERIC", "value": v}
    if isinstance(v, float):
        whole = v == int(v) if v == v and abs(v) != float("inf") else False
        return {"type": "NUMERIC", "value": int(v) if whole and abs(v) < 2 ** 63 else v}
    if isinstance(v, bytes):
        return {"type": "CHARACTER", "hex": v.hex()}
    if isinstance(v, datetime.date):
        return {"type": "DATE", "value": "%04d-%02d-%02d" % (v.year, v.month, v.day)}
    if isinstance(v, list):
        return {"type": "ARRAY", "value": [value_json(e) for e in v]}
    if v is boxkit.BLOCK:
        return {"type": "BLOCK"}
    raise TypeError(v)


def event_json(e, line):
    seg = "b000" if e.segment == boxkit.B000 else "b800"
    if e.op == "call":
        return {"op": "call", "name": e.name, "line": line}
    if e.op == "cell":
        return {"op": "cell", "seg": seg, "i": e.index, "ch": e.ch, "attr": e.attr}
    if e.op == "attr":
        return {"op": "attr", "seg": seg, "i": e.index, "attr": e.attr}
    if e.op == "char":
        return {"op": "char", "seg": seg, "i": e.index, "ch": e.ch}
    if e.op == "wait":
        return {"op": "wait", "kind": e.kind, "turns": e.turns}
    if e.op == "prnstat":
        return {"op": "prnstat", "n": e.printer}
    if e.op == "chdir":
        return {"op": "chdir", "path": e.path.hex()}
    if e.op == "kbor":
        return {"op": "kbor", "bits": e.bits}
    return {"op": e.op}


class VarRef(boxkit.Ref):
    """A script variable passed by reference; written back into the variables after the call."""

    def __init__(self, variables, name):
        super().__init__(variables[name])
        self.variables, self.name = variables, name


class Builtins:
    """The script language's own functions: the library's builtins, called through the PC."""

    def __init__(self, pc):
        self.pc = pc

    def call(self, name, *args):
        result = self.pc.call(name, *args)
        for a in args:
            if isinstance(a, VarRef):
                a.variables[a.name] = a.value
        return result

    def ref(self, variables, name):
        return VarRef(variables, name)

    def __getattr__(self, name):
        # The builtins are the library's, as the tool runs them.
        return getattr(self.pc, name)


def run_translation(path):
    with open(path, encoding="utf-8") as f:
        source = bk2py.translate(f.read())
    out = os.environ.get("BOXKIT_TRANSLATIONS")
    if out:
        os.makedirs(out, exist_ok=True)
        with open(os.path.join(out, os.path.basename(path)[:-3] + ".py"), "w", encoding="utf-8") as f:
            f.write(source)
    space = {}
    exec(compile(source, path[:-3] + ".py", "exec"), space)
    results, trace, line = [], [], [0]

    def at(n):
        line[0] = n

    def result(n, name, value):
        results.append({"line": n, "name": name, "result": value_json(value)})
        return value

    with boxkit.PC() as pc:
        pc.use_host_directory()  # as `boxkit run` does: CDIR moves the process
        pc.on_event(lambda e: trace.append(event_json(e, line[0])))
        space["run"](pc, Builtins(pc), {}, at, result)
        return {"format": 1, "mode": pc.mode, "results": results, "b800": pc.video(boxkit.B800).hex(),
                "b000": pc.video(boxkit.B000).hex(), "kbflags": pc.kbflags, "cwd": pc.cwd, "trace": trace}


@unittest.skipUnless(TOOL, "BOXKIT_TOOL names no boxkit command")
class Examples(unittest.TestCase):
    def test_every_example_runs_as_the_tool_runs_it(self):
        scripts = sorted(glob.glob(os.path.join(EXAMPLES, "*.bk")))
        self.assertTrue(scripts, "no examples in " + EXAMPLES)
        start = os.getcwd()
        for script in scripts:
            with self.subTest(script=os.path.basename(script)):
                try:
                    tool = json.loads(subprocess.run([TOOL, "run", "--format", "json", "--trace", script], check=True,
                                                     capture_output=True, text=True).stdout)
                    os.chdir(start)
                    ours = run_translation(script)
                finally:
                    os.chdir(start)
                for key in ("format", "mode", "b800", "b000", "kbflags", "cwd"):
                    self.assertEqual(ours[key], tool[key], key)
                self.assertEqual(ours["results"], tool["results"])
                self.assertEqual(len(ours["trace"]), len(tool["trace"]))
                for k, (a, b) in enumerate(zip(ours["trace"], tool["trace"])):
                    if a != b:
                        self.fail("trace event %d: %r, the tool's %r" % (k, a, b))


if __name__ == "__main__":
    unittest.main()
