"""The boxkit module: values both ways, calls by name, by reference, the screen, callbacks and
renderers, and misuse raising clear exceptions instead of crashing."""

import ast
import ctypes
import datetime
import gc
import os
import pathlib
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
import warnings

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
        for name, message in (("\x1b[2J", "unknown routine '\\x1b[2J'"), ("PRNT\0X", "unknown routine 'PRNT\\x00X'"),
                              ("N" * 10 ** 6, "unknown routine '%s...'" % ("N" * 60))):
            with self.assertRaises(boxkit.UnknownNameError) as echoed:
                self.pc.call(name)
            self.assertEqual(str(echoed.exception), message)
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

    def test_the_description_makes_the_pc_in_one_step(self):
        image = bytearray(b" \x07" * 2000)
        image[0:2] = b"M\x1e"
        with boxkit.PC(mode=7, kbflags=0x40, printers=[0x90, 0x10], folders=["/reports/2026"],
                       screen=bytes(image)) as pc:
            self.assertEqual((pc.mode, pc.kbflags), (7, 0x40))
            self.assertEqual(pc.video()[:2], b"M\x1e")
            self.assertEqual(pc.video(boxkit.B800)[:2], b" \x07")
            self.assertEqual([pc.ISPRN(0), pc.ISPRN(1)], [True, False])
            self.assertEqual(pc.CDIR("/reports/2026"), True)
            self.assertEqual(pc.cwd, "/reports/2026")
        with boxkit.PC() as plain:
            self.assertEqual((plain.mode, plain.kbflags, plain.cwd), (3, 0, "/"))
            self.assertEqual(plain.ISPRN(0), False)
        # The library refuses what cannot be, with its status; Python what it cannot pass.
        refused = [
            (dict(printers=[0x90] * 4), boxkit.Status.BAD_ARGUMENT, "boxkit_pc_open: at most 3 printers, not 4"),
            (dict(printers="cups"), boxkit.Status.BAD_ARGUMENT, "boxkit_pc_open: the host's printers need the host machine"),
            (dict(folders=["reports"]), boxkit.Status.BAD_ARGUMENT, "boxkit_pc_open: folder 'reports' is not absolute"),
            (dict(drives=["CC=/tmp"]), boxkit.Status.BAD_ARGUMENT, "boxkit_pc_open: a drive is a letter"),
        ]
        for options, status, message in refused:
            with self.assertRaises(boxkit.Error, msg=repr(options)) as caught:
                boxkit.PC(**options)
            self.assertEqual(caught.exception.status, status)
            self.assertTrue(str(caught.exception).startswith(message), str(caught.exception))
        for options in (dict(screen=b"short"), dict(mode=256), dict(printers="usb"), dict(folders=["/a"], drives=["C=/"])):
            with self.assertRaises(ValueError, msg=repr(options)):
                boxkit.PC(**options)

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

    def test_a_refused_inner_call_leaves_the_outer_calls_refs_alone(self):
        with boxkit.PC() as pc:
            refused = []

            def inner(_event):
                try:
                    pc.ALENG(boxkit.Ref([1]), [b"z"] * 5)
                except boxkit.BusyError as e:
                    refused.append(e.status)
            pc.on_event(inner)
            outer = boxkit.Ref([b"a", None, b"ccc"])
            self.assertEqual(pc.ALENG(outer, boxkit.Ref(b"second")), 2)
            pc.on_event(None)
            self.assertTrue(refused)
            self.assertEqual(outer.value, [b"a", None, b"ccc"])

    def test_a_recorder_that_replaces_itself_lives_until_it_returns(self):
        with boxkit.PC() as pc:
            seen = []

            def replacing(event):
                pc.on_event(seen.append)  # drops the last reference to this callback's wrapper
                gc.collect()
                seen.append(("first", event.op))  # still running, on its own frame and closure
            pc.on_event(replacing)
            pc.PRNT(0, 0, b"ab", 7)
            self.assertEqual(seen[0], ("first", "call"))
            self.assertEqual([e.op for e in seen[1:]], ["vidmode", "cell", "cell"])

    def test_threads_calling_a_closed_pc_all_get_closed_error(self):
        pc = boxkit.PC()
        pc.close()
        errors, start = [], threading.Barrier(2)

        def call():
            start.wait()
            for _ in range(50):
                try:
                    pc.PRNT(0, 0, b"x", 7)
                    errors.append(None)
                except boxkit.ClosedError:
                    errors.append("closed")
        threads = [threading.Thread(target=call) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=60)
        self.assertFalse(any(t.is_alive() for t in threads), "a thread is stuck: a lock was left held")
        self.assertEqual(errors, ["closed"] * 100)


