"""boxkit for Python: the routines called by name on a simulated PC, over the C interface.

    import boxkit

    with boxkit.PC() as pc:
        pc.XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, "", 7)
        pc.PRNT(6, 12, "Choose a report", 0x1F)
        print(pc.text())

Values go to the routines as the runtime types them: None is NIL; bytes (or bytearray,
memoryview) are CHARACTER, and so is str, stored as its code page 437 bytes ("─" is C4h, "☺"
01h; a character code page 437 cannot show raises ValueError); bool is LOGICAL; int is NUMERIC,
held as a 32-bit integer when it fits and as the nearest double otherwise; float is NUMERIC;
datetime.date is DATE; list and tuple are ARRAY; anything else (boxkit.BLOCK among it) is a value
of no listed type, which the routines read as NIL. Results and by-reference values come back the
same way, CHARACTER as bytes, DATE as datetime.date, ARRAY as list, the unlisted type as
boxkit.BLOCK.

Pass a variable by reference by wrapping it: ``r = boxkit.Ref(b"text"); pc.PRNT(0, 0, r, 7)``;
after the call r.value holds the variable's value as the routine left it.

The library, libboxkit.so, is the file named by the environment variable BOXKIT_LIBRARY when
that is set (and then no other); otherwise libboxkit.so.0 (or libboxkit.so) in the folder of this
module, and then whatever the system's loader finds (its search path, LD_LIBRARY_PATH included).

Errors of the library raise boxkit.Error (its status says which); a PC or a renderer used after
close(), or closed twice, raises boxkit.ClosedError. A routine's arguments never raise once they
are values the call interface can carry: the routines take any argument list.

Threads: a PC is used by one thread at a time; different PCs may be used in parallel.
"""

import ctypes
import datetime
import os

__all__ = [
    "PC", "Ref", "BLOCK", "Block", "Error", "ClosedError", "AnsiRenderer", "Event",
    "B000", "B800", "routines", "cp437_bytes", "version",
]

# ---- The library ---------------------------------------------------------------------------


def _load():
    tried = []
    named = os.environ.get("BOXKIT_LIBRARY")
    if named:
        candidates = [named]  # named, it is the only one: never another build by surprise
    else:
        here = os.path.dirname(os.path.abspath(__file__))
        candidates = [os.path.join(here, "libboxkit.so.0"), os.path.join(here, "libboxkit.so"), "libboxkit.so.0"]
    for name in candidates:
        if os.sep in name and not os.path.exists(name):
            tried.append(name + " (missing)")
            continue
        try:
            return ctypes.CDLL(name)
        except OSError as e:
            tried.append("%s (%s)" % (name, e))
    raise ImportError("boxkit: cannot load libboxkit.so; tried " + "; ".join(tried))


_lib = _load()

_NIL, _CHARACTER, _INTEGER, _DOUBLE, _LOGICAL, _DATE, _ARRAY, _OTHER = range(8)
B000, B800 = 0, 1
_SCREEN_BYTES = 4000


class _Str(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_void_p), ("len", ctypes.c_size_t)]


class _Date(ctypes.Structure):
    _fields_ = [("year", ctypes.c_int32), ("month", ctypes.c_int32), ("day", ctypes.c_int32)]


class _Value(ctypes.Structure):
    pass


class _Array(ctypes.Structure):
    _fields_ = [("elems", ctypes.POINTER(_Value)), ("len", ctypes.c_size_t)]


class _Union(ctypes.Union):
    _fields_ = [("integer", ctypes.c_int32), ("number", ctypes.c_double), ("logical", ctypes.c_int32),
                ("date", _Date), ("str", _Str), ("array", _Array)]


_Value._fields_ = [("type", ctypes.c_int32), ("u", _Union)]


class _Arg(ctypes.Structure):
    _fields_ = [("value", _Value), ("by_ref", ctypes.c_int32)]


