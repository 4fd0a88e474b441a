"""The compiled calls (boxkit._fast) and the ctypes calls alone give the same answers: the same
results, the same by-reference values and the same refusals for a few thousand values made
from a fixed seed, run once with each in a process of its own."""

import datetime
import json
import os
import random
import subprocess
import sys
import unittest

import boxkit

GLYPHS = "abc ;\0\x7f─┌☺é░\u2603"  # the last has no code page 437 byte


def values(rng, depth=0):
    """A value of any kind the module takes, lists nested and shared now and then."""
    kind = rng.randrange(14 if depth < 4 else 10)
    if kind == 0:
        return None
    if kind == 1:
        return rng.random() < 0.5
    if kind == 2:
        return rng.randrange(-2 ** 31, 2 ** 31)
    if kind == 3:
        return rng.choice([2 ** 31, -2 ** 31 - 1, 2 ** 53 + 1, 2 ** 70, -(2 ** 40), 10 ** 400])
    if kind == 4:
        return rng.choice([0.5, -2.0, 1e300, float("inf"), 3.0])
    if kind == 5:
        return bytes(rng.randrange(256) for _ in range(rng.randrange(6)))
    if kind == 6:
        return "".join(rng.choice(GLYPHS) for _ in range(rng.randrange(5)))
    if kind == 7:
        return datetime.date(rng.randrange(1, 10000), rng.randrange(1, 13), rng.randrange(1, 29))
    if kind == 8:
        return rng.choice([boxkit.BLOCK, object(), bytearray(b"xy"), memoryview(b"mv")])
    if kind == 9:
        return rng.choice([b"x" * 65535, b"x" * 65536, [0] * 32768])
    items = [values(rng, depth + 1) for _ in range(rng.randrange(4))]
    if kind == 10 and items:
        items.append(items[0])  # an element reached twice
    if kind == 11:
        shared = [values(rng, depth + 1)]
        items += [shared, shared]
    if kind == 12:
        items.append(items)  # the list inside itself
    return tuple(items) if kind == 13 else items


def plain(v):
    """A value as JSON can hold it, for comparing."""
    if isinstance(v, (list, tuple)):
        return [type(v).__name__, [plain(e) for e in v]]
    if isinstance(v, bytes):
        return ["bytes", v.hex()]
    if isinstance(v, float):
        return ["float", repr(v)]
    if isinstance(v, datetime.date):
        return ["date", v.isoformat()]
    if v is boxkit.BLOCK:
        return ["BLOCK"]
    return [type(v).__name__, v]


def answers(seed, count):
    rng = random.Random(seed)
    out = []
    with boxkit.PC() as pc:
        for _ in range(count):
            args = [values(rng) for _ in range(rng.randrange(1, 4))]
            ref = boxkit.Ref(args[0])
            for name, call in (("ALENG", lambda: pc.ALENG(ref, *args[1:])), ("BIGELEM", lambda: pc.BIGELEM(*args)),
                               ("TAKEOUT", lambda: pc.TAKEOUT(*args))):
                try:
                    out.append([name, plain(call()), plain(ref.value) if name == "ALENG" else None])
                except boxkit.Error as e:
                    out.append([name, type(e).__name__, e.status, str(e)])
                except (TypeError, ValueError, OverflowError) as e:
                    out.append([name, type(e).__name__, str(e)])
    return out


@unittest.skipUnless(os.environ.get("BOXKIT_FAST") not in (None, "", "0"), "BOXKIT_FAST names no compiled calls")
class Backends(unittest.TestCase):
    def test_compiled_and_ctypes_calls_agree(self):
        self.assertIsNotNone(boxkit._fast)
        ours = json.loads(json.dumps(answers(2026, 1500)))
        code = "import json, test_backends; print(json.dumps(test_backends.answers(2026, 1500)))"
        r = subprocess.run([sys.executable, "-c", code], env=dict(os.environ, BOXKIT_FAST="0"),
                           capture_output=True, text=True, timeout=240, cwd=os.path.dirname(os.path.abspath(__file__)))
        self.assertEqual(r.returncode, 0, r.stderr)
        theirs = json.loads(r.stdout)
        self.assertEqual(len(ours), len(theirs))
        kinds = {a[1] if isinstance(a[1], str) else "result" for a in ours}
        self.assertTrue({"result", "LimitError", "ValueError"} <= kinds, kinds)
        for k, (a, b) in enumerate(zip(ours, theirs)):
            if a != b:
                self.fail("answer %d: compiled %r, ctypes %r" % (k, a, b))


if __name__ == "__main__":
    unittest.main()
