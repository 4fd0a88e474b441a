/* boxkit.h: the C interface of boxkit.
 *
 * Call the routines (PRNT, ATT, BXX, XBXX, IMBOX, TAKEOUT, ALENG, BIGELEM, CAPSLOCK, CDIR, ISPRN)
 * by name on a simulated PC, read its screen, and render it. Valid C99 and C++; link with
 * -lboxkit (libboxkit.so).
 *
 * Conventions that hold for every function below:
 * - Functions that can fail return an int status: BOXKIT_OK (0) or one of the BOXKIT_ERR_ codes.
 *   After a failure, boxkit_last_error() describes it; a successful call leaves that message
 *   alone. On failure nothing has happened (but for a script, which has run the statements
 *   before its error): no routine ran, no out parameter was given memory to free (out pointers
 *   are set to NULL, out lengths to 0, a result to NIL).
 * - No C++ exception crosses this interface, and no C++ type appears in it. Running out of
 *   memory is BOXKIT_ERR_NO_MEMORY.
 * - Memory the library hands out is freed with the function named beside it: boxkit_free for
 *   strings and images, boxkit_pc_free for a PC, boxkit_ansi_free for an ANSI renderer.
 *   Pointers into a PC (its video memory, a call's result, the by-reference report) are owned by
 *   the PC and stay valid for as long as the function that gave them says.
 * - Threads: one PC (and one ANSI renderer) is used by one thread at a time; different PCs may
 *   be used from different threads in parallel. A call, a script or a change of machine on a
 *   PC that another thread is calling at that moment is refused with BOXKIT_ERR_BUSY ("the PC
 *   is in use by another thread"), never run over it; so are boxkit_ref, boxkit_pc_set_recorder,
 *   boxkit_pc_set_mode, boxkit_pc_clear and boxkit_pc_write_video. What a call hands out (a
 *   CHARACTER result, boxkit_ref's values) is the calling thread's own: another thread's calls
 *   on the same PC never free or overwrite it. The host's directory service changes the
 *   process's current directory, which all threads share.
 * - Paths and folders (a file to write, a font, a drive's folder) are UTF-8 on every system. On
 *   Windows they reach the file system through its wide (UTF-16) functions, never the ANSI code
 *   page: "C:\\out\\caf\xc3\xa9.png" names café.png (U+00E9 as the bytes C3 A9). A name that
 *   is not UTF-8 is refused there.
 * - Callbacks (recorder, wait handler) run on the thread that called into the library, inside
 *   the call. They must return normally (no longjmp out, no exception). Inside a callback the
 *   reading functions, the renderers, boxkit_pc_set_recorder and boxkit_pc_set_turn_ns may be
 *   used on the same PC; boxkit_call, boxkit_run_script, boxkit_run_report and the functions
 *   that replace its printers, directory service or wait handler are refused with
 *   BOXKIT_ERR_BUSY, and boxkit_pc_free must not be called.
 */
#ifndef BOXKIT_H
#define BOXKIT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* On Windows the functions come from boxkit.dll: exported while it is built, imported by its
 * users (define BOXKIT_STATIC to call them from a static copy instead). */
#if defined(_WIN32)
#if defined(BOXKIT_BUILDING_DLL)
#define BOXKIT_API __declspec(dllexport)
#elif defined(BOXKIT_STATIC)
#define BOXKIT_API
#else
#define BOXKIT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define BOXKIT_API __attribute__((visibility("default")))
#else
#define BOXKIT_API
#endif

/* ---- Statuses ---------------------------------------------------------------------------- */