class _Event(ctypes.Structure):
    _fields_ = [("op", ctypes.c_int32), ("segment", ctypes.c_int32), ("index", ctypes.c_uint16),
                ("ch", ctypes.c_uint8), ("attr", ctypes.c_uint8), ("wait_kind", ctypes.c_int32),
                ("turns", ctypes.c_uint32), ("printer", ctypes.c_uint16), ("bits", ctypes.c_uint8),
                ("text", ctypes.c_void_p), ("len", ctypes.c_size_t)]


_EVENT_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(_Event))
_WAIT_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_uint32)

_c_int, _c_size, _vp, _cp = ctypes.c_int, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_char_p
_u8p = ctypes.POINTER(ctypes.c_uint8)


def _fn(name, restype, *argtypes):
    f = getattr(_lib, name)
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


_last_error = _fn("boxkit_last_error", _cp)
_status_text = _fn("boxkit_status_text", _cp, _c_int)
_version = _fn("boxkit_version", _cp)
_pc_new = _fn("boxkit_pc_new", _c_int, _c_int, ctypes.POINTER(_vp))
_pc_free = _fn("boxkit_pc_free", None, _vp)
_pc_set_mode = _fn("boxkit_pc_set_mode", _c_int, _vp, ctypes.c_uint8)
_pc_mode = _fn("boxkit_pc_mode", _c_int, _vp, _u8p)
_pc_set_kbflags = _fn("boxkit_pc_set_kbflags", _c_int, _vp, ctypes.c_uint8)
_pc_kbflags = _fn("boxkit_pc_kbflags", _c_int, _vp, _u8p)
_pc_set_printers = _fn("boxkit_pc_set_printers", _c_int, _vp, _u8p, _c_size)
_pc_use_host_printers = _fn("boxkit_pc_use_host_printers", _c_int, _vp, _c_int)
_pc_use_memory_directory = _fn("boxkit_pc_use_memory_directory", _c_int, _vp, ctypes.POINTER(_cp), _c_size)
_pc_use_host_directory = _fn("boxkit_pc_use_host_directory", _c_int, _vp, ctypes.POINTER(_cp), _c_size)
_pc_current_directory = _fn("boxkit_pc_current_directory", _c_int, _vp, ctypes.POINTER(_vp))
_pc_video = _fn("boxkit_pc_video", _c_int, _vp, _c_int, ctypes.POINTER(_u8p))
_pc_write_video = _fn("boxkit_pc_write_video", _c_int, _vp, _c_int, _c_size, _cp, _c_size)
_pc_clear = _fn("boxkit_pc_clear", _c_int, _vp)
_routine_count = _fn("boxkit_routine_count", _c_size)
_routine_name = _fn("boxkit_routine_name", _cp, _c_size)
_call = _fn("boxkit_call", _c_int, _vp, _cp, ctypes.POINTER(_Arg), _c_size, ctypes.POINTER(_Value))
_ref = _fn("boxkit_ref", ctypes.POINTER(_Value), _vp, _c_size)
_run_script = _fn("boxkit_run_script", _c_int, _vp, _cp, _c_size, _cp)
_pc_set_recorder = _fn("boxkit_pc_set_recorder", _c_int, _vp, _EVENT_FN, _vp)
_pc_set_wait_handler = _fn("boxkit_pc_set_wait_handler", _c_int, _vp, _WAIT_FN, _vp)
_pc_set_turn_ns = _fn("boxkit_pc_set_turn_ns", _c_int, _vp, ctypes.c_uint64, ctypes.c_uint64)
_free = _fn("boxkit_free", None, _vp)
_render_text = _fn("boxkit_render_text", _c_int, _vp, _c_int, ctypes.POINTER(_vp), ctypes.POINTER(_c_size))
_ansi_new = _fn("boxkit_ansi_new", _c_int, _c_int, _c_int, _c_int, _c_int, _c_int, ctypes.POINTER(_vp))
_ansi_free = _fn("boxkit_ansi_free", None, _vp)
_ansi_frame = _fn("boxkit_ansi_frame", _c_int, _vp, _vp, ctypes.POINTER(_vp), ctypes.POINTER(_c_size))
_ansi_redraw = _fn("boxkit_ansi_redraw", _c_int, _vp)
_render_png = _fn("boxkit_render_png", _c_int, _vp, _c_int, _c_int, _cp, ctypes.POINTER(_vp), ctypes.POINTER(_c_size))
_render_png_file = _fn("boxkit_render_png_file", _c_int, _vp, _cp, _c_int, _c_int, _cp)


