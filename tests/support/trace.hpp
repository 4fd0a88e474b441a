// A recorder that keeps every event, in order, with its own copy of the text: the trace of a run
// as tests, benchmarks and fuzz targets compare it. The library does not ship it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/pc/pc.hpp>

namespace boxkit {

// One event, owning its text. A few fields share a member: n is Wait's turns and Call's line,
// i is a store's cell index, Prnstat's printer and Kbor's bits.
struct Event {
    using Op = EventOp;
    Op op{};
    Segment seg = Segment::B800;     // Cell, Attr, Char
    WaitKind kind = WaitKind::Ring;  // Wait
    uint8_t ch = 0;                  // Cell, Char
    uint8_t attr = 0;                // Cell, Attr
    uint16_t i = 0;                  // Cell, Attr, Char: cell index; Prnstat: printer number; Kbor: bits
    uint32_t n = 0;                  // Wait: turns; Call: script line
    std::string text{};              // Call: routine name; Chdir: the path's bytes

    bool operator==(const Event&) const = default;

    // The event as its emitter hands it over: only the fields its row names, the rest 0.
    EventView view() const noexcept {
        EventView v{.op = op};
        if (carries(op, EventField::seg)) v.seg = seg;
        if (carries(op, EventField::kind)) v.kind = kind;
        if (carries(op, EventField::ch)) v.ch = ch;
        if (carries(op, EventField::attr)) v.attr = attr;
        if (carries(op, EventField::i)) v.i = i;
        if (carries(op, EventField::n)) v.n = i;
        if (carries(op, EventField::bits)) v.bits = static_cast<uint8_t>(i);
        if (carries(op, EventField::turns)) v.turns = n;
        if (carries(op, EventField::line)) v.line = n;
        if (carries(op, EventField::name) || carries(op, EventField::path)) {
            v.text = text.data();
            v.len = static_cast<uint32_t>(text.size());
        }
        return v;
    }

    // The fields a view does not name are 0, so those that share a member here are or'ed.
    void assign(const EventView& v) {
        op = v.op;
        ch = v.ch;
        attr = v.attr;
        i = static_cast<uint16_t>(v.i | v.n | v.bits);
        n = v.turns | v.line;
        const EventFieldSet fields = fieldsOf(v.op);
        if ((fields & eventfields::seg) != 0) seg = v.seg;
        if ((fields & eventfields::kind) != 0) kind = v.kind;
        if (v.len != 0) text.assign(v.text, v.len);
    }
};

class TraceRecorder final : public Recorder {
public:
    void record(const EventView& e) noexcept override { events_.emplace_back().assign(e); }
    // Entry into a routine called by name from a script line.
    void call(std::string_view name, uint32_t line) noexcept {
        record(callEvent(name.data(), name.size(), line));
    }

    const std::vector<Event>& events() const noexcept { return events_; }
    void clear() noexcept { events_.clear(); }

private:
    std::vector<Event> events_;
};

}  // namespace boxkit