enum {
    BOXKIT_OK = 0,
    BOXKIT_ERR_NULL = 1,             /* a null pointer where a value or an object is required */
    BOXKIT_ERR_UNKNOWN_ROUTINE = 2,  /* no routine of that name */
    BOXKIT_ERR_STRING_TOO_LONG = 3,  /* a CHARACTER value of more than BOXKIT_MAX_STRING bytes */
    BOXKIT_ERR_ARRAY_TOO_LONG = 4,   /* an ARRAY of more than BOXKIT_MAX_ARRAY elements */
    BOXKIT_ERR_TOO_DEEP = 5,         /* arrays nested deeper than BOXKIT_MAX_DEPTH */
    BOXKIT_ERR_TOO_MANY_ARGS = 6,    /* more than BOXKIT_MAX_ARGS arguments */
    BOXKIT_ERR_BAD_VALUE = 7,        /* a value of an unknown type code, or a date that does not exist */
    BOXKIT_ERR_BAD_ARGUMENT = 8,     /* an option out of its range, or not possible on this PC */
    BOXKIT_ERR_BUSY = 9,             /* a call or a change of machine from inside the PC's callback, or
                                        while another thread calls on the PC */
    BOXKIT_ERR_HOST = 10,            /* the host refused: a folder that cannot be entered, ... */
    BOXKIT_ERR_IO = 11,              /* a file that cannot be read or written, a missing font */
    BOXKIT_ERR_NO_MEMORY = 12,
    BOXKIT_ERR_INTERNAL = 13,        /* anything else the library did not expect */
    BOXKIT_ERR_TOO_LARGE = 14,       /* arguments holding more than BOXKIT_MAX_TOTAL_VALUES values or
                                        BOXKIT_MAX_TOTAL_BYTES string bytes in all */
    BOXKIT_ERR_SCRIPT = 15           /* a script that does not parse, or stops at an error */
};

/* The last failure on this thread, as one line of text; "" when nothing failed yet. Valid until
 * the next failing call on this thread. Never NULL. */
BOXKIT_API const char* boxkit_last_error(void);

/* A short fixed description of a status ("ok", "null pointer", ...); "unknown status" for codes
 * not listed. Never NULL, valid for ever. */
BOXKIT_API const char* boxkit_status_text(int status);

/* The name of a status as its constant spells it after BOXKIT_ or BOXKIT_ERR_ ("OK", "NULL",
 * "NO_MEMORY", ...), the name Lua and Python give it; NULL for codes not listed. Valid for ever. */
BOXKIT_API const char* boxkit_status_name(int status);

/* The version of this header. BOXKIT_VERSION_NUMBER is MAJOR * 10000 + MINOR * 100 + PATCH, so
 * that versions compare as numbers. The C interface keeps what every earlier release of its MAJOR
 * exported, with the same behaviour (the soname libboxkit.so.0 says so, and each release's ABI is
 * checked against every earlier one's); a release adds a symbol version node for what it adds. */
#define BOXKIT_VERSION_MAJOR 0
#define BOXKIT_VERSION_MINOR 3
#define BOXKIT_VERSION_PATCH 0
#define BOXKIT_VERSION_NUMBER \
    (BOXKIT_VERSION_MAJOR * 10000 + BOXKIT_VERSION_MINOR * 100 + BOXKIT_VERSION_PATCH)
#define BOXKIT_VERSION "0.3.0"

/* The library's version, "MAJOR.MINOR.PATCH", and as BOXKIT_VERSION_NUMBER counts it. A program
 * that needs the interface of its header checks, at run time, that
 * boxkit_version_number() / 10000 == BOXKIT_VERSION_NUMBER / 10000 (the same MAJOR) and
 * boxkit_version_number() >= BOXKIT_VERSION_NUMBER (a library at least as new). */
BOXKIT_API const char* boxkit_version(void);
BOXKIT_API unsigned long boxkit_version_number(void);

/* ---- Values ------------------------------------------------------------------------------ */

/* The limits of the runtime: longer strings, longer arrays, deeper nesting and longer argument
 * lists are refused with an error code, never cut. An argument is at depth 1, an element of an
 * ARRAY at depth d at depth d + 1; an ARRAY may sit at depth BOXKIT_MAX_DEPTH at most. */
#define BOXKIT_MAX_STRING 65535
#define BOXKIT_MAX_ARRAY 32767
#define BOXKIT_MAX_ARGS 32767
#define BOXKIT_MAX_DEPTH 200
/* All the arguments of one call together, every element of every array counted (an array
 * reached twice counts twice). */
#define BOXKIT_MAX_TOTAL_VALUES 4194304
#define BOXKIT_MAX_TOTAL_BYTES 134217728

/* Code page 437, the character set of every CHARACTER value's bytes. boxkit_cp437_glyph gives the
 * glyph the PC shows for a byte, in UTF-8 ("\xE2\x98\xBA" for 01h, "\xE2\x94\x80" for C4h);
 * 00h shows as a space, as 20h does, 7Fh is U+2302 and FFh a no-break space (U+00A0). Valid for
 * ever. boxkit_cp437_byte gives the byte whose glyph a code point is: 0xC4 for U+2500, 0x20 for
 * a space (never 00h), -1 for a code point that no byte shows, control characters among them. */