class Error(Exception):
    """A failure the library reported: status is its code, the message its description."""

    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


class ClosedError(Error):
    """A PC or renderer used after close(), or closed a second time."""

    def __init__(self, what):
        super().__init__(None, what)


def _check(status):
    if status != 0:
        message = _last_error().decode("utf-8", "replace")
        raise Error(status, message or _status_text(status).decode())


def version():
    """The library's version, "MAJOR.MINOR.PATCH"."""
    return _version().decode()


def routines():
    """The names of the routines callable by name, in upper case."""
    return [_routine_name(k).decode() for k in range(_routine_count())]


_ROUTINES = frozenset(routines())

# ---- Values --------------------------------------------------------------------------------


class Block:
    """A value of a type the call interface does not list (the runtime's code block)."""

    _instance = None

    def __new__(cls):
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self):
        return "boxkit.BLOCK"


BLOCK = Block()


class Ref:
    """A variable passed by reference: the routine sees its type with the by-reference flag,
    and after the call value holds what the variable holds then."""

    __slots__ = ("value",)

    def __init__(self, value=None):
        self.value = value

    def __repr__(self):
        return "boxkit.Ref(%r)" % (self.value,)


# The PC's own glyphs for 01h-1Fh and 7Fh; every other byte is what the cp437 codec says.
_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"
_TO_BYTE = {c: i + 1 for i, c in enumerate(_GLYPHS)}
_TO_BYTE["⌂"] = 0x7F


def cp437_bytes(text):
    """A str as code page 437 bytes, as the script language stores its strings. Control
    characters stand for their own byte. Raises ValueError for a character it cannot show."""
    out = bytearray()
    for c in text:
        b = _TO_BYTE.get(c)
        if b is None:
            try:
                out += c.encode("cp437")
            except UnicodeEncodeError:
                raise ValueError("character U+%04X has no code page 437 byte" % ord(c)) from None
        else:
            out.append(b)
    return bytes(out)


class _Builder:
    """C values built from Python ones, with the memory they point at kept alive."""

    def __init__(self):
        self.keep = []

    def fill(self, v, value):
        if isinstance(value, Ref):
            raise TypeError("boxkit.Ref passes a variable by reference, and only as an argument of a call")
        if value is None:
            v.type = _NIL
        elif isinstance(value, bool):
            v.type = _LOGICAL
            v.u.logical = 1 if value else 0
        elif isinstance(value, int):
            if -2 ** 31 <= value < 2 ** 31:
                v.type = _INTEGER
                v.u.integer = value
            else:
                v.type = _DOUBLE
                v.u.number = float(value)
        elif isinstance(value, float):
            v.type = _DOUBLE
            v.u.number = value
        elif isinstance(value, (bytes, bytearray, memoryview, str)):
            data = cp437_bytes(value) if isinstance(value, str) else bytes(value)
            buf = ctypes.c_char_p(data)
            self.keep.append((data, buf))
            v.type = _CHARACTER
            v.u.str.bytes = ctypes.cast(buf, ctypes.c_void_p)
            v.u.str.len = len(data)
        elif isinstance(value, datetime.date):
            v.type = _DATE
            v.u.date.year, v.u.date.month, v.u.date.day = value.year, value.month, value.day
        elif isinstance(value, (list, tuple)):
            elems = (_Value * len(value))()
            self.keep.append(elems)
            for k, e in enumerate(value):
                self.fill(elems[k], e)
            v.type = _ARRAY
            v.u.array.elems = ctypes.cast(elems, ctypes.POINTER(_Value))
            v.u.array.len = len(value)
        else:
            v.type = _OTHER


