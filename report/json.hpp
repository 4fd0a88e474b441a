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
#include <boxkit/pc/trace.hpp>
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
// One trace event, e.g. {"op":"cell","seg":"b800","i":78,"ch":65,"attr":31}.
void writeEventJson(Sink& out, const Event& e);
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
    void vidmode() noexcept override;
    void cell(Segment seg, uint16_t i, uint8_t ch, uint8_t attr) noexcept override;
    void attr(Segment seg, uint16_t i, uint8_t attr) noexcept override;
    void chr(Segment seg, uint16_t i, uint8_t ch) noexcept override;
    void wait(WaitKind kind, uint32_t turns) noexcept override;
    void equip() noexcept override;
    void prnstat(uint16_t n) noexcept override;
    void chdir(const uint8_t* path, uint16_t len) noexcept override;
    void kbor(uint8_t bits) noexcept override;
    // Entry into a routine called by name.
    void call(std::string_view name, uint32_t line) noexcept;

    // Rethrows the first failure of the sink, if any.
    void rethrowFailure() const;

private:
    template <typename Encode>
    void record(size_t most, Encode encode) noexcept;
    Sink& out_;
    std::exception_ptr failure_;
};

// The events a TraceWriter wrote, read back from in, as the comma-separated JSON events of
// "trace" (each as writeEventJson() writes it).
void writeTraceJson(Sink& out, Source& in);

}  // namespace boxkit::report