BOXKIT_API const char* boxkit_cp437_glyph(unsigned char byte);
BOXKIT_API int boxkit_cp437_byte(uint32_t code_point);

/* Type codes of a boxkit_value. The routines see INTEGER and DOUBLE both as NUMERIC, and OTHER
 * (a value of a type the call interface does not list, such as a code block) as NIL. */
enum {
    BOXKIT_NIL = 0,
    BOXKIT_CHARACTER = 1, /* bytes with a length; zero bytes allowed */
    BOXKIT_INTEGER = 2,   /* NUMERIC held as a 32-bit integer */
    BOXKIT_DOUBLE = 3,    /* NUMERIC held as a double */
    BOXKIT_LOGICAL = 4,
    BOXKIT_DATE = 5,      /* a calendar date, year 1 to 9999 */
    BOXKIT_ARRAY = 6,     /* elements, themselves values, arrays included */
    BOXKIT_OTHER = 7
};

/* A value as C builds and reads it. The caller owns what its pointers point at; the library
 * copies what it needs during a call and keeps no pointer into the caller's memory. */
typedef struct boxkit_value {
    int32_t type; /* one of the type codes above */
    union {
        int32_t integer;  /* INTEGER */
        double number;    /* DOUBLE */
        int32_t logical;  /* LOGICAL: 0 false, anything else true */
        struct {
            int32_t year, month, day;
        } date;           /* DATE */
        struct {
            const char* bytes; /* may be NULL only when len is 0 */
            size_t len;
        } str;            /* CHARACTER */
        struct {
            const struct boxkit_value* elems; /* may be NULL only when len is 0 */
            size_t len;
        } array;          /* ARRAY */
    } u;
} boxkit_value;

/* One argument of a call: its value, and whether the caller's variable is handed over
 * (by reference, nonzero) or only its value. */
typedef struct boxkit_arg {
    boxkit_value value;
    int32_t by_ref;
} boxkit_arg;

/* Builders, for C programs; they allocate nothing and point at the caller's memory. */
static inline boxkit_value boxkit_nil(void) {
    boxkit_value v;
    v.type = BOXKIT_NIL;
    v.u.integer = 0;
    return v;
}
static inline boxkit_value boxkit_int(int32_t n) {
    boxkit_value v;
    v.type = BOXKIT_INTEGER;
    v.u.integer = n;
    return v;
}
static inline boxkit_value boxkit_double(double d) {
    boxkit_value v;
    v.type = BOXKIT_DOUBLE;
    v.u.number = d;
    return v;
}
static inline boxkit_value boxkit_logical(int b) {
    boxkit_value v;
    v.type = BOXKIT_LOGICAL;
    v.u.logical = b != 0;
    return v;
}
static inline boxkit_value boxkit_date(int32_t year, int32_t month, int32_t day) {
    boxkit_value v;
    v.type = BOXKIT_DATE;
    v.u.date.year = year;
    v.u.date.month = month;
    v.u.date.day = day;
    return v;
}
static inline boxkit_value boxkit_bytes(const char* bytes, size_t len) {
    boxkit_value v;
    v.type = BOXKIT_CHARACTER;
    v.u.str.bytes = bytes;
    v.u.str.len = len;
    return v;
}
/* A zero-terminated string's bytes, without the zero. */
static inline boxkit_value boxkit_str(const char* s) {
    size_t n = 0;
    if (s != NULL) /* NOLINT(modernize-use-nullptr): C, where NULL is the null pointer */
        while (s[n] != '\0') ++n;
    return boxkit_bytes(s, n);
}
static inline boxkit_value boxkit_array(const boxkit_value* elems, size_t len) {
    boxkit_value v;
    v.type = BOXKIT_ARRAY;
    v.u.array.elems = elems;
    v.u.array.len = len;
    return v;
}
static inline boxkit_value boxkit_other(void) {
    boxkit_value v;
    v.type = BOXKIT_OTHER;
    v.u.integer = 0;
    return v;
}
static inline boxkit_arg boxkit_by_value(boxkit_value v) {
    boxkit_arg a;
    a.value = v;
    a.by_ref = 0;
    return a;
}
static inline boxkit_arg boxkit_by_ref(boxkit_value v) {
    boxkit_arg a;
    a.value = v;
    a.by_ref = 1;
    return a;
}

/* ---- The simulated PC -------------------------------------------------------------------- */

