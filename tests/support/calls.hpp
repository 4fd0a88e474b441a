// Calling routines by name on a simulated PC, and reading its screen back, for tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/pc/simpc.hpp>
#include "support/trace.hpp"
#include <boxkit/render/text.hpp>
#include <boxkit/runtime/runtime.hpp>

namespace boxkit::test {

inline Value num(int32_t v) { return Value::number(v); }
inline Value num(double v) { return Value::number(v); }
inline Value str(std::string_view s) { return Value::string(s); }

// Calls a routine by name with these arguments, all by value.
inline Value callByName(Pc& pc, std::string_view name, const std::vector<Value>& values) {
    std::vector<Argument> args;
    for (const Value& v : values) args.push_back({&v});
    return call(name, args, pc);
}

// A simulated PC with a recorder attached.
struct Machine {
    SimPc pc;
    TraceRecorder trace;
    Machine() { pc.attach(&trace); }
    Value call(std::string_view name, const std::vector<Value>& values) { return callByName(pc, name, values); }
    const uint8_t* screen(Segment seg = Segment::B800) const { return pc.screen(seg); }
    uint8_t ch(int row, int col, Segment seg = Segment::B800) const { return screen(seg)[160 * row + 2 * col]; }
    uint8_t attr(int row, int col, Segment seg = Segment::B800) const {
        return screen(seg)[160 * row + 2 * col + 1];
    }
    std::string row(int r, int c1 = 0, int c2 = 79, Segment seg = Segment::B800) const {
        return rowText(screen(seg), r, c1, c2);
    }
};

// Trace events, written short, so that expected sequences read as lists.
inline Event vidmode() { return {.op = Event::Op::Vidmode}; }
inline Event cell(int i, int ch, int attr, Segment seg = Segment::B800) {
    return {.op = Event::Op::Cell, .seg = seg, .ch = static_cast<uint8_t>(ch), .attr = static_cast<uint8_t>(attr),
            .i = static_cast<uint16_t>(i)};
}
inline Event attrOnly(int i, int attr, Segment seg = Segment::B800) {
    return {.op = Event::Op::Attr, .seg = seg, .attr = static_cast<uint8_t>(attr), .i = static_cast<uint16_t>(i)};
}
inline Event charOnly(int i, int ch, Segment seg = Segment::B800) {
    return {.op = Event::Op::Char, .seg = seg, .ch = static_cast<uint8_t>(ch), .i = static_cast<uint16_t>(i)};
}
inline Event wait(WaitKind kind, uint32_t turns) { return {.op = Event::Op::Wait, .kind = kind, .n = turns}; }

// The attribute-only events of the inclusive rectangle, row by row.
inline std::vector<Event> attrRect(int t, int l, int b, int r, int attr) {
    std::vector<Event> out;
    for (int row = t; row <= b; ++row)
        for (int col = l; col <= r; ++col) out.push_back(attrOnly(80 * row + col, attr));
    return out;
}

inline void append(std::vector<Event>& to, const std::vector<Event>& more) { to.insert(to.end(), more.begin(), more.end()); }

}  // namespace boxkit::test

namespace boxkit {
// Readable events in test failures.
inline void PrintTo(const Event& e, std::ostream* os) {
    static const char* const names[] = {"call", "vidmode", "cell", "attr", "char", "wait", "equip", "prnstat", "chdir", "kbor"};
    *os << names[static_cast<int>(e.op)] << "{seg=" << (e.seg == Segment::B000 ? "b000" : "b800") << " i=" << e.i
        << " ch=" << int(e.ch) << " attr=" << int(e.attr) << " kind=" << (e.kind == WaitKind::Ring ? "ring" : "cell")
        << " n=" << e.n << " text=" << e.text << "}";
}
}  // namespace boxkit
