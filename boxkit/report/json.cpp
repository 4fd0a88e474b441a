/*
 * Streams values, results, events and whole runs as JSON into a Sink, piece by piece, without
 * building the document in memory. A trace takes two steps: TraceWriter packs events into short
 * binary records, and writeTraceJson later reads such records from a Source and writes them out as
 * JSON. Both steps work out a record's layout at compile time from the same event tables, so
 * records must be read with the tables they were written with. The recording methods cannot throw;
 * they keep the first failure, which rethrowFailure raises afterwards.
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

// Short pieces of JSON made from the tables of events and fields, at most 16 bytes each, so that
// each is put with one copy of 16 bytes: {"op":"NAME" for every kind of event, and ,"KEY": for
// every field.
struct Piece {
    std::array<char, 16> text{};
    size_t len = 0;
    constexpr void add(std::string_view s) {
        // The pieces are built at compile time, so a name too long for the 16 bytes stops the
        // build instead of overrunning the array.
        for (const char c : s) text[len++] = c;
    }
};
constexpr std::array<Piece, eventKinds> openings = [] {
    std::array<Piece, eventKinds> out{};
    for (size_t k = 0; k < eventKinds; ++k) {
        out[k].add(R"({"op":")");
        out[k].add(eventNames[k]);
        out[k].add("\"");
    }
    return out;
}();
constexpr std::array<Piece, eventFieldCount> keys = [] {
    std::array<Piece, eventFieldCount> out{};
    for (size_t k = 0; k < eventFieldCount; ++k) {
        // The comma is part of every key because the op always stands first in the object; no
        // field needs to know whether it is the first.
        out[k].add(",\"");
        out[k].add(eventFieldInfo[k].key);
        out[k].add("\":");
    }
    return out;
}();

// The piece at p, which has room for 16 bytes; where it ends.
char* putPiece(char* p, const Piece& piece) noexcept {
    // The copy has a fixed size, so zeros may land behind a short piece. The returned end lies
    // right after the piece's own text, and the next write covers them.
    std::memcpy(p, piece.text.data(), piece.text.size());
    return p + piece.len;
}
char* putOpening(char* p, EventOp op) noexcept { return putPiece(p, openings[static_cast<size_t>(op)]); }
char* putKey(char* p, EventField f) noexcept { return putPiece(p, keys[static_cast<size_t>(f)]); }

std::string_view textOf(const Piece& piece) noexcept { return {piece.text.data(), piece.len}; }

constexpr EventType typeOf(EventField f) noexcept { return eventFieldInfo[static_cast<size_t>(f)].type; }

// Calls f(std::integral_constant<EventField, F>) for each field F of the set, in the table's order.
template <EventFieldSet Set, typename F>
void forEachField(F&& f) {
    [&]<size_t... K>(std::index_sequence<K...>) {
        (
            [&] {
                // Fields outside the set leave no code behind. The field reaches f as a constant,
                // so f can choose its branches with if constexpr.
                if constexpr ((Set >> K & 1U) != 0) f(std::integral_constant<EventField, static_cast<EventField>(K)>{});
            }(),
            ...);
    }(std::make_index_sequence<eventFieldCount>{});
}

// Calls f(std::integral_constant<EventOp, Op>) for the op of e.
template <typename F>
void withOp(EventOp op, F&& f) {
    switch (op) {
#define BOXKIT_EVENT_CASE(name, c, text, fields) \
    case EventOp::name: return f(std::integral_constant<EventOp, EventOp::name>{});
        // An op outside the table matches no case and f is not called, which is why writeTraceJson
        // checks the op before it comes here.
        BOXKIT_EVENTS(BOXKIT_EVENT_CASE)
#undef BOXKIT_EVENT_CASE
    }
}

}  // namespace

namespace {

// Strings that are not plain ASCII and doubles are written as this library writes them.
using Json = nlohmann::ordered_json;

// Decimal digits of v into the end of buf; returns where they start.
char* digitsOf(uint64_t v, char* end) noexcept {
    // The body runs once even for 0, which gives the single digit 0.
    do {
        *--end = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return end;
}

void writeUnsigned(Sink& out, uint64_t v) {
    // The largest 64-bit number has 20 digits, so 24 bytes hold any value.
    char buf[24];
    char* const end = buf + sizeof buf;
    const char* start = digitsOf(v, end);
    out.write(std::string_view(start, static_cast<size_t>(end - start)));
}

void writeSigned(Sink& out, int64_t v) {
    if (v < 0) {
        out.put('-');
        // Negating as unsigned also works for the lowest int64_t, whose positive counterpart does
        // not fit the signed type: it comes out as 9223372036854775808.
        writeUnsigned(out, 0 - static_cast<uint64_t>(v));
    } else {
        writeUnsigned(out, static_cast<uint64_t>(v));
    }
}

// A JSON string as nlohmann writes it; plain printable ASCII directly, anything else through
// the library so that escapes and replaced bytes stay exactly its own.
void writeString(Sink& out, std::string_view s) {
    // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned
    // (they are above 0x7E).
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
    if (plain) {
        out.put('"');
        out.write(s);
        out.put('"');
        return;
    }
    // The arguments ask for no indentation, for non-ASCII text kept as UTF-8, and for invalid
    // bytes to be replaced; with the library's default handler an invalid byte would throw.
    out.write(Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void writeHex(Sink& out, const uint8_t* bytes, size_t len) {
    static const char digits[] = "0123456789abcdef";
    char buf[512];
    size_t used = 0;
    for (size_t k = 0; k < len; ++k) {
        buf[used++] = digits[bytes[k] >> 4];
        buf[used++] = digits[bytes[k] & 0xF];
        // Digits go in by pairs and the buffer's size is even, so it is exactly full here and
        // never overrun.
        if (used == sizeof buf) {
            out.write(std::string_view(buf, used));
            used = 0;
        }
    }
    // Writes what is left since the last full buffer, which may be nothing.
    out.write(std::string_view(buf, used));
}

void writeNumber(Sink& out, const Value& v) {
    if (!v.isDouble()) return writeSigned(out, v.asInt());
    const double d = v.asDouble();
    // A whole double is written as an integer: 3.0 gives 3, and -0.0 gives 0. The bound is 2 to
    // the 63rd; from there on the cast to int64_t could be undefined.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9223372036854775808.0)
        return writeSigned(out, static_cast<int64_t>(d));
    // Fractions and very large numbers get the library's form, and an infinity or NaN becomes
    // null.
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
            // Hex keeps every byte as it stands, where writeString would replace those that are
            // not valid UTF-8.
            const std::string_view b = v.bytes();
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
            out.write(R"({"type":"BLOCK"})");
            break;
    }
}

}  // namespace

void writeValueJson(Sink& out, const Value& v) {
    // The walk calls back for a scalar, at an array's start, between two elements and at an
    // array's end, so the nesting of the JSON follows that of the value.
    walkValue(
        v, [&](const Value& e) { writeScalarJson(out, e); }, [&] { out.write(R"({"type":"ARRAY","value":[)"); },
        [&] { out.put(','); }, [&] { out.write("]}"); });
}

// Works from the event's op at run time, unlike the compile-time paths below. writeRecordJson uses
// it for events that carry text.
void writeEventJson(Sink& out, const EventView& e) {
    out.write(textOf(openings[static_cast<size_t>(e.op)]));
    const EventFieldSet fields = fieldsOf(e.op);
    for (size_t k = 0; k < eventFieldCount; ++k) {
        // Bit k of the set stands for field k of the table, so the keys come out in the table's
        // order whatever the event.
        if ((fields >> k & 1U) == 0) continue;
        const auto f = static_cast<EventField>(k);
        out.write(textOf(keys[k]));
        switch (typeOf(f)) {
            case EventType::Seg:
                out.put('"');
                out.write(segmentName(e.seg));
                out.put('"');
                break;
            case EventType::Kind:
                out.put('"');
                out.write(waitName(e.kind));
                out.put('"');
                break;
            case EventType::U8:
            case EventType::U16:
            case EventType::U32: writeUnsigned(out, numberOf(e, f)); break;
            // Name and Bytes share the event's one text and length; only the form differs, a JSON
            // string or hex digits.
            case EventType::Name: writeString(out, std::string_view(e.text, e.len)); break;
            case EventType::Bytes:
                out.put('"');
                writeHex(out, reinterpret_cast<const uint8_t*>(e.text), e.len);
                out.put('"');
                break;
        }
    }
    out.put('}');
}

// Writes one object and no separator: whoever writes several into a list puts the commas between
// them.
void writeResultJson(Sink& out, uint32_t line, std::string_view name, const Value& result) {
    out.write(R"({"line":)");
    writeUnsigned(out, line);
    out.write(R"(,"name":)");
    writeString(out, name);
    out.write(R"(,"result":)");
    writeValueJson(out, result);
    out.put('}');
}

void writeRunJson(Sink& out, SimPc& pc, const MachineState& machine, const Splice& results, const Splice* trace) {
    out.write(R"({"format":1,"mode":)");
    writeUnsigned(out, pc.mode());
    out.write(R"(,"results":[)");
    // The callback writes the list's elements with their commas; the brackets are put here.
    results(out);
    out.write(R"(],"b800":")");
    writeHex(out, pc.screen(Segment::B800), screenBytes);
    out.write(R"(","b000":")");
    writeHex(out, pc.screen(Segment::B000), screenBytes);
    out.write(R"(","kbflags":)");
    writeUnsigned(out, machine.kbflags);
    out.write(R"(,"cwd":)");
    writeString(out, machine.cwd);
    // A null trace leaves the key out altogether, while a callback that writes nothing gives an
    // empty list.
    if (trace) {
        out.write(R"(,"trace":[)");
        (*trace)(out);
        out.put(']');
    }
    out.write("}\n");
}

namespace {

// The compact form of the trace, made from the tables: a first byte with the event's op in its
// low four bits and each Seg or Kind field in a bit of its own above them (set: B000, Ring); then
// its numeric fields in the table's order, little-endian in their widths; then, for an event
// with text, its length in 16 bits and the bytes.
static_assert(eventKinds <= 16, "the op fills the low four bits of the first byte");

constexpr bool inHead(EventType t) noexcept { return t == EventType::Seg || t == EventType::Kind; }
constexpr bool isText(EventType t) noexcept { return t == EventType::Name || t == EventType::Bytes; }
constexpr size_t widthOf(EventType t) noexcept {
    // Fields kept in the first byte and texts count as 0, so callers can add the width of any
    // field without asking for its type.
    return t == EventType::U8 ? 1 : t == EventType::U16 ? 2 : t == EventType::U32 ? 4 : 0;
}

// The first byte's bit of a Seg or Kind field.
constexpr uint8_t headBit(EventField f) noexcept {
    // Counts the Seg and Kind fields that stand before f in the whole table, not just in one
    // event, so a field has the same bit in every op. With one such field before it, f gets bit 5,
    // the mask 0x20.
    unsigned bit = 4;
    for (size_t k = 0; k < static_cast<size_t>(f); ++k)
        if (inHead(eventFieldInfo[k].type)) ++bit;
    return static_cast<uint8_t>(1U << bit);
}
static_assert([] {
    unsigned n = 0;
    for (const EventFieldInfo& f : eventFieldInfo) n += inHead(f.type) ? 1 : 0;
    // Bits 4 to 7 are all that the op leaves free.
    return n <= 4;
}(), "each Seg or Kind field has a bit of the first byte");

// What the compact form of an event of op holds.
struct Layout {
    size_t fixed = 1;  // the first byte and the numeric fields
    bool text = false;
    size_t json = 0;   // most bytes of its JSON without its text, a comma before it included
};
constexpr Layout layoutOf(EventOp op) noexcept {
    Layout l;
    // One byte for the comma before the event and one for the closing brace.
    l.json = 1 + openings[static_cast<size_t>(op)].len + 1;
    for (size_t k = 0; k < eventFieldCount; ++k) {
        if ((fieldsOf(op) >> k & 1U) == 0) continue;
        const EventType t = eventFieldInfo[k].type;
        l.fixed += widthOf(t);
        l.text = l.text || isText(t);
        // A Seg or Kind value is four letters in quotes, 6 bytes; the longest number, 4294967295,
        // has 10 digits. New names or wider numbers need these raised, since writeRecordJson
        // reserves its room by this sum.
        l.json += keys[k].len + (inHead(t) ? 6 : 10);
    }
    return l;
}
// A record has room for one length, and EventView holds one text, so a second text field would be
// lost.
static_assert([] {
    for (size_t k = 0; k < eventKinds; ++k) {
        size_t texts = 0;
        for (size_t f = 0; f < eventFieldCount; ++f)
            if ((fieldsOf(static_cast<EventOp>(k)) >> f & 1U) != 0 && isText(eventFieldInfo[f].type)) ++texts;
        if (texts > 1) return false;
    }
    return true;
}(), "an event carries at most one text");

char* put16(char* p, uint16_t v) noexcept {
    *p++ = static_cast<char>(v & 0xFF);
    *p++ = static_cast<char>(v >> 8);
    return p;
}
char* put32(char* p, uint32_t v) noexcept {
    for (int k = 0; k < 4; ++k) *p++ = static_cast<char>((v >> (8 * k)) & 0xFF);
    return p;
}

// Decimal digits of v at p; where they end.
char* putDecimal(char* p, uint64_t v) noexcept {
    // Counting the digits first lets them go straight to their place: 407 has three, so 7, 0 and 4
    // are written backwards from p + 3.
    int digits = 1;
    for (uint64_t rest = v / 10; rest != 0; rest /= 10) ++digits;
    char* const end = p + digits;
    for (char* q = end; q != p; v /= 10) *--q = static_cast<char>('0' + v % 10);
    return end;
}

template <size_t N>
char* putLiteral(char* p, const char (&text)[N]) noexcept {
    // N counts the literal's closing zero, which is left out.
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}


// Reads the compact records back, whole: a record is at most 1 + 4 + 2 + 65535 bytes.
class RecordReader {
public:
    // The buffer holds 262144 bytes, more than the longest record, so a whole record can always
    // lie in it in one stretch.
    explicit RecordReader(Source& in) : in_(in), buf_(new char[capacity]) {}
    // At least n bytes ready at data(); false at the end of the input.
    bool need(size_t n) {
        // When the bytes are already there nothing moves. Otherwise the unread ones are shifted to
        // the front, so a pointer from an earlier data() must be fetched again after a call.
        if (end_ - begin_ >= n) return true;
        std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        while (end_ < n) {
            // Reads as much as fits, not just n, so that many short records share one read.
            const size_t got = in_.read(buf_.get() + end_, capacity - end_);
            if (got == 0) return false;
            end_ += got;
        }
        return true;
    }
    const uint8_t* data() const noexcept { return reinterpret_cast<const uint8_t*>(buf_.get() + begin_); }
    // Only bytes that need() has confirmed may be skipped, or begin_ would pass end_.
    void skip(size_t n) noexcept { begin_ += n; }

private:
    static constexpr size_t capacity = size_t{1} << 18;
    Source& in_;
    std::unique_ptr<char[]> buf_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

uint16_t get16(const uint8_t* p) noexcept { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) noexcept {
    // Each byte is widened before its shift; as a plain int, a high top byte shifted by 24 would
    // run into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// Packs one event of a known op. An event without text is built directly in the sink's reserved
// room; one with text gets its fixed part in a local array, followed by the text in a second
// write.
template <EventOp Op>
[[gnu::always_inline]] inline void TraceWriter::encode(const EventView& e) noexcept {
    constexpr EventFieldSet fields = fieldsOf(Op);
    constexpr Layout layout = layoutOf(Op);
    // After a failure nothing more is recorded, so no record can follow one that may have been cut
    // short.
    if (failure_) return;
    try {
        char h[layout.fixed + 2];
        char* p = layout.text ? h : out_.reserve(layout.fixed);
        char* const start = p;
        uint8_t head = static_cast<uint8_t>(Op);
        // A first pass only gathers the bits, since the first byte must be complete before the
        // numeric fields follow it.
        forEachField<fields>([&](auto f) {
            constexpr EventType t = typeOf(f);
            if constexpr (inHead(t)) {
                // The bit is set for the value 0; writeRecordJson turns it back the same way.
                if (numberOf(e, f) == 0) head = static_cast<uint8_t>(head | headBit(f));
            }
        });
        *p++ = static_cast<char>(head);
        forEachField<fields>([&](auto f) {
            constexpr EventType t = typeOf(f);
            if constexpr (widthOf(t) == 1) *p++ = static_cast<char>(numberOf(e, f));
            else if constexpr (widthOf(t) == 2) p = put16(p, static_cast<uint16_t>(numberOf(e, f)));
            else if constexpr (widthOf(t) == 4) p = put32(p, numberOf(e, f));
        });
        if constexpr (layout.text) {
            // The length field has 16 bits, so a longer text is cut to its first 65535 bytes.
            const auto len = static_cast<uint16_t>(std::min<size_t>(e.len, 65535));
            p = put16(p, len);
            out_.write(std::string_view(h, static_cast<size_t>(p - h)));
            out_.write(std::string_view(e.text, len));
        } else {
            out_.commit(static_cast<size_t>(p - start));
        }
    } catch (...) {
        // An exception leaving a noexcept method would end the process, so it is kept for
        // rethrowFailure.
        failure_ = std::current_exception();
    }
}

// The op is fixed here and e.op is not looked at, so the caller must pass an event of the matching
// kind. The next two work alike.
void TraceWriter::recordCell(const EventView& e) noexcept { encode<EventOp::Cell>(e); }
void TraceWriter::recordAttr(const EventView& e) noexcept { encode<EventOp::Attr>(e); }
void TraceWriter::recordChar(const EventView& e) noexcept { encode<EventOp::Char>(e); }

void TraceWriter::recordOther(const EventView& e) noexcept {
    // Picks the encoder by e.op at run time, at the price of a switch for each event.
    withOp(e.op, [&](auto op) { encode<op>(e); });
}

// To be called once recording is over: without it a trace that broke off would pass for a complete
// one. It does nothing when there was no failure.
void TraceWriter::rethrowFailure() const {
    if (failure_) std::rethrow_exception(failure_);
}

namespace {

// One record of op whose first byte is h, read from r and written to out; false when the input
// ends inside it.
template <EventOp Op>
bool writeRecordJson(Sink& out, RecordReader& r, uint8_t h, bool& first) {
    constexpr EventFieldSet fields = fieldsOf(Op);
    constexpr Layout layout = layoutOf(Op);
    if constexpr (layout.text) {
        // Two steps are needed: the length must be in the buffer before the size of the whole
        // record is known.
        if (!r.need(layout.fixed + 2)) return false;
        const uint16_t len = get16(r.data() + layout.fixed);
        if (!r.need(layout.fixed + 2 + len)) return false;
        // Taken only after the second need(), which may have moved the bytes.
        const uint8_t* d = r.data();
        EventView e{.op = Op};
        size_t at = 1;
        forEachField<fields>([&](auto f) {
            constexpr EventType t = typeOf(f);
            if constexpr (inHead(t)) setNumber(e, f, (h & headBit(f)) != 0 ? 0 : 1);
            else if constexpr (widthOf(t) == 1) setNumber(e, f, d[at]);
            else if constexpr (widthOf(t) == 2) setNumber(e, f, get16(d + at));
            else if constexpr (widthOf(t) == 4) setNumber(e, f, get32(d + at));
            // Adds 0 for fields held in the first byte, which take no bytes of their own.
            at += widthOf(t);
        });
        // The text stays in the reader's buffer uncopied, so the event has to be written before
        // the next need().
        e.text = reinterpret_cast<const char*>(d + layout.fixed + 2);
        e.len = len;
        // The flag is shared by all records of a trace, so a comma stands before each but the
        // first.
        if (!std::exchange(first, false)) out.put(',');
        writeEventJson(out, e);
        r.skip(layout.fixed + 2 + len);
    } else {
        if (!r.need(layout.fixed)) return false;
        const uint8_t* d = r.data();
        // Room for the pieces' copies of 16 bytes past what is written.
        char* const start = out.reserve(layout.json + 16);
        char* p = start;
        if (!std::exchange(first, false)) *p++ = ',';
        p = putOpening(p, Op);
        size_t at = 1;
        forEachField<fields>([&](auto f) {
            constexpr EventType t = typeOf(f);
            p = putKey(p, f);
            if constexpr (t == EventType::Seg) {
                // Writes the names directly from the bit; they must agree with what segmentName
                // and waitName give in writeEventJson.
                p = (h & headBit(f)) != 0 ? putLiteral(p, R"("b000")") : putLiteral(p, R"("b800")");
            } else if constexpr (t == EventType::Kind) {
                p = (h & headBit(f)) != 0 ? putLiteral(p, R"("ring")") : putLiteral(p, R"("cell")");
            } else if constexpr (widthOf(t) == 1) {
                p = putDecimal(p, d[at]);
            } else if constexpr (widthOf(t) == 2) {
                p = putDecimal(p, get16(d + at));
            } else {
                p = putDecimal(p, get32(d + at));
            }
            at += widthOf(t);
        });
        *p++ = '}';
        // Hands over only the bytes really written, usually fewer than were reserved.
        out.commit(static_cast<size_t>(p - start));
        r.skip(layout.fixed);
    }
    return true;
}

}  // namespace

// Writes the events and the commas between them but no brackets, which suits the trace callback of
// writeRunJson.
void writeTraceJson(Sink& out, Source& in) {
    RecordReader r(in);
    bool first = true;
    // Running out of input is a normal end only here, between two records; inside one,
    // writeRecordJson returns false.
    while (r.need(1)) {
        const uint8_t h = r.data()[0];
        const uint8_t op = h & 0x0F;
        bool ok = op < eventKinds;
        // Turns the op read from the input into a template argument, so that each kind of event
        // has its own reader with fixed offsets.
        if (ok) withOp(static_cast<EventOp>(op), [&](auto o) { ok = writeRecordJson<o>(out, r, h, first); });
        // Thrown for an unknown op or a record cut short. The events before it have already gone
        // to out, so the output is then incomplete.
        if (!ok) throw std::runtime_error("the recorded trace is damaged");
    }
}

}  // namespace boxkit::report