typedef struct boxkit_pc boxkit_pc;

/* The machines a PC can be. SIM: everything simulated. HOST: the screen stays simulated, but
 * the printers (by default the print system's), the keyboard's lock keys (on a virtual console
 * or an X display, when one is reachable) and the directory service are the host's. */
enum { BOXKIT_MACHINE_SIM = 0, BOXKIT_MACHINE_HOST = 1 };

/* Video segments: B000h (monochrome, mode 7) and B800h (every other mode). */
enum { BOXKIT_B000 = 0, BOXKIT_B800 = 1 };

#define BOXKIT_SCREEN_BYTES 4000

/* Makes a PC: both screens blank (20h in attribute 07h), mode 3, keyboard byte 0. A SIM PC has
 * no printers and an in-memory directory tree holding only its root, so that CDIR never moves
 * the embedding process; a HOST PC has the host's printers, lock keys and current directory.
 * *out is the PC, freed with boxkit_pc_free. Errors: NULL (out), BAD_ARGUMENT (machine),
 * NO_MEMORY. */
BOXKIT_API int boxkit_pc_new(int machine, boxkit_pc** out);

/* Frees the PC and everything it handed out. NULL is ignored. Not from inside its callbacks. */
BOXKIT_API void boxkit_pc_free(boxkit_pc* pc);

/* The BIOS video mode that the routines are told (0 to 255). The mode chooses the segment that
 * the screen shows: B000h in mode 7, B800h otherwise. */
BOXKIT_API int boxkit_pc_set_mode(boxkit_pc* pc, uint8_t mode);
BOXKIT_API int boxkit_pc_mode(const boxkit_pc* pc, uint8_t* mode);

/* The BIOS keyboard status byte. On a HOST PC the lock bits that the host keyboard carries are
 * read from it (and set there by CAPSLOCK); setting the byte sets the simulated bits only. */
BOXKIT_API int boxkit_pc_set_kbflags(boxkit_pc* pc, uint8_t flags);
BOXKIT_API int boxkit_pc_kbflags(const boxkit_pc* pc, uint8_t* flags);

/* Simulated printers: count status bytes (count at most 3; statuses may be NULL when count is
 * 0). On a HOST PC this replaces the host's printers with these. Errors: NULL, BAD_ARGUMENT. */
BOXKIT_API int boxkit_pc_set_printers(boxkit_pc* pc, const uint8_t* statuses, size_t count);

/* A HOST PC's printers from the host: the print system (CUPS) or the parallel ports (LP).
 * BAD_ARGUMENT on a SIM PC or for another source. */
enum { BOXKIT_PRINTERS_CUPS = 1, BOXKIT_PRINTERS_LP = 2 };
BOXKIT_API int boxkit_pc_use_host_printers(boxkit_pc* pc, int source);

/* An in-memory directory tree for CDIR: the root and each of the count absolute folders
 * ("/reports/2026", '/' as separator) with their parents; the root is current. folders may be
 * NULL when count is 0. Errors: NULL, BAD_ARGUMENT (a folder not absolute). */
BOXKIT_API int boxkit_pc_use_memory_directory(boxkit_pc* pc, const char* const* folders, size_t count);

/* The host's directory service for CDIR: with count 0 the process's own current directory
 * (CDIR really changes it); otherwise DOS drives mapped onto host folders, each "X=FOLDER", the
 * first being the current drive, whose folder the process enters now. Errors: NULL,
 * BAD_ARGUMENT (a malformed drive), HOST (a folder that cannot be entered). */
BOXKIT_API int boxkit_pc_use_host_directory(boxkit_pc* pc, const char* const* drives, size_t count);

/* The current directory of the PC's directory service, zero-terminated, in *out (free it with
 * boxkit_free): the in-memory tree's path, the host folder, or with drives the DOS path
 * ("C:\REPORTS"). */
BOXKIT_API int boxkit_pc_current_directory(const boxkit_pc* pc, char** out);

/* The 4000 bytes of a segment's screen (character byte, then attribute byte, cell 0 first) in
 * *out. The pointer stays valid for the PC's lifetime and always shows the current contents.
 * Errors: NULL, BAD_ARGUMENT (segment). */
BOXKIT_API int boxkit_pc_video(const boxkit_pc* pc, int segment, const uint8_t** out);

