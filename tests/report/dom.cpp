/*
 * Builds the JSON documents that the streamed output is compared with. runJson assembles the
 * report, calling valueJson for each result and eventJson for each trace event, while hexOf turns
 * raw bytes into text that JSON can carry whatever the bytes are. Json is an ordered type, so keys
 * print in the order they are assigned here, and moving an assignment changes the output. The
 * functions keep no state between calls and read the simulated PC as it stands when they are
 * called.
 */
#include "report/dom.hpp"

#include <cmath>

namespace boxkit::report {

// High half of the byte first, so 0xDA becomes "da" and the result has exactly 2 * len characters;
// a length of 0 gives an empty string.
std::string hexOf(const uint8_t* bytes, size_t len) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * len);
    for (size_t k = 0; k < len; ++k) {
        out += digits[bytes[k] >> 4];
        out += digits[bytes[k] & 0xF];
    }
    return out;
}

namespace {

// A whole number that a 64-bit integer holds exactly is written as a JSON integer.
Json numberJson(const Value& v) {
    if (!v.isDouble()) return v.asInt();
    const double d = v.asDouble();
    // The bound is 2^63 and the comparison is strict, because 2^63 itself does not fit an int64_t
    // and the cast would be undefined. Taking the absolute value also leaves -2^63 a double. So
    // 5.0 becomes 5, while 2.5 and 1e300 stay doubles.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9223372036854775808.0) return static_cast<int64_t>(d);
    return d;
}

const char* segName(Segment seg) { return seg == Segment::B000 ? "b000" : "b800"; }

}  // namespace

// Nil and Block carry a type and no value. Arrays recurse once per level of nesting, so the depth
// is limited by the stack.
Json valueJson(const Value& v) {
    Json out;
    switch (v.kind()) {
        case Value::Kind::Nil:
            out["type"] = "NIL";
            break;
        case Value::Kind::Numeric:
            out["type"] = "NUMERIC";
            out["value"] = numberJson(v);
            break;
        case Value::Kind::Logical:
            out["type"] = "LOGICAL";
            out["value"] = v.asLogical();
            break;
        case Value::Kind::Character: {
            const std::string_view b = v.bytes();
            out["type"] = "CHARACTER";
            out["hex"] = hexOf(reinterpret_cast<const uint8_t*>(b.data()), b.size());
            break;
        }
        case Value::Kind::Date: {
            char buf[16];
            // The padding fixes the width at ten characters for years up to 9999: year 33, month
            // 1, day 2 gives "0033-01-02".
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.year(), v.month(), v.day());
            out["type"] = "DATE";
            out["value"] = buf;
            break;
        }
        case Value::Kind::Array: {
            Json elements = Json::array();
            for (const Value& e : v.elements()) elements.push_back(valueJson(e));
            out["type"] = "ARRAY";
            out["value"] = std::move(elements);
            break;
        }
        case Value::Kind::Block:
            out["type"] = "BLOCK";
            break;
    }
    return out;
}

Json eventJson(const Event& e) {
    Json out;
    switch (e.op) {
        case Event::Op::Call:
            out["op"] = "call";
            out["name"] = e.text;
            out["line"] = e.n;
            break;
        case Event::Op::Vidmode:
            out["op"] = "vidmode";
            break;
        case Event::Op::Cell:
            out["op"] = "cell";
            out["seg"] = segName(e.seg);
            out["i"] = e.i;
            out["ch"] = e.ch;
            out["attr"] = e.attr;
            break;
        case Event::Op::Attr:
            out["op"] = "attr";
            out["seg"] = segName(e.seg);
            out["i"] = e.i;
            out["attr"] = e.attr;
            break;
        case Event::Op::Char:
            out["op"] = "char";
            out["seg"] = segName(e.seg);
            out["i"] = e.i;
            out["ch"] = e.ch;
            break;
        case Event::Op::Wait:
            out["op"] = "wait";
            out["kind"] = e.kind == WaitKind::Ring ? "ring" : "cell";
            out["turns"] = e.n;
            break;
        case Event::Op::Equip:
            out["op"] = "equip";
            break;
        case Event::Op::Prnstat:
            out["op"] = "prnstat";
            out["n"] = e.i;
            break;
        case Event::Op::Chdir:
            out["op"] = "chdir";
            // A path may hold bytes that are not UTF-8, which dump() refuses by default, so it
            // goes out as hex.
            out["path"] = hexOf(reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size());
            break;
        case Event::Op::Kbor:
            out["op"] = "kbor";
            out["bits"] = e.i;
            break;
    }
    return out;
}

Json runJson(SimPc& pc, const std::vector<CallRecord>& results, const TraceRecorder* trace) {
    return runJson(pc, MachineState{pc.keyboardFlags().load(), pc.directory().current()}, results, trace);
}

// Mode and screens come from pc, but the keyboard flags and directory come from machine, so a
// caller can supply those two from elsewhere.
Json runJson(SimPc& pc, const MachineState& machine, const std::vector<CallRecord>& results,
             const TraceRecorder* trace) {
    Json out;
    out["format"] = 1;
    out["mode"] = pc.mode();
    // Made an array explicitly so that a run without results prints [] and not null.
    Json list = Json::array();
    for (const CallRecord& r : results) {
        Json entry;
        entry["line"] = r.line;
        entry["name"] = r.name;
        entry["result"] = valueJson(r.result);
        list.push_back(std::move(entry));
    }
    out["results"] = std::move(list);
    out["b800"] = hexOf(pc.screen(Segment::B800), screenBytes);
    out["b000"] = hexOf(pc.screen(Segment::B000), screenBytes);
    out["kbflags"] = machine.kbflags;
    out["cwd"] = machine.cwd;
    if (trace) {
        Json events = Json::array();
        for (const Event& e : trace->events()) events.push_back(eventJson(e));
        out["trace"] = std::move(events);
    }
    return out;
}

}  // namespace boxkit::report

