/*
 * Implements the script functions for screen images, strings, dates, machine state and waiting,
 * reached through one fixed table. A handler that takes arguments first turns them into checked
 * C++ values through wholeArg, stringArg or rectArgs, which throw BuiltinError, and only then
 * acts, so a refused argument leaves the machine as it was. Handlers index the argument span
 * without testing its size, so the caller must pass exactly the arity the table gives. They keep
 * no state here: it lives in the SimPc and Waits handed in.
 */
#include <boxkit/script/builtins.hpp>

#include <array>
#include <limits>
#include <string>

#include <boxkit/pc/ascii.hpp>
#include <boxkit/pc/hostname.hpp>
#include <boxkit/script/code.hpp>
#include <boxkit/script/script.hpp>

namespace boxkit::script {

namespace {

// Argument n (from 1) as a whole number from lo to hi.
int32_t wholeArg(std::span<const Value> args, size_t n, int32_t lo, int32_t hi, std::string_view what) {
    const Value& v = args[n - 1];
    bool ok = v.kind() == Value::Kind::Numeric;
    int32_t out = 0;
    if (ok && v.isDouble()) {
        const double d = v.asDouble();
        // The range test comes first because converting a double outside int32_t is undefined, and
        // && stops before the cast. The cast drops the fraction, so 3.0 passes as 3, while 3.5
        // becomes 3, compares unequal and fails. NaN fails at d >= lo.
        ok = d >= lo && d <= hi && d == static_cast<double>(static_cast<int32_t>(d));
        if (ok) out = static_cast<int32_t>(d);
    } else if (ok) {
        out = v.asInt();
        ok = out >= lo && out <= hi;
    }
    if (!ok)
        throw BuiltinError("argument " + std::to_string(n) + " (" + std::string(what) + ") must be a whole number from " +
                           std::to_string(lo) + " to " + std::to_string(hi));
    return out;
}

std::string_view stringArg(std::span<const Value> args, size_t n, std::string_view what) {
    const Value& v = args[n - 1];
    if (v.kind() != Value::Kind::Character)
        throw BuiltinError("argument " + std::to_string(n) + " (" + std::string(what) + ") must be a string");
    return v.bytes();
}

// Both ends are inclusive, hence the + 1: rows 2 to 4 and columns 10 to 19 give 2 * 3 * 10 = 60
// bytes, and the full screen gives 4000. bytes() relies on ordered corners, which rectArgs
// ensures.
struct Rect {
    int32_t top, left, bottom, right;
    size_t bytes() const { return 2 * static_cast<size_t>(bottom - top + 1) * static_cast<size_t>(right - left + 1); }
};

// A rectangle on the screen, top <= bottom and left <= right.
Rect rectArgs(std::span<const Value> args) {
    Rect r{};
    r.top = wholeArg(args, 1, 0, 24, "top");
    r.left = wholeArg(args, 2, 0, 79, "left");
    r.bottom = wholeArg(args, 3, 0, 24, "bottom");
    r.right = wholeArg(args, 4, 0, 79, "right");
    if (r.top > r.bottom) throw BuiltinError("top " + std::to_string(r.top) + " is below bottom " + std::to_string(r.bottom));
    if (r.left > r.right)
        throw BuiltinError("left " + std::to_string(r.left) + " is right of right " + std::to_string(r.right));
    return r;
}

// Looked up for each use, since SETMODE may have changed the mode, and with it the segment,
// between calls.
uint8_t* currentScreen(SimPc& pc) { return pc.videoMemory(segmentFor(pc.mode())); }

Value saveScreen(std::span<const Value> args, SimPc& pc, Waits*) {
    const Rect r = rectArgs(args);
    const uint8_t* screen = currentScreen(pc);
    std::string image;
    image.reserve(r.bytes());
    // Rows of the rectangle lie 160 bytes apart in video memory, so they are copied one by one and
    // packed without gaps. RESTSCREEN relies on this layout.
    for (int32_t row = r.top; row <= r.bottom; ++row)
        image.append(reinterpret_cast<const char*>(screen + 160 * row + 2 * r.left),
                     2 * static_cast<size_t>(r.right - r.left + 1));
    return Value::string(image);
}

Value restScreen(std::span<const Value> args, SimPc& pc, Waits*) {
    const Rect r = rectArgs(args);
    const std::string_view image = stringArg(args, 5, "image");
    // The exact match is needed before any write: the loop below then finds a full row of bytes
    // for each screen row. Only the size is compared, not the shape, so an image of 2 x 10 cells
    // also fits a 4 x 5 rectangle, both being 40 bytes.
    if (image.size() != r.bytes())
        throw BuiltinError("argument 5 (image) must be " + std::to_string(r.bytes()) + " bytes for this rectangle, not " +
                           std::to_string(image.size()));
    uint8_t* screen = currentScreen(pc);
    const size_t rowBytes = 2 * static_cast<size_t>(r.right - r.left + 1);
    for (int32_t row = r.top; row <= r.bottom; ++row)
        image.copy(reinterpret_cast<char*>(screen + 160 * row + 2 * r.left), rowBytes,
                   static_cast<size_t>(row - r.top) * rowBytes);
    return {};
}

Value chr(std::span<const Value> args, SimPc&, Waits*) {
    return Value::string(std::string(1, static_cast<char>(wholeArg(args, 1, 0, 255, "code"))));
}

Value repeated(std::string_view s, int32_t n) {
    // Tested before reserve, so a huge count is refused without allocating for it.
    if (s.size() * static_cast<size_t>(n) > maxStringBytes)
        throw BuiltinError("the result would be " + std::to_string(s.size() * static_cast<size_t>(n)) +
                           " bytes, more than 65535");
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) out += s;
    return Value::string(out);
}

Value replicate(std::span<const Value> args, SimPc&, Waits*) {
    const std::string_view s = stringArg(args, 1, "string");
    return repeated(s, wholeArg(args, 2, 0, std::numeric_limits<int32_t>::max(), "count"));
}

Value space(std::span<const Value> args, SimPc&, Waits*) {
    return repeated(" ", wholeArg(args, 1, 0, std::numeric_limits<int32_t>::max(), "count"));
}

Value date(std::span<const Value> args, SimPc&, Waits*) {
    const std::string_view s = stringArg(args, 1, "date");
    // Reads count digits from position from into out. It indexes s unchecked, so the size test in
    // the condition below must stay first. For 2024-03-15, digits(5, 2, m) takes m from 0 through
    // 0 to 3.
    const auto digits = [&](size_t from, size_t count, int& out) {
        out = 0;
        for (size_t k = from; k < from + count; ++k) {
            if (s[k] < '0' || s[k] > '9') return false;
            out = out * 10 + (s[k] - '0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d))
        throw BuiltinError("argument 1 (date) must be written YYYY-MM-DD");
    // The layout test alone would admit 2024-13-01; whether month and day exist is left to isDate.
    if (!isDate(y, m, d))
        throw BuiltinError("argument 1 (date) is no calendar date: " + std::string(s));
    return Value::date(y, m, d);
}

Value block(std::span<const Value>, SimPc&, Waits*) { return Value::block(); }

Value cls(std::span<const Value>, SimPc& pc, Waits*) {
    pc.clear();
    return {};
}

Value setMode(std::span<const Value> args, SimPc& pc, Waits*) {
    pc.setMode(static_cast<uint8_t>(wholeArg(args, 1, 0, 255, "mode")));
    return {};
}

Value curDir(std::span<const Value>, SimPc& pc, Waits*) {
    const std::string cwd = pcName(pc.directory().current());
    if (cwd.size() > maxStringBytes) throw BuiltinError("the current directory is longer than 65535 bytes");
    return Value::string(cwd);
}

// The longest wait SLEEP takes: an hour.
constexpr int32_t maxSleepMs = 3'600'000;

Value sleepFor(std::span<const Value> args, SimPc&, Waits* waits) {
    const int32_t ms = wholeArg(args, 1, 0, maxSleepMs, "milliseconds");
    // The argument has been checked by now even when there is nothing to wait on, so a bad call
    // fails either way.
    if (waits) waits->sleep(static_cast<uint64_t>(ms));
    return {};
}

Value inkey(std::span<const Value>, SimPc&, Waits* waits) { return Value::number(waits ? waits->key() : 0); }

// A call word stores a position in this table, so reordering entries changes what words compiled
// earlier would call.
constexpr std::array table{
    Builtin{"SAVESCREEN", 4, &saveScreen}, Builtin{"RESTSCREEN", 5, &restScreen}, Builtin{"CHR", 1, &chr},
    Builtin{"REPLICATE", 2, &replicate},   Builtin{"SPACE", 1, &space},           Builtin{"DATE", 1, &date},
    Builtin{"BLOCK", 0, &block},           Builtin{"CLS", 0, &cls},               Builtin{"SETMODE", 1, &setMode},
    Builtin{"CURDIR", 0, &curDir},         Builtin{"SLEEP", 1, &sleepFor},           Builtin{"INKEY", 0, &inkey},
};
// The callee field has 5 bits, so at most 32 entries can be named.
static_assert(table.size() <= op::maxCallee + 1, "more builtins than a call word can name");

}  // namespace

std::span<const Builtin> builtins() noexcept { return table; }

const Builtin* findBuiltin(std::string_view name) noexcept {
    return findByName(builtins(), name);
}

}  // namespace boxkit::script
