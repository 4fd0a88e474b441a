// A recorder that keeps every operation as an event, in order: the trace of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <boxkit/pc/pc.hpp>

namespace boxkit {

// X(Op, C, name): every kind of event in the order of its number, which the C interface's
// BOXKIT_EV_C codes are, with the name the trace and the front ends give it.
#define BOXKIT_EVENTS(X)           \
    X(Call, CALL, "call")          \
    X(Vidmode, VIDMODE, "vidmode") \
    X(Cell, CELL, "cell")          \
    X(Attr, ATTR, "attr")          \
    X(Char, CHAR, "char")          \
    X(Wait, WAIT, "wait")          \
    X(Equip, EQUIP, "equip")       \
    X(Prnstat, PRNSTAT, "prnstat") \
    X(Chdir, CHDIR, "chdir")       \
    X(Kbor, KBOR, "kbor")

struct Event {
#define BOXKIT_EVENT_OP(op, c, name) op,
    enum class Op : uint8_t { BOXKIT_EVENTS(BOXKIT_EVENT_OP) };
#undef BOXKIT_EVENT_OP
    Op op{};
    Segment seg = Segment::B800;  // Cell, Attr, Char
    WaitKind kind = WaitKind::Ring;  // Wait
    uint8_t ch = 0;               // Cell, Char
    uint8_t attr = 0;             // Cell, Attr
    uint16_t i = 0;               // Cell, Attr, Char: cell index; Prnstat: printer number; Kbor: bits
    uint32_t n = 0;               // Wait: turns; Call: script line
    std::string text{};           // Call: routine name; Chdir: the path's bytes

    bool operator==(const Event&) const = default;
};

inline constexpr std::string_view eventNames[] = {
#define BOXKIT_EVENT_NAME(op, c, name) name,
    BOXKIT_EVENTS(BOXKIT_EVENT_NAME)
#undef BOXKIT_EVENT_NAME
};
inline constexpr size_t eventKinds = std::size(eventNames);

// The name of an event's kind: "call", "vidmode", "cell", ...
constexpr std::string_view eventName(Event::Op op) noexcept { return eventNames[static_cast<size_t>(op)]; }

// The name of a busy-wait's kind: "ring" or "cell".
constexpr std::string_view waitName(WaitKind kind) noexcept { return kind == WaitKind::Ring ? "ring" : "cell"; }

class TraceRecorder final : public Recorder {
public:
    void vidmode() noexcept override { push({.op = Event::Op::Vidmode}); }
    void cell(Segment seg, uint16_t i, uint8_t ch, uint8_t attr) noexcept override {
        push({.op = Event::Op::Cell, .seg = seg, .ch = ch, .attr = attr, .i = i});
    }
    void attr(Segment seg, uint16_t i, uint8_t attr) noexcept override {
        push({.op = Event::Op::Attr, .seg = seg, .attr = attr, .i = i});
    }
    void chr(Segment seg, uint16_t i, uint8_t ch) noexcept override {
        push({.op = Event::Op::Char, .seg = seg, .ch = ch, .i = i});
    }
    void wait(WaitKind kind, uint32_t turns) noexcept override {
        push({.op = Event::Op::Wait, .kind = kind, .n = turns});
    }
    void equip() noexcept override { push({.op = Event::Op::Equip}); }
    void prnstat(uint16_t n) noexcept override { push({.op = Event::Op::Prnstat, .i = n}); }
    void chdir(const uint8_t* path, uint16_t len) noexcept override {
        push({.op = Event::Op::Chdir, .text = std::string(reinterpret_cast<const char*>(path), len)});
    }
    void kbor(uint8_t bits) noexcept override { push({.op = Event::Op::Kbor, .i = bits}); }
    // Entry into a routine called by name; the runtime's caller logs it.
    void call(std::string name, uint32_t line) { push({.op = Event::Op::Call, .n = line, .text = std::move(name)}); }

    const std::vector<Event>& events() const noexcept { return events_; }
    void clear() noexcept { events_.clear(); }

private:
    void push(Event e) noexcept { events_.push_back(std::move(e)); }
    std::vector<Event> events_;
};

}  // namespace boxkit
