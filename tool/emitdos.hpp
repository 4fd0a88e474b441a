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
// Everything it is told it also passes on to the next observer. The video mode and the
// start screen are taken when it is made; a call made after the mode changed is refused.
class DosEmitter final : public script::Observer {
public:
    DosEmitter(SimPc& pc, script::Observer& next);

    void statementStarted(const script::Statement& s) override { next_.statementStarted(s); }
    void routineEntered(std::string_view name, script::SourcePos at) override;
    void routineReturned(std::string_view name, script::SourcePos at, std::span<const Argument> args,
                         const Value& result) override;
    void callResult(const script::Statement& s, std::string_view name, const Value& result) override {
        next_.callResult(s, name, result);
    }
    void printed(const script::Statement& s, const Value& value) override { next_.printed(s, value); }

    // Writes the call file into out and commits it (whole or not at all); throws OutputError.
    void finish(Output& out);

private:
    const uint8_t* screen() const noexcept;

    SimPc& pc_;
    script::Observer& next_;
    uint8_t mode_;
    std::string bytes_;
    std::string last_;  // the screen as BOXKIT.COM will have it before the next call
};

}  // namespace boxkit::tool
