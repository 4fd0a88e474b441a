"""The boxkit module: values both ways, calls by name, by reference, the screen, callbacks and
renderers, and misuse raising clear exceptions instead of crashing."""

import datetime
import os
import subprocess
import tempfile
import unittest

import boxkit

TOOL = os.environ.get("BOXKIT_TOOL")


class Values(unittest.TestCase):
    def setUp(self):
        self.pc = boxkit.PC()

    def tearDown(self):
        self.pc.close()

    def test_values_come_back_as_passed(self):
        # Passed by reference, each value comes back as the routine saw it.
        cases = [
            (None, None),
            (b"", b""),
            (b"a\0b\xff", b"a\0b\xff"),
            (bytearray(b"xy"), b"xy"),
            ("┌─┐☺⌂é\0", b"\xda\xc4\xbf\x01\x7f\x82\x00"),
            (0, 0),
            (-2 ** 31, -2 ** 31),
            (2 ** 31, 2 ** 31),  # beyond 32 bits a double, which holds it exactly: the int again
            (-2 ** 31 - 1, -2 ** 31 - 1),
            (2 ** 53 + 1, float(2 ** 53)),  # the double the routine saw, which is not the int
            ([2 ** 40, 2.0], [2 ** 40, 2.0]),
            (2.5, 2.5),
            (True, True),
            (False, False),
            (datetime.date(2024, 2, 29), datetime.date(2024, 2, 29)),
            ([1, [b"x", []], None], [1, [b"x", []], None]),
            ((1, 2), [1, 2]),
            (boxkit.BLOCK, boxkit.BLOCK),
            (object(), boxkit.BLOCK),  # a value of no listed type
        ]
        for given, expected in cases:
            with self.subTest(given=given):
                r = boxkit.Ref(given)
                self.pc.ALENG(r)
                self.assertEqual(r.value, expected)
                self.assertIs(type(r.value), type(expected))

    def test_routines_see_the_types(self):
        # ALENG counts the elements that are not NIL; BIGELEM measures the longest string.
        self.assertEqual(self.pc.ALENG([1, None, "a", boxkit.BLOCK, [], datetime.date(2026, 1, 1)]), 4)
        self.assertEqual(self.pc.BIGELEM([b"abc", "──", 12345, b"a\0\0\0b"]), 5)
        self.assertEqual(self.pc.takeout(b"HARTLEY;Jane;Leeds", b";", 2), b"Jane")
        self.assertEqual(self.pc.call("TakeOut", "a;b", ";", 2.9), b"b")

    def test_limits_raise_with_the_library_code(self):
        cases = [
            ("string", [b"x" * 65536], 3),
            ("array", [[0] * 32768], 4),
            ("nesting", None, 5),
        ]
        deep = []
        for _ in range(200):
            deep = [deep]
        for name, args, status in cases:
            with self.subTest(name):
                with self.assertRaises(boxkit.Error) as caught:
                    self.pc.ALENG(*(args if args is not None else [deep]))
                self.assertEqual(caught.exception.status, status)
                self.assertIn("argument 1", str(caught.exception))
        self.assertEqual(self.pc.ALENG(b"x" * 65535), 0)
        self.assertEqual(self.pc.ALENG([0] * 32767), 32767)
        self.assertEqual(self.pc.ALENG(deep[0]), 1)  # arrays at depth 200 are taken

    def test_bad_names_and_values(self):
        with self.assertRaises(boxkit.Error) as caught:
            self.pc.call("NOSUCH")
        self.assertEqual(caught.exception.status, 2)
        self.assertIn("NOSUCH", str(caught.exception))
        with self.assertRaises(AttributeError):
            self.pc.NOSUCH
        with self.assertRaises(ValueError):
            self.pc.PRNT(0, 0, "☃", 7)
        with self.assertRaises(TypeError):
            self.pc.ALENG([boxkit.Ref(1)])
        self.assertEqual(self.pc.ALENG([datetime.date.min, datetime.date.max]), 2)


