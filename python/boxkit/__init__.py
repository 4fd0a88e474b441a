"""boxkit for Python: the routines and the script's builtins called by name on a simulated PC,
over the C interface.

    import boxkit

    with boxkit.PC() as pc:
        under = pc.SAVESCREEN(5, 10, 16, 51)
        pc.XBXX(5, 10, 15, 50, 0x1E, 3, 0x08, "", 7)
        pc.PRNT(6, 12, "Choose a report", 0x1F)
        print(pc.text())
        pc.IMBOX(5, 10, 16, 51, under, 3)

Every routine (PRNT, ATT, BXX, XBXX, IMBOX, TAKEOUT, ALENG, BIGELEM, CAPSLOCK, CDIR, ISPRN) and
every builtin (SAVESCREEN, RESTSCREEN, CHR, REPLICATE, SPACE, DATE, BLOCK, CLS, SETMODE, CURDIR,
SLEEP, INKEY) is a method of a PC, made from the library's own lists; pc.call(name, *args) takes
the name as a string (any case).

Values go to the routines as the runtime types them: None is NIL; bytes (or bytearray,
memoryview) are CHARACTER, and so is str, stored as its code page 437 bytes ("─" is C4h, "☺"
01h; a character code page 437 cannot show raises ValueError); bool is LOGICAL; int is NUMERIC,
held as a 32-bit integer when it fits and as the nearest double otherwise; float is NUMERIC;
datetime.date is DATE; list and tuple are ARRAY (a list reached twice is one array reached twice,
never copied, so the library's size checks see what is shared, and a list that contains itself is
refused as too deep); anything else (boxkit.BLOCK among it) is a value of no listed type, which
the routines read as NIL. Results come back the same way: CHARACTER as bytes, DATE as
datetime.date, the unlisted type as boxkit.BLOCK, NUMERIC as int or float.

Pass a variable by reference by wrapping it: ``r = boxkit.Ref(b"text"); pc.PRNT(0, 0, r, 7)``.
After the call r.value holds the variable as the library reports it (the routines never change
it): bytes for a str or bytearray, a list for a tuple, and an int given beyond 32 bits comes back
that same int whenever the double the routine saw is exactly it (Ref(2**31) stays 2**31;
Ref(2**53 + 1) comes back 9007199254740992.0, the number the routine saw).

The library, libboxkit.so.0, is looked for in this order:
  1. the file named by the environment variable BOXKIT_LIBRARY, when that is set, and then no other;
  2. the file named by LIBRARY in _libpath.py beside this file, when that exists (written when the
     package is installed; a path relative to this package's folder, or absolute; None: only the
     system's loader, step 4, for a distribution's package that the system's library serves);
  3. libboxkit.so.0 in this package's folder;
  4. libboxkit.so.0 as the system's loader finds it (its search path, LD_LIBRARY_PATH included).
A library older than this module, or of another MAJOR version, raises ImportError: the C interface
keeps every earlier release's functions, so a newer library of the same MAJOR serves.

Errors of the library raise a subclass of boxkit.Error for the status's family (its status says
which, one of boxkit.Status): UnknownNameError, LimitError, ArgumentError, BusyError, HostError
and FileError (both also OSError), OutOfMemoryError (also MemoryError), InternalError and
ScriptError. A PC or renderer used after close() raises boxkit.ClosedError; close() a second
time does nothing. A routine's arguments never raise once they are values the call interface can
carry: the routines take any argument list.

Threads: calls on one PC from several threads take turns (each PC has a lock, so a Python user
never meets the library's refusal of a second thread); different PCs run in parallel. The
compiled calls keep the GIL through a call of the simulated PC, which is short, and let other
threads run through a call that may wait: on a host PC, or with turn durations set.
"""

from __future__ import annotations

import ctypes
import datetime
import enum
import importlib
import importlib.machinery
import importlib.util
import os
import threading
import warnings
from typing import TYPE_CHECKING, Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, Union, cast

__version__ = "0.3.0"

__all__ = [
    "PC", "Ref", "BLOCK", "Block", "Status", "Error", "ClosedError", "UnknownNameError", "LimitError",
    "ArgumentError", "BusyError", "HostError", "FileError", "OutOfMemoryError", "InternalError",
    "ScriptError", "AnsiRenderer", "Event", "B000", "B800", "routines", "builtins", "cp437_bytes",
    "version", "__version__",
]

# A result of a call, and a by-reference value after it.
Result = Union[None, bool, int, float, bytes, datetime.date, List[Any], "Block"]

# ---- The library ---------------------------------------------------------------------------


def _version_number(text: str) -> int:
    parts = text.split(".")
    if len(parts) != 3 or not all(p.isdigit() for p in parts):
        raise ValueError(text)
    return int(parts[0]) * 10000 + int(parts[1]) * 100 + int(parts[2])


_MADE_FOR = _version_number(__version__)


def _candidates() -> List[str]:
    named = os.environ.get("BOXKIT_LIBRARY")
    if named:
        return [named]  # named, it is the only one: never another build by surprise
    here = os.path.dirname(os.path.abspath(__file__))
    out = []
    try:
        placed = importlib.import_module(__name__ + "._libpath")
    except ImportError:
        placed = None
    if placed is not None:
        library = getattr(placed, "LIBRARY", None)
        if library is None:
            return ["libboxkit.so.0"]  # a distribution's package: the system's library serves it
        if isinstance(library, str) and library:
            out.append(library if os.path.isabs(library) else os.path.join(here, library))
    out += [os.path.join(here, "libboxkit.so.0"), "libboxkit.so.0"]
    return out


def _load() -> ctypes.CDLL:
    tried = []
    for name in _candidates():
        if os.sep in name and not os.path.exists(name):
            tried.append(name + " (missing)")
            continue
        try:
            lib = ctypes.CDLL(name)
        except OSError as e:
            tried.append("%s (%s)" % (name, e))
            continue
        _check_version(lib, name)
        return lib
    raise ImportError("boxkit: cannot load libboxkit.so; tried " + "; ".join(tried))


def _check_version(lib: ctypes.CDLL, name: str) -> None:
    # The same MAJOR and at least this module's version, by the library's boxkit_version_number,
    # as boxkit.h says a program checks it. A library without that function predates it; one too
    # old for this module lacks the functions _fn looks for, which says so.
    try:
        number_fn = lib.boxkit_version_number
    except AttributeError:
        return
    number_fn.restype = ctypes.c_ulong
    number_fn.argtypes = []
    number = int(number_fn())
    if number // 10000 != _MADE_FOR // 10000 or number < _MADE_FOR:
        raise ImportError("boxkit: %s is version %d.%d.%d; this module is made for %s (%d.x from %s on)"
                          % (name, number // 10000, number // 100 % 100, number % 100, __version__,
                             _MADE_FOR // 10000, __version__))


_lib = _load()

_NIL, _CHARACTER, _INTEGER, _DOUBLE, _LOGICAL, _DATE, _ARRAY, _OTHER = range(8)
B000, B800 = 0, 1
_SCREEN_BYTES = 4000
_MAX_DEPTH = 200
# The library's limits of a call (boxkit.h's BOXKIT_MAX_...).
_MAX_STRING, _MAX_ARRAY, _MAX_ARGS = 65535, 32767, 32767
_MAX_TOTAL_VALUES, _MAX_TOTAL_BYTES = 4194304, 134217728
_INT32_MIN, _INT32_MAX = -2 ** 31, 2 ** 31 - 1
# An int no double holds is refused (the compiled calls say the same).
_OVERFLOW_MESSAGE = "boxkit: an int too large to be a number (beyond about 1.8e308)"


class _Bytes(ctypes.Union):
    # Written as a bytes object's own buffer (which the value then keeps alive), read as an address.
    _fields_ = [("data", ctypes.c_char_p), ("address", ctypes.c_void_p)]


class _Str(ctypes.Structure):
    _fields_ = [("bytes", _Bytes), ("len", ctypes.c_size_t)]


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
_SLEEP_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint64)
_KEY_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)

