// The JSON report of a run, as `boxkit run --format json` writes it (docs/json.md): the forms
// of values, trace events and the whole run, streamed into a sink as they are made. Objects keep
// their keys in the documented order.
#pragma once

#include <exception>
#include <functional>
#include <string_view>
#include <string>

#include <boxkit/io/sink.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/pc/pc.hpp>
#include <boxkit/runtime/value.hpp>

namespace boxkit::report {

// What the report says of the machine services at the end: the keyboard status byte and the
// current directory, as the machine the routines ran on has them.
struct MachineState {
    uint8_t kbflags = 0;
    std::string cwd;
};

// Each writer writes compact JSON, invalid UTF-8 replaced, without building a document; arrays
// of any depth are written without recursion.

// A value: {"type":"NUMERIC","value":3}, {"type":"CHARACTER","hex":"616263"}, ...
void writeValueJson(Sink& out, const Value& v);
// One trace event, e.g. {"op":"cell","seg":"b800","i":78,"ch":65,"attr":31}: "op", then the
// fields its row names, in the order of the table of fields (pc/event.hpp).
void writeEventJson(Sink& out, const EventView& e);
// One entry of "results": a statement whose outermost expression is a call.
void writeResultJson(Sink& out, uint32_t line, std::string_view name, const Value& result);

// Writes the report of a run: the screen and machine at the end, the results in order, and the
// trace when one was recorded. splice(out) writes the comma-separated entries of "results", and
// trace, when not null, those of "trace" (each as written by the functions above; trace null:
// no "trace" key).
using Splice = std::function<void(Sink&)>;
void writeRunJson(Sink& out, SimPc& screen, const MachineState& machine, const Splice& results, const Splice* trace);

// A recorder that writes each event into a sink as it happens, in a compact form of a few bytes
// an event, which writeTraceJson() turns into the JSON events: a long trace costs little to keep
// until the report is put together. Its methods cannot throw: the first failure of the sink is
// kept, later events are dropped, and rethrowFailure() rethrows it.
class TraceWriter final : public Recorder {
public:
    explicit TraceWriter(Sink& out) : out_(out) {}
    // Stores, most of a trace, go straight to their encoders (and where the recorder is known,
    // the compiler can put them in the store loops); the other events through a table.
    void record(const EventView& e) noexcept override {
        if (e.op == EventOp::Cell) [[likely]]
            recordCell(e);
        else if (e.op == EventOp::Attr)
            recordAttr(e);
        else if (e.op == EventOp::Char)
            recordChar(e);
        else
            recordOther(e);
    }
    // Entry into a routine called by name from a script line.
    void call(std::string_view name, uint32_t line) noexcept { record(callEvent(name.data(), name.size(), line)); }

    // Rethrows the first failure of the sink, if any.
    void rethrowFailure() const;

private:
    template <EventOp Op>
    void encode(const EventView& e) noexcept;
    void recordCell(const EventView& e) noexcept;
    void recordAttr(const EventView& e) noexcept;
    void recordChar(const EventView& e) noexcept;
    void recordOther(const EventView& e) noexcept;
    Sink& out_;
    std::exception_ptr failure_;
};

// The events a TraceWriter wrote, read back from in, as the comma-separated JSON events of
// "trace" (each as writeEventJson() writes it).
void writeTraceJson(Sink& out, Source& in);

}  // namespace boxkit::report
