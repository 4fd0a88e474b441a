// Every routine called with an arbitrary argument list on a simulated PC whose video segments
// lie between guard zones: no crash, no store outside the screens, a result of the promised type.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/decoder.hpp"
#include "pc/simpc.hpp"
#include "pc/trace.hpp"

namespace {

using boxkit::Value;

// The kind of result each routine promises; screen routines give the mode number.
Value::Kind promised(std::string_view name) {
    if (name == "TAKEOUT") return Value::Kind::Character;
    if (name == "CDIR" || name == "ISPRN") return Value::Kind::Logical;
    if (name == "CAPSLOCK") return Value::Kind::Nil;
    return Value::Kind::Numeric;
}

bool isScreenRoutine(std::string_view name) {
    return name == "PRNT" || name == "ATT" || name == "BXX" || name == "XBXX" || name == "IMBOX";
}

[[noreturn]] void fail(std::string_view name, const char* what) {
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boxkit::fuzz::Decoder in(data, size);
    boxkit::SimPc pc;
    const uint8_t modes[] = {3, 7, 2, 0x13, 0x87};
    pc.setMode(modes[in.byte() % 5]);
    std::vector<uint8_t> printers;
    for (int k = in.byte() % 4; k > 0; --k) printers.push_back(in.byte());
    pc.setPrinters(printers);
    boxkit::TraceRecorder trace;
    if (in.byte() & 1) pc.attach(&trace);

    const size_t count = in.byte() % 12;
    std::vector<Value> values;
    std::vector<bool> byRef;
    for (size_t k = 0; k < count; ++k) {
        byRef.push_back(in.byte() & 1);
        values.push_back(in.value(0));
    }
    std::vector<boxkit::Argument> args;
    for (size_t k = 0; k < count; ++k) args.push_back({&values[k], byRef[k]});

    for (const boxkit::RoutineEntry& e : boxkit::routines()) {
        const Value result = boxkit::call(e.routine, args, pc);
        if (!pc.guardsIntact()) fail(e.name, "store outside the screens");
        if (result.kind() != promised(e.name)) fail(e.name, "result of the wrong type");
        if (isScreenRoutine(e.name) && !(result == Value::number(int32_t{pc.mode()})))
            fail(e.name, "result is not the mode number");
        trace.clear();
    }
    return 0;
}