_c_int, _c_size, _vp, _cp = ctypes.c_int, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_char_p
_u8p = ctypes.POINTER(ctypes.c_uint8)


def _fn(name: str, restype: Any, *argtypes: Any) -> Any:
    try:
        f = getattr(_lib, name)
    except AttributeError:
        raise ImportError("boxkit: the library has no %s; it is older than this module" % name) from None
    f.restype = restype
    f.argtypes = list(argtypes)
    return f


_last_error = _fn("boxkit_last_error", _cp)
_status_text = _fn("boxkit_status_text", _cp, _c_int)
_status_name = _fn("boxkit_status_name", _cp, _c_int)
_cp437_glyph = _fn("boxkit_cp437_glyph", _cp, ctypes.c_ubyte)
_cp437_byte = _fn("boxkit_cp437_byte", _c_int, ctypes.c_uint32)
_version = _fn("boxkit_version", _cp)
_pc_new = _fn("boxkit_pc_new", _c_int, _c_int, ctypes.POINTER(_vp))


class _PcConfig(ctypes.Structure):
    # boxkit_pc_config, field for field; boxkit_pc_config_init fills it for its size.
    _fields_ = [("size", ctypes.c_size_t), ("machine", ctypes.c_int32), ("printers", ctypes.c_int32),
                ("printer_statuses", _u8p), ("printer_count", ctypes.c_size_t), ("directory", ctypes.c_int32),
                ("folders", ctypes.POINTER(_cp)), ("folder_count", ctypes.c_size_t), ("real_locks", ctypes.c_int32),
                ("mode", ctypes.c_uint8), ("kbflags", ctypes.c_uint8), ("screen", _u8p),
                ("ring_ns", ctypes.c_uint64), ("cell_ns", ctypes.c_uint64)]


_pc_config_init = _fn("boxkit_pc_config_init", _c_int, ctypes.POINTER(_PcConfig), _c_size)
_pc_open = _fn("boxkit_pc_open", _c_int, ctypes.POINTER(_PcConfig), ctypes.POINTER(_vp))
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
_builtin_count = _fn("boxkit_builtin_count", _c_size)
_builtin_name = _fn("boxkit_builtin_name", _cp, _c_size)
_find = _fn("boxkit_find", _vp, _cp)
_invoke = _fn("boxkit_invoke", _c_int, _vp, _vp, ctypes.POINTER(_Arg), _c_size, ctypes.POINTER(_Value))
_ref = _fn("boxkit_ref", ctypes.POINTER(_Value), _vp, _c_size)
_run_script = _fn("boxkit_run_script", _c_int, _vp, _cp, _c_size, _cp)
_pc_set_recorder = _fn("boxkit_pc_set_recorder", _c_int, _vp, _EVENT_FN, _vp)
_pc_set_wait_handler = _fn("boxkit_pc_set_wait_handler", _c_int, _vp, _WAIT_FN, _vp)
_pc_set_sleep_handler = _fn("boxkit_pc_set_sleep_handler", _c_int, _vp, _SLEEP_FN, _vp)
_pc_set_key_handler = _fn("boxkit_pc_set_key_handler", _c_int, _vp, _KEY_FN, _vp)
_pc_set_turn_ns = _fn("boxkit_pc_set_turn_ns", _c_int, _vp, ctypes.c_uint64, ctypes.c_uint64)
_free = _fn("boxkit_free", None, _vp)
_render_text = _fn("boxkit_render_text", _c_int, _vp, _c_int, ctypes.POINTER(_vp), ctypes.POINTER(_c_size))
_ansi_new = _fn("boxkit_ansi_new", _c_int, _c_int, _c_int, _c_int, _c_int, _c_int, ctypes.POINTER(_vp))
_ansi_free = _fn("boxkit_ansi_free", None, _vp)
_ansi_frame = _fn("boxkit_ansi_frame", _c_int, _vp, _vp, ctypes.POINTER(_vp), ctypes.POINTER(_c_size))
_ansi_redraw = _fn("boxkit_ansi_redraw", _c_int, _vp)
_render_png = _fn("boxkit_render_png", _c_int, _vp, _c_int, _c_int, _cp, ctypes.POINTER(_vp), ctypes.POINTER(_c_size))
_render_png_file = _fn("boxkit_render_png_file", _c_int, _vp, _cp, _c_int, _c_int, _cp)

# ---- Statuses and errors -------------------------------------------------------------------


def _statuses() -> List[Tuple[str, int]]:
    # The library's status table, by boxkit_status_name: its codes are 0, 1, ... without a gap.
    out: List[Tuple[str, int]] = []
    while True:
        name = _status_name(len(out))
        if name is None:
            return out
        out.append((cast(bytes, name).decode(), len(out)))


if TYPE_CHECKING:
    # What a type checker sees; the module's own Status is made from the library's table.
    class Status(enum.IntEnum):
        OK = 0
        NULL = 1
        UNKNOWN_ROUTINE = 2
        STRING_TOO_LONG = 3
        ARRAY_TOO_LONG = 4
        TOO_DEEP = 5
        TOO_MANY_ARGS = 6
        BAD_VALUE = 7
        BAD_ARGUMENT = 8
        BUSY = 9
        HOST = 10
        IO = 11
        NO_MEMORY = 12
        INTERNAL = 13
        TOO_LARGE = 14
        SCRIPT = 15
else:
    Status = enum.IntEnum("Status", _statuses(), module=__name__, qualname="Status")
    Status.__doc__ = """The library's statuses, as boxkit.h numbers them (BOXKIT_OK, BOXKIT_ERR_...)
    and boxkit_status_name names them."""


class Error(Exception):
    """A failure the library reported: status is its boxkit.Status (None for ClosedError), the
    message the library's description."""

    status: Optional[Status]

    def __init__(self, status: Optional[int], message: str) -> None:
        super().__init__(message)
        self.status = Status(status) if status is not None else None

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""


class UnknownNameError(Error, LookupError):
    """No routine or builtin of that name (UNKNOWN_ROUTINE)."""


class LimitError(Error, ValueError):
    """Arguments past a limit: STRING_TOO_LONG, ARRAY_TOO_LONG, TOO_DEEP, TOO_MANY_ARGS, TOO_LARGE."""


class ArgumentError(Error, ValueError):
    """A value or an argument that cannot be taken: NULL, BAD_VALUE, BAD_ARGUMENT."""


class BusyError(Error, RuntimeError):
    """The PC is inside a call (one of its callbacks runs) or used by another thread (BUSY)."""


class HostError(Error, OSError):
    """The host refused: a folder that cannot be entered, ... (HOST)."""


class FileError(Error, OSError):
    """A file that cannot be read or written, a missing font (IO)."""


class OutOfMemoryError(Error, MemoryError):
    """The library ran out of memory (NO_MEMORY)."""