/* Copies len bytes into a segment's screen from byte offset on (a screen image to start with,
 * or a saved rectangle put back row by row). Nothing is recorded. Errors: NULL, BAD_ARGUMENT
 * (segment, or offset + len beyond 4000). */
BOXKIT_API int boxkit_pc_write_video(boxkit_pc* pc, int segment, size_t offset, const void* bytes, size_t len);

/* Both segments back to 20h in attribute 07h. */
BOXKIT_API int boxkit_pc_clear(boxkit_pc* pc);

/* ---- A PC from one description ---------------------------------------------------------- */

/* The printers and directory services a description names, beside BOXKIT_PRINTERS_CUPS and
 * BOXKIT_PRINTERS_LP above. */
enum { BOXKIT_PRINTERS_DEFAULT = 0, BOXKIT_PRINTERS_SIMULATED = 3 };
enum {
    BOXKIT_DIRECTORY_DEFAULT = 0, /* SIM: an in-memory tree holding only its root; HOST: PROCESS */
    BOXKIT_DIRECTORY_MEMORY = 1,  /* an in-memory tree of the folders */
    BOXKIT_DIRECTORY_PROCESS = 2, /* the process's own current directory (CDIR really changes it) */
    BOXKIT_DIRECTORY_DRIVES = 3   /* DOS drives mapped onto host folders */
};

/* Everything a PC is made with, in one place: boxkit_pc_open makes the PC it describes in one
 * step, as boxkit_pc_new and the setters above would together. size is the size of the struct
 * as the caller's header declares it. Fields are only ever added at the end: the library reads
 * the fields that lie wholly within size and gives every later one its default, so a program
 * built against an older header (a smaller size) keeps its meaning. Fill it with
 * boxkit_pc_config_init, which sets size and the defaults, then change what differs. Pointers
 * are read during boxkit_pc_open only; the library copies what it keeps. */
typedef struct boxkit_pc_config {
    size_t size;                     /* sizeof(boxkit_pc_config) as the caller has it */
    int32_t machine;                 /* BOXKIT_MACHINE_SIM (default) or BOXKIT_MACHINE_HOST */
    int32_t printers;                /* DEFAULT: none on a SIM PC, the print system's on a HOST PC;
                                        SIMULATED: printer_statuses; CUPS, LP: the host's (HOST only) */
    const uint8_t* printer_statuses; /* SIMULATED: printer_count status bytes (at most 3) */
    size_t printer_count;
    int32_t directory;               /* one of the BOXKIT_DIRECTORY_ codes (default DEFAULT) */
    const char* const* folders;      /* MEMORY: absolute folders ("/reports/2026", with their
                                        parents); DRIVES: "X=FOLDER", the first the current drive,
                                        whose folder the process enters */
    size_t folder_count;
    int32_t real_locks;              /* HOST: nonzero (default) for the keyboard's own lock keys
                                        where one is reachable; 0 keeps them simulated */
    uint8_t mode;                    /* the BIOS video mode at start (default 3) */
    uint8_t kbflags;                 /* the keyboard status byte at start (default 0) */
    const uint8_t* screen;           /* NULL (default: blank), or 4000 bytes that the start mode's
                                        segment starts with */
    uint64_t ring_ns;                /* the turn durations, as boxkit_pc_set_turn_ns (default 0) */
    uint64_t cell_ns;
} boxkit_pc_config;

/* Fills the size bytes at config with the defaults of a description of that size and sets
 * config->size to size: pass sizeof(boxkit_pc_config). Errors: NULL, BAD_ARGUMENT (size smaller
 * than the fields up to machine, or larger than this library's description). */
BOXKIT_API int boxkit_pc_config_init(boxkit_pc_config* config, size_t size);

/* Makes the PC that config describes; *out is the PC, freed with boxkit_pc_free. Nothing is
 * made when the description cannot be. Errors: NULL (config, out, folders or a folder with a
 * nonzero count, printer_statuses with a nonzero count), BAD_ARGUMENT (a size as
 * boxkit_pc_config_init refuses it, an unknown machine, printers or directory code, more than 3
 * printers, the host's printers on a SIM PC, a folder not absolute, a malformed drive), HOST (a
 * drive's folder that is missing or cannot be entered), NO_MEMORY. The message names the field. */
BOXKIT_API int boxkit_pc_open(const boxkit_pc_config* config, boxkit_pc** out);

