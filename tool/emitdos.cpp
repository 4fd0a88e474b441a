/*
 * Turns the routine calls of a run on the simulated PC into one little-endian byte string, built
 * in memory. The constructor writes the header and start screen. Each call then goes through
 * routineEntered, which adds a screen record if the screen differs from last_, and
 * routineReturned, which adds the call with its result and arguments. Both rely on last_ being
 * brought up to date after each record. finish closes the string and hands it to the output.
 */
#include "tool/emitdos.hpp"

#include <array>
#include <cstring>

#include "dos/callfile.hpp"
#include <boxkit/runtime/routines.hpp>

namespace boxkit::tool {

namespace {

// Routine codes of the call file: the routines' names by their codes.
#define BOXKIT_ROUTINE_NAME(name) std::string_view{#name},
// A routine's code is its position in BOXKIT_ROUTINES, so reordering that list changes the codes
// written.
constexpr std::array routineCodes{BOXKIT_ROUTINES(BOXKIT_ROUTINE_NAME)};
#undef BOXKIT_ROUTINE_NAME

void put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void put32(std::string& out, uint32_t v) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
}

// One value as the routine's view has it: type, flags, length, then its bytes, elements or number.
void putValue(std::string& out, const Arg& a, int depth) {
    put16(out, a.type);
    put16(out, a.flags);
    put16(out, a.len);
    switch (a.type) {
        case CHARACTER:
            out.append(reinterpret_cast<const char*>(a.bytes), a.len);
            out += '\0';
            return;
        case ARRAY:
            // Depth counts the arrays around this one, from 0. An array at maxDepth is refused,
            // while a plain value there still fits.
            if (depth >= callfile::maxDepth)
                throw RuntimeError("--emit-dos: arrays nested more than " + std::to_string(callfile::maxDepth) +
                                   " deep do not fit a call file");
            for (uint16_t k = 0; k < a.len; ++k) putValue(out, a.elems[k], depth + 1);
            return;
        default:
            break;
    }
    // A double takes eight bytes, low half first (1.0 ends in F0 3F); an integer takes four (-1 is
    // FF FF FF FF).
    if ((a.flags & Arg::isDouble) != 0) {
        uint64_t bits;
        std::memcpy(&bits, &a.d, sizeof bits);
        put32(out, static_cast<uint32_t>(bits));
        put32(out, static_cast<uint32_t>(bits >> 32));
    } else {
        put32(out, static_cast<uint32_t>(a.i));
    }
}

}  // namespace

DosEmitter::DosEmitter(SimPc& pc) : pc_(pc), mode_(pc.mode()) {
    bytes_.assign(callfile::callMagic, sizeof callfile::callMagic);
    put16(bytes_, callfile::version);
    bytes_ += static_cast<char>(mode_);
    bytes_ += '\0';
    last_.assign(reinterpret_cast<const char*>(screen()), screenBytes);
    bytes_ += last_;
}

const uint8_t* DosEmitter::screen() const noexcept { return pc_.screen(segmentFor(mode_)); }

void DosEmitter::routineEntered(std::string_view, script::SourcePos) {
    // Checked first because screen() keeps reading the segment of the starting mode.
    if (pc_.mode() != mode_)
        throw RuntimeError("--emit-dos: the video mode is " + std::to_string(pc_.mode()) + " here, not " +
                           std::to_string(mode_) + " as at the start; a call file holds one mode");
    // A builtin (CLS, RESTSCREEN) changed the screen since the last call: BOXKIT.COM loads it.
    const std::string_view now(reinterpret_cast<const char*>(screen()), screenBytes);
    if (now != last_) {
        bytes_ += static_cast<char>(callfile::recordScreen);
        bytes_ += now;
        last_ = now;
    }
}

void DosEmitter::routineReturned(std::string_view name, script::SourcePos at, std::span<const Argument> args,
                                 const Value& result) {
    size_t code = 0;
    while (code < routineCodes.size() && routineCodes[code] != name) ++code;
    if (code == routineCodes.size()) throw RuntimeError("--emit-dos: no routine code for " + std::string(name));
    // Built apart because its size goes before it; a throw on the way also leaves bytes_ without
    // half a record.
    std::string body;
    body += static_cast<char>(code);
    put32(body, at.line);
    putValue(body, result.arg(), 0);
    put16(body, static_cast<uint16_t>(args.size()));
    for (const Argument& a : args) {
        Arg view = a.value->arg();
        // Set on the copy, so the caller's argument keeps its flags.
        if (a.byReference) view.flags |= BYREF;
        putValue(body, view, 0);
    }
    bytes_ += static_cast<char>(callfile::recordCall);
    put32(bytes_, static_cast<uint32_t>(body.size()));
    bytes_ += body;
    // What the routine itself drew counts as known, so it causes no screen record at the next
    // call.
    last_.assign(reinterpret_cast<const char*>(screen()), screenBytes);
}

void DosEmitter::finish(Output& out) {
    bytes_ += static_cast<char>(callfile::recordEnd);
    out.write(bytes_);
    out.commit();
}

}  // namespace boxkit::tool