class InternalError(Error, RuntimeError):
    """Anything else the library did not expect (INTERNAL)."""


class ScriptError(Error):
    """A script that does not parse, or stops at an error (SCRIPT): "FILE:LINE:COLUMN: message"."""


class ClosedError(Error, ValueError):
    """A PC or renderer used after close()."""

    def __init__(self, what: str) -> None:
        super().__init__(None, what)


_FAMILY: Dict[int, type] = {
    Status.NULL: ArgumentError, Status.UNKNOWN_ROUTINE: UnknownNameError, Status.STRING_TOO_LONG: LimitError,
    Status.ARRAY_TOO_LONG: LimitError, Status.TOO_DEEP: LimitError, Status.TOO_MANY_ARGS: LimitError,
    Status.BAD_VALUE: ArgumentError, Status.BAD_ARGUMENT: ArgumentError, Status.BUSY: BusyError,
    Status.HOST: HostError, Status.IO: FileError, Status.NO_MEMORY: OutOfMemoryError,
    Status.INTERNAL: InternalError, Status.TOO_LARGE: LimitError, Status.SCRIPT: ScriptError,
}


def _error(status: int, message: str) -> Error:
    family = _FAMILY.get(status, InternalError)
    if status not in Status.__members__.values():
        return InternalError(Status.INTERNAL, "status %d: %s" % (status, message))
    return cast(Error, family(status, message))


def _whole(what: str, value: object, low: int, high: int) -> int:
    # A whole number in its range, before it reaches a C int or uint64_t (which would wrap it).
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        shown = repr(value)
        if len(shown) > 60:
            shown = shown[:57] + "..."
        raise ArgumentError(Status.BAD_ARGUMENT,
                            "boxkit: %s takes a whole number from %d to %d, not %s" % (what, low, high, shown))
    return value


def _check(status: int) -> None:
    if status != 0:
        message = cast(bytes, _last_error()).decode("utf-8", "replace")
        raise _error(status, message or cast(bytes, _status_text(status)).decode())


def version() -> str:
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return cast(bytes, _version()).decode()


def routines() -> List[str]:
    """The names of the routines callable by name, in upper case, in the library's order."""
    return [cast(bytes, _routine_name(k)).decode() for k in range(_routine_count())]


def builtins() -> List[str]:
    """The names of the script's builtins callable by name, in upper case."""
    return [cast(bytes, _builtin_name(k)).decode() for k in range(_builtin_count())]


# ---- Values --------------------------------------------------------------------------------


class Block:
    """A value of a type the call interface does not list (the runtime's code block)."""

    _instance: Optional["Block"] = None

    def __new__(cls) -> "Block":
        if cls._instance is None:
            cls._instance = super().__new__(cls)
        return cls._instance

    def __repr__(self) -> str:
        return "boxkit.BLOCK"


BLOCK = Block()


class Ref:
    """A variable passed by reference: the routine sees its type with the by-reference flag,
    and after the call value holds the variable as the library reports it."""

    __slots__ = ("value",)

    def __init__(self, value: object = None) -> None:
        self.value: object = value

    def __repr__(self) -> str:
        return "boxkit.Ref(%r)" % (self.value,)


def _glyph_table() -> Dict[str, int]:
    # The library's code page 437 both ways: each byte's glyph, and the byte each glyph stands
    # for (a space is 20h, though 00h shows the same blank).
    table: Dict[str, int] = {}
    for b in range(256):
        glyph = cast(bytes, _cp437_glyph(b)).decode("utf-8")
        table[glyph] = int(_cp437_byte(ord(glyph)))
    for b in list(range(0x20)) + [0x7F]:
        table[chr(b)] = b  # a control character stands for its own byte
    return table


_TO_BYTE = _glyph_table()


def cp437_bytes(text: str) -> bytes:
    """A str as code page 437 bytes, as the script language stores its strings: each character
    as the byte whose glyph it is ("─" C4h, "☺" 01h), control characters as their own byte.
    Raises ValueError for a character that no byte shows."""
    table = _TO_BYTE
    try:
        return bytes([table[c] for c in text])
    except KeyError:
        bad = next(c for c in text if c not in table)
        raise ValueError("character U+%04X has no code page 437 byte" % ord(bad)) from None


def _place(path: Sequence[int]) -> str:
    # "argument 1, element 1 (x199), element 2", as the library names a place in a call.
    steps: List[str] = []
    k = 1
    while k < len(path):
        same = k + 1
        while same < len(path) and path[same] == path[k]:
            same += 1
        steps.append("element %d" % path[k] + (" (x%d)" % (same - k) if same - k > 1 else ""))
        k = same
    return ", ".join(["argument %d" % path[0]] + steps) if path else ""


def _limit_error(handle: int, status: int, path: Sequence[int], count: int) -> Error:
    # A call refused for a limit before anything was laid out, in the library's words.
    if status == Status.STRING_TOO_LONG:
        why = "string of %d bytes is longer than %d" % (count, _MAX_STRING)
    elif status == Status.ARRAY_TOO_LONG:
        why = "array of %d elements is longer than %d" % (count, _MAX_ARRAY)
    elif status == Status.TOO_DEEP:
        why = "arrays nested deeper than %d" % _MAX_DEPTH
    elif status == Status.TOO_MANY_ARGS:
        why = "%d arguments, more than %d" % (count, _MAX_ARGS)
    elif count == 0:
        why = "the arguments hold more than %d values in all" % _MAX_TOTAL_VALUES
    else:
        why = "the arguments hold more than %d string bytes in all" % _MAX_TOTAL_BYTES
    where = _place(path)
    return _error(status, "%s: %s" % (_NAME_OF.get(handle, "?"), "%s: %s" % (where, why) if where else why))


def _length(value: object) -> int:
    # The length a value lays out: a list's or tuple's own (whatever a subclass's __len__ says),
    # a string's in bytes (a str's one byte a character); -1 for a value of no length.
    if isinstance(value, list):
        return list.__len__(value)
    if isinstance(value, tuple):
        return tuple.__len__(value)
    if isinstance(value, memoryview):
        return value.nbytes
    if isinstance(value, (bytes, bytearray, str)):
        return len(value)
    return -1


def _measure(handle: int, args: Sequence[object]) -> None:
    """Raises the library's refusal of a call past its limits, in the library's order, before
    anything is laid out (so that a refused call costs no memory). Every visit counts: a list
    reached twice counts twice, as the library counts it."""
    totals = [len(args), 0]
    path: List[int] = []

    def walk(value: object, depth: int) -> Optional[Tuple[int, int]]:
        n = _length(value)
        if n < 0:
            return None
        if not isinstance(value, (list, tuple)):
            if n > _MAX_STRING:
                return Status.STRING_TOO_LONG, n
            totals[1] += n + 1
            return (Status.TOO_LARGE, 1) if totals[1] > _MAX_TOTAL_BYTES else None
        if depth > _MAX_DEPTH:
            return Status.TOO_DEEP, 0
        if n > _MAX_ARRAY:
            return Status.ARRAY_TOO_LONG, n
        totals[0] += n
        if totals[0] > _MAX_TOTAL_VALUES:
            return Status.TOO_LARGE, 0
        get = list.__getitem__ if isinstance(value, list) else tuple.__getitem__
        for k in range(n):
            e = get(value, k)  # type: ignore[operator]
            if isinstance(e, Ref):
                raise TypeError("boxkit.Ref passes a variable by reference, and only as an argument of a call")
            path.append(k + 1)
            refused = walk(e, depth + 1)
            if refused is not None:
                return refused
            path.pop()
        return None

    if len(args) > _MAX_ARGS:
        raise _limit_error(handle, Status.TOO_MANY_ARGS, (), len(args))
    for k, a in enumerate(args):
        path[:] = [k + 1]
        refused = walk(a.value if isinstance(a, Ref) else a, 1)
        if refused is not None:
            raise _limit_error(handle, refused[0], path, refused[1])