/* The message of the last failed call on this PC, whichever thread made it; "" when none has
 * failed. boxkit_last_error() says the same on the calling thread. Valid until the next failing
 * call on the PC or its free; never NULL (NULL pc: ""). */
BOXKIT_API const char* boxkit_pc_last_error(const boxkit_pc* pc);

/* ---- Calls ------------------------------------------------------------------------------- */

/* The names of the routines callable by name, in upper case, index 0 to count - 1; NULL past the
 * end. Valid for ever. */
BOXKIT_API size_t boxkit_routine_count(void);
BOXKIT_API const char* boxkit_routine_name(size_t index);

/* The names of the script's builtins, also callable by name (SAVESCREEN, RESTSCREEN, CHR,
 * REPLICATE, SPACE, DATE, BLOCK, CLS, SETMODE, CURDIR, SLEEP, INKEY), in upper case, index 0 to
 * count - 1; NULL past the end. Valid for ever. */
BOXKIT_API size_t boxkit_builtin_count(void);
BOXKIT_API const char* boxkit_builtin_name(size_t index);

/* Calls the routine or builtin of that name (zero-terminated, any case) with nargs arguments
 * (args may be NULL when nargs is 0) and puts its one result in *result (result may be NULL to
 * discard it). A routine's result is NIL, INTEGER, LOGICAL or CHARACTER; a builtin's may also be
 * DATE (DATE) or OTHER (BLOCK). A CHARACTER result's bytes are owned by the PC, followed by one
 * zero byte that len does not count, and valid until this thread's next call on the PC or its free.
 * Every argument is checked before anything runs; on an error nothing runs and *result is
 * NIL. Errors: NULL (pc, name, args with nargs > 0, a string's or an array's pointer with a
 * nonzero length), UNKNOWN_ROUTINE, TOO_MANY_ARGS, STRING_TOO_LONG, ARRAY_TOO_LONG, TOO_DEEP,
 * TOO_LARGE, BAD_VALUE, BUSY, NO_MEMORY, and for a builtin BAD_ARGUMENT (arguments it cannot
 * take: a wrong count, a rectangle off the screen, an image of the wrong size). The message
 * names the argument (from 1) and the element path: "argument 2, element 3: ...", a run of
 * equal steps counted ("element 1 (x199)"). The routines themselves never fail: arguments of
 * the wrong type or count read as the call interface defines. */
BOXKIT_API int boxkit_call(boxkit_pc* pc, const char* name, const boxkit_arg* args, size_t nargs,
                           boxkit_value* result);

/* A routine or builtin found once and called by handle, without looking its name up again. */
typedef struct boxkit_callee boxkit_callee;

/* The routine or builtin of that name (zero-terminated, any case); NULL when there is none.
 * Valid for ever. */
BOXKIT_API const boxkit_callee* boxkit_find(const char* name);

/* boxkit_call by handle. Errors as boxkit_call's, NULL also for a null callee. */
BOXKIT_API int boxkit_invoke(boxkit_pc* pc, const boxkit_callee* callee, const boxkit_arg* args, size_t nargs,
                             boxkit_value* result);

/* After a successful boxkit_call or boxkit_invoke: the value of argument index (from 0) after the call, when it
 * was passed by reference, as the routine saw it; NULL when it was passed by value, index is
 * out of range, pc is NULL or the last call failed. (The routines read a variable passed by
 * reference and never change it, so this is the value handed in.) The value and everything it
 * points at are owned by the PC and valid until this thread's next call on the PC or its free.
 * NULL too, with BUSY, while a call on the PC runs (another thread's, or inside a callback). */
BOXKIT_API const boxkit_value* boxkit_ref(const boxkit_pc* pc, size_t index);

/* Runs a script of the script language (UTF-8 text, len bytes; see the documentation of
 * `boxkit run`) on the PC: its routines run on the PC as boxkit_call runs them (a recorder sees
 * a CALL event as each one is entered), its builtins use the PC's screen, mode and directory
 * service; SLEEP and INKEY() go to the PC's sleep and key handlers. file names the script
 * in messages (NULL: "<script>"). The script is checked as a
 * whole before anything runs. Errors: NULL, BUSY, SCRIPT with the message
 * "FILE:LINE:COLUMN: message" (a runtime error stops the script there, after the statements
 * before it have run), NO_MEMORY. */
BOXKIT_API int boxkit_run_script(boxkit_pc* pc, const char* source, size_t len, const char* file);

