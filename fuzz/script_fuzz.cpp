// The script parser and interpreter over arbitrary bytes: a script either fails with a
// ScriptError or runs, and no run stores outside the simulated screens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boxkit/pc/simpc.hpp>
#include <boxkit/script/script.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    try {
        const boxkit::script::Program program = boxkit::script::parse(source);
        boxkit::SimPc pc;
        boxkit::script::Interpreter interpreter(pc);
        interpreter.run(program);
        if (!pc.guardsIntact()) std::abort();
    } catch (const boxkit::script::ScriptError&) {
    }
    return 0;
}
