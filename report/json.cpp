/*
 * Writes the outcome of a run as JSON, straight into a sink and without building a document in
 * memory. Values, events and results each have a writer that emits one complete object; separators
 * between results are left to the caller. The trace takes two steps: TraceWriter packs events into
 * compact binary records while the program runs, and writeTraceJson later reads them back and
 * formats them. Both steps share the record layout, so a changed field must change in both.
 * writeEventJson and the fixed-size branches of writeTraceJson spell the same events and must also
 * stay alike.
 */
#include <boxkit/report/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include <boxkit/runtime/walk.hpp>

namespace boxkit::report {

namespace {

// {"op":"NAME" for every kind of event, made from the trace's table of names.
struct Opening {
    // The prefix takes 7 bytes and the closing quote 1, which leaves 8 for a name. A longer name
    // would index past the array, and constant evaluation rejects that at compile time.
    std::array<char, 16> text{};
    size_t len = 0;
};
constexpr std::array<Opening, eventKinds> openings = [] {
    std::array<Opening, eventKinds> out{};
    for (size_t k = 0; k < eventKinds; ++k) {
        for (const char c : std::string_view(R"({"op":")")) out[k].text[out[k].len++] = c;
        for (const char c : eventNames[k]) out[k].text[out[k].len++] = c;
        out[k].text[out[k].len++] = '"';
    }
    return out;
}();

// The opening at p, which has room for 16 bytes; where it ends.
char* putOpening(char* p, Event::Op op) noexcept {
    const Opening& o = openings[static_cast<size_t>(op)];
    // Copies all 16 bytes whatever the length, so the size is a constant. The zeros past o.len are
    // overwritten by the next field or stay outside what gets committed.
    std::memcpy(p, o.text.data(), o.text.size());
    return p + o.len;
}

std::string_view openingOf(Event::Op op) noexcept {
    const Opening& o = openings[static_cast<size_t>(op)];
    return {o.text.data(), o.len};
}

}  // namespace

namespace {

// Strings that are not plain ASCII and doubles are written as this library writes them.
using Json = nlohmann::ordered_json;

// Decimal digits of v into the end of buf; returns where they start.
char* digitsOf(uint64_t v, char* end) noexcept {
    // The test comes after the first digit, so 0 gives "0" and not an empty string.
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

void writeUnsigned(Sink& out, uint64_t v) {
    // The largest 64-bit value has 20 digits, so 24 bytes hold any v.
    char buf[24];
    char* const end = buf + sizeof buf;
    const char* start = digitsOf(v, end);
    out.write(std::string_view(start, static_cast<size_t>(end - start)));
}

void writeSigned(Sink& out, int64_t v) {
    if (v < 0) {
        out.put('-');
        // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude no
        // int64_t can hold: it comes out as 9223372036854775808 after the minus sign.
        writeUnsigned(out, 0 - static_cast<uint64_t>(v));
    } else {
        writeUnsigned(out, static_cast<uint64_t>(v));
    }
}

// A JSON string as nlohmann writes it; plain printable ASCII directly, anything else through
// the library so that escapes and replaced bytes stay exactly its own.
void writeString(Sink& out, std::string_view s) {
    // Bytes from 80h up fail one of the two range tests: the first where char is signed and they
    // are negative, the second where it is unsigned.
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
    if (plain) {
        out.put('"');
        out.write(s);
        out.put('"');
        return;
    }
    // With the replace handler, invalid UTF-8 becomes U+FFFD where the default handler would
    // throw; valid UTF-8 is written as it is, since ensure_ascii is false.
    out.write(Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void writeHex(Sink& out, const uint8_t* bytes, size_t len) {
    static const char digits[] = "0123456789abcdef";
    // The size must stay even: digits go in by pairs, and the test for a full buffer comes only
    // after a whole pair. One filling covers 256 input bytes.
    char buf[512];
    size_t used = 0;
    for (size_t k = 0; k < len; ++k) {
        buf[used++] = digits[bytes[k] >> 4];
        buf[used++] = digits[bytes[k] & 0xF];
        if (used == sizeof buf) {
            out.write(std::string_view(buf, used));
            used = 0;
        }
    }
    out.write(std::string_view(buf, used));
}

void writeNumber(Sink& out, const Value& v) {
    if (!v.isDouble()) return writeSigned(out, v.asInt());
    const double d = v.asDouble();
    // Whole doubles are written as integers, so 3.0 gives 3 where the library would give 3.0. The
    // bound is 2 to the 63rd, which keeps the cast to int64_t defined; larger magnitudes go to the
    // library.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9223372036854775808.0)
        return writeSigned(out, static_cast<int64_t>(d));
    // Fractions and very large numbers arrive here, and so do infinities and NaN, which the
    // library writes as null.
    out.write(Json(d).dump());
}

void writeScalarJson(Sink& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Nil:
            out.write(R"({"type":"NIL"})");
            break;
        case Value::Kind::Numeric:
            out.write(R"({"type":"NUMERIC","value":)");
            writeNumber(out, v);
            out.put('}');
            break;
        case Value::Kind::Logical:
            out.write(v.asLogical() ? R"({"type":"LOGICAL","value":true})" : R"({"type":"LOGICAL","value":false})");
            break;
        case Value::Kind::Character: {
            const std::string_view b = v.bytes();
            // Hex keeps each byte as it is, whatever its encoding, where writeString could replace
            // bytes that are not UTF-8. The character A becomes 41.
            out.write(R"({"type":"CHARACTER","hex":")");
            writeHex(out, reinterpret_cast<const uint8_t*>(b.data()), b.size());
            out.write("\"}");
            break;
        }
        case Value::Kind::Date: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year(), v.month(), v.day());
            out.write(R"({"type":"DATE","value":)");
            writeString(out, buf);
            out.put('}');
            break;
        }
        case Value::Kind::Array:
        case Value::Kind::Block:
            // Only the type is written, so two different blocks give the same JSON.
            out.write(R"({"type":"BLOCK"})");
            break;
    }
}

}  // namespace

// The four callbacks write a scalar, the start of an array, the comma between elements and the end
// of an array. The start leaves an object and a list open, which is why the end writes both "]"
// and "}".
void writeValueJson(Sink& out, const Value& v) {
    walkValue(
        v, [&](const Value& e) { writeScalarJson(out, e); }, [&] { out.write(R"({"type":"ARRAY","value":[)"); },
        [&] { out.put(','); }, [&] { out.write("]}"); });
}

// Each case writes an opening without its closing brace, then its own fields; the brace after the
// switch closes all of them. A new case must therefore not write one itself.
void writeEventJson(Sink& out, const Event& e) {
    const auto located = [&](Event::Op op) {
        out.write(openingOf(op));
        out.write(e.seg == Segment::B000 ? R"(,"seg":"b000","i":)" : R"(,"seg":"b800","i":)");
        writeUnsigned(out, e.i);
    };
    switch (e.op) {
        case Event::Op::Call:
            out.write(openingOf(e.op));
            out.write(R"(,"name":)");
            writeString(out, e.text);
            out.write(R"(,"line":)");
            writeUnsigned(out, e.n);
            break;
        case Event::Op::Vidmode:
            out.write(openingOf(e.op));
            break;
        case Event::Op::Cell:
            located(Event::Op::Cell);
            out.write(R"(,"ch":)");
            writeUnsigned(out, e.ch);
            out.write(R"(,"attr":)");
            writeUnsigned(out, e.attr);
            break;
        case Event::Op::Attr:
            located(Event::Op::Attr);
            out.write(R"(,"attr":)");
            writeUnsigned(out, e.attr);
            break;
        case Event::Op::Char:
            located(Event::Op::Char);
            out.write(R"(,"ch":)");
            writeUnsigned(out, e.ch);
            break;
        case Event::Op::Wait:
            out.write(openingOf(e.op));
            out.write(e.kind == WaitKind::Ring ? R"(,"kind":"ring","turns":)" : R"(,"kind":"cell","turns":)");
            writeUnsigned(out, e.n);
            break;
        case Event::Op::Equip:
            out.write(openingOf(e.op));
            break;
        case Event::Op::Prnstat:
            out.write(openingOf(e.op));
            // The number comes from e.i although its key is "n"; e.n holds the line of a call and
            // the turns of a wait. Kbor below takes its bits from e.i too.
            out.write(R"(,"n":)");
            writeUnsigned(out, e.i);
            break;
        case Event::Op::Chdir:
            out.write(openingOf(e.op));
            out.write(R"(,"path":")");
            // The path goes out as hex, so its bytes survive unchanged, unlike the name of a call,
            // which passes through writeString.
            writeHex(out, reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size());
            out.put('"');
            break;
        case Event::Op::Kbor:
            out.write(openingOf(e.op));
            out.write(R"(,"bits":)");
            writeUnsigned(out, e.i);
            break;
    }
    out.put('}');
}

// Writes no comma before or after the object: whoever writes several results into the list of
// writeRunJson has to separate them.
void writeResultJson(Sink& out, uint32_t line, std::string_view name, const Value& result) {
    out.write(R"({"line":)");
    writeUnsigned(out, line);
    out.write(R"(,"name":)");
    writeString(out, name);
    out.write(R"(,"result":)");
    writeValueJson(out, result);
    out.put('}');
}

// The object is written in order as its parts are read: the mode before results runs, the screens
// and the machine state after it. The two callbacks write only the contents of their lists, since
// the brackets are written here.
void writeRunJson(Sink& out, SimPc& pc, const MachineState& machine, const Splice& results, const Splice* trace) {
    out.write(R"({"format":1,"mode":)");
    writeUnsigned(out, pc.mode());
    out.write(R"(,"results":[)");
    results(out);
    out.write(R"(],"b800":")");
    writeHex(out, pc.screen(Segment::B800), screenBytes);
    out.write(R"(","b000":")");
    writeHex(out, pc.screen(Segment::B000), screenBytes);
    out.write(R"(","kbflags":)");
    writeUnsigned(out, machine.kbflags);
    out.write(R"(,"cwd":)");
    writeString(out, machine.cwd);
    // A null trace leaves the key out altogether, while a trace without events gives an empty
    // list.
    if (trace) {
        out.write(R"(,"trace":[)");
        (*trace)(out);
        out.put(']');
    }
    out.write("}\n");
}

namespace {

// The compact form of the trace: a first byte with the event's op in its low four bits, the
// segment in bit 4 and the kind of wait in bit 5, then its fields, little-endian.
constexpr uint8_t segBit = 0x10;
// Set only in the first byte of a wait; a clear bit there means the cell kind.
constexpr uint8_t ringBit = 0x20;

// The op must fit in four bits, or it would run into the segment bit. Events without a segment use
// the default, which leaves bit 4 clear.
uint8_t head(Event::Op op, Segment seg = Segment::B800) noexcept {
    return static_cast<uint8_t>(static_cast<uint8_t>(op) | (seg == Segment::B000 ? segBit : 0));
}
char* put16(char* p, uint16_t v) noexcept {
    *p++ = static_cast<char>(v & 0xFF);
    *p++ = static_cast<char>(v >> 8);
    return p;
}
// Lowest byte first, as get32 reads it: 0x01020304 is stored as 04 03 02 01. Returns the position
// after the last byte, so that calls can be chained.
char* put32(char* p, uint32_t v) noexcept {
    for (int k = 0; k < 4; ++k) *p++ = static_cast<char>((v >> (8 * k)) & 0xFF);
    return p;
}

// Decimal digits of v at p; where they end.
char* putDecimal(char* p, uint64_t v) noexcept {
    // Counting first lets the digits go straight to their final place, from the last to the first.
    // For 255 the rest runs 25, 2, 0, which makes 3 digits; 0 keeps the initial 1.
    int digits = 1;
    for (uint64_t rest = v / 10; rest != 0; rest /= 10) ++digits;
    char* const end = p + digits;
    for (char* q = end; q != p; v /= 10) *--q = static_cast<char>('0' + v % 10);
    return end;
}

template <size_t N>
char* putLiteral(char* p, const char (&text)[N]) noexcept {
    // N counts the terminating zero of the literal, which must not reach the output.
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}


// Reads the compact records back, whole: a record is at most 1 + 4 + 2 + 65535 bytes.
class RecordReader {
public:
    explicit RecordReader(Source& in) : in_(in), buf_(new char[capacity]) {}
    // At least n bytes ready at data(); false at the end of the input.
    bool need(size_t n) {
        if (end_ - begin_ >= n) return true;
        // Moves the unread bytes to the front to make room for a whole record. Pointers taken from
        // data() before the call are stale afterwards, so callers fetch data() again after each
        // need().
        std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        // A read may deliver less than asked for, so it is repeated until n bytes are there or the
        // input ends.
        while (end_ < n) {
            const size_t got = in_.read(buf_.get() + end_, capacity - end_);
            if (got == 0) return false;
            end_ += got;
        }
        return true;
    }
    const uint8_t* data() const noexcept { return reinterpret_cast<const uint8_t*>(buf_.get() + begin_); }
    // Takes no more than the last need() confirmed; beyond that begin_ would pass end_ and the
    // subtraction in need() would wrap.
    void skip(size_t n) noexcept { begin_ += n; }

private:
    // Must be at least the largest n asked of need(), which is 7 + 65535 = 65542 for a call with
    // the longest name. With a smaller buffer, need() would run out of room and report the end of
    // the input.
    static constexpr size_t capacity = size_t{1} << 18;
    Source& in_;
    std::unique_ptr<char[]> buf_;
    // The unread bytes are those from begin_ up to, but not including, end_.
    size_t begin_ = 0;
    size_t end_ = 0;
};

uint16_t get16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) noexcept {
    // Each byte is widened before its shift: as an int, a top byte of 80h or more would be shifted
    // into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Reserves room for the largest form of a record, lets encode write into it, and commits only up
// to the pointer encode returns. `most` must therefore cover whatever encode writes. An exception
// is kept in failure_, because the recording methods are noexcept.
template <typename Encode>
void TraceWriter::record(size_t most, Encode encode) noexcept {
    // After a failure nothing more is recorded, so the trace never continues after a gap and the
    // first exception is the one kept.
    if (failure_) return;
    try {
        char* start = out_.reserve(most);
        out_.commit(static_cast<size_t>(encode(start) - start));
    } catch (...) {
        failure_ = std::current_exception();
    }
}

void TraceWriter::vidmode() noexcept {
    record(1, [](char* p) {
        *p++ = static_cast<char>(head(Event::Op::Vidmode));
        return p;
    });
}
void TraceWriter::cell(Segment seg, uint16_t i, uint8_t ch, uint8_t attr) noexcept {
    // One byte of head, two of index, then the character and the attribute: writeTraceJson finds
    // them at offsets 3 and 4.
    record(5, [&](char* p) {
        *p++ = static_cast<char>(head(Event::Op::Cell, seg));
        p = put16(p, i);
        *p++ = static_cast<char>(ch);
        *p++ = static_cast<char>(attr);
        return p;
    });
}
void TraceWriter::attr(Segment seg, uint16_t i, uint8_t attr) noexcept {
    record(4, [&](char* p) {
        *p++ = static_cast<char>(head(Event::Op::Attr, seg));
        p = put16(p, i);
        *p++ = static_cast<char>(attr);
        return p;
    });
}
void TraceWriter::chr(Segment seg, uint16_t i, uint8_t ch) noexcept {
    record(4, [&](char* p) {
        *p++ = static_cast<char>(head(Event::Op::Char, seg));
        p = put16(p, i);
        *p++ = static_cast<char>(ch);
        return p;
    });
}
void TraceWriter::wait(WaitKind kind, uint32_t turns) noexcept {
    record(5, [&](char* p) {
        *p++ = static_cast<char>(head(Event::Op::Wait) | (kind == WaitKind::Ring ? ringBit : 0));
        return put32(p, turns);
    });
}
void TraceWriter::equip() noexcept {
    record(1, [](char* p) {
        *p++ = static_cast<char>(head(Event::Op::Equip));
        return p;
    });
}
void TraceWriter::prnstat(uint16_t n) noexcept {
    record(3, [&](char* p) {
        *p++ = static_cast<char>(head(Event::Op::Prnstat));
        return put16(p, n);
    });
}
void TraceWriter::kbor(uint8_t bits) noexcept {
    record(2, [&](char* p) {
        *p++ = static_cast<char>(head(Event::Op::Kbor));
        *p++ = static_cast<char>(bits);
        return p;
    });
}
void TraceWriter::chdir(const uint8_t* path, uint16_t len) noexcept {
    if (failure_) return;
    try {
        char h[3];
        h[0] = static_cast<char>(head(Event::Op::Chdir));
        // The length goes right before the path, so the reader knows from the first three bytes
        // how much follows.
        put16(h + 1, len);
        out_.write(std::string_view(h, 3));
        out_.write(std::string_view(reinterpret_cast<const char*>(path), len));
    } catch (...) {
        failure_ = std::current_exception();
    }
}
void TraceWriter::call(std::string_view name, uint32_t line) noexcept {
    if (failure_) return;
    try {
        // The length field has 16 bits, so a longer name is cut to 65535 bytes. Without the limit,
        // 65536 would be stored as 0 and the reader would take the name for the next records.
        const auto len = static_cast<uint16_t>(std::min<size_t>(name.size(), 65535));
        char h[7];
        h[0] = static_cast<char>(head(Event::Op::Call));
        // put32 returns h + 5, so the line fills bytes 1 to 4 and the length bytes 5 and 6.
        put16(put32(h + 1, line), len);
        out_.write(std::string_view(h, 7));
        out_.write(name.substr(0, len));
    } catch (...) {
        failure_ = std::current_exception();
    }
}

// Makes a failure during recording known to the caller, which the recording methods cannot do
// themselves. The exception is not cleared, so a second call throws it again.
void TraceWriter::rethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
}

// Writes the events with commas between them but without the brackets, which writeRunJson
// supplies. Damage is noticed only on reaching it, so the events before it have already gone to
// the sink when the exception is thrown.
void writeTraceJson(Sink& out, Source& in) {
    RecordReader r(in);
    bool first = true;
    // The longest event of fixed size: {"op":"cell","seg":"b800","i":65535,"ch":255,"attr":255}.
    constexpr size_t most = 80;
    // Input that ends between two records is the normal end; input that ends inside one makes a
    // later need() fail and counts as damage.
    while (r.need(1)) {
        // Copied out of the buffer, because the need() calls below may move the bytes.
        const uint8_t h = r.data()[0];
        const auto op = static_cast<Event::Op>(h & 0x0F);
        const bool b000 = (h & segBit) != 0;
        // Handles a record whose size is known from its op. `size` includes the head byte, and d
        // points at that byte, so the fields start at d[1]. Returns false when the input ends
        // before the record does.
        const auto fixed = [&](size_t size, auto format) {
            if (!r.need(size)) return false;
            const uint8_t* d = r.data();
            // The longest event takes 56 bytes and a leading comma makes 57, so 80 also leaves
            // room for the full 16 bytes that putOpening copies.
            char* start = out.reserve(most);
            char* p = start;
            if (!std::exchange(first, false)) *p++ = ',';
            p = format(p, d);
            out.commit(static_cast<size_t>(p - start));
            // Only after format has run, since d points into the reader's buffer.
            r.skip(size);
            return true;
        };
        const auto located = [&](char* p, const uint8_t* d) {
            p = b000 ? putLiteral(p, R"(,"seg":"b000","i":)") : putLiteral(p, R"(,"seg":"b800","i":)");
            return putDecimal(p, get16(d + 1));
        };
        bool ok = true;
        switch (op) {
            case Event::Op::Cell:
                // For example, the bytes D0 07 41 07 after the head give index 07D0h = 2000,
                // character 65 and attribute 7, written as "i":2000,"ch":65,"attr":7.
                ok = fixed(5, [&](char* p, const uint8_t* d) {
                    p = located(putOpening(p, Event::Op::Cell), d);
                    p = putDecimal(putLiteral(p, R"(,"ch":)"), d[3]);
                    p = putDecimal(putLiteral(p, R"(,"attr":)"), d[4]);
                    *p++ = '}';
                    return p;
                });
                break;
            case Event::Op::Attr:
                ok = fixed(4, [&](char* p, const uint8_t* d) {
                    p = located(putOpening(p, Event::Op::Attr), d);
                    p = putDecimal(putLiteral(p, R"(,"attr":)"), d[3]);
                    *p++ = '}';
                    return p;
                });
                break;
            case Event::Op::Char:
                ok = fixed(4, [&](char* p, const uint8_t* d) {
                    p = located(putOpening(p, Event::Op::Char), d);
                    p = putDecimal(putLiteral(p, R"(,"ch":)"), d[3]);
                    *p++ = '}';
                    return p;
                });
                break;
            case Event::Op::Wait:
                ok = fixed(5, [&](char* p, const uint8_t* d) {
                    p = putOpening(p, Event::Op::Wait);
                    p = (h & ringBit) != 0 ? putLiteral(p, R"(,"kind":"ring","turns":)") : putLiteral(p, R"(,"kind":"cell","turns":)");
                    p = putDecimal(p, get32(d + 1));
                    *p++ = '}';
                    return p;
                });
                break;
            case Event::Op::Vidmode:
                ok = fixed(1, [](char* p, const uint8_t*) {
                    p = putOpening(p, Event::Op::Vidmode);
                    *p++ = '}';
                    return p;
                });
                break;
            case Event::Op::Equip:
                ok = fixed(1, [](char* p, const uint8_t*) {
                    p = putOpening(p, Event::Op::Equip);
                    *p++ = '}';
                    return p;
                });
                break;
            case Event::Op::Prnstat:
                ok = fixed(3, [](char* p, const uint8_t* d) {
                    p = putDecimal(putLiteral(putOpening(p, Event::Op::Prnstat), R"(,"n":)"), get16(d + 1));
                    *p++ = '}';
                    return p;
                });
                break;
            case Event::Op::Kbor:
                ok = fixed(2, [](char* p, const uint8_t* d) {
                    p = putDecimal(putLiteral(putOpening(p, Event::Op::Kbor), R"(,"bits":)"), d[1]);
                    *p++ = '}';
                    return p;
                });
                break;
            case Event::Op::Call:
            case Event::Op::Chdir: {
                // A call has its head, four bytes of line and two of length; a chdir has only head
                // and length. In both the length is the last field, hence fields - 2 below.
                const size_t fields = op == Event::Op::Call ? 7 : 3;
                if (!r.need(fields)) {
                    ok = false;
                    break;
                }
                const uint16_t len = get16(r.data() + fields - 2);
                // The second request covers the header again together with the text, as nothing
                // has been skipped yet.
                if (!r.need(fields + len)) {
                    ok = false;
                    break;
                }
                // The text can be far longer than the 80 bytes reserved for other events and needs
                // escaping or hex, so these two go through an Event and writeEventJson.
                Event e{.op = op};
                e.text.assign(reinterpret_cast<const char*>(r.data() + fields), len);
                if (op == Event::Op::Call) e.n = get32(r.data() + 1);
                if (!std::exchange(first, false)) out.put(',');
                writeEventJson(out, e);
                r.skip(fields + len);
                break;
            }
            // The low four bits can hold values that are no event; without a known size the next
            // record could not be found, so reading stops.
            default:
                ok = false;
                break;
        }
        if (!ok) throw std::runtime_error("the recorded trace is damaged");
    }
}

}  // namespace boxkit::report