/* Runs a script as boxkit_run_script does and hands out its JSON report in *out, zero-terminated
 * (free it with boxkit_free; out_len, which may be NULL, counts its bytes without the zero): the
 * report that `boxkit run --format json` writes for the same script on the same machine, the
 * screen and machine as the script left them, and with BOXKIT_REPORT_TRACE in flags the trace of
 * what its routines did, as --trace adds it (a recorder set on the PC sees the same events).
 * Errors as boxkit_run_script's, BAD_ARGUMENT for other flags; on an error *out is NULL. */
enum { BOXKIT_REPORT_TRACE = 1 };
BOXKIT_API int boxkit_run_report(boxkit_pc* pc, const char* source, size_t len, const char* file, int flags,
                                 char** out, size_t* out_len);

/* ---- Observing and pacing ---------------------------------------------------------------- */

/* What the routines do through the PC, one event at a time in the order they do it. */
enum {
    BOXKIT_EV_CALL = 0,    /* boxkit_call enters a routine: text is its name in upper case */
    BOXKIT_EV_VIDMODE = 1, /* a BIOS video mode query */
    BOXKIT_EV_CELL = 2,    /* a store of character and attribute: segment, index, ch, attr */
    BOXKIT_EV_ATTR = 3,    /* a store of the attribute alone: segment, index, attr */
    BOXKIT_EV_CHAR = 4,    /* a store of the character alone: segment, index, ch */
    BOXKIT_EV_WAIT = 5,    /* a busy-wait: wait_kind, turns */
    BOXKIT_EV_EQUIP = 6,   /* a BIOS equipment list query */
    BOXKIT_EV_PRNSTAT = 7, /* a BIOS printer status query: printer (from 0) */
    BOXKIT_EV_CHDIR = 8,   /* a DOS change of directory: text, len (the path, no zero) */
    BOXKIT_EV_KBOR = 9     /* bits set in the keyboard status byte: bits */
};

/* The kinds of busy-wait: between the rings of an opening box (XBXX), after a cell of a closing
 * box (IMBOX). */
enum { BOXKIT_WAIT_RING = 0, BOXKIT_WAIT_CELL = 1 };

/* The name of an event's op as the JSON trace spells it ("call", "vidmode", "cell", ...); NULL for
 * an op not listed. Valid for ever. */
BOXKIT_API const char* boxkit_event_name(int op);

/* The fields of boxkit_event that an event of op names, as the JSON trace and Lua name them,
 * separated by single spaces: "seg i ch attr" for BOXKIT_EV_CELL ("seg" is segment, "i" index,
 * "kind" wait_kind, "n" printer, "name" and "path" text and len), "" for none; NULL for an op not
 * listed. Valid for ever. */
BOXKIT_API const char* boxkit_event_fields(int op);

/* One event; fields that its op does not name are 0. index is 80 x row + column, 0 to 1999.
 * text is valid during the callback only. */
typedef struct boxkit_event {
    int32_t op;
    int32_t segment;
    uint16_t index;
    uint8_t ch;
    uint8_t attr;
    int32_t wait_kind;
    uint32_t turns;
    uint16_t printer;
    uint8_t bits;
    const char* text;
    size_t len;
} boxkit_event;

typedef void (*boxkit_event_fn)(void* user, const boxkit_event* event);

/* Calls fn(user, event) for every event from now on; fn NULL stops it. */
BOXKIT_API int boxkit_pc_set_recorder(boxkit_pc* pc, boxkit_event_fn fn, void* user);

typedef void (*boxkit_wait_fn)(void* user, int wait_kind, uint32_t turns);

/* Calls fn(user, kind, turns) for every busy-wait that costs turns (turns >= 1) instead of
 * spending time in it, so that the embedding program paces the animations itself (the live view
 * draws a frame when its virtual clock crosses a frame); fn NULL goes back to the turn
 * durations. A wait of no turns takes no time: only a recorder sees it (as an event with turns
 * 0). Errors: NULL, BUSY. */
BOXKIT_API int boxkit_pc_set_wait_handler(boxkit_pc* pc, boxkit_wait_fn fn, void* user);

/* The builtins SLEEP(ms) and INKEY(), in boxkit_call and in scripts: fn(user, ms) is told of each
 * SLEEP, and key(user) answers each INKEY with a key code (0: no key). By default SLEEP returns at
 * once and INKEY gives 0. NULL goes back to the default. Errors: NULL (pc), BUSY. */