class _Converter:
    """C values built from Python ones for one call. Each distinct list or tuple becomes one C
    array, made once however often it is reached (so that the library's checks see a shared
    structure as shared, and a list that contains itself as nesting without end); the memory the
    values point at is kept alive here."""

    __slots__ = ("arrays", "keep")

    def __init__(self) -> None:
        self.arrays: Dict[int, Tuple[Any, int]] = {}
        self.keep: List[object] = []

    def fill(self, v: Any, value: object, depth: int) -> None:
        t = type(value)
        if value is None:
            v.type = _NIL
        elif t is bool:
            v.type = _LOGICAL
            v.u.logical = 1 if value else 0
        elif isinstance(value, int) and not isinstance(value, bool):
            n = int(value)
            if _INT32_MIN <= n <= _INT32_MAX:
                v.type = _INTEGER
                v.u.integer = n
            else:
                v.type = _DOUBLE
                try:
                    v.u.number = float(n)
                except OverflowError:
                    raise OverflowError(_OVERFLOW_MESSAGE) from None
        elif isinstance(value, float):
            v.type = _DOUBLE
            v.u.number = float(value)
        elif isinstance(value, (bytes, bytearray, memoryview, str)):
            data = cp437_bytes(value) if isinstance(value, str) else bytes(value)
            v.type = _CHARACTER
            v.u.str.bytes.data = data
            v.u.str.len = len(data)
        elif isinstance(value, datetime.date):
            v.type = _DATE
            v.u.date.year, v.u.date.month, v.u.date.day = value.year, value.month, value.day
        elif isinstance(value, (list, tuple)):
            v.type = _ARRAY
            made = self.arrays.get(id(value))
            if made is None:
                n = _length(value)
                elems = (_Value * n)()
                made = (ctypes.cast(elems, ctypes.POINTER(_Value)), n)
                self.arrays[id(value)] = made  # before the elements: a list inside itself finds it
                self.keep.append(value)  # its id stays its own while the call lasts
                self.keep.append(elems)
                if depth <= _MAX_DEPTH:
                    # Deeper than that the library refuses the array before reading an element.
                    get = list.__getitem__ if isinstance(value, list) else tuple.__getitem__
                    for k in range(n):
                        e = get(value, k)  # type: ignore[operator]
                        if isinstance(e, Ref):
                            raise TypeError("boxkit.Ref passes a variable by reference, and only as an argument of a call")
                        self.fill(elems[k], e, depth + 1)
            v.u.array.elems, v.u.array.len = made
        elif isinstance(value, Ref):
            raise TypeError("boxkit.Ref passes a variable by reference, and only as an argument of a call")
        else:
            v.type = _OTHER


def _python(v: Any, given: object = None) -> Result:
    """A C value as Python's; given, the Python value handed in for it, decides what exactness
    keeps: an int sent as a double comes back that int when the double is exactly it."""
    t = v.type
    if t == _NIL:
        return None
    if t == _CHARACTER:
        return ctypes.string_at(v.u.str.bytes.address, v.u.str.len) if v.u.str.len else b""
    if t == _INTEGER:
        return int(v.u.integer)
    if t == _DOUBLE:
        d = float(v.u.number)
        if type(given) is int and d == d and abs(d) != float("inf") and int(d) == given:
            return given
        return d
    if t == _LOGICAL:
        return bool(v.u.logical != 0)
    if t == _DATE:
        return datetime.date(v.u.date.year, v.u.date.month, v.u.date.day)
    if t == _ARRAY:
        elems = v.u.array.elems
        if isinstance(given, (list, tuple)) and len(given) == v.u.array.len:
            return [_python(elems[k], given[k]) for k in range(v.u.array.len)]
        return [_python(elems[k]) for k in range(v.u.array.len)]
    return BLOCK


# ---- Events --------------------------------------------------------------------------------

def _event_table() -> List[Tuple[str, Tuple[str, ...]]]:
    # The library's table of events: each op's name, as its JSON trace spells it, and the keys of
    # the fields it carries.
    name_of = _fn("boxkit_event_name", _cp, _c_int)
    fields_of = _fn("boxkit_event_fields", _cp, _c_int)
    table: List[Tuple[str, Tuple[str, ...]]] = []
    while True:
        name = name_of(len(table))
        if name is None:
            return table
        fields = cast(bytes, fields_of(len(table))).decode("ascii").split()
        table.append((cast(bytes, name).decode("ascii"), tuple(fields)))


_EVENTS = _event_table()
_OPS = [name for name, _ in _EVENTS]

# The attribute of each field of the library's events, by its key, and how it is read from the
# C event e whose text is t. An attribute is there for every event (0, or None for a text);
# its op's fields are those it names.
_EVENT_FIELDS: Dict[str, Tuple[str, Callable[[Any, bytes], Any]]] = {
    "seg": ("segment", lambda e, t: e.segment),
    "i": ("index", lambda e, t: e.index),
    "ch": ("ch", lambda e, t: e.ch),
    "attr": ("attr", lambda e, t: e.attr),
    "kind": ("kind", lambda e, t: "ring" if e.wait_kind == 0 else "cell"),
    "turns": ("turns", lambda e, t: e.turns),
    "n": ("printer", lambda e, t: e.printer),
    "bits": ("bits", lambda e, t: e.bits),
    "name": ("name", lambda e, t: t.decode("ascii")),
    "path": ("path", lambda e, t: t),
}
_TEXT_ATTRIBUTES = ("name", "path")


class Event:
    """One thing a routine did through the PC. op is the library's name of it, as the JSON trace
    spells it: "call", "vidmode", "cell", "attr", "char", "wait", "equip", "prnstat", "chdir",
    "kbor"; fields the names of the attributes its op names, of these: segment (B000 or B800),
    index (80 x row + column), ch, attr; kind ("ring" or "cell") and turns; printer; bits; name
    (call: the routine, upper case); path (chdir: bytes). The attributes it does not name are 0,
    or None for name and path."""

    __slots__ = ("op", "fields", "segment", "index", "ch", "attr", "kind", "turns", "printer", "bits",
                 "name", "path")
    op: str
    fields: Tuple[str, ...]
    segment: int
    index: int
    ch: int
    attr: int
    kind: str
    turns: int
    printer: int
    bits: int
    name: Optional[str]
    path: Optional[bytes]

    def __init__(self, e: Any) -> None:
        known = 0 <= e.op < len(_OPS)
        self.op = _OPS[e.op] if known else str(e.op)
        text = ctypes.string_at(e.text, e.len) if e.text and e.len else b""
        for attribute, read in _EVENT_FIELDS.values():
            setattr(self, attribute, None if attribute in _TEXT_ATTRIBUTES else read(e, text))
        names = []
        for key in (_EVENTS[e.op][1] if known else ()):
            attribute, read = _EVENT_FIELDS[key]
            setattr(self, attribute, read(e, text))
            names.append(attribute)
        self.fields = tuple(names)

    def __repr__(self) -> str:
        return "boxkit.Event(%s)" % self.op