def _python(v):
    t = v.type
    if t == _NIL:
        return None
    if t == _CHARACTER:
        return ctypes.string_at(v.u.str.bytes, v.u.str.len) if v.u.str.len else b""
    if t == _INTEGER:
        return v.u.integer
    if t == _DOUBLE:
        return v.u.number
    if t == _LOGICAL:
        return v.u.logical != 0
    if t == _DATE:
        return datetime.date(v.u.date.year, v.u.date.month, v.u.date.day)
    if t == _ARRAY:
        return [_python(v.u.array.elems[k]) for k in range(v.u.array.len)]
    return BLOCK


# ---- Events --------------------------------------------------------------------------------

_OPS = ["call", "vidmode", "cell", "attr", "char", "wait", "equip", "prnstat", "chdir", "kbor"]


class Event:
    """One thing a routine did through the PC. op is one of "call", "vidmode", "cell", "attr",
    "char", "wait", "equip", "prnstat", "chdir", "kbor"; the other attributes are those its op
    names: segment (B000 or B800), index (80 x row + column), ch, attr; kind ("ring" or "cell")
    and turns; printer; bits; name (call: the routine, upper case); path (chdir: bytes)."""

    __slots__ = ("op", "segment", "index", "ch", "attr", "kind", "turns", "printer", "bits", "name", "path")

    def __init__(self, e):
        self.op = _OPS[e.op] if 0 <= e.op < len(_OPS) else str(e.op)
        self.segment, self.index, self.ch, self.attr = e.segment, e.index, e.ch, e.attr
        self.kind = "ring" if e.wait_kind == 0 else "cell"
        self.turns, self.printer, self.bits = e.turns, e.printer, e.bits
        text = ctypes.string_at(e.text, e.len) if e.text and e.len else b""
        self.name = text.decode("ascii") if self.op == "call" else None
        self.path = text if self.op == "chdir" else None

    def __repr__(self):
        return "boxkit.Event(%s)" % self.op


# ---- The PC --------------------------------------------------------------------------------


