// The report's forms built as nlohmann-json documents: the oracle that the streamed writers of
// report/json.hpp are checked against, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <boxkit/pc/simpc.hpp>
#include "support/trace.hpp"
#include <boxkit/report/json.hpp>
#include <boxkit/runtime/value.hpp>

namespace boxkit::report {

using Json = nlohmann::ordered_json;

// {"type": "NUMERIC", "value": 3}, {"type": "CHARACTER", "hex": "616263"}, ...
Json valueJson(const Value& v);

// One trace event, e.g. {"op": "cell", "seg": "b800", "i": 78, "ch": 65, "attr": 31}.
Json eventJson(const Event& e);

// One entry of "results": a statement whose outermost expression is a call.
struct CallRecord {
    uint32_t line;
    std::string name;  // upper case
    Value result;
};

// The whole report of a run: the screen and machine at the end, the results in order, and the
// trace when one was recorded (trace null: no "trace" key).
Json runJson(SimPc& screen, const MachineState& machine, const std::vector<CallRecord>& results,
             const TraceRecorder* trace);
// The same for a run on the simulated PC alone.
Json runJson(SimPc& pc, const std::vector<CallRecord>& results, const TraceRecorder* trace);

// Lower-case hex of the bytes.
std::string hexOf(const uint8_t* bytes, size_t len);

}  // namespace boxkit::report
