// BOXKIT.COM: runs the routine calls of a call file on this PC and reports what they did.
//
//   BOXKIT CALLS.BIN OUT.BIN
//
// The call file comes from `boxkit run --emit-dos`; both formats are described in docs/dos.md.
// The driver streams the call file one call at a time: a call's data (the views of its
// arguments, their strings and its string result) is held in the conventional memory above the
// program's 64 KB segment, reached through 32-bit offsets from DS, so a call may carry
// strings of up to 65535 bytes each. A call that does not fit there is refused.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <boxkit/callif/arglist.hpp>
#include "dos/bios.hpp"
#include "dos/callfile.hpp"
#include "dos/dospc.hpp"
#include <boxkit/pc/pc.hpp>
#include <boxkit/runtime/routines.hpp>

namespace boxkit::dos {

namespace {

// Exit codes, as ERRORLEVEL shows them.
enum Exit : uint8_t {
    exitDone = 0,
    exitUsage = 1,         // not two file names on the command line, or the same file twice
    exitFile = 2,          // a file cannot be opened, read, written or closed
    exitFormat = 3,        // the call file is not one this driver reads, or is cut short
    exitMemory = 4,        // a call does not fit in the memory DOS gave the program
    exitRealModeNeeded = 5,  // a virtual-8086 monitor runs DOS (start-up code)
    exitStack = 6,         // the stack grew down into the program's data
};

using Routine = void (*)(const ArgList&, CallResult&, Pc&) noexcept;

// The routines by their codes in the call file.
#define BOXKIT_ROUTINE_POINTER(name) &name,
constexpr Routine routineTable[] = {BOXKIT_ROUTINES(BOXKIT_ROUTINE_POINTER)};
#undef BOXKIT_ROUTINE_POINTER
static_assert(sizeof routineTable / sizeof routineTable[0] == routineCount);

// A near pointer to an offset of DS, hidden from the compiler's view of object bounds.
template <typename T>
T* nearAt(uint32_t offset) noexcept {
    asm("" : "+r"(offset));
    return reinterpret_cast<T*>(offset);
}

// ---- small string helpers (the program supplies only memcpy, memchr and memset)

uint16_t textLength(const char* text) noexcept {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

template <size_t N>
bool startsWith(const uint8_t* bytes, const char (&magic)[N]) noexcept {
    for (size_t k = 0; k < N; ++k)
        if (bytes[k] != static_cast<uint8_t>(magic[k])) return false;
    return true;
}

// ---- output to the console

void say(const char* text) noexcept {
    Regs r;
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = textLength(text);
    r.dx = nearOffset(text);
    interrupt<0x21>(r);
}

void sayNumber(uint32_t n) noexcept {
    char digits[12];
    int k = 11;
    digits[k] = '\0';
    do {
        digits[--k] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    say(digits + k);
}

// ---- files

bool dosOpen(const char* name, uint16_t& handle) noexcept {
    Regs r;
    r.ax = 0x3D00;
    r.dx = nearOffset(name);
    if (interrupt<0x21>(r)) return false;
    handle = r.ax;
    return true;
}

bool dosCreate(const char* name, uint16_t& handle) noexcept {
    Regs r;
    r.ax = 0x3C00;
    r.cx = 0;
    r.dx = nearOffset(name);
    if (interrupt<0x21>(r)) return false;
    handle = r.ax;
    return true;
}

bool dosOpenToWrite(const char* name, uint16_t& handle) noexcept {
    Regs r;
    r.ax = 0x3D02;
    r.dx = nearOffset(name);
    if (interrupt<0x21>(r)) return false;
    handle = r.ax;
    return true;
}

// Writes n bytes at the file's position; with n = 0, cuts the file there.
bool dosWrite(uint16_t handle, const void* data, uint16_t n) noexcept {
    Regs r;
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = n;
    r.dx = nearOffset(data);
    return !interrupt<0x21>(r) && r.ax == n;
}

// Whether a handle is a device (CON, NUL, PRN) rather than a file.
bool dosIsDevice(uint16_t handle) noexcept {
    Regs r;
    r.ax = 0x4400;
    r.bx = handle;
    return !interrupt<0x21>(r) && (r.dx & 0x80) != 0;
}

bool dosClose(uint16_t handle) noexcept {
    Regs r;
    r.ax = 0x3E00;
    r.bx = handle;
    return !interrupt<0x21>(r);
}

void dosDelete(const char* name) noexcept {
    Regs r;
    r.ax = 0x4100;
    r.dx = nearOffset(name);
    interrupt<0x21>(r);
}

constexpr uint16_t bufferBytes = 8192;
uint8_t inBuffer[bufferBytes];
uint8_t outBuffer[bufferBytes];

char callName[128];
char outName[128];
uint16_t outHandle = 0;
bool outOpen = false;

[[noreturn]] void quit(Exit code) noexcept {
    if (code != exitDone && outOpen) {
        dosClose(outHandle);
        dosDelete(outName);
    }
    Regs r;
    r.ax = static_cast<uint16_t>(0x4C00 | code);
    interrupt<0x21>(r);
    __builtin_unreachable();
}

[[noreturn]] void fail(Exit code, const char* what, const char* name) noexcept {
    say("BOXKIT: ");
    say(what);
    if (name != nullptr) {
        say(" ");
        say(name);
    }
    say("\r\n");
    quit(code);
}

// Buffered reading of the call file into memory anywhere below 1 MB.
class Reader {
public:
    explicit Reader(uint16_t handle) noexcept : handle_(handle) {}

    // Exactly n bytes to dest; false at the end of the file before that.
    bool read(void* dest, uint32_t n) noexcept {
        auto* d = static_cast<uint8_t*>(dest);
        while (n != 0) {
            if (pos_ == len_ && !refill()) return false;
            uint32_t chunk = static_cast<uint32_t>(len_ - pos_);
            if (chunk > n) chunk = n;
            memcpy(d, inBuffer + pos_, chunk);
            pos_ = static_cast<uint16_t>(pos_ + chunk);
            d += chunk;
            n -= chunk;
        }
        return true;
    }

private:
    bool refill() noexcept {
        Regs r;
        r.ax = 0x3F00;
        r.bx = handle_;
        r.cx = bufferBytes;
        r.dx = nearOffset(inBuffer);
        if (interrupt<0x21>(r)) fail(exitFile, "cannot read", callName);
        pos_ = 0;
        len_ = r.ax;
        return len_ != 0;
    }

    uint16_t handle_;
    uint16_t pos_ = 0;
    uint16_t len_ = 0;
};

// Buffered writing of the output file from memory anywhere below 1 MB.
class Writer {
public:
    void put(const void* src, uint32_t n) noexcept {
        const auto* s = static_cast<const uint8_t*>(src);
        while (n != 0) {
            if (len_ == bufferBytes) flush();
            uint32_t chunk = static_cast<uint32_t>(bufferBytes - len_);
            if (chunk > n) chunk = n;
            memcpy(outBuffer + len_, s, chunk);
            len_ = static_cast<uint16_t>(len_ + chunk);
            s += chunk;
            n -= chunk;
        }
    }
    void u8(uint8_t v) noexcept { put(&v, 1); }
    void u16(uint16_t v) noexcept { put(&v, 2); }
    void u32(uint32_t v) noexcept { put(&v, 4); }

    void flush() noexcept {
        if (len_ == 0) return;
        Regs r;
        r.ax = 0x4000;
        r.bx = outHandle;
        r.cx = len_;
        r.dx = nearOffset(outBuffer);
        if (interrupt<0x21>(r) || r.ax != len_) fail(exitFile, "cannot write", outName);
        len_ = 0;
    }

private:
    uint16_t len_ = 0;
};

// ---- the stack: nothing in real mode stops it growing into the bss, so the room between
// them is filled with a pattern at start and its lowest part checked after every call.

extern "C" uint8_t __bss_end[];
constexpr uint8_t stackFill = 0xA5;
constexpr uint32_t stackGuard = 1024;

void fillStackRoom() noexcept {
    uint32_t sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    uint8_t* low = __bss_end;
    uint8_t* high = nearAt<uint8_t>(sp - 256);
    memset(low, stackFill, static_cast<size_t>(high - low));
}

bool stackGuardIntact() noexcept {
    for (uint32_t k = 0; k < stackGuard; ++k)
        if (__bss_end[k] != stackFill) return false;
    return true;
}

// ---- the call's memory: the conventional memory above the program's segment

struct Arena {
    uint8_t* start;
    uint8_t* end;
};

Arena findArena() noexcept {
    // Offset 2 of the program segment prefix: the segment just past the memory DOS gave us.
    uint16_t top;
    asm volatile("movw %%ds:2, %0" : "=r"(top));
    const uint32_t base = uint32_t{dataSegment()} << 4;
    const uint32_t first = 0x10000;
    const uint32_t last = (uint32_t{top} << 4) > base ? (uint32_t{top} << 4) - base : 0;
    return {nearAt<uint8_t>(first), nearAt<uint8_t>(last > first ? last : first)};
}

// Reads one call record straight from the call file into the call's memory: the views of its
// arguments and elements, 16 bytes each, and the bytes of its strings, each with its zero.
class Parser {
public:
    Parser(Reader& in, uint32_t size, uint8_t* heap, uint8_t* heapEnd) noexcept
        : in_(in), left_(size), heap_(heap), heapEnd_(heapEnd) {}

    bool u8(uint8_t& v) noexcept { return take(&v, 1); }
    bool u16(uint16_t& v) noexcept { return take(&v, 2); }
    bool u32(uint32_t& v) noexcept { return take(&v, 4); }

    // Whether n values can fit in what is left of the record (each takes at least its type,
    // flags and length): a count beyond that is malformed, not a call too large for memory.
    bool couldHold(uint32_t n) const noexcept { return n <= left_ / minValueBytes; }

    // One value into out; false when the record is malformed or memory is short.
    bool value(Arg& out, int depth, bool element) noexcept {
        uint16_t type, flags, len;
        if (!u16(type) || !u16(flags) || !u16(len)) return false;
        if ((flags & ~callfile::valueFlags) != 0 || (element && (flags & BYREF) != 0)) return false;
        if ((flags & Arg::isDouble) != 0 && type != NUMERIC) return false;
        Arg a;
        a.type = type;
        a.flags = flags;
        a.len = len;
        switch (type) {
            case CHARACTER: {
                if (uint32_t{len} + 1 > left_) return false;
                uint8_t* bytes = allocate(uint32_t{len} + 1, 1);
                if (bytes == nullptr || !take(bytes, uint32_t{len} + 1) || bytes[len] != 0) return false;
                a.bytes = bytes;
                break;
            }
            case ARRAY: {
                if (depth >= callfile::maxDepth || !couldHold(len)) return false;
                Arg* elems = views(len);
                if (elems == nullptr) return false;
                for (uint16_t k = 0; k < len; ++k)
                    if (!value(elems[k], depth + 1, true)) return false;
                a.elems = elems;
                break;
            }
            case NIL:
            case NUMERIC:
            case LOGICAL:
            case DATE:
                if (len != 0) return false;
                if ((flags & Arg::isDouble) != 0) {
                    if (!take(&a.d, 8)) return false;
                } else if (!take(&a.i, 4)) {
                    return false;
                }
                break;
            default:
                return false;
        }
        memcpy(&out, &a, sizeof a);
        return true;
    }

    // n views, on a 4-byte boundary.
    Arg* views(uint32_t n) noexcept { return reinterpret_cast<Arg*>(allocate(n * sizeof(Arg), 4)); }

    bool done() const noexcept { return left_ == 0; }
    bool memoryShort() const noexcept { return short_; }
    uint8_t* heap() const noexcept { return heap_; }
    // Gives back what was taken since heap() was mark.
    void release(uint8_t* mark) noexcept { heap_ = mark; }

private:
    uint8_t* allocate(uint32_t bytes, uint32_t align) noexcept {
        uint8_t* p = nearAt<uint8_t>((reinterpret_cast<uintptr_t>(heap_) + (align - 1)) & ~uintptr_t{align - 1});
        if (p > heapEnd_ || static_cast<uint32_t>(heapEnd_ - p) < bytes) {
            short_ = true;
            return nullptr;
        }
        heap_ = p + bytes;
        return p;
    }
    // The next n bytes of the record; false past its end or the file's.
    bool take(void* out, uint32_t n) noexcept {
        if (left_ < n || !in_.read(out, n)) return false;
        left_ -= n;
        return true;
    }

    static constexpr uint32_t minValueBytes = 6;

    Reader& in_;
    uint32_t left_;
    uint8_t* heap_;
    uint8_t* heapEnd_;
    bool short_ = false;
};

// The result of one call; a string is copied into the call's memory.
class DosResult final : public CallResult {
public:
    DosResult(uint8_t* store, uint32_t room) noexcept : store_(store), room_(room) {}

    void retInt(int16_t v) noexcept override {
        type_ = NUMERIC;
        value_ = v;
    }
    void retLogical(int16_t f) noexcept override {
        type_ = LOGICAL;
        value_ = f != 0 ? 1 : 0;
    }
    void retStr(const uint8_t* bytes, uint16_t len) noexcept override {
        if (len > room_) {
            tooLong_ = true;
            return;
        }
        memcpy(store_, bytes, len);
        type_ = CHARACTER;
        len_ = len;
    }

    bool tooLong() const noexcept { return tooLong_; }

    // The value as the call file encodes values.
    void write(Writer& out) const noexcept {
        out.u16(type_);
        out.u16(0);
        if (type_ == CHARACTER) {
            out.u16(len_);
            out.put(store_, len_);
            out.u8(0);
            return;
        }
        out.u16(0);
        out.u32(static_cast<uint32_t>(int32_t{type_ == NIL ? int16_t{0} : value_}));
    }

private:
    uint8_t* store_;
    uint32_t room_;
    uint16_t type_ = NIL;
    int16_t value_ = 0;
    uint16_t len_ = 0;
    bool tooLong_ = false;
};

// The two file names of the command tail at DS:0080h.
void parseCommandLine() noexcept {
    const uint8_t* tail = nearAt<const uint8_t>(0x80);
    const uint8_t n = tail[0];
    const uint8_t* p = tail + 1;
    const uint8_t* end = p + n;
    char* names[2] = {callName, outName};
    for (char* name : names) {
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        size_t k = 0;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r') {
            if (k + 1 >= sizeof callName) fail(exitUsage, "file name too long", nullptr);
            name[k++] = static_cast<char>(*p++);
        }
        name[k] = '\0';
        if (k == 0) fail(exitUsage, "usage: BOXKIT CALLFILE OUTFILE", nullptr);
    }
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p != '\r') fail(exitUsage, "usage: BOXKIT CALLFILE OUTFILE (two file names, not more)", nullptr);
}

// DOS's full name of a file (INT 21h function 60h), so that two names of one file compare
// equal; false when DOS cannot give it.
bool trueName(const char* name, char (&full)[128]) noexcept {
    Regs r;
    r.ax = 0x6000;
    r.si = nearOffset(name);
    r.di = nearOffset(full);
    return !interrupt<0x21>(r);
}

bool sameText(const char* a, const char* b) noexcept {
    for (;; ++a, ++b) {
        if (*a != *b) return false;
        if (*a == '\0') return true;
    }
}

// The current drive and directory, "C:\DIR".
uint16_t currentDirectory(char* out) noexcept {
    Regs r;
    r.ax = 0x1900;
    interrupt<0x21>(r);
    out[0] = static_cast<char>('A' + (r.ax & 0xFF));
    out[1] = ':';
    out[2] = '\\';
    out[3] = '\0';
    r = Regs{};
    r.ax = 0x4700;
    r.dx = 0;  // the current drive
    r.si = nearOffset(out + 3);
    if (interrupt<0x21>(r)) out[3] = '\0';
    return textLength(out);
}

// Video memory is loaded and read back through a segment register, apart from the pointers
// that DosPc hands the routines, so a pointer that missed the screen shows in the report.
uint16_t videoSegment(uint8_t mode) noexcept { return segmentFor(mode) == Segment::B000 ? 0xB000 : 0xB800; }

uint8_t image[screenBytes];

void loadScreen(Reader& in, uint8_t mode) noexcept {
    if (!in.read(image, screenBytes)) fail(exitFormat, "call file cut short:", callName);
    copyToSegment(videoSegment(mode), image, screenBytes);
}

// The first byte of the call file as a fresh handle reads it now; -1 when it cannot be read.
int callFileFirstByte() noexcept {
    uint16_t handle;
    if (!dosOpen(callName, handle)) return -1;
    uint8_t byte = 0;
    Regs r;
    r.ax = 0x3F00;
    r.bx = handle;
    r.cx = 1;
    r.dx = nearOffset(&byte);
    const bool read = !interrupt<0x21>(r) && r.ax == 1;
    dosClose(handle);
    return read ? byte : -1;
}

// Opens the output, empty, into outHandle. Two names of one file that DOS's full names do not
// tell apart (a folder mounted as two drives, SUBST) would empty the call file: so an output
// that exists is opened as it is, its first byte changed and the file closed (which hands the
// byte on to the disk where committing does not), and the call file, whose first byte the
// header check saw, read again. When that byte changed there too, it is put back and the output
// refused, the call file left as it was; else the output is cut to nothing.
void openOutput() noexcept {
    uint16_t handle;
    if (!dosOpenToWrite(outName, handle)) {
        if (!dosCreate(outName, outHandle)) fail(exitFile, "cannot create", outName);
        return;
    }
    if (!dosIsDevice(handle)) {
        const auto magic = static_cast<uint8_t>(callfile::callMagic[0]);
        const uint8_t probe = 0;
        if (!dosWrite(handle, &probe, 1) || !dosClose(handle)) fail(exitFile, "cannot write", outName);
        const bool same = callFileFirstByte() != magic;
        if (!dosOpenToWrite(outName, handle)) fail(exitFile, "cannot open", outName);
        if (same) {
            const bool restored = dosWrite(handle, &magic, 1) && dosClose(handle);
            if (!restored) fail(exitFile, "the output file is the call file, which could not be restored:", callName);
            fail(exitUsage, "the output file is the call file:", callName);
        }
        if (!dosWrite(handle, nullptr, 0)) fail(exitFile, "cannot write", outName);
    }
    outHandle = handle;
}

int run() noexcept {
    fillStackRoom();
    parseCommandLine();
    DosPc pc;
    const Arena arena = findArena();

    // Creating the output would empty the call file it is.
    static char callFull[128];
    static char outFull[128];
    if (sameText(callName, outName) ||
        (trueName(callName, callFull) && trueName(outName, outFull) && sameText(callFull, outFull)))
        fail(exitUsage, "the output file is the call file:", callName);
    uint16_t inHandle;
    if (!dosOpen(callName, inHandle)) fail(exitFile, "cannot open", callName);
    Reader in(inHandle);
    uint8_t header[callfile::headerBytes];
    if (!in.read(header, sizeof header) || !startsWith(header, callfile::callMagic))
        fail(exitFormat, "not a call file:", callName);
    uint16_t version;
    memcpy(&version, header + callfile::headerVersionAt, 2);
    if (version != callfile::version) fail(exitFormat, "call file of another version:", callName);
    if (header[callfile::headerReservedAt] != 0)
        fail(exitFormat, "not a call file (its reserved header byte is not 0):", callName);
    const uint8_t fileMode = header[callfile::headerModeAt];
    const uint8_t mode = pc.videoMode();
    if (fileMode != mode) fail(exitFormat, "the call file was made for another video mode than the BIOS reports:", callName);

    openOutput();
    outOpen = true;
    Writer out;
    out.put(callfile::outputMagic, sizeof callfile::outputMagic);
    out.u16(callfile::version);
    out.u8(mode);
    out.u8(pc.keyboardFlags());
    const uint16_t equipment = pc.equipmentList();
    out.u16(equipment);
    const uint8_t printers = static_cast<uint8_t>(equipment >> 14);
    out.u8(printers);
    for (uint8_t n = 0; n < printers; ++n) out.u8(pc.printerStatus(n));

    loadScreen(in, mode);
    uint32_t calls = 0;
    for (;;) {
        uint8_t tag;
        if (!in.read(&tag, 1)) fail(exitFormat, "call file cut short:", callName);
        if (tag == callfile::recordEnd) break;
        if (tag == callfile::recordScreen) {
            loadScreen(in, mode);
            continue;
        }
        if (tag != callfile::recordCall) fail(exitFormat, "unknown record in", callName);
        ++calls;
        uint32_t size;
        if (!in.read(&size, 4)) fail(exitFormat, "call file cut short:", callName);
        Parser parser(in, size, arena.start, arena.end);
        uint8_t code = 0;
        uint32_t line = 0;
        uint16_t argc = 0;
        Arg simulated;
        bool ok = parser.u8(code) && parser.u32(line);
        // The result on the simulated PC is for the checking side: read and given back.
        uint8_t* mark = parser.heap();
        ok = ok && parser.value(simulated, 0, false);
        parser.release(mark);
        ok = ok && parser.u16(argc) && parser.couldHold(argc);
        Arg* args = ok ? parser.views(argc) : nullptr;
        ok = ok && args != nullptr;
        for (uint16_t k = 0; ok && k < argc; ++k) ok = parser.value(args[k], 0, false);
        if (parser.memoryShort()) {
            say("BOXKIT: call ");
            sayNumber(calls);
            say(" (line ");
            sayNumber(line);
            say(") does not fit in the ");
            sayNumber(static_cast<uint32_t>(arena.end - arena.start));
            say(" bytes of memory above the program\r\n");
            quit(exitMemory);
        }
        if (!ok || !parser.done() || code >= routineCount) {
            say("BOXKIT: call ");
            sayNumber(calls);
            say(" is malformed or cut short in ");
            say(callName);
            say("\r\n");
            quit(exitFormat);
        }

        uint8_t* store = parser.heap();
        DosResult result(store, static_cast<uint32_t>(arena.end - store));
        pc.resetWaits();
        routineTable[code](ArgList(args, argc), result, pc);
        if (!stackGuardIntact()) {
            say("BOXKIT: the stack ran into the program's data during call ");
            sayNumber(calls);
            say("\r\n");
            quit(exitStack);
        }
        if (result.tooLong()) {
            say("BOXKIT: the result of call ");
            sayNumber(calls);
            say(" does not fit in the memory above the program\r\n");
            quit(exitMemory);
        }

        out.u8(callfile::recordCall);
        out.u32(line);
        result.write(out);
        out.u32(pc.waits(WaitKind::Ring).count);
        out.u32(pc.waits(WaitKind::Ring).turns);
        out.u32(pc.waits(WaitKind::Cell).count);
        out.u32(pc.waits(WaitKind::Cell).turns);
        copyFromSegment(videoSegment(pc.videoMode()), image, screenBytes);
        out.put(image, screenBytes);
    }
    uint8_t after;
    if (in.read(&after, 1)) fail(exitFormat, "bytes after the end record of", callName);
    dosClose(inHandle);

    char cwd[72];
    const uint16_t cwdLen = currentDirectory(cwd);
    out.u8(callfile::recordEnd);
    out.u8(pc.keyboardFlags());
    out.u16(cwdLen);
    out.put(cwd, cwdLen);
    out.flush();
    if (!dosClose(outHandle)) fail(exitFile, "cannot close", outName);
    outOpen = false;
    return exitDone;
}

}  // namespace

}  // namespace boxkit::dos

int main() { return boxkit::dos::run(); }
