// One routine, chosen by the input, called with an arbitrary argument list on a simulated PC
// whose video segments lie between guard zones: no crash, no store outside the screens, a result
// of the promised type, the mode number from the screen routines, nothing stored in the segment
// the mode does not select, and, with a recorder attached, every store told to it.
//
// Input: the routine (its index in the runtime's table), the mode, the printers, the recorder
// flag, the argument count, then each argument (see decoder.hpp).
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "fuzz/decoder.hpp"
#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/simpc.hpp>
#include "support/trace.hpp"
#include <boxkit/runtime/runtime.hpp>

namespace {

using boxkit::Segment;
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

// Both screens as a new PC has them.
const boxkit::SimPc& blankPc() {
    static const boxkit::SimPc pc;
    return pc;
}

bool isBlank(const boxkit::SimPc& pc, Segment seg) {
    return std::memcmp(pc.screen(seg), blankPc().screen(seg), boxkit::screenBytes) == 0;
}

// The screens the recorded stores make from blank ones; false when a store names a cell off the
// screen or a segment that the mode does not select.
bool replay(const std::vector<boxkit::Event>& events, Segment selected,
            std::array<std::array<uint8_t, boxkit::screenBytes>, 2>& screens) {
    for (int s = 0; s < 2; ++s)
        std::memcpy(screens[static_cast<size_t>(s)].data(), blankPc().screen(s == 0 ? Segment::B000 : Segment::B800),
                    boxkit::screenBytes);
    using Op = boxkit::Event::Op;
    for (const boxkit::Event& e : events) {
        if (e.op != Op::Cell && e.op != Op::Attr && e.op != Op::Char) continue;
        if (e.i >= boxkit::screenCells || e.seg != selected) return false;
        uint8_t* cell = &screens[e.seg == Segment::B000 ? 0 : 1][2u * e.i];
        if (e.op != Op::Attr) cell[0] = e.ch;
        if (e.op != Op::Char) cell[1] = e.attr;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boxkit::fuzz::Decoder in(data, size);
    const auto table = boxkit::routines();
    const boxkit::RoutineEntry& routine = table[in.byte() % table.size()];
    in.allowLongArrays(routine.name == "ALENG" || routine.name == "BIGELEM");

    // One PC for every input, put back as a new one starts: blank screens, keyboard byte 0,
    // a directory tree of its root alone.
    static boxkit::SimPc pc;
    for (Segment seg : {Segment::B000, Segment::B800})
        std::memcpy(pc.videoMemory(seg), blankPc().screen(seg), boxkit::screenBytes);
    pc.keyboardFlags().store(0);
    pc.setDirectory(std::make_shared<boxkit::MemoryDirectory>());
    const uint8_t modes[] = {3, 7, 2, 0x13, 0x87};
    pc.setMode(modes[in.byte() % 5]);
    std::vector<uint8_t> printers;
    for (int k = in.byte() % 4; k > 0; --k) printers.push_back(in.byte());
    pc.setPrinters(printers);
    boxkit::TraceRecorder trace;
    const bool recorded = (in.byte() & 1) != 0;
    pc.attach(recorded ? &trace : nullptr);

    // The views as the runtime hands them over, a by-reference argument flagged.
    const size_t count = in.byte() % 12;
    std::vector<boxkit::Arg> args(count);
    for (boxkit::Arg& a : args) {
        const bool byRef = (in.byte() & 1) != 0;
        a = in.value(0);
        if (byRef) a.flags |= boxkit::BYREF;
    }

    const std::string_view name = routine.name;
    boxkit::ValueResult out;
    routine.routine(boxkit::ArgList(args.data(), static_cast<uint16_t>(count)), out, pc);
    const Value result = out.take();
    if (!pc.guardsIntact()) fail(name, "store outside the screens");
    if (result.kind() != promised(name)) fail(name, "result of the wrong type");
    const Segment selected = pc.mode() == 7 ? Segment::B000 : Segment::B800;
    const Segment other = selected == Segment::B000 ? Segment::B800 : Segment::B000;
    if (isScreenRoutine(name)) {
        if (!(result == Value::number(int32_t{pc.mode()}))) fail(name, "result is not the mode number");
        if (!isBlank(pc, other)) fail(name, "a store in the segment the mode does not select");
    } else if (!isBlank(pc, Segment::B000) || !isBlank(pc, Segment::B800)) {
        fail(name, "a store on a screen by a routine that does not draw");
    }
    if (recorded) {
        std::array<std::array<uint8_t, boxkit::screenBytes>, 2> screens;
        if (!replay(trace.events(), selected, screens)) fail(name, "a recorded store off the selected screen");
        if (std::memcmp(screens[0].data(), pc.screen(Segment::B000), boxkit::screenBytes) != 0 ||
            std::memcmp(screens[1].data(), pc.screen(Segment::B800), boxkit::screenBytes) != 0)
            fail(name, "a store the recorder was not told of, or told of wrongly");
    }
    pc.attach(nullptr);  // the recorder ends with this input
    return 0;
}