class Api(unittest.TestCase):
    def test_every_routine_and_builtin_is_a_documented_method(self):
        names = boxkit.routines() + boxkit.builtins()
        self.assertIn("PRNT", names)
        self.assertIn("SAVESCREEN", names)
        with boxkit.PC() as pc:
            for name in names:
                with self.subTest(name):
                    self.assertIn(name, dir(pc))
                    method = getattr(boxkit.PC, name)
                    self.assertTrue(callable(method))
                    self.assertTrue(method.__doc__.startswith(name + "("), method.__doc__)
                    self.assertEqual(getattr(pc, name.lower()).__doc__, method.__doc__)

    def test_statuses_raise_their_family(self):
        with boxkit.PC() as pc:
            def inside_a_callback():
                caught = []

                def meddle(_kind, _turns):
                    try:
                        pc.PRNT(0, 0, b"x", 7)
                    except boxkit.Error as e:
                        caught.append(e)
                pc.on_wait(meddle)
                pc.XBXX(1, 1, 4, 20, 0x1E, 3, 0x08, b"", 1)
                pc.on_wait(None)
                raise caught[0]
            def locked_folder():
                # A folder that may not be entered; root may enter any.
                if os.geteuid() == 0:
                    self.skipTest("root enters every folder")
                with tempfile.TemporaryDirectory() as d:
                    os.chmod(d, 0)
                    try:
                        pc.use_host_directory(["C=" + d])
                    finally:
                        os.chmod(d, 0o700)
            cases = [
                (lambda: pc.call("NOSUCH"), boxkit.UnknownNameError, LookupError, boxkit.Status.UNKNOWN_ROUTINE),
                (lambda: pc.ALENG(b"x" * 65536), boxkit.LimitError, ValueError, boxkit.Status.STRING_TOO_LONG),
                (lambda: pc.CHR(300), boxkit.ArgumentError, ValueError, boxkit.Status.BAD_ARGUMENT),
                (inside_a_callback, boxkit.BusyError, RuntimeError, boxkit.Status.BUSY),
                (locked_folder, boxkit.HostError, OSError, boxkit.Status.HOST),
                (lambda: pc.png("/nonexistent-boxkit-folder/x.png"), boxkit.FileError, OSError, boxkit.Status.IO),
                (lambda: pc.run_script("PRNT(", file="t.bk"), boxkit.ScriptError, boxkit.Error, boxkit.Status.SCRIPT),
            ]
            for call, family, also, status in cases:
                with self.subTest(family.__name__):
                    with self.assertRaises(family) as caught:
                        call()
                    self.assertIsInstance(caught.exception, also)
                    self.assertIs(caught.exception.status, status)
                    self.assertTrue(str(caught.exception))

    def test_status_codes_are_the_librarys(self):
        self.assertEqual([int(s) for s in boxkit.Status], list(range(len(boxkit.Status))))
        for s in boxkit.Status:
            with self.subTest(s.name):
                self.assertIsInstance(s, int)
        # A code past the last one is one the library has no text for: the list is complete.
        with boxkit.PC() as pc:
            with self.assertRaises(boxkit.UnknownNameError) as caught:
                pc.call("NOSUCH")
        self.assertEqual(caught.exception.status, 2)

    def test_names_are_found_as_the_library_finds_them(self):
        with boxkit.PC() as pc:
            self.assertEqual(pc.call("takeout", b"x;y", b";", 2), b"y")
            self.assertEqual(pc.Aleng([1, 2]), 2)
            # Unicode's upper-casing makes ISPRN of "\u0131sprn" (a dotless i); the library's
            # ASCII letters in any case do not, in Python as in C.
            for name in ("\u0131sprn", "\u017fpace", "PRNT\0", "\udc80", ""):
                with self.subTest(name=name):
                    with self.assertRaises(boxkit.UnknownNameError):
                        pc.call(name, 0)
            with self.assertRaises(AttributeError):
                getattr(pc, "\u0131sprn")

    def test_status_names_are_the_librarys_table(self):
        name = boxkit._lib.boxkit_status_name
        name.restype, name.argtypes = ctypes.c_char_p, [ctypes.c_int]
        self.assertEqual([(s.name, int(s)) for s in boxkit.Status],
                         [(name(k).decode(), k) for k in range(len(boxkit.Status))])
        self.assertIsNone(name(len(boxkit.Status)))
        self.assertIsNone(name(-1))
        self.assertEqual(boxkit.Status.NO_MEMORY, 12)
        # What a type checker reads (the module's TYPE_CHECKING Status) lists the same names.
        with open(boxkit.__file__, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        declared = None
        for node in ast.walk(tree):
            if isinstance(node, ast.ClassDef) and node.name == "Status":
                declared = [(t.targets[0].id, t.value.value) for t in node.body if isinstance(t, ast.Assign)]
        self.assertEqual(declared, [(s.name, int(s)) for s in boxkit.Status])

    def test_cp437_is_the_librarys_both_ways(self):
        glyph = boxkit._lib.boxkit_cp437_glyph
        glyph.restype, glyph.argtypes = ctypes.c_char_p, [ctypes.c_ubyte]
        glyphs = [glyph(b).decode("utf-8") for b in range(256)]
        # The renderer shows each byte as that glyph, and each glyph is stored as its byte again
        # (but 00h, whose blank is the space's).
        with boxkit.PC() as pc:
            pc.write_video(0, bytes(x for b in range(256) for x in (b, 7)))
            shown = pc.text().replace("\n", "")[:256]
        self.assertEqual(shown, "".join(glyphs))
        self.assertEqual(boxkit.cp437_bytes(shown), bytes([0x20]) + bytes(range(1, 256)))
        # 80h-FFh are Python's own cp437 codec's; below, the PC's glyphs where the codec has ASCII
        # control characters, which cp437_bytes takes as their own byte.
        self.assertEqual(glyphs[0x80:], list(bytes(range(0x80, 0x100)).decode("cp437")))
        self.assertEqual((glyphs[0x01], glyphs[0x7F], glyphs[0xFF]), ("\u263a", "\u2302", "\u00a0"))
        self.assertEqual(boxkit.cp437_bytes("\x00\x01\t\x7f"), b"\x00\x01\t\x7f")
        with self.assertRaises(ValueError):
            boxkit.cp437_bytes("\u20ac")

    def test_repr_names_the_object_not_its_screen(self):
        pc = boxkit.PC()
        pc.PRNT(0, 0, b"secret", 7)
        self.assertEqual(repr(pc), "<boxkit.PC sim open>")
        self.assertEqual(str(pc), repr(pc))
        pc.close()
        self.assertEqual(repr(pc), "<boxkit.PC sim closed>")
        with boxkit.AnsiRenderer() as ansi:
            self.assertEqual(repr(ansi), "<boxkit.AnsiRenderer open>")
        ansi.close()
        self.assertTrue(ansi.closed)

    def test_a_pc_never_closed_warns(self):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            pc = boxkit.PC()
            del pc
            gc.collect()
            with boxkit.PC():
                pass
            gc.collect()
        resource = [w for w in seen if issubclass(w.category, ResourceWarning)]
        self.assertEqual(len(resource), 1, [str(w.message) for w in seen])
        self.assertIn("never closed", str(resource[0].message))

    def test_version(self):
        self.assertRegex(boxkit.__version__, r"^\d+\.\d+\.\d+$")
        self.assertRegex(boxkit.version(), r"^\d+\.\d+\.\d+$")

    def test_kbflags_hold_every_byte(self):
        with boxkit.PC() as pc:
            for flags in (0, 1, 0x40, 0x7F, 0x80, 0xFE, 255):
                with self.subTest(flags=flags):
                    pc.kbflags = flags
                    self.assertEqual(pc.kbflags, flags)
            pc.kbflags = 255
            pc.CAPSLOCK()
            self.assertEqual(pc.kbflags, 255)

    def test_sleep_key_and_zero_turn_waits(self):
        with boxkit.PC() as pc:
            slept, waits, events = [], [], []
            self.assertIsNone(pc.SLEEP(25))
            self.assertEqual(pc.INKEY(), 0)
            pc.on_sleep(slept.append)
            keys = iter([65, 27])
            pc.on_key(lambda: next(keys))
            pc.SLEEP(25)
            self.assertEqual(pc.INKEY(), 65)
            pc.run_script("SLEEP(7)\nk := INKEY()\nPRNT(0, 0, CHR(k), 7)\n")
            self.assertEqual(slept, [25, 7])
            self.assertEqual(pc.video()[:2], b"\x1b\x07")
            pc.on_sleep(None)
            pc.on_key(None)
            self.assertEqual(pc.INKEY(), 0)
            # A wait of no turns takes no time: only the recorder sees it.
            pc.on_wait(lambda kind, turns: waits.append(turns))
            pc.on_event(events.append)
            pc.XBXX(5, 10, 9, 30, 0x1E, 3, 0x08, b"", 0)
            self.assertEqual(waits, [])
            self.assertTrue([e for e in events if e.op == "wait" and e.turns == 0])


class Faults(unittest.TestCase):
    """What used to go wrong, each a case of its own."""

    def test_png_files_go_where_the_path_leads(self):
        with boxkit.PC() as pc, tempfile.TemporaryDirectory() as d:
            expected = pc.png()
            target = os.path.join(d, "target.png")
            with open(target, "wb") as f:
                f.write(b"old")
            os.chmod(target, 0o600)
            link = os.path.join(d, "link.png")
            os.symlink(target, link)
            pc.png(link)
            self.assertTrue(os.path.islink(link))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), expected)
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o600)

            fifo = os.path.join(d, "fifo.png")
            os.mkfifo(fifo, 0o600)
            read = []
            def drain():
                with open(fifo, "rb") as f:
                    read.append(f.read())
            reader = threading.Thread(target=drain)
            reader.start()
            pc.png(fifo)
            reader.join()
            self.assertEqual(read, [expected])
            self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))

            with self.assertRaises(boxkit.FileError):
                pc.png(os.path.join(d, "missing", "x.png"))

            # Bare names are files of the current folder, as str, bytes and Path, and a link to a
            # bare name that does not exist yet makes it beside the link.
            before = os.getcwd()
            os.chdir(d)
            try:
                os.symlink("made.png", "dangling.png")
                for name, made in (("new.png", "new.png"), (b"bytes.png", "bytes.png"),
                                   (pathlib.Path("path.png"), "path.png"), ("dangling.png", "made.png")):
                    pc.png(name)
                    with open(os.path.join(d, made), "rb") as f:
                        self.assertEqual(f.read(), expected, name)
            finally:
                os.chdir(before)

    def test_png_onto_a_device_of_the_tests_own(self):
        if os.geteuid() != 0:
            self.skipTest("making a device node takes root")
        with boxkit.PC() as pc, tempfile.TemporaryDirectory() as d:
            device = os.path.join(d, "null.png")
            try:
                os.mknod(device, stat.S_IFCHR | 0o600, os.makedev(1, 3))  # the null device's numbers
            except PermissionError:
                self.skipTest("no device nodes here")
            pc.png(device)
            self.assertTrue(stat.S_ISCHR(os.stat(device).st_mode))

    def test_eight_threads_on_one_pc_take_turns(self):
        # Unpaced, and paced, where a call may sleep through its waits and lets other threads run.
        for paced in (False, True):
            with self.subTest(paced=paced), boxkit.PC() as pc:
                if paced:
                    pc.set_turn_ns(1, 1)
                source = b";".join(b"piece%d" % k for k in range(1, 200))
                wrong, failures = [], []

                def work(seed):
                    try:
                        for j in range(300):
                            k = (seed * 37 + j) % 199 + 1
                            r = boxkit.Ref([source, k])
                            got = pc.TAKEOUT(source, b";", k)
                            if got != b"piece%d" % k or pc.ALENG(r) != 2 or r.value != [source, k]:
                                wrong.append((k, got))
                            if j % 50 == 0:
                                pc.XBXX(10, 10, 14, 30, 0x1E, 3, 0x08, b"", 1)
                                pc.PRNT(seed, 0, b"thread %d" % seed, 7)
                    except BaseException as e:  # reported below
                        failures.append(e)
                threads = [threading.Thread(target=work, args=(s,)) for s in range(8)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                self.assertEqual(failures, [])
                self.assertEqual(wrong, [])
                for s in range(8):
                    self.assertEqual(pc.SAVESCREEN(s, 0, s, 7)[::2], b"thread %d" % s)

    def test_shared_lists_are_refused_at_once_without_expanding(self):
        # Run alone, so that the peak of resident memory is this call's.
        code = (
            "import resource, boxkit\n"
            "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            "row = [1] * 32767\n"
            "with boxkit.PC() as pc:\n"
            "    for copies in (300, 32767):\n"
            "        try:\n"
            "            pc.ALENG([row] * copies)\n"
            "        except boxkit.LimitError as e:\n"
            "            print(e.status.name, e)\n"
            "print((resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) // 1024)\n"
        )
        r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[:2], ["TOO_LARGE ALENG: argument 1, element 128: the arguments hold more than "
                                     "4194304 values in all"] * 2)
        self.assertLess(int(lines[2]), 48, "MB of resident memory more at the peak")

    def test_limits_are_refused_before_anything_is_laid_out(self):
        # Each case as Python values and as the same structure built in C by hand (shared where
        # the Python lists are shared), which the library itself refuses: the same status and
        # words, the Python values measured first.
        import ctypes
        import tracemalloc
        B = boxkit

        def c_str(data):
            v = B._Value()
            v.type = B._CHARACTER
            v.u.str.bytes.data = data
            v.u.str.len = len(data)
            return v

        def c_array(elems):
            arr = (B._Value * len(elems))(*elems)
            v = B._Value()
            v.type = B._ARRAY
            v.u.array.elems = ctypes.cast(arr, ctypes.POINTER(B._Value))
            v.u.array.len = len(elems)
            v._keep = arr  # the storage lives as long as the value
            return v

        def c_chain(depth):
            v = c_array([])
            for _ in range(depth - 1):
                v = c_array([v])
            return v

        def nested(depth):
            v = []
            for _ in range(depth - 1):
                v = [v]
            return v

        long_bytes, piece = b"x" * 70000, b"y" * 65535
        ones = [1] * 32767
        c_ints = c_array([B._Value() for _ in range(32767)])
        c_piece = c_str(piece)
        cases = [
            ("a long string", [long_bytes], [c_str(long_bytes)]),
            ("a long array", [[0] * 32768], [c_array([B._Value() for _ in range(32768)])]),
            ("deep nesting", [nested(201)], [c_chain(201)]),
            ("a place inside", [1, [0, [long_bytes]]], [B._Value(), c_array([B._Value(), c_array([c_str(long_bytes)])])]),
            ("too many values, shared", [[ones] * 200], [c_array([c_ints] * 200)]),
            ("too many bytes, shared", [[piece] * 32767], [c_array([c_piece] * 32767)]),
            ("too many arguments", [None] * 32768, [B._Value() for _ in range(32768)]),
        ]
        handle = B._CALLEES["ALENG"].handle
        with boxkit.PC() as pc:
            for what, values, c_values in cases:
                with self.subTest(what):
                    cargs = (B._Arg * len(c_values))()
                    for k, v in enumerate(c_values):
                        cargs[k].value = v
                    status = B._invoke(pc._st.pc, handle, cargs, len(c_values), None)
                    self.assertNotEqual(status, 0)
                    library = B._last_error().decode()
                    with self.assertRaises(boxkit.LimitError) as caught:
                        pc.ALENG(*values)
                    self.assertEqual(caught.exception.status, status)
                    self.assertEqual(str(caught.exception), library)
            # 300 lists of 32767 values each: refused for their total, with next to no memory spent.
            many = [[1] * 32767 for _ in range(300)]
            tracemalloc.start()
            try:
                with self.assertRaises(boxkit.LimitError) as caught:
                    pc.ALENG(many)
                peak = tracemalloc.get_traced_memory()[1]
            finally:
                tracemalloc.stop()
            self.assertEqual(caught.exception.status, boxkit.Status.TOO_LARGE)
            self.assertLess(peak, 1 << 20)

    def test_a_list_whose_len_lies_is_laid_out_at_its_length(self):
        class Lying(list):
            def __len__(self):
                return 10 ** 9

        with boxkit.PC() as pc:
            self.assertEqual(pc.ALENG(Lying([1, None, 3])), 2)
            self.assertEqual(pc.BIGELEM([Lying([b"abc"])]), 0)
            self.assertEqual(pc.ALENG(boxkit.Ref(Lying([1]))), 1)

    def test_a_list_inside_itself_is_too_deep(self):
        looped = [1, []]
        looped[1].append(looped)
        selfish = []
        selfish.append(selfish)
        deep = []
        for _ in range(100000):  # far deeper than Python's recursion limit
            deep = [deep]
        with boxkit.PC() as pc:
            for value, where in ((selfish, "argument 1, element 1 (x200)"),
                                 (looped, "argument 1, element 2, element 1, element 2"),
                                 (deep, "argument 1, element 1 (x200)")):
                with self.subTest(where):
                    with self.assertRaises(boxkit.LimitError) as caught:
                        pc.ALENG(value)
                    self.assertIs(caught.exception.status, boxkit.Status.TOO_DEEP)
                    self.assertIn("ALENG: " + where, str(caught.exception))
                    self.assertTrue(str(caught.exception).endswith("arrays nested deeper than 200"))

    def test_texts_with_a_zero_byte_are_refused_not_cut(self):
        with boxkit.PC() as pc:
            for use in (lambda: pc.png("/tmp/a\0b.png"), lambda: pc.png(font="/x\0y"),
                        lambda: pc.use_memory_directory(["/a\0b"]), lambda: pc.use_host_directory(["C=/\0tmp"]),
                        lambda: pc.run_script("", file="a\0b")):
                with self.assertRaises(ValueError) as caught:
                    use()
                self.assertIn("zero byte", str(caught.exception))
            self.assertEqual(pc.cwd, "/")

    def test_names_with_a_zero_byte_run_nothing(self):
        with boxkit.PC() as pc:
            for name in ("PRNT\0X", "PRNT\0", "\0PRNT"):
                with self.subTest(name=name):
                    with self.assertRaises(boxkit.UnknownNameError):
                        pc.call(name, 1, 1, b"N", 7)
                    with self.assertRaises(AttributeError):
                        getattr(pc, name)
            self.assertEqual(pc.video(), b" \x07" * 2000)


    def test_numbers_out_of_range_are_refused_not_wrapped(self):
        with boxkit.PC() as pc:
            for call in (lambda: pc.png(scale=2 ** 32 + 2), lambda: pc.png(scale=0), lambda: pc.set_turn_ns(-1, 0),
                         lambda: pc.set_turn_ns(0, 2 ** 64), lambda: boxkit.AnsiRenderer(top=2 ** 40),
                         lambda: boxkit.AnsiRenderer(left=-1), lambda: pc.png(scale=True)):
                with self.assertRaises(boxkit.ArgumentError) as caught:
                    call()
                self.assertEqual(caught.exception.status, boxkit.Status.BAD_ARGUMENT)
                self.assertIn("takes a whole number from", str(caught.exception))
            pc.set_turn_ns(2 ** 64 - 1, 0)  # the top of the range is taken (and saturates)
            pc.set_turn_ns(0, 0)
            for key in (2 ** 70, -5, 65536, 2.5, "a"):
                with self.subTest(key=key):
                    pc.on_key(lambda: key)
                    with self.assertRaises(boxkit.ArgumentError) as caught:
                        pc.INKEY()
                    self.assertIn("key code", str(caught.exception))
            for key, code in ((65535, 65535), (0, 0), (None, 0)):
                pc.on_key(lambda: key)
                self.assertEqual(pc.INKEY(), code)
            # An int that no double holds is refused, on its own or inside a list, by reference too.
            for args in ((10 ** 400,), ([1, [-(10 ** 400)]],), (boxkit.Ref(10 ** 400),)):
                with self.assertRaises(OverflowError) as caught:
                    pc.ALENG(*args)
                self.assertIn("too large to be a number", str(caught.exception))
            self.assertEqual(pc.ALENG([2 ** 70, 1e308]), 2)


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
            # A PSF1 font given draws instead of the built-in one: one of blank glyphs leaves
            # only the text's background.
            pc.PRNT(0, 0, "boxkit", 0x1F)
            blank = os.path.join(d, "blank.psf")
            with open(blank, "wb") as f:
                f.write(bytes([0x36, 0x04, 0x00, 0x10]) + bytes(256 * 16))
            self.assertNotEqual(pc.png(font=blank), pc.png())
            pc.PRNT(0, 0, "      ", 0x1F)
            self.assertEqual(pc.png(), pc.png(font=blank))
            with self.assertRaises(boxkit.FileError):
                pc.png(font=os.path.join(d, "missing.psf"))