class PC:
    """A simulated PC: machine "sim" (everything simulated, an in-memory directory tree holding
    its root) or "host" (the host's printers, lock keys and current directory; the screen stays
    simulated). Use it in a with block, or close() it; both screens start blank in mode 3.

    The routines are methods by their name in any case: pc.PRNT(0, 0, b"Hi", 0x1F) or
    pc.call("prnt", 0, 0, b"Hi", 0x1F)."""

    def __init__(self, machine="sim"):
        if machine not in ("sim", "host"):
            raise ValueError("machine is 'sim' or 'host', not %r" % (machine,))
        handle = ctypes.c_void_p()
        _check(_pc_new(0 if machine == "sim" else 1, ctypes.byref(handle)))
        self._pc = handle
        self._recorder = None
        self._waiter = None
        self._pending = None
        self._depth = 0      # inside call() or run_script(), so perhaps inside a callback
        self._retired = []   # callbacks replaced during a call, kept until it returns

    # -- life

    def close(self):
        """Frees the PC. Raises ClosedError when it was closed already."""
        if self._pc is None:
            raise ClosedError("boxkit: this PC is closed already")
        if self._depth:
            raise Error(9, "boxkit: a PC cannot be closed from inside one of its callbacks")
        _pc_free(self._pc)
        self._pc = None
        self._recorder = self._waiter = None

    @property
    def closed(self):
        return self._pc is None

    def __enter__(self):
        self._handle()
        return self

    def __exit__(self, *exc):
        if self._pc is not None:
            self.close()
        return False

    def __del__(self):
        pc = getattr(self, "_pc", None)
        if pc is not None and _pc_free is not None:  # None once the interpreter is shutting down
            _pc_free(pc)
            self._pc = None

    def _handle(self):
        if self._pc is None:
            raise ClosedError("boxkit: this PC is closed")
        return self._pc

    # -- calls

    def call(self, name, *args):
        """Calls the routine of that name (any case) and returns its result; Ref arguments are
        passed by reference and hold their value after the call."""
        pc = self._handle()
        b = _Builder()
        cargs = (_Arg * len(args))()
        for k, a in enumerate(args):
            if isinstance(a, Ref):
                b.fill(cargs[k].value, a.value)
                cargs[k].by_ref = 1
            else:
                b.fill(cargs[k].value, a)
        result = _Value()
        status, pending = self._inside(lambda: _call(pc, name.encode("ascii", "replace"), cargs, len(args),
                                                     ctypes.byref(result)))
        _check(status)
        for k, a in enumerate(args):
            if isinstance(a, Ref):
                back = _ref(pc, k)
                a.value = _python(back.contents)
        value = _python(result)
        if pending is not None:
            raise pending
        return value

    def run_script(self, source, file=None):
        """Runs a script of the script language (str or UTF-8 bytes) on this PC; raises
        boxkit.Error whose message is "FILE:LINE:COLUMN: message" when it does not parse or
        stops at an error (the statements before that have run)."""
        pc = self._handle()
        data = source.encode("utf-8") if isinstance(source, str) else bytes(source)
        encoded = os.fsencode(file) if file is not None else None
        status, pending = self._inside(lambda: _run_script(pc, data, len(data), encoded))
        _check(status)
        if pending is not None:
            raise pending

    def _inside(self, c_call):
        """Runs a call into the library that may call back; returns its status and the first
        exception a callback raised."""
        if self._depth == 0:
            self._pending = None
        self._depth += 1
        try:
            status = c_call()
        finally:
            self._depth -= 1
        pending = self._pending
        if self._depth == 0:
            self._pending = None
            self._retired.clear()
        return status, pending

    def __getattr__(self, name):
        if name.upper() in _ROUTINES:
            return lambda *args: self.call(name.upper(), *args)
        raise AttributeError("%r object has no attribute %r" % (type(self).__name__, name))

    # -- machine

    @property
    def mode(self):
        """The BIOS video mode the routines are told; 7 shows segment B000h, others B800h."""
        m = ctypes.c_uint8()
        _check(_pc_mode(self._handle(), ctypes.byref(m)))
        return m.value

    @mode.setter
    def mode(self, value):
        _check(_pc_set_mode(self._handle(), _byte("mode", value)))

    @property
    def kbflags(self):
        """The BIOS keyboard status byte."""
        f = ctypes.c_uint8()
        _check(_pc_kbflags(self._handle(), ctypes.byref(f)))
        return f.value

    @kbflags.setter
    def kbflags(self, value):
        _check(_pc_set_kbflags(self._handle(), _byte("kbflags", value)))

    def set_printers(self, statuses):
        """Simulated printers: at most three status bytes."""
        data = bytes(statuses)
        buf = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
        _check(_pc_set_printers(self._handle(), buf, len(data)))

    def use_host_printers(self, source="cups"):
        """A host PC's printers from the print system ("cups") or the parallel ports ("lp")."""
        codes = {"cups": 1, "lp": 2}
        if source not in codes:
            raise ValueError("source is 'cups' or 'lp', not %r" % (source,))
        _check(_pc_use_host_printers(self._handle(), codes[source]))

    def use_memory_directory(self, folders=()):
        """CDIR over an in-memory tree of these absolute folders (and the root)."""
        arr = _strings(folders)
        _check(_pc_use_memory_directory(self._handle(), arr, len(folders)))

    def use_host_directory(self, drives=()):
        """CDIR over the host: the process's own current directory, or DOS drives mapped onto
        folders ("C=/srv/reports", the first one current)."""
        arr = _strings(drives)
        _check(_pc_use_host_directory(self._handle(), arr, len(drives)))

    @property
    def cwd(self):
        """The current directory of the PC's directory service, as a str."""
        out = ctypes.c_void_p()
        _check(_pc_current_directory(self._handle(), ctypes.byref(out)))
        try:
            return ctypes.string_at(out).decode("utf-8", "surrogateescape")
        finally:
            _free(out)

    # -- screen

    def video(self, segment=None):
        """The 4000 bytes of a segment (B000 or B800; by default the one the mode shows):
        character byte, then attribute byte, cell 0 first."""
        if segment is None:
            segment = B000 if self.mode == 7 else B800
        p = _u8p()
        _check(_pc_video(self._handle(), segment, ctypes.byref(p)))
        return ctypes.string_at(p, _SCREEN_BYTES)

    def write_video(self, offset, data, segment=None):
        """Copies bytes into a segment's screen from byte offset on; nothing is recorded."""
        if segment is None:
            segment = B000 if self.mode == 7 else B800
        data = bytes(data)
        _check(_pc_write_video(self._handle(), segment, offset, data, len(data)))

    def save_screen(self, top, left, bottom, right):
        """The image of a rectangle of the shown screen, two bytes a cell, row by row (what
        IMBOX takes to close a box)."""
        _rect(top, left, bottom, right)
        screen = self.video()
        return b"".join(screen[160 * r + 2 * left:160 * r + 2 * right + 2] for r in range(top, bottom + 1))

    def restore_screen(self, top, left, bottom, right, image):
        """Writes a saved image back into the rectangle at once."""
        _rect(top, left, bottom, right)
        width = 2 * (right - left + 1)
        image = bytes(image)
        if len(image) != width * (bottom - top + 1):
            raise ValueError("an image of that rectangle has %d bytes, not %d" % (width * (bottom - top + 1), len(image)))
        for k, r in enumerate(range(top, bottom + 1)):
            self.write_video(160 * r + 2 * left, image[k * width:(k + 1) * width])

    def clear(self):
        """Both segments back to blanks in attribute 07h."""
        _check(_pc_clear(self._handle()))

    # -- observing and pacing

    def on_event(self, callback):
        """Calls callback(event) with an Event for everything the routines do; None stops it.
        An exception in the callback is raised from the call once the routine has returned."""
        pc = self._handle()
        if callback is None:
            _check(_pc_set_recorder(pc, _EVENT_FN(), None))
            self._retire(self._recorder)
            self._recorder = None
            return

        def relay(_user, e):
            try:
                callback(Event(e.contents))
            except BaseException as exc:  # raised again by call()
                if self._pending is None:
                    self._pending = exc

        fn = _EVENT_FN(relay)
        _check(_pc_set_recorder(pc, fn, None))
        self._retire(self._recorder)
        self._recorder = fn

    def on_wait(self, callback):
        """Calls callback(kind, turns) ("ring" or "cell") for every busy-wait instead of
        spending time in it; None goes back to the turn durations."""
        pc = self._handle()
        if callback is None:
            _check(_pc_set_wait_handler(pc, _WAIT_FN(), None))
            self._retire(self._waiter)
            self._waiter = None
            return

        def relay(_user, kind, turns):
            try:
                callback("ring" if kind == 0 else "cell", turns)
            except BaseException as exc:
                if self._pending is None:
                    self._pending = exc

        fn = _WAIT_FN(relay)
        _check(_pc_set_wait_handler(pc, fn, None))
        self._retire(self._waiter)
        self._waiter = fn

    def _retire(self, fn):
        # A callback replaced from inside a call may be running right now: it stays alive
        # until the call returns.
        if fn is not None and self._depth:
            self._retired.append(fn)

    def set_turn_ns(self, ring, cell):
        """Nanoseconds of real time one turn of each kind takes (0 and 0: no pauses)."""
        _check(_pc_set_turn_ns(self._handle(), ring, cell))

    # -- renderers

    def text(self, ascii=False):
        """The shown screen as 25 lines of 80 glyphs, each ended by a newline."""
        out = ctypes.c_void_p()
        n = ctypes.c_size_t()
        _check(_render_text(self._handle(), 1 if ascii else 0, ctypes.byref(out), ctypes.byref(n)))
        try:
            return ctypes.string_at(out, n.value).decode("utf-8")
        finally:
            _free(out)

    def __str__(self):
        return self.text() if self._pc is not None else "<boxkit.PC closed>"

    def png(self, path=None, scale=1, bright_background=False, font=None):
        """The shown screen as a PNG: written to path (complete or not at all) and None
        returned, or without a path returned as bytes."""
        bit7 = 1 if bright_background else 0
        font_b = os.fsencode(font) if font is not None else None
        if path is not None:
            _check(_render_png_file(self._handle(), os.fsencode(path), scale, bit7, font_b))
            return None
        out = ctypes.c_void_p()
        n = ctypes.c_size_t()
        _check(_render_png(self._handle(), scale, bit7, font_b, ctypes.byref(out), ctypes.byref(n)))
        try:
            return ctypes.string_at(out, n.value)
        finally:
            _free(out)