# ---- The routines and builtins as methods --------------------------------------------------

# What help() says of each; a name the library adds later gets a method all the same.
_DOCS: Dict[str, str] = {
    "PRNT": "PRNT(row, column, text, attribute) -> mode\n\nWrites text in one attribute from that cell on, "
            "row by row where it runs past column 79; returns the video mode.",
    "ATT": "ATT(top, left, bottom, right, attribute[, fill]) -> mode\n\nPaints the rectangle's attributes, "
           "and with a sixth argument its characters too with the fill string's first byte.",
    "BXX": "BXX(top, left, bottom, right, attribute, shadow, shadow_attribute, frame) -> mode\n\nDraws a framed "
           "box; shadow 1, 3, 7 or 9 places a shadow; frame is nine bytes of frame glyphs (\"\" the default).",
    "XBXX": "XBXX(top, left, bottom, right, attribute, shadow, shadow_attribute, frame, pace) -> mode\n\nDraws "
            "the box of BXX opening from its centre in rings, waiting pace turns between rings.",
    "IMBOX": "IMBOX(top, left, bottom, right, image, pace) -> mode\n\nCloses a box: writes the image (2 bytes "
             "a cell, row by row, as SAVESCREEN gives it) back from the outside in, pace turns after each cell.",
    "TAKEOUT": "TAKEOUT(source, delimiter, n) -> bytes\n\nPiece n (from 1) of source split at the delimiter's "
               "first byte; b\"\" when there is none.",
    "ALENG": "ALENG(array) -> int\n\nThe number of elements that are not NIL; 0 when the argument is no array.",
    "BIGELEM": "BIGELEM(array) -> int\n\nThe greatest length among the array's strings.",
    "CAPSLOCK": "CAPSLOCK() -> None\n\nSets caps lock, bit 40h of the keyboard status byte (on a host PC the "
                "keyboard's own, where it can be reached).",
    "CDIR": "CDIR(path) -> bool\n\nMakes the path (up to its first blank) the current directory of the PC's "
            "directory service; whether that worked.",
    "ISPRN": "ISPRN(n) -> bool\n\nWhether printer n (from 0) is installed and ready (its status byte is 90h).",
    "SAVESCREEN": "SAVESCREEN(top, left, bottom, right) -> bytes\n\nThe image of that rectangle of the shown "
                  "screen: 2 bytes a cell (character, attribute), row by row.",
    "RESTSCREEN": "RESTSCREEN(top, left, bottom, right, image) -> None\n\nWrites an image of exactly that "
                  "rectangle back at once.",
    "CHR": "CHR(code) -> bytes\n\nThe one byte of code, 0 to 255.",
    "REPLICATE": "REPLICATE(text, n) -> bytes\n\ntext repeated n times, at most 65535 bytes.",
    "SPACE": "SPACE(n) -> bytes\n\nn blanks, at most 65535.",
    "DATE": "DATE(text) -> datetime.date\n\nThe date written YYYY-MM-DD, a real calendar date.",
    "BLOCK": "BLOCK() -> boxkit.BLOCK\n\nA value of no listed type.",
    "CLS": "CLS() -> None\n\nBoth screens back to blanks in attribute 07h.",
    "SETMODE": "SETMODE(mode) -> None\n\nThe video mode the routines are told from now on, 0 to 255.",
    "CURDIR": "CURDIR() -> bytes\n\nThe current directory of the PC's directory service.",
    "SLEEP": "SLEEP(ms) -> None\n\nTells the sleep handler (PC.on_sleep) of a pause of ms milliseconds; "
             "without one returns at once.",
    "INKEY": "INKEY() -> int\n\nThe next key's code from the key handler (PC.on_key); 0 without one.",
}


class _Callee:
    """A routine or builtin found once in the library: its name and its handle."""

    __slots__ = ("name", "handle")

    def __init__(self, name: str) -> None:
        handle = _find(name.encode("ascii"))
        if not handle:
            raise ImportError("boxkit: the library lists %s but cannot find it" % name)
        self.name = name
        self.handle: int = handle


_CALLEES: Dict[str, _Callee] = {n: _Callee(n) for n in routines() + builtins()}
_NAME_OF: Dict[int, str] = {c.handle: c.name for c in _CALLEES.values()}


_ESCAPES = {"\n": "\\n", "\t": "\\t", "\r": "\\r"}


def _echoed(text: str) -> str:
    # A name as a message quotes it, as the library's messages do: its first 60 characters, then
    # "..."; control characters, DEL and the C1 controls written as escapes.
    def one(c: str) -> str:
        o = ord(c)
        if o < 0x20 or o == 0x7F:
            return _ESCAPES.get(c, "\\x%02x" % o)
        return "\\u%04x" % o if 0x80 <= o < 0xA0 else c
    return "".join(one(c) for c in text[:60]) + ("..." if len(text) > 60 else "")


def _lookup(name: object) -> Optional[_Callee]:
    # The library's own lookup (its names, ASCII letters in any case), so that a name finds here
    # what it finds in C: never a name that only Unicode's upper-casing makes one ("\u0131sprn").
    if not isinstance(name, str):
        return None
    try:
        data = name.encode("utf-8")
    except UnicodeEncodeError:
        return None
    if b"\0" in data:
        return None
    found = _NAME_OF.get(_find(data) or 0)
    return _CALLEES[found] if found is not None else None


# ---- The PC --------------------------------------------------------------------------------


class _State:
    """A PC's handle and the turn-taking of its calls, as the compiled module has it too: a lock
    that one thread holds at a time (again and again inside its own callbacks, where the library
    then refuses a call), how deep the thread is inside calls into the library, and the first
    exception a callback raised, kept until the call returns. Every use of the handle holds it."""

    __slots__ = ("pc", "depth", "pending", "paced", "_lock")

    def __init__(self, pc: int) -> None:
        self.pc: Optional[int] = pc
        self.depth = 0
        self.pending: Optional[BaseException] = None
        self.paced = False  # calls may sleep: the compiled module then lets other threads run
        self._lock = threading.RLock()

    def __enter__(self) -> "_State":
        self._lock.acquire()
        return self

    def __exit__(self, *exc: object) -> None:
        self._lock.release()

    def invoke(self, handle: int, args: Sequence[object]) -> Result:
        """Calls the callee of that handle on the PC with these arguments."""
        with self._lock:
            pc = self.pc
            if pc is None:
                raise ClosedError("boxkit: this PC is closed")
            _measure(handle, args)
            n = len(args)
            cargs = (_Arg * n)()
            result = _Value()
            conv = _Converter()
            refs = False
            for k, a in enumerate(args):
                slot = cargs[k]
                if isinstance(a, Ref):
                    conv.fill(slot.value, a.value, 1)
                    slot.by_ref = 1
                    refs = True
                else:
                    conv.fill(slot.value, a, 1)
            if self.depth == 0:
                self.pending = None
            self.depth += 1
            try:
                status = _invoke(pc, handle, cargs, n, ctypes.byref(result))
            finally:
                self.depth -= 1
            pending = self.pending
            if self.depth == 0:
                self.pending = None
            _check(status)
            if refs:
                for k, a in enumerate(args):
                    if isinstance(a, Ref):
                        a.value = _python(_ref(pc, k).contents, a.value)
            value = _python(result)
            if pending is not None:
                raise pending
            return value