class Loading(unittest.TestCase):
    MODULE = os.path.dirname(os.path.abspath(boxkit.__file__))

    def import_from(self, package, env_library=None, code="import boxkit; print(boxkit._lib._name)"):
        env = {k: v for k, v in os.environ.items() if k != "BOXKIT_LIBRARY"}
        if env_library is not None:
            env["BOXKIT_LIBRARY"] = env_library
        env["PYTHONPATH"] = package
        if env_library is None and "BOXKIT_LIBRARY" in os.environ:
            # What the system's loader finds: the built library's folder.
            env["LD_LIBRARY_PATH"] = os.path.dirname(os.environ["BOXKIT_LIBRARY"])
        return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)

    def test_the_library_is_looked_for_in_order(self):
        built = os.environ.get("BOXKIT_LIBRARY")
        if not built:
            self.skipTest("BOXKIT_LIBRARY names no built library")
        with tempfile.TemporaryDirectory() as d:
            package = os.path.join(d, "boxkit")
            shutil.copytree(self.MODULE, package, ignore=shutil.ignore_patterns("_libpath.py", "*.so*", "__pycache__"))
            os.makedirs(os.path.join(d, "lib"))
            placed = os.path.join(d, "lib", "libboxkit.so.0")
            beside = os.path.join(package, "libboxkit.so.0")
            shutil.copy(built, placed)
            shutil.copy(built, beside)
            # Beside the package, when no _libpath.py says otherwise.
            r = self.import_from(d)
            self.assertEqual(r.stdout.strip(), beside, r.stderr)
            # _libpath.py, relative to the package's folder, before the copy beside it.
            with open(os.path.join(package, "_libpath.py"), "w") as f:
                f.write('LIBRARY = "../lib/libboxkit.so.0"\n')
            r = self.import_from(d)
            self.assertEqual(os.path.normpath(r.stdout.strip()), placed, r.stderr)
            # BOXKIT_LIBRARY before both.
            r = self.import_from(d, env_library=built)
            self.assertEqual(r.stdout.strip(), built, r.stderr)
            # LIBRARY None: the system's loader alone, never the copy beside the package.
            with open(os.path.join(package, "_libpath.py"), "w") as f:
                f.write("LIBRARY = None\n")
            r = self.import_from(d)
            self.assertEqual(r.stdout.strip(), "libboxkit.so.0", r.stderr)

    def test_a_library_of_another_version_is_refused(self):
        cc = shutil.which("cc")
        if cc is None:
            self.skipTest("no C compiler")
        with tempfile.TemporaryDirectory() as d:
            source = os.path.join(d, "old.c")
            with open(source, "w") as f:
                f.write('unsigned long boxkit_version_number(void) { return 100; }\n'
                        'const char* boxkit_version(void) { return "0.1.0"; }\n')
            library = os.path.join(d, "libboxkit.so.0")
            subprocess.run([cc, "-shared", "-fPIC", "-o", library, source], check=True)
            r = self.import_from(os.path.dirname(self.MODULE), env_library=library, code="import boxkit")
            self.assertNotEqual(r.returncode, 0)
            self.assertIn("ImportError: boxkit: %s is version 0.1.0; this module is made for %s"
                          % (library, boxkit.__version__), r.stderr)

    def test_a_library_named_by_the_environment_is_the_only_one_tried(self):
        import sys
        env = dict(os.environ, BOXKIT_LIBRARY="/nonexistent/libboxkit.so.0")
        r = subprocess.run([sys.executable, "-c", "import boxkit"], env=env, capture_output=True, text=True)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("cannot load libboxkit.so; tried /nonexistent/libboxkit.so.0 (missing)\n", r.stderr)


if __name__ == "__main__":
    unittest.main()