class AnsiRenderer:
    """ANSI frames of a PC's screen for a terminal: it keeps the last frame, and each frame()
    is only what changed since ("" when nothing did). charset "utf8" or "ascii"; colour
    "true", "16" or "mono"; the screen's top-left cell at terminal row top, column left."""

    def __init__(self, charset="utf8", colour="16", bright_background=False, top=0, left=0):
        charsets = {"utf8": 0, "ascii": 1}
        colours = {"true": 0, "16": 1, "mono": 2}
        if charset not in charsets:
            raise ValueError("charset is 'utf8' or 'ascii', not %r" % (charset,))
        if colour not in colours:
            raise ValueError("colour is 'true', '16' or 'mono', not %r" % (colour,))
        handle = ctypes.c_void_p()
        _check(_ansi_new(charsets[charset], colours[colour], 1 if bright_background else 0, top, left,
                         ctypes.byref(handle)))
        self._r = handle

    def frame(self, pc):
        """The bytes that bring the terminal to the PC's screen now, as a str."""
        if self._r is None:
            raise ClosedError("boxkit: this renderer is closed")
        out = ctypes.c_void_p()
        n = ctypes.c_size_t()
        _check(_ansi_frame(self._r, pc._handle(), ctypes.byref(out), ctypes.byref(n)))
        try:
            return ctypes.string_at(out, n.value).decode("utf-8") if n.value else ""
        finally:
            _free(out)

    def redraw(self):
        """Draw everything in the next frame (someone else wrote to the terminal)."""
        if self._r is None:
            raise ClosedError("boxkit: this renderer is closed")
        _check(_ansi_redraw(self._r))

    def close(self):
        if self._r is None:
            raise ClosedError("boxkit: this renderer is closed already")
        _ansi_free(self._r)
        self._r = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self._r is not None:
            self.close()
        return False

    def __del__(self):
        r = getattr(self, "_r", None)
        if r is not None and _ansi_free is not None:
            _ansi_free(r)


def _byte(what, value):
    if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= 255:
        raise ValueError("%s is a number from 0 to 255, not %r" % (what, value))
    return value


def _rect(top, left, bottom, right):
    if not (0 <= top <= bottom <= 24 and 0 <= left <= right <= 79):
        raise ValueError("rows are 0 to 24 and columns 0 to 79, top <= bottom and left <= right")


def _strings(items):
    encoded = [os.fsencode(s) for s in items]
    arr = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
    return arr