def _inside(st: Any, c_call: Callable[[], int]) -> Tuple[int, Optional[BaseException]]:
    """Runs a call into the library that may call back, the state's lock held; returns its status
    and the first exception a callback raised."""
    if st.depth == 0:
        st.pending = None
    st.depth += 1
    try:
        status = c_call()
    finally:
        st.depth -= 1
    pending: Optional[BaseException] = st.pending
    if st.depth == 0:
        st.pending = None
    return status, pending


def _relay(st: Any, exc: BaseException) -> None:
    if st.pending is None:
        st.pending = exc


def _load_fast() -> Any:
    # The compiled calls, when built: BOXKIT_FAST names its file ("" or "0": none, the ctypes
    # calls alone), else boxkit._fast beside this file.
    named = os.environ.get("BOXKIT_FAST")
    try:
        if named is not None:
            if named in ("", "0"):
                return None
            loader = importlib.machinery.ExtensionFileLoader(__name__ + "._fast", named)
            found = importlib.util.spec_from_file_location(__name__ + "._fast", named, loader=loader)
            if found is None:
                raise ImportError("boxkit: no compiled module at " + named)
            module = importlib.util.module_from_spec(found)
            loader.exec_module(module)
        else:
            module = importlib.import_module(__name__ + "._fast")
    except ImportError:
        if named:
            raise
        return None
    addresses = {name: ctypes.cast(getattr(_lib, name), ctypes.c_void_p).value
                 for name in ("boxkit_invoke", "boxkit_ref", "boxkit_last_error")}
    module.init(addresses, BLOCK, Ref, _error, cp437_bytes, ClosedError, _limit_error)
    return module


_fast = _load_fast()
_StateType: Any = _fast.State if _fast is not None else _State


