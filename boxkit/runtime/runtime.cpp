/*
 * Takes a call from a name or routine pointer to its result. The routine list expands into a
 * constant table that the name lookup searches; the call turns the arguments into an array of
 * views, runs the routine on them and moves the result out.
 */
#include <boxkit/runtime/runtime.hpp>

#include <array>
#include <vector>

#include <boxkit/pc/ascii.hpp>
#include <boxkit/runtime/routines.hpp>
#include <boxkit/runtime/shown.hpp>

namespace boxkit {

namespace {

#define BOXKIT_ROUTINE_ENTRY(name) RoutineEntry{#name, &name},
constexpr std::array table{BOXKIT_ROUTINES(BOXKIT_ROUTINE_ENTRY)};
#undef BOXKIT_ROUTINE_ENTRY
static_assert(table.size() == routineCount);

}  // namespace

std::span<const RoutineEntry> routines() noexcept { return table; }

Routine findRoutine(std::string_view name) noexcept {
    const RoutineEntry* e = findByName(routines(), name);
    return e != nullptr ? e->routine : nullptr;
}

Value call(Routine routine, std::span<const Argument> args, Pc& pc) {
    // Checked before the count is narrowed to uint16_t below, which would otherwise wrap.
    if (args.size() > 32767) throw RuntimeError("more than 32767 arguments");
    // Most calls have few arguments: their views live on the stack.
    std::array<Arg, 16> local;
    // Declared outside the branch so that the views outlive the routine's run; 16 arguments still
    // fit local, 17 come here.
    std::vector<Arg> heap;
    Arg* views = local.data();
    if (args.size() > local.size()) {
        heap.resize(args.size());
        views = heap.data();
    }
    for (size_t k = 0; k < args.size(); ++k) {
        views[k] = args[k].value->arg();
        // Set after the assignment, which overwrites the flags.
        if (args[k].byReference) views[k].flags |= BYREF;
    }
    ValueResult result;
    routine(ArgList(views, static_cast<uint16_t>(args.size())), result, pc);
    return result.take();
}

Value call(std::string_view name, std::span<const Argument> args, Pc& pc) {
    Routine routine = findRoutine(name);
    // The overload below calls its pointer unchecked, so null must stop here.
    if (!routine) throw RuntimeError("unknown routine " + echoed(name));
    return call(routine, args, pc);
}

}  // namespace boxkit
