// `boxkit run --emit-dos FILE`: the routine calls of a run as a call file for BOXKIT.COM.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boxkit/pc/simpc.hpp>
#include <boxkit/script/script.hpp>
#include <boxkit/io/output.hpp>

namespace boxkit::tool {

// Watches a run on the simulated PC and keeps every routine call, with the arguments as the
// routine was handed them and the result it gave, in the call file's format (docs/dos.md).
// The video mode and the start screen are taken when it is made; a call made after the mode
// changed is refused.
class DosEmitter final : public script::Observer {
public:
    explicit DosEmitter(SimPc& pc);

    void routineEntered(std::string_view name, script::SourcePos at) override;
    void routineReturned(std::string_view name, script::SourcePos at, std::span<const Argument> args,
                         const Value& result) override;

    // Writes the call file into out and commits it (whole or not at all); throws OutputError.
    void finish(Output& out);

private:
    const uint8_t* screen() const noexcept;

    SimPc& pc_;
    uint8_t mode_;
    std::string bytes_;
    std::string last_;  // the screen as BOXKIT.COM will have it before the next call
};

}  // namespace boxkit::tool