class PC:
    """A simulated PC: machine "sim" (everything simulated, an in-memory directory tree holding
    its root) or "host" (the host's printers, lock keys and current directory; the screen stays
    simulated). Use it in a with block, or close() it; both screens start blank in mode 3.

    The rest of the description, all optional: mode and kbflags at start; printers, "cups" or
    "lp" (a host PC's) or at most three status bytes of simulated ones; folders, the absolute
    folders of an in-memory directory tree, or drives, DOS drives on host folders ("C=/srv",
    the first one current); real_locks=False keeps a host PC's lock keys simulated; screen, 4000
    bytes that the start mode's segment starts with; turn_ns, (ring, cell) as set_turn_ns.

    The routines and builtins are methods (pc.PRNT(0, 0, b"Hi", 0x1F), also in any other case:
    pc.prnt), and pc.call(name, *args) takes the name as a string."""

    def __init__(self, machine: str = "sim", *, mode: int = 3, kbflags: int = 0,
                 printers: Union[str, Iterable[int], None] = None, folders: Optional[Sequence[str]] = None,
                 drives: Optional[Sequence[str]] = None, real_locks: bool = True,
                 screen: Optional[bytes] = None, turn_ns: Optional[Tuple[int, int]] = None) -> None:
        if machine not in ("sim", "host"):
            raise ValueError("machine is 'sim' or 'host', not %r" % (machine,))
        self._machine = machine
        self._st: Any = None
        config = _PcConfig()
        _check(_pc_config_init(ctypes.byref(config), ctypes.sizeof(config)))
        config.machine = 0 if machine == "sim" else 1
        config.mode = _byte("mode", mode)
        config.kbflags = _byte("kbflags", kbflags)
        keep: List[object] = []  # what the description points at, alive until the PC is made
        if isinstance(printers, str):
            codes = {"cups": 1, "lp": 2}
            if printers not in codes:
                raise ValueError("printers is 'cups', 'lp' or status bytes, not %r" % (printers,))
            config.printers = codes[printers]
        elif printers is not None:
            data = bytes(printers)
            buf = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
            keep.append(buf)
            config.printers = 3
            config.printer_statuses = ctypes.cast(buf, _u8p)
            config.printer_count = len(data)
        if folders is not None and drives is not None:
            raise ValueError("a PC has folders (an in-memory tree) or drives (host folders), not both")
        for code, items in ((1, folders), (3, drives)):
            if items is not None:
                arr = _strings(items)
                keep.append(arr)
                config.directory = code
                config.folders = ctypes.cast(arr, ctypes.POINTER(_cp))
                config.folder_count = len(items)
        config.real_locks = 1 if real_locks else 0
        if screen is not None:
            image = bytes(screen)
            if len(image) != 4000:
                raise ValueError("screen is 4000 bytes, not %d" % len(image))
            sbuf = (ctypes.c_uint8 * 4000).from_buffer_copy(image)
            keep.append(sbuf)
            config.screen = ctypes.cast(sbuf, _u8p)
        if turn_ns is not None:
            config.ring_ns, config.cell_ns = turn_ns
        handle = ctypes.c_void_p()
        _check(_pc_open(ctypes.byref(config), ctypes.byref(handle)))
        self._st = self._lock = _StateType(handle.value)
        self._st.paced = machine == "host"  # the host's printers and folders may keep a call waiting
        self._handlers: Dict[str, object] = {}
        self._retired: List[object] = []   # callbacks replaced during a call, kept until it returns

    # -- life

    def close(self) -> None:
        """Frees the PC; closing a closed PC does nothing. Not from inside its own callbacks."""
        with self._lock:
            pc = self._st.pc
            if pc is None:
                return
            if self._st.depth:
                raise BusyError(Status.BUSY, "boxkit: a PC cannot be closed from inside one of its callbacks")
            self._st.pc = None
            _pc_free(pc)
            self._handlers.clear()

    @property
    def closed(self) -> bool:
        """Whether close() has freed the PC."""
        return self._st is None or self._st.pc is None

    def _handle(self) -> int:
        pc: Optional[int] = self._st.pc
        if pc is None:
            raise ClosedError("boxkit: this PC is closed")
        return pc

    def __enter__(self) -> "PC":
        self._handle()
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        st = getattr(self, "_st", None)
        if st is not None and st.pc is not None and _pc_free is not None:  # None at interpreter exit
            warnings.warn("boxkit: %r was never closed" % self, ResourceWarning, source=self)
            pc, st.pc = st.pc, None
            _pc_free(pc)

    def __repr__(self) -> str:
        return "<boxkit.PC %s %s>" % (getattr(self, "_machine", "?"), "closed" if self.closed else "open")

    # -- calls

    def call(self, name: str, *args: object) -> Result:
        """Calls the routine or builtin of that name (any case) and returns its result; Ref
        arguments are passed by reference and hold their value after the call."""
        callee = _lookup(name)
        if callee is None:
            with self._lock:
                self._handle()
            raise UnknownNameError(Status.UNKNOWN_ROUTINE, "unknown routine '%s'" % (_echoed(str(name)),))
        return cast(Result, self._st.invoke(callee.handle, args))

    def __getattr__(self, name: str) -> Any:
        # Methods in any case: pc.prnt is pc.PRNT.
        callee = _lookup(name)
        if callee is not None and callee.name != name:
            return getattr(self, callee.name)
        raise AttributeError("%r object has no attribute %r" % (type(self).__name__, name))

    def run_script(self, source: Union[str, bytes], file: Optional[str] = None) -> None:
        """Runs a script of the script language (str or UTF-8 bytes) on this PC; raises
        boxkit.ScriptError whose message is "FILE:LINE:COLUMN: message" when it does not parse or
        stops at an error (the statements before that have run)."""
        data = source.encode("utf-8") if isinstance(source, str) else bytes(source)
        encoded = _zstr("file", file) if file is not None else None
        with self._lock:
            pc = self._handle()
            status, pending = _inside(self._st, lambda: int(_run_script(pc, data, len(data), encoded)))
            self._retired.clear()
        _check(status)
        if pending is not None:
            raise pending

    if TYPE_CHECKING:
        def PRNT(self, row: object, column: object, text: object, attribute: object, *more: object) -> int: ...
        def ATT(self, top: object, left: object, bottom: object, right: object, attribute: object,
                *fill: object) -> int: ...
        def BXX(self, top: object, left: object, bottom: object, right: object, attribute: object,
                shadow: object = ..., shadow_attribute: object = ..., frame: object = ..., *more: object) -> int: ...
        def XBXX(self, top: object, left: object, bottom: object, right: object, attribute: object,
                 shadow: object = ..., shadow_attribute: object = ..., frame: object = ..., pace: object = ...,
                 *more: object) -> int: ...
        def IMBOX(self, top: object, left: object, bottom: object, right: object, image: object,
                  pace: object = ..., *more: object) -> int: ...
        def TAKEOUT(self, source: object, delimiter: object, n: object, *more: object) -> bytes: ...
        def ALENG(self, *args: object) -> int: ...
        def BIGELEM(self, *args: object) -> int: ...
        def CAPSLOCK(self, *args: object) -> None: ...
        def CDIR(self, *args: object) -> bool: ...
        def ISPRN(self, *args: object) -> bool: ...
        def SAVESCREEN(self, top: int, left: int, bottom: int, right: int) -> bytes: ...
        def RESTSCREEN(self, top: int, left: int, bottom: int, right: int, image: Union[bytes, str]) -> None: ...
        def CHR(self, code: int) -> bytes: ...
        def REPLICATE(self, text: Union[bytes, str], n: int) -> bytes: ...
        def SPACE(self, n: int) -> bytes: ...
        def DATE(self, text: Union[bytes, str]) -> datetime.date: ...
        def BLOCK(self) -> Block: ...
        def CLS(self) -> None: ...
        def SETMODE(self, mode: int) -> None: ...
        def CURDIR(self) -> bytes: ...
        def SLEEP(self, ms: int) -> None: ...
        def INKEY(self) -> int: ...

    # -- machine

    @property
    def machine(self) -> str:
        """"sim" or "host"."""
        return self._machine

    @property
    def mode(self) -> int:
        """The BIOS video mode the routines are told; 7 shows segment B000h, others B800h."""
        m = ctypes.c_uint8()
        with self._lock:
            _check(_pc_mode(self._handle(), ctypes.byref(m)))
        return m.value

    @mode.setter
    def mode(self, value: int) -> None:
        with self._lock:
            _check(_pc_set_mode(self._handle(), _byte("mode", value)))

    @property
    def kbflags(self) -> int:
        """The BIOS keyboard status byte (on a host PC with the lock bits the keyboard carries)."""
        f = ctypes.c_uint8()
        with self._lock:
            _check(_pc_kbflags(self._handle(), ctypes.byref(f)))
        return f.value

    @kbflags.setter
    def kbflags(self, value: int) -> None:
        with self._lock:
            _check(_pc_set_kbflags(self._handle(), _byte("kbflags", value)))

    def set_printers(self, statuses: Iterable[int]) -> None:
        """Simulated printers: at most three status bytes."""
        data = bytes(statuses)
        buf = (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(data or b"\0")
        with self._lock:
            _check(_pc_set_printers(self._handle(), buf, len(data)))

    def use_host_printers(self, source: str = "cups") -> None:
        """A host PC's printers from the print system ("cups") or the parallel ports ("lp")."""
        codes = {"cups": 1, "lp": 2}
        if source not in codes:
            raise ValueError("source is 'cups' or 'lp', not %r" % (source,))
        with self._lock:
            _check(_pc_use_host_printers(self._handle(), codes[source]))

    def use_memory_directory(self, folders: Sequence[str] = ()) -> None:
        """CDIR over an in-memory tree of these absolute folders (and the root)."""
        arr = _strings(folders)
        with self._lock:
            _check(_pc_use_memory_directory(self._handle(), arr, len(folders)))

    def use_host_directory(self, drives: Sequence[str] = ()) -> None:
        """CDIR over the host: the process's own current directory, or DOS drives mapped onto
        folders ("C=/srv/reports", the first one current)."""
        arr = _strings(drives)
        with self._lock:
            _check(_pc_use_host_directory(self._handle(), arr, len(drives)))

    @property
    def cwd(self) -> str:
        """The current directory of the PC's directory service, as a str."""
        out = ctypes.c_void_p()
        with self._lock:
            _check(_pc_current_directory(self._handle(), ctypes.byref(out)))
        try:
            return ctypes.string_at(out).decode("utf-8", "surrogateescape")
        finally:
            _free(out)

    # -- screen

    def video(self, segment: Optional[int] = None) -> bytes:
        """The 4000 bytes of a segment (B000 or B800; by default the one the mode shows):
        character byte, then attribute byte, cell 0 first."""
        p = _u8p()
        with self._lock:
            if segment is None:
                segment = B000 if self.mode == 7 else B800
            _check(_pc_video(self._handle(), segment, ctypes.byref(p)))
            return ctypes.string_at(p, _SCREEN_BYTES)

    def write_video(self, offset: int, data: bytes, segment: Optional[int] = None) -> None:
        """Copies bytes into a segment's screen from byte offset on; nothing is recorded."""
        data = bytes(data)
        with self._lock:
            if segment is None:
                segment = B000 if self.mode == 7 else B800
            _check(_pc_write_video(self._handle(), segment, offset, data, len(data)))

    def clear(self) -> None:
        """Both segments back to blanks in attribute 07h."""
        with self._lock:
            _check(_pc_clear(self._handle()))

    # -- observing and pacing

    def _set(self, kind: str, setter: Any, ctype: Any, fn: Any) -> None:
        with self._lock:
            pc = self._handle()
            _check(setter(pc, fn if fn is not None else ctype(), None))
            old = self._handlers.pop(kind, None)
            if old is not None and self._st.depth:
                self._retired.append(old)  # it may be running right now: alive until the call returns
            if fn is not None:
                self._handlers[kind] = fn

    def on_event(self, callback: Optional[Callable[[Event], object]]) -> None:
        """Calls callback(event) with an Event for everything the routines do; None stops it.
        An exception in the callback is raised from the call once the routine has returned."""
        fn = None
        if callback is not None:
            cb: Callable[[Event], object] = callback
            def relay(_user: object, e: Any) -> None:
                try:
                    cb(Event(e.contents))
                except BaseException as exc:  # raised again by the call
                    _relay(self._st, exc)
            fn = _EVENT_FN(relay)
        self._set("event", _pc_set_recorder, _EVENT_FN, fn)

    def on_wait(self, callback: Optional[Callable[[str, int], object]]) -> None:
        """Calls callback(kind, turns) ("ring" or "cell") for every busy-wait that costs turns,
        instead of spending time in it (a wait of no turns reaches only on_event); None goes back
        to the turn durations."""
        fn = None
        if callback is not None:
            cb: Callable[[str, int], object] = callback
            def relay(_user: object, kind: int, turns: int) -> None:
                try:
                    cb("ring" if kind == 0 else "cell", turns)
                except BaseException as exc:
                    _relay(self._st, exc)
            fn = _WAIT_FN(relay)
        self._set("wait", _pc_set_wait_handler, _WAIT_FN, fn)

    def on_sleep(self, callback: Optional[Callable[[int], object]]) -> None:
        """Calls cb(ms) for each SLEEP(ms), of a call or a script; None: SLEEP returns at once."""
        fn = None
        if callback is not None:
            cb: Callable[[int], object] = callback
            def relay(_user: object, ms: int) -> None:
                try:
                    cb(ms)
                except BaseException as exc:
                    _relay(self._st, exc)
            fn = _SLEEP_FN(relay)
        self._set("sleep", _pc_set_sleep_handler, _SLEEP_FN, fn)

    def on_key(self, callback: Optional[Callable[[], int]]) -> None:
        """Calls callback() for each INKEY(), which gives its key code from 0 to 65535 (0 or None:
        no key); None: INKEY gives 0. Any other answer raises ArgumentError from the call."""
        fn = None
        if callback is not None:
            cb: Callable[[], int] = callback
            def relay(_user: object) -> int:
                try:
                    key = cb()
                    return 0 if key is None else _whole("the key callback's key code", key, 0, 65535)
                except BaseException as exc:
                    _relay(self._st, exc)
                    return 0
            fn = _KEY_FN(relay)
        self._set("key", _pc_set_key_handler, _KEY_FN, fn)

    def set_turn_ns(self, ring: int, cell: int) -> None:
        """Nanoseconds of real time one turn of each kind takes (0 and 0: no pauses)."""
        _whole("ring", ring, 0, 2 ** 64 - 1)
        _whole("cell", cell, 0, 2 ** 64 - 1)
        with self._lock:
            _check(_pc_set_turn_ns(self._handle(), ring, cell))
            self._st.paced = self._machine == "host" or ring != 0 or cell != 0

    # -- renderers

    def text(self, ascii: bool = False) -> str:
        """The shown screen as 25 lines of 80 glyphs, each ended by a newline."""
        out = ctypes.c_void_p()
        n = ctypes.c_size_t()
        with self._lock:
            _check(_render_text(self._handle(), 1 if ascii else 0, ctypes.byref(out), ctypes.byref(n)))
        try:
            return ctypes.string_at(out, n.value).decode("utf-8")
        finally:
            _free(out)

    def png(self, path: Union[None, str, bytes, "os.PathLike[str]"] = None, scale: int = 1,
            bright_background: bool = False, font: Optional[str] = None) -> Optional[bytes]:
        """The shown screen as a PNG: written to path (relative to the current folder; a regular
        file replaced whole or left as it was, a link followed, a name of one of the process's
        descriptors such as /dev/stdout written through it, a device or FIFO written in place, an
        existing file's mode kept) and None returned, or without a path returned as bytes. Drawn
        with boxkit's built-in font, or with font, an 8 x 16 PSF1 console font file."""
        bit7 = 1 if bright_background else 0
        _whole("scale", scale, 1, 8)
        font_b = _zstr("font", font) if font is not None else None
        if path is not None:
            encoded = _zstr("path", path)
            with self._lock:
                _check(_render_png_file(self._handle(), encoded, scale, bit7, font_b))
            return None
        out = ctypes.c_void_p()
        n = ctypes.c_size_t()
        with self._lock:
            _check(_render_png(self._handle(), scale, bit7, font_b, ctypes.byref(out), ctypes.byref(n)))
        try:
            return ctypes.string_at(out, n.value)
        finally:
            _free(out)


def _method(callee: _Callee) -> Any:
    doc = _DOCS.get(callee.name, "%s(...)\n\nThe library's %s, called by name." % (callee.name, callee.name))
    if _fast is not None:
        return _fast.Method(callee.handle, callee.name, "PC." + callee.name, doc)
    handle = callee.handle

    def method(self: PC, *args: object) -> Result:
        return cast(Result, self._st.invoke(handle, args))
    method.__name__ = callee.name
    method.__qualname__ = "PC." + callee.name
    method.__doc__ = doc
    return method


for _c in _CALLEES.values():
    setattr(PC, _c.name, _method(_c))
del _c


class AnsiRenderer:
    """ANSI frames of a PC's screen for a terminal: it keeps the last frame, and each frame()
    is only what changed since ("" when nothing did). charset "utf8" or "ascii"; colour
    "true", "16" or "mono"; the screen's top-left cell at terminal row top, column left."""

    def __init__(self, charset: str = "utf8", colour: str = "16", bright_background: bool = False,
                 top: int = 0, left: int = 0) -> None:
        charsets = {"utf8": 0, "ascii": 1}
        colours = {"true": 0, "16": 1, "mono": 2}
        self._r: Optional[int] = None
        if charset not in charsets:
            raise ValueError("charset is 'utf8' or 'ascii', not %r" % (charset,))
        if colour not in colours:
            raise ValueError("colour is 'true', '16' or 'mono', not %r" % (colour,))
        _whole("top", top, 0, 65535)
        _whole("left", left, 0, 65535)
        handle = ctypes.c_void_p()
        _check(_ansi_new(charsets[charset], colours[colour], 1 if bright_background else 0, top, left,
                         ctypes.byref(handle)))
        self._r = handle.value

    def _handle(self) -> int:
        if self._r is None:
            raise ClosedError("boxkit: this renderer is closed")
        return self._r

    def frame(self, pc: PC) -> str:
        """The bytes that bring the terminal to the PC's screen now, as a str."""
        r = self._handle()
        out = ctypes.c_void_p()
        n = ctypes.c_size_t()
        with pc._lock:
            _check(_ansi_frame(r, pc._handle(), ctypes.byref(out), ctypes.byref(n)))
        try:
            return ctypes.string_at(out, n.value).decode("utf-8") if n.value else ""
        finally:
            _free(out)

    def redraw(self) -> None:
        """Draw everything in the next frame (someone else wrote to the terminal)."""
        _check(_ansi_redraw(self._handle()))

    def close(self) -> None:
        """Frees the renderer; closing a closed one does nothing."""
        r, self._r = self._r, None
        if r is not None:
            _ansi_free(r)

    @property
    def closed(self) -> bool:
        return self._r is None

    def __enter__(self) -> "AnsiRenderer":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return "<boxkit.AnsiRenderer %s>" % ("closed" if self._r is None else "open")

    def __del__(self) -> None:
        r = getattr(self, "_r", None)
        if r is not None and _ansi_free is not None:
            warnings.warn("boxkit: %r was never closed" % self, ResourceWarning, source=self)
            _ansi_free(r)
            self._r = None


def _byte(what: str, value: int) -> int:
    if not isinstance(value, int) or isinstance(value, bool) or not 0 <= value <= 255:
        raise ValueError("%s is a number from 0 to 255, not %r" % (what, value))
    return value


def _zstr(what: str, text: Union[str, bytes, "os.PathLike[str]"]) -> bytes:
    # A text for the C interface, which ends it at its first zero byte: one inside is refused
    # rather than cut.
    encoded = os.fsencode(text)
    if b"\0" in encoded:
        raise ValueError("boxkit: %s holds a zero byte: %r" % (what, text))
    return encoded


def _strings(items: Sequence[str]) -> Any:
    encoded = [_zstr("a folder or drive", s) for s in items]
    return (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
