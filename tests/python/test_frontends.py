"""The cases of tests/frontends/cases.json, which the C and Lua front ends run too, run through
the Python module: the same values, the same limits, the same refusals."""

import datetime
import json
import os
import unittest

import boxkit

CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontends", "cases.json")


class Unbuildable(Exception):
    """A neutral value that Python has no object for."""


def value(v):
    """A neutral value as the Python value that stands for it."""
    if v is None or isinstance(v, bool):
        return v
    if isinstance(v, int):
        return v
    if isinstance(v, list):
        return [value(e) for e in v]
    if not isinstance(v, dict) or len(v) == 0:
        raise ValueError("not a neutral value: %r" % (v,))
    if "double" in v:
        return float(v["double"])
    if "bytes" in v:
        return v["bytes"].encode("latin-1") * v.get("times", 1)
    if "date" in v:
        y, m, d = (int(p) for p in v["date"].split("-"))
        try:
            return datetime.date(y, m, d)
        except ValueError:
            raise Unbuildable("datetime.date cannot hold %s" % v["date"]) from None
    if "array" in v:
        return [value(e) for e in v["array"]]
    if "repeat" in v:
        return [value(v["repeat"])] * v["times"]  # one element object, reached times times
    if "nested" in v:
        a = []
        for _ in range(v["nested"] - 1):
            a = [a]
        return a
    if "cycle" in v:
        a = []
        a.append(a)
        return a
    if "block" in v:
        return boxkit.BLOCK
    if "ref" in v:
        return boxkit.Ref(value(v["ref"]))
    raise ValueError("not a neutral value: %r" % (v,))


def arguments(args):
    if args is None:
        return []
    if isinstance(args, dict):
        return [value(args["repeat"])] * args["times"]
    return [value(a) for a in args]


def same(got, expected):
    """Whether a Python value is the expected one: numbers by value, the rest exactly."""
    if isinstance(expected, bool) or isinstance(got, bool):
        return type(got) is type(expected) and got == expected
    if isinstance(expected, (int, float)):
        return isinstance(got, (int, float)) and got == expected
    if isinstance(expected, list):
        return isinstance(got, list) and len(got) == len(expected) and all(map(same, got, expected))
    return type(got) is type(expected) and got == expected


class FrontEndCases(unittest.TestCase):
    def test_cases(self):
        with open(CASES, encoding="utf-8") as f:
            cases = json.load(f)
        self.assertTrue(cases)
        for case in cases:
            with self.subTest(case["case"]):
                self.run_case(case)

    def run_case(self, case):
        try:
            args = arguments(case.get("args"))
            expected = value(case["result"]) if "result" in case else None
            refs = {int(k): value(v) for k, v in case.get("refs", {}).items()}
        except Unbuildable as e:
            self.skipTest(str(e))
        with boxkit.PC() as pc:
            for before in case.get("before", []):
                pc.call(before["call"], *arguments(before.get("args")))
            if "error" in case:
                with self.assertRaises(boxkit.Error) as caught:
                    pc.call(case["call"], *args)
                self.assertEqual(caught.exception.status, boxkit.Status[case["error"]["status"]])
                self.assertIn(case["error"]["message"], str(caught.exception))
            else:
                got = pc.call(case["call"], *args)
                self.assertTrue(same(got, expected), "%r, not %r" % (got, expected))
                for k, v in refs.items():
                    a = args[k - 1]
                    self.assertIsInstance(a, boxkit.Ref)
                    self.assertTrue(same(a.value, v), "argument %d: %r, not %r" % (k, a.value, v))
            screen = pc.video()
            for cell in case.get("video", []):
                data = cell["bytes"].encode("latin-1")
                at = 160 * cell["row"] + 2 * cell["col"]
                self.assertEqual(screen[at:at + len(data)], data, "row %d, column %d" % (cell["row"], cell["col"]))


EVENTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "frontends", "events.json")

# The attribute of an Event that holds each field of the JSON trace, by its key.
ATTRIBUTES = {"seg": "segment", "i": "index", "ch": "ch", "attr": "attr", "kind": "kind", "turns": "turns",
              "n": "printer", "bits": "bits", "name": "name", "path": "path"}


class FrontEndEvents(unittest.TestCase):
    def test_each_event_carries_the_fields_of_its_kind(self):
        # tests/frontends/events.json: a sample of every kind of event, with the fields the C event
        # (which Python reads) carries for each kind and the trace the tool writes of it.
        with open(EVENTS, encoding="utf-8") as f:
            sample = json.load(f)
        events = []
        with boxkit.PC() as pc:
            pc.set_printers(sample["printers"])
            pc.on_event(events.append)
            pc.run_script(sample["script"], "events.bk")
        self.assertEqual(len(events), len(sample["trace"]))
        values = {"segment": lambda v: boxkit.B000 if v == "b000" else boxkit.B800,
                  "path": lambda v: bytes.fromhex(v)}
        for k, (e, want) in enumerate(zip(events, sample["trace"])):
            self.assertEqual(e.op, want["op"], "event %d" % k)
            named = [ATTRIBUTES[key] for key in sample["fields"][want["op"]]]
            self.assertEqual(e.fields, tuple(named), "event %d" % k)
            for key in sample["fields"][want["op"]]:
                attribute = ATTRIBUTES[key]
                expected = values.get(attribute, lambda v: v)(want[key])
                self.assertEqual(getattr(e, attribute), expected, "event %d: %s" % (k, attribute))
            # What its kind does not name is 0, or None for a text.
            for attribute in set(ATTRIBUTES.values()) - set(named):
                if attribute == "kind":
                    continue
                self.assertIn(getattr(e, attribute), (0, None), "event %d: %s" % (k, attribute))
        self.assertEqual({e.op for e in events}, set(sample["fields"]))


if __name__ == "__main__":
    unittest.main()