class Machine(unittest.TestCase):
    def test_with_closes_and_closed_pcs_raise(self):
        with boxkit.PC() as pc:
            self.assertFalse(pc.closed)
            self.assertEqual(pc.PRNT(0, 0, b"x", 7), 3)
        self.assertTrue(pc.closed)
        for use in (lambda: pc.PRNT(0, 0, b"x", 7), lambda: pc.video(), lambda: pc.text(), lambda: pc.mode,
                    lambda: setattr(pc, "mode", 7), pc.clear, lambda: pc.on_event(print),
                    lambda: pc.call("NOSUCH"), lambda: pc.SAVESCREEN(0, 0, 0, 0), lambda: pc.png()):
            with self.assertRaises(boxkit.ClosedError):
                use()
        pc.close()  # closing again does nothing, as for files and sockets
        self.assertTrue(pc.closed)

    def test_screen_mode_keyboard_printers_directory(self):
        with boxkit.PC() as pc:
            self.assertEqual(pc.video(), b" \x07" * 2000)
            pc.PRNT(1, 2, b"AB", 0x1F)
            self.assertEqual(pc.video(boxkit.B800)[160 + 4:160 + 8], b"A\x1fB\x1f")
            self.assertEqual(pc.SAVESCREEN(1, 2, 1, 3), b"A\x1fB\x1f")
            pc.RESTSCREEN(1, 2, 1, 3, b"C\x4eD\x4e")
            self.assertEqual(pc.text().splitlines()[1][:4], "  CD")
            with self.assertRaises(ValueError):
                pc.RESTSCREEN(1, 2, 1, 3, b"short")
            pc.mode = 7
            self.assertEqual(pc.PRNT(0, 0, b"mono", 7), 7)
            self.assertEqual(pc.video()[:2], b"m\x07")  # the shown segment is B000h now
            self.assertEqual(pc.video(boxkit.B000), pc.video())
            with self.assertRaises(ValueError):
                pc.mode = 256
            pc.kbflags = 0x01
            pc.CAPSLOCK()
            self.assertEqual(pc.kbflags, 0x41)
            pc.set_printers([0x90])
            self.assertEqual([pc.ISPRN(0), pc.ISPRN(1)], [True, False])
            with self.assertRaises(boxkit.Error):
                pc.set_printers([0x90] * 4)
            with self.assertRaises(boxkit.Error):
                pc.use_host_printers("cups")  # not a host PC
            pc.use_memory_directory(["/reports/2026"])
            self.assertEqual([pc.CDIR("/reports/2026"), pc.CDIR("/tmp")], [True, False])
            self.assertEqual(pc.cwd, "/reports/2026")
            pc.clear()
            self.assertEqual(pc.video(boxkit.B000), b" \x07" * 2000)

    def test_scripts_run_on_the_pc(self):
        with boxkit.PC() as pc:
            pc.run_script('s := "Hi"\nPRNT(1, 2, @s, 0x1F)\n')
            self.assertEqual(pc.SAVESCREEN(1, 2, 1, 3), b"H\x1fi\x1f")
            with self.assertRaises(boxkit.Error) as caught:
                pc.run_script("PRNT(0, 0, 'one', 7)\nx := CHR(300)\n", file="t.bk")
            self.assertTrue(str(caught.exception).startswith("t.bk:2:6: CHR"), str(caught.exception))
            self.assertEqual(pc.SAVESCREEN(0, 0, 0, 2), b"o\x07n\x07e\x07")

    def test_events_and_waits(self):
        with boxkit.PC() as pc:
            events, waits = [], []
            pc.on_event(events.append)
            pc.on_wait(lambda kind, turns: waits.append((kind, turns)))
            pc.XBXX(5, 10, 9, 30, 0x1E, 3, 0x08, b"", 2)
            self.assertEqual(events[0].op, "call")
            self.assertEqual(events[0].name, "XBXX")
            self.assertEqual([(e.kind, e.turns) for e in events if e.op == "wait"], waits)
            self.assertTrue(waits and all(kind == "ring" for kind, _ in waits))
            cells = [e for e in events if e.op == "cell"]
            self.assertTrue(cells and all(e.segment == boxkit.B800 and 0 <= e.index < 2000 for e in cells))
            pc.CDIR(b"/x")
            self.assertEqual(events[-1].op, "chdir")
            self.assertEqual(events[-1].path, b"/x")

            # A callback's exception is raised from the call once the routine has finished.
            def bad(_event):
                raise RuntimeError("from the recorder")
            pc.on_event(bad)
            with self.assertRaises(RuntimeError):
                pc.PRNT(0, 0, b"still written", 7)
            self.assertEqual(pc.video()[:2], b"s\x07")
            pc.on_event(None)
            pc.on_wait(None)
            self.assertEqual(pc.PRNT(0, 0, b"x", 7), 3)

    def test_misuse_from_inside_callbacks_raises(self):
        with boxkit.PC() as pc:
            caught = []

            def meddle(_kind, _turns):
                for attempt in (pc.close, lambda: pc.PRNT(0, 0, b"x", 7), lambda: pc.on_wait(None),
                                lambda: pc.on_event(lambda e: None)):
                    try:
                        attempt()
                        caught.append(None)
                    except boxkit.Error as e:
                        caught.append(e.status)
            pc.on_wait(meddle)
            pc.XBXX(1, 1, 4, 20, 0x1E, 3, 0x08, b"", 1)
            # close, a call and a new wait handler refused; a new recorder taken.
            self.assertEqual(caught[:4], [9, 9, 9, None])
            self.assertFalse(pc.closed)
            self.assertEqual(pc.PRNT(0, 0, b"y", 7), 3)