typedef void (*boxkit_sleep_fn)(void* user, uint64_t milliseconds);
typedef int (*boxkit_key_fn)(void* user);
BOXKIT_API int boxkit_pc_set_sleep_handler(boxkit_pc* pc, boxkit_sleep_fn fn, void* user);
BOXKIT_API int boxkit_pc_set_key_handler(boxkit_pc* pc, boxkit_key_fn fn, void* user);

/* Real time that one turn of each kind takes, in nanoseconds; the thread sleeps that long times
 * the turns of each busy-wait. 0 (the default) for both makes the animations instant.
 * BOXKIT_PERIOD_RING_NS and BOXKIT_PERIOD_CELL_NS pace them about as a PC of the period did. */
#define BOXKIT_PERIOD_RING_NS 5000000u
#define BOXKIT_PERIOD_CELL_NS 10000u
BOXKIT_API int boxkit_pc_set_turn_ns(boxkit_pc* pc, uint64_t ring_ns, uint64_t cell_ns);

/* ---- Renderers --------------------------------------------------------------------------- */

/* Every renderer draws the screen that the PC shows: the segment its mode chooses, read with
 * the adapter's meanings for that mode. */

enum { BOXKIT_CHARSET_UTF8 = 0, BOXKIT_CHARSET_ASCII = 1 };
enum { BOXKIT_COLOUR_TRUE = 0, BOXKIT_COLOUR_16 = 1, BOXKIT_COLOUR_MONO = 2 };
/* What attribute bit 7 means: blinking foreground, or a bright background. */
enum { BOXKIT_BIT7_BLINK = 0, BOXKIT_BIT7_BRIGHT = 1 };

/* Frees memory the renderers and boxkit_pc_current_directory handed out. NULL is ignored. */
BOXKIT_API void boxkit_free(void* p);

/* The screen as 25 lines of 80 glyphs, each line ended by "\n": code page 437 glyphs in UTF-8,
 * or one ASCII look-alike per cell. *out is zero-terminated, *len counts the bytes without the
 * zero (len may be NULL). Free *out with boxkit_free. */
BOXKIT_API int boxkit_render_text(const boxkit_pc* pc, int charset, char** out, size_t* len);

/* An ANSI renderer: it keeps the last frame it returned, and each frame is the bytes that turn
 * the terminal from that one into this one, with colours set only where they change and the
 * cursor moved only across gaps. The screen's top-left cell goes at terminal row top and column
 * left (each 0 to 65535; others are BAD_ARGUMENT). */
typedef struct boxkit_ansi boxkit_ansi;
BOXKIT_API int boxkit_ansi_new(int charset, int colour, int bit7, int top, int left, boxkit_ansi** out);
BOXKIT_API void boxkit_ansi_free(boxkit_ansi* renderer);

/* The next frame for the PC's screen: the first time (and after boxkit_ansi_redraw) the colours
 * reset, the terminal cleared and every cell drawn; then only what changed, "" when nothing
 * did. Zero-terminated; free *out with boxkit_free; len may be NULL. */
BOXKIT_API int boxkit_ansi_frame(boxkit_ansi* renderer, const boxkit_pc* pc, char** out, size_t* len);
/* Someone else wrote to the terminal: draw everything anew in the next frame. */
BOXKIT_API int boxkit_ansi_redraw(boxkit_ansi* renderer);

/* The screen as a PNG of 720 x 400 pixels times scale (1 to 8), glyphs from a PSF1 console font
 * (font NULL: boxkit's built-in 8 x 16 font), blinking text shown. In memory (free *out with
 * boxkit_free) or written to a file, which is then complete or left as it was: path relative to
 * the current folder, links followed; a name of one of the process's descriptors (/dev/stdout)
 * written through it; a regular file replaced whole (refused when it cannot be: a folder that
 * takes no new file, a sticky folder of another user's); a device or FIFO written in place.
 * Errors: NULL, BAD_ARGUMENT (scale, bit7), IO (font missing or unreadable, file not written). */
BOXKIT_API int boxkit_render_png(const boxkit_pc* pc, int scale, int bit7, const char* font, uint8_t** out,
                                 size_t* len);
BOXKIT_API int boxkit_render_png_file(const boxkit_pc* pc, const char* path, int scale, int bit7, const char* font);

#ifdef __cplusplus
}
#endif

#endif /* BOXKIT_H */