class Renderers(unittest.TestCase):
    def test_ansi_frames_keep_the_last_frame(self):
        with boxkit.PC() as pc, boxkit.AnsiRenderer(colour="16") as ansi:
            first = ansi.frame(pc)
            self.assertIn("\x1b[", first)
            self.assertEqual(ansi.frame(pc), "")
            pc.PRNT(3, 4, b"Hi", 0x4E)
            update = ansi.frame(pc)
            self.assertIn("Hi", update)
            self.assertLess(len(update), len(first))
            ansi.redraw()
            with boxkit.AnsiRenderer(colour="16") as fresh:
                self.assertEqual(ansi.frame(pc), fresh.frame(pc))
        with self.assertRaises(boxkit.ClosedError):
            ansi.frame(pc)
        with self.assertRaises(ValueError):
            boxkit.AnsiRenderer(charset="latin1")

    @unittest.skipUnless(TOOL, "BOXKIT_TOOL names no boxkit command")
    def test_text_is_the_tools_text(self):
        script = b'XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, "", 1)\nPRNT(6, 12, "Choose a report", 0x1F)\n'
        expected = subprocess.run([TOOL, "run", "-"], input=script, check=True, capture_output=True,
                                  env=dict(os.environ, LANG="C.UTF-8")).stdout.decode("utf-8")
        with boxkit.PC() as pc:
            pc.XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, b"", 1)
            pc.PRNT(6, 12, "Choose a report", 0x1F)
            self.assertEqual(pc.text(), expected)

    def test_png(self):
        if not os.path.exists("/usr/share/consolefonts/default8x16.psf.gz"):
            self.skipTest("no console font")
        with boxkit.PC() as pc, tempfile.TemporaryDirectory() as d:
            data = pc.png(scale=2)
            self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
            path = os.path.join(d, "screen.png")
            self.assertIsNone(pc.png(path, scale=2))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data)
            with self.assertRaises(boxkit.Error):
                pc.png(os.path.join(d, "missing", "x.png"))
            with self.assertRaises(boxkit.Error):
                pc.png(scale=9)


class Loading(unittest.TestCase):
    def test_a_library_named_by_the_environment_is_the_only_one_tried(self):
        import sys
        env = dict(os.environ, BOXKIT_LIBRARY="/nonexistent/libboxkit.so.0")
        r = subprocess.run([sys.executable, "-c", "import boxkit"], env=env, capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("cannot load libboxkit.so; tried /nonexistent/libboxkit.so.0 (missing)\n", r.stderr)


if __name__ == "__main__":
    unittest.main()
