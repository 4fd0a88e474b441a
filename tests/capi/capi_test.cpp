// The C interface from C++: its recorder, wait handler, machine settings and renderers against
// the C++ library doing the same work, and the codes of misuse.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#endif
#include <unistd.h>

#include "boxkit.h"
#include <boxkit/io/path.hpp>
#include <boxkit/pc/simpc.hpp>
#include "support/trace.hpp"
#include <boxkit/render/ansi.hpp>
#include <boxkit/render/font.hpp>
#include <boxkit/render/png.hpp>
#include <boxkit/render/text.hpp>
#include "support/calls.hpp"
#include "support/psf.hpp"

namespace boxkit {
namespace {

using namespace test;

// Deleter for PcPtr, so a PC made by a test is handed back to the C interface on every way out,
// including the early return of a failed ASSERT.
struct PcDeleter {
    void operator()(boxkit_pc* pc) const noexcept { boxkit_pc_free(pc); }
};
using PcPtr = std::unique_ptr<boxkit_pc, PcDeleter>;

// Reports a failed creation with EXPECT, since gtest's ASSERT macros return without a value and
// cannot stand in a function that returns one. After a failure the caller still gets whatever
// pointer the call left, so tests that might be refused a machine check it for null.
PcPtr newPc(int machine = BOXKIT_MACHINE_SIM) {
    boxkit_pc* pc = nullptr;
    EXPECT_EQ(boxkit_pc_new(machine, &pc), BOXKIT_OK) << boxkit_last_error();
    return PcPtr(pc);
}

// Takes over a buffer the C interface allocated: the bytes are copied first, then the buffer is
// released, so the pointer must not be used afterwards. The length is passed in, so zero bytes
// inside the data survive the copy.
std::string taken(char* p, size_t len) {
    std::string s(p, len);
    boxkit_free(p);
    return s;
}

// One call made twice: through the C interface and through the C++ runtime on a SimPc, with
// the same arguments (integers and strings are all the scripts below need).
struct Arg {
    // Chooses which of the two fields below counts: s when true, n when false. The helpers n() and
    // s() fill the unused one with 0 or an empty string.
    bool isString;
    int32_t n;
    std::string s;
};
// The two one-letter helpers keep the call lists short: n(12) is an integer argument, s("Hi") a
// string one. The string's length travels with it, so zero bytes inside are kept.
Arg n(int32_t v) { return {false, v, {}}; }
Arg s(std::string v) { return {true, 0, std::move(v)}; }

// A routine name with its arguments, in a form that callC and callCpp each translate to their own
// value types. The name is a borrowed pointer; the lists here use string literals for it.
struct Call {
    const char* name;
    std::vector<Arg> args;
};

// Makes the call through the C interface and returns its status. The string arguments point into
// call.args without a copy, so call has to live until boxkit_call returns; a temporary written in
// the call expression does.
int callC(boxkit_pc* pc, const Call& call, boxkit_value* result = nullptr) {
    std::vector<boxkit_arg> args;
    for (const Arg& a : call.args)
        args.push_back(boxkit_by_value(a.isString ? boxkit_bytes(a.s.data(), a.s.size()) : boxkit_int(a.n)));
    return boxkit_call(pc, call.name, args.data(), args.size(), result);
}

// The C++ counterpart of callC: the same arguments as Value objects, run by name on the given
// SimPc. A test that compares the two sides has to make each call on both, in the same order.
Value callCpp(SimPc& pc, const Call& call) {
    std::vector<Value> values;
    for (const Arg& a : call.args) values.push_back(a.isString ? Value::string(a.s) : Value::number(a.n));
    return callByName(pc, call.name, values);
}

// A menu opening and closing, a recoloured band, a long pause: every kind of store and wait.
std::vector<Call> menuCalls() {
    // The image for the IMBOX call below: rows 5 to 9 and columns 10 to 31 are 5 x 22 = 110 cells
    // of a space and attribute 0x07, so 220 bytes. Changing the rectangle in that call means
    // changing these loops too.
    std::string under;
    for (int r = 5; r <= 9; ++r)
        for (int c = 10; c <= 31; ++c) under += std::string{' ', '\x07'};
    // The order matters twice over: later calls draw on what earlier ones left, and the recorder
    // test picks the PRNT call out by its index 2. IMBOX covers one row and one column more than
    // the XBXX box, 9 and 31 against 8 and 30.
    return {
        {"ATT", {n(0), n(0), n(24), n(79), n(0x17), s("\xB0")}},
        {"XBXX", {n(5), n(10), n(8), n(30), n(0x1E), n(3), n(0x08), s(""), n(2)}},
        {"PRNT", {n(6), n(12), s("Reports"), n(0x1F)}},
        {"ATT", {n(6), n(12), n(6), n(20), n(0x70)}},
        {"IMBOX", {n(5), n(10), n(9), n(31), s(under), n(3)}},
        {"ISPRN", {n(0)}},
        {"CDIR", {s("/nowhere")}},
        {"CAPSLOCK", {}},
    };
}

// Turns a C event into the C++ trace's Event so that the two can be compared with ==. Only the
// fields that belong to the op are filled and the rest keep their defaults, because a stray value
// in an unrelated field would make equal events differ.
Event eventOf(const boxkit_event& e) {
    Event out;
    const Segment seg = e.segment == BOXKIT_B000 ? Segment::B000 : Segment::B800;
    switch (e.op) {
        // The text is copied by pointer and length, so the Event holds its own string and does not
        // depend on the callback's data after it returns.
        case BOXKIT_EV_CALL: out = {.op = Event::Op::Call, .text = std::string(e.text, e.len)}; break;
        case BOXKIT_EV_VIDMODE: out = {.op = Event::Op::Vidmode}; break;
        case BOXKIT_EV_CELL: out = {.op = Event::Op::Cell, .seg = seg, .ch = e.ch, .attr = e.attr, .i = e.index}; break;
        case BOXKIT_EV_ATTR: out = {.op = Event::Op::Attr, .seg = seg, .attr = e.attr, .i = e.index}; break;
        case BOXKIT_EV_CHAR: out = {.op = Event::Op::Char, .seg = seg, .ch = e.ch, .i = e.index}; break;
        case BOXKIT_EV_WAIT:
            // A wait keeps its kind and its number of turns; the turns go to n, while cell
            // indexes, printer numbers and keyboard bits share the field i.
            out = {.op = Event::Op::Wait, .kind = e.wait_kind == BOXKIT_WAIT_RING ? WaitKind::Ring : WaitKind::Cell,
                   .n = e.turns};
            break;
        case BOXKIT_EV_EQUIP: out = {.op = Event::Op::Equip}; break;
        case BOXKIT_EV_PRNSTAT: out = {.op = Event::Op::Prnstat, .i = e.printer}; break;
        case BOXKIT_EV_CHDIR: out = {.op = Event::Op::Chdir, .text = std::string(e.text, e.len)}; break;
        case BOXKIT_EV_KBOR: out = {.op = Event::Op::Kbor, .i = e.bits}; break;
        // Marks the test failed but goes on, so a default Event is returned and the later
        // comparison still shows where in the sequence the unknown op came.
        default: ADD_FAILURE() << "unknown event op " << e.op;
    }
    return out;
}

// Recorder callback: user is the vector given to boxkit_pc_set_recorder, which must stay alive as
// long as events can arrive. Events are appended in the order they are reported.
void record(void* user, const boxkit_event* e) { static_cast<std::vector<Event>*>(user)->push_back(eventOf(*e)); }

TEST(CapiRecorder, SeesWhatTheTraceRecorderSeesInOrder) {
    // The C side records through the callback while a SimPc with a TraceRecorder does the same
    // work in C++. The two event lists have to agree in length, order and every compared field.
    PcPtr pc = newPc();
    std::vector<Event> events;
    ASSERT_EQ(boxkit_pc_set_recorder(pc.get(), record, &events), BOXKIT_OK);

    SimPc sim;
    // The call list contains a CDIR, so the C++ machine is given its directory before the first
    // call is made.
    sim.setDirectory(std::make_shared<MemoryDirectory>());
    TraceRecorder trace;
    sim.attach(&trace);
    for (const Call& c : menuCalls()) {
        ASSERT_EQ(callC(pc.get(), c), BOXKIT_OK) << boxkit_last_error();
        // The trace's call event is entered by hand, as callCpp goes straight to the runtime. It
        // has to come before callCpp because the C recorder hears of a call before the stores and
        // waits that the call causes.
        trace.call(c.name, 0);
        callCpp(sim, c);
    }
    // Compared first and fatally: the loop below indexes both lists with the same k, so unequal
    // lengths would read past the shorter one.
    ASSERT_EQ(events.size(), trace.events().size());
    for (size_t k = 0; k < events.size(); ++k) ASSERT_EQ(events[k], trace.events()[k]) << "event " << k;

    const uint8_t* video = nullptr;
    ASSERT_EQ(boxkit_pc_video(pc.get(), BOXKIT_B800, &video), BOXKIT_OK);
    // Equal events alone would not show that the memory agrees, so the final screens are compared
    // as text too.
    EXPECT_EQ(screenText(video), screenText(sim.screen(Segment::B800)));

    // Detached, nothing more arrives.
    ASSERT_EQ(boxkit_pc_set_recorder(pc.get(), nullptr, nullptr), BOXKIT_OK);
    // The count is taken after detaching; the PRNT that follows stores cells, so a recorder still
    // attached would make the list grow.
    const size_t before = events.size();
    ASSERT_EQ(callC(pc.get(), menuCalls()[2]), BOXKIT_OK);
    EXPECT_EQ(events.size(), before);
}

// The wait handler is told of each busy-wait; inside it the screen can be read and rendered
// (as a live view draws its frames), while a call on the same PC is refused.
struct Pacer {
    // Has to be set before the handler is installed, since onWait makes all its calls through it.
    boxkit_pc* pc = nullptr;
    // One pair of kind and turns for each wait, in the order the handler was told of them, to be
    // held against the C++ trace.
    std::vector<std::pair<int, uint32_t>> waits;
    // A full copy of the screen bytes for each wait at which the screen could be read. As many
    // screens as waits means that no read was refused.
    std::vector<std::string> screens;
    size_t rendered = 0;
    // Both results start at -1, which is no status code, so a handler that was never called cannot
    // be mistaken for one that got BOXKIT_ERR_BUSY or BOXKIT_OK.
    int nestedCall = -1;
    int nestedChange = -1;
};

// Runs in the middle of a routine. Reading and rendering have to work here, while a nested call
// and a change of handler have to be refused; the outcomes are stored for the test to check after
// the outer call returns.
void onWait(void* user, int kind, uint32_t turns) {
    auto* p = static_cast<Pacer*>(user);
    p->waits.emplace_back(kind, turns);
    // The pointer shows the PC's live memory, which the routine goes on changing, so each frame is
    // copied out and not remembered by its address.
    const uint8_t* video = nullptr;
    if (boxkit_pc_video(p->pc, BOXKIT_B800, &video) == BOXKIT_OK)
        p->screens.emplace_back(reinterpret_cast<const char*>(video), BOXKIT_SCREEN_BYTES);
    char* text = nullptr;
    size_t len = 0;
    // 25 rows of 80 characters and a newline make 25 * 81 = 2025 bytes. The ASCII charset gives
    // one byte for each cell, so the length can be checked without knowing the picture.
    if (boxkit_render_text(p->pc, BOXKIT_CHARSET_ASCII, &text, &len) == BOXKIT_OK && len == 25 * 81) ++p->rendered;
    boxkit_free(text);
    p->nestedCall = boxkit_call(p->pc, "CAPSLOCK", nullptr, 0, nullptr);
    // Tries to take the handler away from inside itself. Had this been accepted, no further waits
    // would be recorded and the list would fall short of the trace's.
    p->nestedChange = boxkit_pc_set_wait_handler(p->pc, nullptr, nullptr);
}

// The recorder hears of the routine before it runs; a call from there is refused as well.
struct Nested {
    // The PC that callFromRecorder calls back into, and below it the status of each attempt in
    // order.
    boxkit_pc* pc = nullptr;
    std::vector<int> statuses;
};

void callFromRecorder(void* user, const boxkit_event* e) {
    auto* n = static_cast<Nested*>(user);
    // Reacts to call events alone, so one outer call gives one attempt however many other events
    // it causes. The local n hides the helper n() in this function.
    if (e->op == BOXKIT_EV_CALL) n->statuses.push_back(boxkit_call(n->pc, "ALENG", nullptr, 0, nullptr));
}

// A call from inside the recorder has to be refused without disturbing the outer call, so both the
// nested status and the outer TAKEOUT result are checked.
TEST(CapiRecorder, CallsFromTheRecorderAreRefused) {
    PcPtr pc = newPc();
    Nested nested;
    nested.pc = pc.get();
    ASSERT_EQ(boxkit_pc_set_recorder(pc.get(), callFromRecorder, &nested), BOXKIT_OK);
    boxkit_value r;
    ASSERT_EQ(callC(pc.get(), {"TAKEOUT", {s("a;b;c"), s(";"), n(2)}}, &r), BOXKIT_OK);
    // The bytes of a string result belong to the PC, so they are copied by pointer and length
    // before anything else is done with it.
    EXPECT_EQ(std::string(r.u.str.bytes, r.u.str.len), "b");
    // Exactly one entry: the outer call raised one call event, and the refused call raised none of
    // its own, or there would be more. The braces make a list holding the code, not a vector of
    // that many zeros.
    EXPECT_EQ(nested.statuses, std::vector<int>{BOXKIT_ERR_BUSY});
}

TEST(CapiWait, HandlerPacesTheAnimationsAndMayReadTheScreen) {
    PcPtr pc = newPc();
    Pacer pacer;
    pacer.pc = pc.get();
    ASSERT_EQ(boxkit_pc_set_wait_handler(pc.get(), onWait, &pacer), BOXKIT_OK);
    // The same XBXX with the same nine arguments is run on the C++ side below, where the trace
    // gives the waits to expect. The two argument lists must be changed together.
    ASSERT_EQ(callC(pc.get(), {"XBXX", {n(5), n(10), n(15), n(50), n(0x1E), n(3), n(0x08), s(""), n(7)}}), BOXKIT_OK);

    SimPc sim;
    TraceRecorder trace;
    sim.attach(&trace);
    callCpp(sim, {"XBXX", {n(5), n(10), n(15), n(50), n(0x1E), n(3), n(0x08), s(""), n(7)}});
    std::vector<std::pair<int, uint32_t>> expected;
    // The trace holds every kind of event; the wait handler hears of waits alone, so those are
    // picked out and their kinds put into the C interface's constants.
    for (const Event& e : trace.events())
        if (e.op == Event::Op::Wait) expected.emplace_back(e.kind == WaitKind::Ring ? BOXKIT_WAIT_RING : BOXKIT_WAIT_CELL, e.n);
    // Without a single wait the comparisons below would hold for two empty lists and show nothing.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(pacer.waits, expected);
    EXPECT_EQ(pacer.nestedCall, BOXKIT_ERR_BUSY);
    EXPECT_EQ(pacer.nestedChange, BOXKIT_ERR_BUSY);
    // The rings grow: the screen at each wait differs from the one before.
    ASSERT_EQ(pacer.screens.size(), expected.size());
    EXPECT_EQ(pacer.rendered, expected.size());
    // Starts at 1, as each frame is compared with the one before it. Equal neighbours would mean
    // that the handler was told of a wait before the new ring had been stored.
    for (size_t k = 1; k < pacer.screens.size(); ++k) EXPECT_NE(pacer.screens[k], pacer.screens[k - 1]) << k;

    // Without the handler the call runs on (turn durations of 0) and the PC takes calls again.
    ASSERT_EQ(boxkit_pc_set_wait_handler(pc.get(), nullptr, nullptr), BOXKIT_OK);
    const size_t before = pacer.waits.size();
    // A plain call after removal shows two things: BOXKIT_OK means the busy state of the earlier
    // call has ended, and the unchanged count means the handler is really gone.
    EXPECT_EQ(callC(pc.get(), {"XBXX", {n(1), n(1), n(4), n(20), n(0x1E), n(3), n(0x08), s(""), n(1)}}), BOXKIT_OK);
    EXPECT_EQ(pacer.waits.size(), before);
}

TEST(CapiMachine, PrintersKeyboardAndModeReachTheRoutines) {
    PcPtr pc = newPc();
    // One status byte for each printer, in printer order: ISPRN(0) has to answer true for 0x90 and
    // ISPRN(1) false for 0x10.
    const uint8_t statuses[] = {0x90, 0x10};
    ASSERT_EQ(boxkit_pc_set_printers(pc.get(), statuses, 2), BOXKIT_OK);
    boxkit_value r;
    ASSERT_EQ(callC(pc.get(), {"ISPRN", {n(0)}}, &r), BOXKIT_OK);
    EXPECT_EQ(r.type, BOXKIT_LOGICAL);
    EXPECT_EQ(r.u.logical, 1);
    ASSERT_EQ(callC(pc.get(), {"ISPRN", {n(1)}}, &r), BOXKIT_OK);
    EXPECT_EQ(r.u.logical, 0);
    // A count of 4 is refused. The array holds two bytes, so the refusal has to come from the
    // count, before any status is read.
    EXPECT_EQ(boxkit_pc_set_printers(pc.get(), statuses, 4), BOXKIT_ERR_BAD_ARGUMENT);
    // Choosing the host's printers is refused on a simulated PC; the same function succeeds on a
    // host PC in HostPcTakesSimulatedPrinters.
    EXPECT_EQ(boxkit_pc_use_host_printers(pc.get(), BOXKIT_PRINTERS_CUPS), BOXKIT_ERR_BAD_ARGUMENT);

    // Starts from a flag that CAPSLOCK does not set, to show that the routine adds its bit and
    // keeps the others: 0x01 with 0x40 added gives 0x41.
    ASSERT_EQ(boxkit_pc_set_kbflags(pc.get(), 0x01), BOXKIT_OK);
    ASSERT_EQ(callC(pc.get(), {"CAPSLOCK", {}}), BOXKIT_OK);
    uint8_t flags = 0;
    ASSERT_EQ(boxkit_pc_kbflags(pc.get(), &flags), BOXKIT_OK);
    EXPECT_EQ(flags, 0x41);

    // Mode 7 reaches the monochrome segment, and the renderers show that one.
    ASSERT_EQ(boxkit_pc_set_mode(pc.get(), 7), BOXKIT_OK);
    ASSERT_EQ(callC(pc.get(), {"PRNT", {n(0), n(0), s("mono"), n(0x07)}}, &r), BOXKIT_OK);
    // PRNT answers the video mode, so the 7 shows that the routine saw the mode set through the C
    // interface.
    EXPECT_EQ(r.u.integer, 7);
    const uint8_t* mono = nullptr;
    ASSERT_EQ(boxkit_pc_video(pc.get(), BOXKIT_B000, &mono), BOXKIT_OK);
    // The last two numbers are the first and last column, both included: 0 to 3 gives the four
    // letters of "mono".
    EXPECT_EQ(rowText(mono, 0, 0, 3), "mono");
    char* text = nullptr;
    size_t len = 0;
    ASSERT_EQ(boxkit_render_text(pc.get(), BOXKIT_CHARSET_UTF8, &text, &len), BOXKIT_OK);
    EXPECT_EQ(taken(text, len).substr(0, 4), "mono");
}

TEST(CapiMachine, MemoryDirectoryTakesItsFoldersAndReportsWhereItIs) {
    // The listed absolute paths are the folders CDIR can reach. A folder outside the list is
    // refused whatever the host's own file system holds.
    PcPtr pc = newPc();
    const char* folders[] = {"/reports/2026", "/data"};
    ASSERT_EQ(boxkit_pc_use_memory_directory(pc.get(), folders, 2), BOXKIT_OK);
    boxkit_value r;
    ASSERT_EQ(callC(pc.get(), {"CDIR", {s("/reports/2026")}}, &r), BOXKIT_OK);
    EXPECT_EQ(r.type, BOXKIT_LOGICAL);
    EXPECT_EQ(r.u.logical, 1);
    ASSERT_EQ(callC(pc.get(), {"CDIR", {s("/tmp")}}, &r), BOXKIT_OK);
    EXPECT_EQ(r.u.logical, 0);
    char* cwd = nullptr;
    ASSERT_EQ(boxkit_pc_current_directory(pc.get(), &cwd), BOXKIT_OK);
    // The refused CDIR to /tmp came just before this, so the answer also shows that a failed
    // change leaves the current folder as it was.
    EXPECT_STREQ(cwd, "/reports/2026");
    boxkit_free(cwd);

    // A folder of the list has to be an absolute path; "data" without a leading slash is refused
    // as a bad argument.
    const char* relative[] = {"data"};
    EXPECT_EQ(boxkit_pc_use_memory_directory(pc.get(), relative, 1), BOXKIT_ERR_BAD_ARGUMENT);
}

TEST(CapiMachine, HostDirectoryMapsDrives) {
    // A successful CDIR on a host directory moves the whole test process, so the starting folder
    // is kept and restored at the end for the tests that follow.
    const std::filesystem::path start = std::filesystem::current_path();
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders. The same pattern is used for the other temporary files here.
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("capi_drive_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "Reports");
    {
        // The inner scope frees the PC before the process goes back to its starting folder and the
        // tree is removed.
        PcPtr pc = newPc();
        const std::string drive = "C=" + root.string();
        const char* drives[] = {drive.c_str()};
        ASSERT_EQ(boxkit_pc_use_host_directory(pc.get(), drives, 1), BOXKIT_OK) << boxkit_last_error();
        boxkit_value r;
        // The name is found without regard to case, and the path reported below has the case of
        // the folder on disk: REPORTS goes in, C:\Reports comes back.
        ASSERT_EQ(callC(pc.get(), {"CDIR", {s("\\REPORTS")}}, &r), BOXKIT_OK);
        EXPECT_EQ(r.u.logical, 1);
        char* cwd = nullptr;
        ASSERT_EQ(boxkit_pc_current_directory(pc.get(), &cwd), BOXKIT_OK);
        EXPECT_STREQ(cwd, "C:\\Reports");
        boxkit_free(cwd);

        // A drive without an equals sign is malformed and gives BOXKIT_ERR_BAD_ARGUMENT, unlike
        // the well-formed drive below whose folder does not exist.
        const char* bad[] = {"C"};
        EXPECT_EQ(boxkit_pc_use_host_directory(pc.get(), bad, 1), BOXKIT_ERR_BAD_ARGUMENT);
        const std::string missing = "D=" + (root / "missing").string();
        const char* gone[] = {missing.c_str()};
        // A folder that is not there is the host's refusal, not a malformed drive.
        EXPECT_EQ(boxkit_pc_use_host_directory(pc.get(), gone, 1), BOXKIT_ERR_HOST) << boxkit_last_error();
    }
    std::filesystem::current_path(start);
    std::filesystem::remove_all(root);
}

TEST(CapiMachine, HostPcTakesSimulatedPrinters) {
    // A PC on the host machine can still be given fixed printer statuses, so ISPRN has a known
    // answer whatever printers the host has.
    PcPtr pc = newPc(BOXKIT_MACHINE_HOST);
    ASSERT_NE(pc, nullptr);
    const uint8_t statuses[] = {0x90};
    ASSERT_EQ(boxkit_pc_set_printers(pc.get(), statuses, 1), BOXKIT_OK);
    boxkit_value r;
    ASSERT_EQ(callC(pc.get(), {"ISPRN", {n(0)}}, &r), BOXKIT_OK);
    EXPECT_EQ(r.u.logical, 1);
    // The value 3 names no way of reaching printers and is refused, while BOXKIT_PRINTERS_LP is
    // accepted on this machine.
    EXPECT_EQ(boxkit_pc_use_host_printers(pc.get(), 3), BOXKIT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(boxkit_pc_use_host_printers(pc.get(), BOXKIT_PRINTERS_LP), BOXKIT_OK);
}

TEST(CapiVideo, WritesLandWhereAskedAndNeverPastTheScreen) {
    PcPtr pc = newPc();
    const uint8_t* video = nullptr;
    ASSERT_EQ(boxkit_pc_video(pc.get(), BOXKIT_B800, &video), BOXKIT_OK);
    // The screen is 25 rows of 80 cells with two bytes each, 4000 bytes in all. Offset 3998 is the
    // last cell, its character first and its attribute at 3999.
    ASSERT_EQ(boxkit_pc_write_video(pc.get(), BOXKIT_B800, 3998, "Z\x4F", 2), BOXKIT_OK);
    EXPECT_EQ(video[3998], 'Z');
    EXPECT_EQ(video[3999], 0x4F);
    // One byte too far: 3999 + 2 = 4001, past the 4000 bytes of the screen. The write is refused
    // whole and not cut to the byte that would fit.
    EXPECT_EQ(boxkit_pc_write_video(pc.get(), BOXKIT_B800, 3999, "ab", 2), BOXKIT_ERR_BAD_ARGUMENT);
    // SIZE_MAX + 2 wraps round to 1, so a check that simply added offset and length would let this
    // through.
    EXPECT_EQ(boxkit_pc_write_video(pc.get(), BOXKIT_B800, SIZE_MAX, "ab", 2), BOXKIT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(boxkit_pc_write_video(pc.get(), 2, 0, "ab", 2), BOXKIT_ERR_BAD_ARGUMENT);
    ASSERT_EQ(boxkit_pc_clear(pc.get()), BOXKIT_OK);
    // The pointer fetched at the start still shows the screen after the writes and the clear, so
    // it need not be fetched again. A cleared cell is a space with attribute 0x07.
    EXPECT_EQ(video[3998], ' ');
    EXPECT_EQ(video[3999], 0x07);
}

// The same screen through the C renderers and the C++ ones.
class CapiRender : public ::testing::Test {
protected:
    // Brings both machines to the same screen before each test. A fatal failure here keeps the
    // test body from running, so the tests can take equal screens for granted. A test that draws
    // more has to do so on pc_ and sim_ alike.
    void SetUp() override {
        pc_ = newPc();
        for (const Call& c : menuCalls()) {
            ASSERT_EQ(callC(pc_.get(), c), BOXKIT_OK);
            callCpp(sim_, c);
        }
    }
    PcPtr pc_;
    SimPc sim_;
};

TEST_F(CapiRender, TextInBothCharsets) {
    for (const auto& [charset, cs] : {std::pair{BOXKIT_CHARSET_UTF8, Charset::Utf8}, {BOXKIT_CHARSET_ASCII, Charset::Ascii}}) {
        char* text = nullptr;
        size_t len = 0;
        ASSERT_EQ(boxkit_render_text(pc_.get(), charset, &text, &len), BOXKIT_OK);
        // The returned length leaves out the zero at the end, and the text has no zero byte inside
        // it, or strlen would stop early.
        EXPECT_EQ(std::strlen(text), len);
        EXPECT_EQ(taken(text, len), screenText(Snapshot::of(sim_).bytes.data(), cs));
    }
    char* text = nullptr;
    // The value 2 is neither charset. After the refusal the pointer is null, so there is nothing
    // to free.
    EXPECT_EQ(boxkit_render_text(pc_.get(), 2, &text, nullptr), BOXKIT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(text, nullptr);
}

// The renderer object remembers the frame it last gave and answers with the difference, so the C
// and C++ renderers have to be fed the same screens in the same order for their outputs to match.
TEST_F(CapiRender, AnsiFramesKeepTheLastFrame) {
    boxkit_ansi* ansi = nullptr;
    ASSERT_EQ(boxkit_ansi_new(BOXKIT_CHARSET_UTF8, BOXKIT_COLOUR_16, BOXKIT_BIT7_BLINK, 2, 3, &ansi), BOXKIT_OK);
    AnsiRenderer cpp({.charset = Charset::Utf8, .colour = ColourDepth::Ansi16, .bit7 = Bit7::Blink, .top = 2, .left = 3});
    // Captures the ansi pointer by reference, so it uses whatever renderer the variable holds when
    // it is called; that has to be a live one.
    auto frame = [&] {
        char* out = nullptr;
        size_t len = 0;
        EXPECT_EQ(boxkit_ansi_frame(ansi, pc_.get(), &out, &len), BOXKIT_OK);
        return taken(out, len);
    };
    // The first frame has no earlier one to differ from, so it is compared with the C++ renderer's
    // first update.
    EXPECT_EQ(frame(), cpp.update(Snapshot::of(sim_)));
    EXPECT_EQ(frame(), "");  // nothing changed
    const Call more{"PRNT", {n(20), n(5), s("changed"), n(0x4E)}};
    ASSERT_EQ(callC(pc_.get(), more), BOXKIT_OK);
    callCpp(sim_, more);
    const std::string update = frame();
    EXPECT_EQ(update, cpp.update(Snapshot::of(sim_)));
    // Equality with the C++ output would also hold if both redrew everything; the bound shows that
    // seven changed cells do not cost a whole screen of 2000.
    EXPECT_LT(update.size(), 200u);
    // Forgets the remembered frame, so the next one is drawn in full though the screen has not
    // changed. The C++ renderer is told the same, or its update would be empty.
    ASSERT_EQ(boxkit_ansi_redraw(ansi), BOXKIT_OK);
    cpp.redrawAll();
    EXPECT_EQ(frame(), cpp.update(Snapshot::of(sim_)));
    boxkit_ansi_free(ansi);

    EXPECT_EQ(boxkit_ansi_new(BOXKIT_CHARSET_UTF8, 7, BOXKIT_BIT7_BLINK, 0, 0, &ansi), BOXKIT_ERR_BAD_ARGUMENT);
    // Values just outside the range on each side, then INT_MAX, where adding 1 would overflow. The
    // pair of two INT_MAX has to stay last, because the message checked after the loop is the one
    // it leaves.
    for (const auto& [top, left] : {std::pair{-1, 0}, {0, -1}, {65536, 0}, {0, INT_MAX}, {INT_MAX, INT_MAX}})
        EXPECT_EQ(boxkit_ansi_new(BOXKIT_CHARSET_UTF8, BOXKIT_COLOUR_16, BOXKIT_BIT7_BLINK, top, left, &ansi),
                  BOXKIT_ERR_BAD_ARGUMENT)
            << top << " " << left;
    EXPECT_STREQ(boxkit_last_error(), "boxkit_ansi_new: top and left are 0 to 65535, not 2147483647 and 2147483647");
    // The furthest place is taken, and its cursor moves hold the whole number.
    ASSERT_EQ(boxkit_ansi_new(BOXKIT_CHARSET_UTF8, BOXKIT_COLOUR_16, BOXKIT_BIT7_BLINK, 65535, 65535, &ansi), BOXKIT_OK);
    char* far = nullptr;
    size_t farLen = 0;
    ASSERT_EQ(boxkit_ansi_frame(ansi, pc_.get(), &far, &farLen), BOXKIT_OK);
    // Terminal rows and columns count from 1 while top and left count from 0, so the cell at
    // 65535, 65535 is addressed as 65536;65536.
    EXPECT_NE(taken(far, farLen).find("\x1b[65536;65536H"), std::string::npos);
    boxkit_ansi_free(ansi);
    ansi = nullptr;
    EXPECT_EQ(ansi, nullptr);
}

// Compares whole PNG files byte for byte with the C++ renderer's, first from memory and then from
// disk, so the options on both sides have to be kept equal.
TEST_F(CapiRender, PngInMemoryAndAsAFile) {
    RasterOptions o;
    o.scale = 2;
    o.bit7 = Bit7::BrightBackground;
    const std::vector<uint8_t> expected = pngOf(Snapshot::of(sim_), builtInFont(), o);

    uint8_t* png = nullptr;
    size_t len = 0;
    ASSERT_EQ(boxkit_render_png(pc_.get(), 2, BOXKIT_BIT7_BRIGHT, nullptr, &png, &len), BOXKIT_OK) << boxkit_last_error();
    EXPECT_EQ(std::vector<uint8_t>(png, png + len), expected);
    boxkit_free(png);

    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("capi_" + std::to_string(::getpid()) + ".png");
    // Opens the file afresh on each call, since the test writes it more than once. A file that
    // cannot be opened reads as empty, which matches no expected picture.
    const auto read = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_EQ(boxkit_render_png_file(pc_.get(), file.string().c_str(), 2, BOXKIT_BIT7_BRIGHT, nullptr), BOXKIT_OK);
    EXPECT_EQ(read(), expected);
    // A PSF1 font given draws instead of the built-in one, in memory and to a file.
    const std::filesystem::path font = file.string() + ".psf";
    // The inverted font draws a different picture from the built-in one, so a match with the
    // inverted picture shows that the font given was the one used.
    writePsf(font, invertedFont());
    const std::vector<uint8_t> inverted = pngOf(Snapshot::of(sim_), invertedFont(), o);
    ASSERT_EQ(boxkit_render_png(pc_.get(), 2, BOXKIT_BIT7_BRIGHT, font.string().c_str(), &png, &len), BOXKIT_OK);
    EXPECT_EQ(std::vector<uint8_t>(png, png + len), inverted);
    boxkit_free(png);
    ASSERT_EQ(boxkit_render_png_file(pc_.get(), file.string().c_str(), 2, BOXKIT_BIT7_BRIGHT, font.string().c_str()), BOXKIT_OK);
    EXPECT_EQ(read(), inverted);
    std::filesystem::remove(font);
    // Removed here and not at the end, because a check further down relies on the file being
    // absent after a render that fails.
    std::filesystem::remove(file);

    // A bare name is a file of the current folder.
    const std::filesystem::path before = std::filesystem::current_path();
    // A folder of its own is made current for the bare name, so new.png cannot meet a file that is
    // already in the folder where the tests run.
    const std::filesystem::path here = std::filesystem::temp_directory_path() / ("capi_bare_" + std::to_string(::getpid()));
    std::filesystem::create_directories(here);
    std::filesystem::current_path(here);
    EXPECT_EQ(boxkit_render_png_file(pc_.get(), "new.png", 2, BOXKIT_BIT7_BRIGHT, nullptr), BOXKIT_OK) << boxkit_last_error();
    {
        std::ifstream in(here / "new.png", std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), expected);
    }
    // The process leaves the folder before it is removed, and the later tests find the current
    // folder they started with.
    std::filesystem::current_path(before);
    std::filesystem::remove_all(here);

    // A target folder that does not exist is an I/O error and not a bad argument: the path is well
    // formed, but the file cannot be made.
    EXPECT_EQ(boxkit_render_png_file(pc_.get(), "/nonexistent-folder/x.png", 1, BOXKIT_BIT7_BLINK, nullptr), BOXKIT_ERR_IO);
    EXPECT_EQ(boxkit_render_png_file(pc_.get(), file.string().c_str(), 1, BOXKIT_BIT7_BLINK, "/nonexistent.psf"), BOXKIT_ERR_IO);
    // A font that cannot be read has to stop the render before the target is created, so no empty
    // or half-written picture is left behind.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(boxkit_render_png(pc_.get(), 9, BOXKIT_BIT7_BLINK, nullptr, &png, &len), BOXKIT_ERR_BAD_ARGUMENT);
    // The variable last held a buffer that has been freed, so null here shows that a refused call
    // clears the output pointer and leaves no old address to be freed twice.
    EXPECT_EQ(png, nullptr);
    EXPECT_EQ(boxkit_render_png(pc_.get(), 0, BOXKIT_BIT7_BLINK, nullptr, &png, &len), BOXKIT_ERR_BAD_ARGUMENT);
    // The largest scale renders, as the C++ renderer renders it.
    o.scale = 8;
    // Together with the refusals of 9 and 0 above, this fixes the upper end of the scale: 8 is
    // accepted and 9 is not.
    ASSERT_EQ(boxkit_render_png(pc_.get(), 8, BOXKIT_BIT7_BRIGHT, nullptr, &png, &len), BOXKIT_OK) << boxkit_last_error();
    EXPECT_EQ(std::vector<uint8_t>(png, png + len), pngOf(Snapshot::of(sim_), builtInFont(), o));
    boxkit_free(png);
}

// Paths are UTF-8 on every system: a picture, a font and a drive's folder with names beyond
// ASCII (on Windows through the wide API, never the ANSI code page).
TEST_F(CapiRender, PathsAreUtf8) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("capi_names_" + std::to_string(::getpid()));
    // The name is put together as UTF-8 bytes, since that is what the C interface takes. pathOf
    // turns it into a path wherever the standard library is used, and utf8Of goes the other way.
    const std::string folder = utf8Of(root) + "/\xe6\x97\xa5\xe6\x9c\xac";  // 日本
    std::filesystem::create_directories(pathOf(folder + "/Data"));
    const std::string picture = folder + "/\xc3\xa9t\xc3\xa9.png";         // été.png
    ASSERT_EQ(boxkit_render_png_file(pc_.get(), picture.c_str(), 1, BOXKIT_BIT7_BLINK, nullptr), BOXKIT_OK) << boxkit_last_error();
    EXPECT_TRUE(std::filesystem::is_regular_file(pathOf(picture)));
    // A font of that folder draws the picture.
    const std::string font = folder + "/f\xc3\xb6nt.psf";                          // fönt.psf
    writePsf(pathOf(font), invertedFont());
    // A second picture drawn with the font from the same folder, so the font path and the picture
    // path both go beyond ASCII in one call.
    const std::string other = folder + "/\xd0\xb4\xd0\xb0.png";                  // да.png
    ASSERT_EQ(boxkit_render_png_file(pc_.get(), other.c_str(), 1, BOXKIT_BIT7_BLINK, font.c_str()), BOXKIT_OK) << boxkit_last_error();
    {
        // The same scale and bit 7 meaning as in the call above, spelled out so that the
        // comparison does not rest on the defaults of RasterOptions.
        RasterOptions o;
        o.scale = 1;
        o.bit7 = Bit7::Blink;
        std::ifstream in(pathOf(other), std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), pngOf(Snapshot::of(sim_), invertedFont(), o));
    }
    const std::filesystem::path start = std::filesystem::current_path();
    {
        PcPtr pc = newPc();
        const std::string drive = "C=" + folder;
        const char* drives[] = {drive.c_str()};
        ASSERT_EQ(boxkit_pc_use_host_directory(pc.get(), drives, 1), BOXKIT_OK) << boxkit_last_error();
        boxkit_value r;
        ASSERT_EQ(callC(pc.get(), {"CDIR", {s("\\DATA")}}, &r), BOXKIT_OK);
        EXPECT_EQ(r.u.logical, 1);
        // Asks whether both paths lead to the same folder and does not compare their text, so
        // links in the temporary path or another spelling of the name make no difference.
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), pathOf(folder + "/Data")));
    }
    std::filesystem::current_path(start);
    std::filesystem::remove_all(root);
}

// A PNG file goes where the path leads, as every file boxkit writes does: a link is followed and
// the file it names replaced whole, a FIFO and a device are written in place and stay what they
// are, and a file keeps its mode.
// POSIX links, FIFOs and device nodes (not on Windows, see tests/windows.cmake).
#ifndef _WIN32
TEST_F(CapiRender, PngFileFollowsLinksAndWritesSpecialFilesInPlace) {
    namespace fs = std::filesystem;
    // The default options draw the picture that scale 1 with blinking gives through the C
    // interface; every call in this test uses those two values.
    const std::vector<uint8_t> expected = pngOf(Snapshot::of(sim_), builtInFont(), RasterOptions{});
    const fs::path dir = fs::temp_directory_path() / ("capi_png_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const auto contents = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    };

    // The old file gets contents and a narrow mode before the render, so that both the replacement
    // of its bytes and the keeping of its mode can be seen.
    const fs::path target = dir / "target.png";
    { std::ofstream(target) << "old"; }
    ::chmod(target.c_str(), 0600);
    fs::create_symlink(target, dir / "link.png");
    ASSERT_EQ(boxkit_render_png_file(pc_.get(), (dir / "link.png").c_str(), 1, BOXKIT_BIT7_BLINK, nullptr), BOXKIT_OK)
        << boxkit_last_error();
    // Writing through the link must not turn the link itself into a regular file; the new bytes
    // are looked for in the target.
    EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
    EXPECT_EQ(contents(target), expected);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type, which st_mode holds
    // in the same number.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A link to a bare name that does not exist yet, itself named by a bare name: the file is
    // made beside the link.
    const fs::path before = fs::current_path();
    // Both names are bare, so the folder has to be current for the link to be found. A relative
    // link target is resolved from the link's own folder, which is why made.png appears there.
    fs::current_path(dir);
    fs::create_symlink("made.png", "dangling.png");
    EXPECT_EQ(boxkit_render_png_file(pc_.get(), "dangling.png", 1, BOXKIT_BIT7_BLINK, nullptr), BOXKIT_OK)
        << boxkit_last_error();
    fs::current_path(before);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.png"));
    EXPECT_EQ(contents(dir / "made.png"), expected);

    // A FIFO: its reader gets the picture and it is still a FIFO afterwards.
    const fs::path fifo = dir / "fifo.png";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<uint8_t> read;
    // Opening a FIFO for reading waits until a writer opens it, and the other way round, so reader
    // and writer need separate threads; in one thread the first open would never return.
    std::thread reader([&] { read = contents(fifo); });
    EXPECT_EQ(boxkit_render_png_file(pc_.get(), fifo.c_str(), 1, BOXKIT_BIT7_BLINK, nullptr), BOXKIT_OK)
        << boxkit_last_error();
    // The thread fills the vector, so it has to be joined before the bytes are compared.
    reader.join();
    EXPECT_EQ(read, expected);
    EXPECT_TRUE(fs::is_fifo(fifo));

    // A character device of the test's own (the null device's numbers), where the test may make one.
    const fs::path device = dir / "null.png";
    // Making a device node usually needs special rights. Where the host refuses, this case is
    // skipped and the test still passes.
    if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
        EXPECT_EQ(boxkit_render_png_file(pc_.get(), device.c_str(), 1, BOXKIT_BIT7_BLINK, nullptr), BOXKIT_OK)
            << boxkit_last_error();
        EXPECT_TRUE(fs::is_character_file(device));
    }
    fs::remove_all(dir);
}
#endif

// Every entry point refuses a null pointer where it needs an object, with the documented code
// and a message naming the function.
TEST(CapiMisuse, NullPointersAreRefused) {
    PcPtr pc = newPc();
    boxkit_pc* none = nullptr;
    uint8_t byte = 0;
    const uint8_t* video = nullptr;
    char* text = nullptr;
    uint8_t* png = nullptr;
    boxkit_ansi* ansi = nullptr;
    // Each row leaves out one pointer the function needs. Where other pointers are null as well,
    // such as the callback of boxkit_pc_set_recorder, null is allowed there and the null PC is
    // what has to be refused.
    const struct {
        const char* function;
        std::function<int()> call;
    } cases[] = {
        {"boxkit_pc_new", [] { return boxkit_pc_new(BOXKIT_MACHINE_SIM, nullptr); }},
        {"boxkit_pc_set_mode", [&] { return boxkit_pc_set_mode(none, 3); }},
        {"boxkit_pc_mode", [&] { return boxkit_pc_mode(pc.get(), nullptr); }},
        {"boxkit_pc_kbflags", [&] { return boxkit_pc_kbflags(none, &byte); }},
        {"boxkit_pc_set_printers", [&] { return boxkit_pc_set_printers(pc.get(), nullptr, 1); }},
        {"boxkit_pc_use_memory_directory", [&] { return boxkit_pc_use_memory_directory(pc.get(), nullptr, 1); }},
        {"boxkit_pc_use_host_directory", [&] { return boxkit_pc_use_host_directory(none, nullptr, 0); }},
        {"boxkit_pc_current_directory", [&] { return boxkit_pc_current_directory(none, &text); }},
        {"boxkit_pc_video", [&] { return boxkit_pc_video(none, BOXKIT_B800, &video); }},
        {"boxkit_pc_write_video", [&] { return boxkit_pc_write_video(pc.get(), BOXKIT_B800, 0, nullptr, 1); }},
        {"boxkit_pc_set_recorder", [&] { return boxkit_pc_set_recorder(none, nullptr, nullptr); }},
        {"boxkit_pc_set_wait_handler", [&] { return boxkit_pc_set_wait_handler(none, nullptr, nullptr); }},
        {"boxkit_render_text", [&] { return boxkit_render_text(none, BOXKIT_CHARSET_UTF8, &text, nullptr); }},
        {"boxkit_ansi_new", [&] { return boxkit_ansi_new(0, 0, 0, 0, 0, nullptr); }},
        {"boxkit_ansi_frame", [&] { return boxkit_ansi_frame(ansi, pc.get(), &text, nullptr); }},
        {"boxkit_render_png", [&] { return boxkit_render_png(none, 1, 0, nullptr, &png, nullptr); }},
        {"boxkit_render_png_file", [&] { return boxkit_render_png_file(pc.get(), nullptr, 1, 0, nullptr); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), BOXKIT_ERR_NULL) << c.function;
        // Read straight after the call, as the next call that fails replaces the message.
        EXPECT_NE(std::string(boxkit_last_error()).find(c.function), std::string::npos) << boxkit_last_error();
    }
    EXPECT_EQ(boxkit_pc_new(5, &none), BOXKIT_ERR_BAD_ARGUMENT);
    // An unknown machine number gives no PC, so there is nothing to free after the refusal.
    EXPECT_EQ(none, nullptr);
    EXPECT_STREQ(boxkit_status_text(BOXKIT_ERR_TOO_DEEP), "arrays nested too deep");
    EXPECT_STREQ(boxkit_status_text(12345), "unknown status");
}

// Every status constant of the header has its name and a text; other codes have neither.
TEST(CapiStatuses, EachConstantHasItsNameAndText) {
    // The rows have to cover the codes from 0 without a gap, since the number of rows is used
    // below as the first code that is not in use.
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {BOXKIT_OK, "OK"},
        {BOXKIT_ERR_NULL, "NULL"},
        {BOXKIT_ERR_UNKNOWN_ROUTINE, "UNKNOWN_ROUTINE"},
        {BOXKIT_ERR_STRING_TOO_LONG, "STRING_TOO_LONG"},
        {BOXKIT_ERR_ARRAY_TOO_LONG, "ARRAY_TOO_LONG"},
        {BOXKIT_ERR_TOO_DEEP, "TOO_DEEP"},
        {BOXKIT_ERR_TOO_MANY_ARGS, "TOO_MANY_ARGS"},
        {BOXKIT_ERR_BAD_VALUE, "BAD_VALUE"},
        {BOXKIT_ERR_BAD_ARGUMENT, "BAD_ARGUMENT"},
        {BOXKIT_ERR_BUSY, "BUSY"},
        {BOXKIT_ERR_HOST, "HOST"},
        {BOXKIT_ERR_IO, "IO"},
        {BOXKIT_ERR_NO_MEMORY, "NO_MEMORY"},
        {BOXKIT_ERR_INTERNAL, "INTERNAL"},
        {BOXKIT_ERR_TOO_LARGE, "TOO_LARGE"},
        {BOXKIT_ERR_SCRIPT, "SCRIPT"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(boxkit_status_name(c.code), nullptr) << c.name;
        EXPECT_STREQ(boxkit_status_name(c.code), c.name);
        EXPECT_STRNE(boxkit_status_text(c.code), "unknown status") << c.name;
    }
    // One code below the range, the first one above it and one far away. With 16 rows for codes 0
    // to 15 the middle one is 16, so a status added to the library without a row here makes this
    // fail.
    for (int code : {-1, static_cast<int>(std::size(cases)), 12345}) {
        EXPECT_EQ(boxkit_status_name(code), nullptr) << code;
        EXPECT_STREQ(boxkit_status_text(code), "unknown status") << code;
    }
}

// Code page 437 as the C interface gives it: the text renderer's glyphs, and the way back.
TEST(CapiCp437, GlyphsAreTheRenderersAndLeadBack) {
    PcPtr pc = newPc();
    std::string cells;
    // All 256 byte values in order, each with attribute 0x07: 512 bytes that fill three rows of 80
    // cells and 16 cells of the fourth.
    for (int b = 0; b < 256; ++b) cells += {static_cast<char>(b), '\x07'};
    ASSERT_EQ(boxkit_pc_write_video(pc.get(), BOXKIT_B800, 0, cells.data(), cells.size()), BOXKIT_OK);
    char* text = nullptr;
    size_t len = 0;
    ASSERT_EQ(boxkit_render_text(pc.get(), BOXKIT_CHARSET_UTF8, &text, &len), BOXKIT_OK);
    std::string rendered(text, len);
    boxkit_free(text);
    std::string glyphs;
    for (int b = 0; b < 256; ++b) {
        glyphs += boxkit_cp437_glyph(static_cast<unsigned char>(b));
        // The renderer ends each row with a newline, so one is added after cells 79, 159 and 239
        // to line the expected text up with it.
        if (b % 80 == 79) glyphs += '\n';
    }
    // Glyphs take one to three bytes in UTF-8, so the part to compare is measured by the expected
    // text's length in bytes and not by the number of cells.
    EXPECT_EQ(rendered.substr(0, glyphs.size()), glyphs);
    EXPECT_STREQ(boxkit_cp437_glyph(0xC4), "\u2500");
    // Bytes 0x00 and 0x20 both draw as a space. The way back has to choose one, and it gives 0x20.
    EXPECT_STREQ(boxkit_cp437_glyph(0x00), " ");
    EXPECT_STREQ(boxkit_cp437_glyph(0xFF), "\u00A0");
    EXPECT_EQ(boxkit_cp437_byte(0x2500), 0xC4);
    EXPECT_EQ(boxkit_cp437_byte(0x20), 0x20);
    EXPECT_EQ(boxkit_cp437_byte(0x2302), 0x7F);
    // Byte 0x7F draws U+2302, so the code point U+007F itself has no byte. The same holds for
    // control characters such as 0x0A, whose byte values draw other glyphs.
    EXPECT_EQ(boxkit_cp437_byte(0x7F), -1);
    EXPECT_EQ(boxkit_cp437_byte(0x0A), -1);
    EXPECT_EQ(boxkit_cp437_byte(0x20AC), -1);
    EXPECT_EQ(boxkit_cp437_byte(0xFFFFFFFFu), -1);
}

TEST(CapiLimits, LimitsAreCodesNeverCuts) {
    PcPtr pc = newPc();
    // One element more than the limit, so the same storage serves the largest array that is
    // accepted and the smallest that is refused.
    std::vector<boxkit_value> elems(BOXKIT_MAX_ARRAY + 1, boxkit_int(1));
    boxkit_value r;
    boxkit_arg arg = boxkit_by_value(boxkit_array(elems.data(), BOXKIT_MAX_ARRAY));
    ASSERT_EQ(boxkit_call(pc.get(), "ALENG", &arg, 1, &r), BOXKIT_OK);
    EXPECT_EQ(r.u.integer, BOXKIT_MAX_ARRAY);
    arg = boxkit_by_value(boxkit_array(elems.data(), BOXKIT_MAX_ARRAY + 1));
    EXPECT_EQ(boxkit_call(pc.get(), "ALENG", &arg, 1, &r), BOXKIT_ERR_ARRAY_TOO_LONG);
    // The result held an integer from the call before, so NIL shows that a refused call overwrites
    // it.
    EXPECT_EQ(r.type, BOXKIT_NIL);

    std::vector<boxkit_arg> many(BOXKIT_MAX_ARGS + 1, boxkit_by_value(boxkit_nil()));
    EXPECT_EQ(boxkit_call(pc.get(), "ALENG", many.data(), BOXKIT_MAX_ARGS, nullptr), BOXKIT_OK);
    EXPECT_EQ(boxkit_call(pc.get(), "ALENG", many.data(), BOXKIT_MAX_ARGS + 1, nullptr), BOXKIT_ERR_TOO_MANY_ARGS);

    // Arrays that share their elements: every level counts its elements again, so 5 levels of
    // 32767 would be far too many values to lay out; refused before anything is copied.
    std::vector<std::vector<boxkit_value>> levels(5, std::vector<boxkit_value>(BOXKIT_MAX_ARRAY));
    for (auto& v : levels[4]) v = boxkit_int(0);
    for (int k = 3; k >= 0; --k)
        for (auto& v : levels[static_cast<size_t>(k)]) v = boxkit_array(levels[static_cast<size_t>(k) + 1].data(), BOXKIT_MAX_ARRAY);
    // Each array is exactly at the length limit and the nesting is 5 deep, well under the limit of
    // 200, so the total size is what this call is refused for.
    arg = boxkit_by_value(boxkit_array(levels[0].data(), BOXKIT_MAX_ARRAY));
    EXPECT_EQ(boxkit_call(pc.get(), "ALENG", &arg, 1, nullptr), BOXKIT_ERR_TOO_LARGE);
    EXPECT_NE(std::string(boxkit_last_error()).find("argument 1"), std::string::npos) << boxkit_last_error();
}

TEST(CapiLimits, MessageNamesTheElementPath) {
    PcPtr pc = newPc();
    boxkit_value bad[2] = {boxkit_nil(), boxkit_date(2026, 13, 1)};
    boxkit_value mid[3] = {boxkit_int(1), boxkit_int(2), boxkit_array(bad, 2)};
    boxkit_arg args[2] = {boxkit_by_value(boxkit_nil()), boxkit_by_value(boxkit_array(mid, 3))};
    EXPECT_EQ(boxkit_call(pc.get(), "aleng", args, 2, nullptr), BOXKIT_ERR_BAD_VALUE);
    // Places in the message count from 1 while the arrays count from 0: args[1], mid[2] and bad[1]
    // become argument 2, element 3 and element 2. The routine is named in capitals however the
    // caller wrote it.
    EXPECT_EQ(std::string(boxkit_last_error()), "ALENG: argument 2, element 3, element 2: no such date 2026-13-1 (year 1 to 9999)");
}

TEST(CapiScript, RunsOnThePcAndStopsAtAnError) {
    PcPtr pc = newPc();
    std::vector<Event> events;
    ASSERT_EQ(boxkit_pc_set_recorder(pc.get(), record, &events), BOXKIT_OK);
    // The name prnt in small letters shows that scripts ignore case. SETMODE comes last, so the
    // text is still written to the colour segment and the new mode stays for the scripts that
    // follow.
    const std::string good = "s := \"Hi\"\nprnt(1, 2, @s, 0x1F)\nSETMODE(7)\n";
    ASSERT_EQ(boxkit_run_script(pc.get(), good.data(), good.size(), "good.bk"), BOXKIT_OK) << boxkit_last_error();
    uint8_t mode = 0;
    ASSERT_EQ(boxkit_pc_mode(pc.get(), &mode), BOXKIT_OK);
    EXPECT_EQ(mode, 7);
    const uint8_t* video = nullptr;
    ASSERT_EQ(boxkit_pc_video(pc.get(), BOXKIT_B800, &video), BOXKIT_OK);
    EXPECT_EQ(rowText(video, 1, 2, 3), "Hi");
    ASSERT_FALSE(events.empty());
    // The first event of the whole run is the call itself, ahead of the cells it stores.
    EXPECT_EQ(events.front(), (Event{.op = Event::Op::Call, .text = "PRNT"}));

    // A runtime error: the statements before it have run, none after it.
    const std::string bad = "PRNT(0, 0, \"one\", 7)\nx := CHR(300)\nPRNT(0, 0, \"two\", 7)\n";
    EXPECT_EQ(boxkit_run_script(pc.get(), bad.data(), bad.size(), nullptr), BOXKIT_ERR_SCRIPT);
    EXPECT_EQ(std::string(boxkit_last_error()).rfind("<script>:2:6: CHR", 0), 0u) << boxkit_last_error();
    // The first script left the PC in mode 7, so the text has to be looked for in the monochrome
    // segment from here on.
    ASSERT_EQ(boxkit_pc_video(pc.get(), BOXKIT_B000, &video), BOXKIT_OK);
    // Had the third line run, "two" would have been written over the same three cells.
    EXPECT_EQ(rowText(video, 0, 0, 2), "one");
    // A parse error: nothing runs.
    const std::string unparsable = "PRNT(0, 0, \"three\", 7)\nPRNT(\n";
    EXPECT_EQ(boxkit_run_script(pc.get(), unparsable.data(), unparsable.size(), "u.bk"), BOXKIT_ERR_SCRIPT);
    EXPECT_EQ(std::string(boxkit_last_error()).rfind("u.bk:2:", 0), 0u) << boxkit_last_error();
    // The first line of the unparsable script is correct by itself, yet "one" is still there: the
    // whole source is parsed before any of it runs.
    EXPECT_EQ(rowText(video, 0, 0, 2), "one");
    EXPECT_EQ(boxkit_run_script(pc.get(), nullptr, 1, nullptr), BOXKIT_ERR_NULL);
}

TEST(CapiRecorder, EventNamesAreTheTracesNames) {
    const struct {
        int op;
        const char* name;
    } cases[] = {{BOXKIT_EV_CALL, "call"},   {BOXKIT_EV_VIDMODE, "vidmode"}, {BOXKIT_EV_CELL, "cell"},
                 {BOXKIT_EV_ATTR, "attr"},   {BOXKIT_EV_CHAR, "char"},       {BOXKIT_EV_WAIT, "wait"},
                 {BOXKIT_EV_EQUIP, "equip"}, {BOXKIT_EV_PRNSTAT, "prnstat"}, {BOXKIT_EV_CHDIR, "chdir"},
                 {BOXKIT_EV_KBOR, "kbor"}};
    for (const auto& c : cases) EXPECT_STREQ(boxkit_event_name(c.op), c.name);
    EXPECT_EQ(boxkit_event_name(-1), nullptr);
    // BOXKIT_EV_KBOR is the last op, so the number after it has no name. An op added behind it
    // would make this fail until the table above is extended.
    EXPECT_EQ(boxkit_event_name(BOXKIT_EV_KBOR + 1), nullptr);
}

TEST(CapiRoutines, TableListsEveryRoutineByName) {
    std::vector<std::string> names;
    // Walks the table by index up to the count. The index equal to the count gives null, so a
    // caller can also stop at the first null name.
    for (size_t k = 0; k < boxkit_routine_count(); ++k) names.emplace_back(boxkit_routine_name(k));
    EXPECT_EQ(names, (std::vector<std::string>{"PRNT", "ATT", "BXX", "XBXX", "IMBOX", "TAKEOUT", "ALENG", "BIGELEM",
                                               "CAPSLOCK", "CDIR", "ISPRN"}));
    EXPECT_EQ(boxkit_routine_name(boxkit_routine_count()), nullptr);
}

// The builtins by name and by handle, with their results and their refusals.
TEST(CapiBuiltins, CallableByNameAndHandle) {
    PcPtr pc = newPc();
    std::vector<std::string> names;
    // The builtins have a table of their own, apart from the routines. Both lists are compared in
    // order, so a new entry has to be added to the expected names at its place.
    for (size_t k = 0; k < boxkit_builtin_count(); ++k) names.emplace_back(boxkit_builtin_name(k));
    EXPECT_EQ(names, (std::vector<std::string>{"SAVESCREEN", "RESTSCREEN", "CHR", "REPLICATE", "SPACE", "DATE", "BLOCK",
                                               "CLS", "SETMODE", "CURDIR", "SLEEP", "INKEY"}));
    EXPECT_EQ(boxkit_builtin_name(boxkit_builtin_count()), nullptr);

    boxkit_value result;
    const boxkit_arg rep[] = {boxkit_by_value(boxkit_str("ab")), boxkit_by_value(boxkit_int(3))};
    ASSERT_EQ(boxkit_call(pc.get(), "replicate", rep, 2, &result), BOXKIT_OK) << boxkit_last_error();
    ASSERT_EQ(result.type, BOXKIT_CHARACTER);
    EXPECT_EQ(std::string(result.u.str.bytes, result.u.str.len), "ababab");
    // Reads the byte just behind the result's length, which the interface keeps at zero for
    // strings.
    EXPECT_EQ(result.u.str.bytes[result.u.str.len], '\0');

    const boxkit_arg day = boxkit_by_value(boxkit_str("2000-02-29"));
    ASSERT_EQ(boxkit_call(pc.get(), "DATE", &day, 1, &result), BOXKIT_OK);
    ASSERT_EQ(result.type, BOXKIT_DATE);
    // Folds year, month and day into one number so that one comparison covers all three: 2000 *
    // 10000 + 2 * 100 + 29 = 20000229.
    EXPECT_EQ(result.u.date.year * 10000 + result.u.date.month * 100 + result.u.date.day, 20000229);
    ASSERT_EQ(boxkit_call(pc.get(), "BLOCK", nullptr, 0, &result), BOXKIT_OK);
    EXPECT_EQ(result.type, BOXKIT_OTHER);

    // A saved rectangle comes back as it was, through the handles of both builtins.
    const boxkit_callee* save = boxkit_find("SaveScreen");
    const boxkit_callee* rest = boxkit_find("RESTSCREEN");
    ASSERT_NE(save, nullptr);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(boxkit_find("NOSUCH"), nullptr);
    const boxkit_arg prnt[] = {boxkit_by_value(boxkit_int(1)), boxkit_by_value(boxkit_int(2)),
                               boxkit_by_value(boxkit_str("AB")), boxkit_by_value(boxkit_int(0x1F))};
    ASSERT_EQ(boxkit_invoke(pc.get(), boxkit_find("PRNT"), prnt, 4, &result), BOXKIT_OK);
    EXPECT_EQ(result.type, BOXKIT_INTEGER);
    // Row 1, columns 2 to 3: two cells of a character and an attribute, so the saved image is 4
    // bytes long.
    const boxkit_arg rect[] = {boxkit_by_value(boxkit_int(1)), boxkit_by_value(boxkit_int(2)), boxkit_by_value(boxkit_int(1)),
                               boxkit_by_value(boxkit_int(3))};
    ASSERT_EQ(boxkit_invoke(pc.get(), save, rect, 4, &result), BOXKIT_OK);
    // Copied out of the result because the string belongs to the PC and more calls are made on it
    // before the image is put back.
    const std::string image(result.u.str.bytes, result.u.str.len);
    // The literal is split because a hex escape takes in every hex digit that follows it, and the
    // B would otherwise be read as part of the number.
    EXPECT_EQ(image, std::string("A\x1F" "B\x1F", 4));
    ASSERT_EQ(boxkit_pc_clear(pc.get()), BOXKIT_OK);
    // The same rectangle with the saved image as the fifth argument. The clear in between makes
    // sure that the bytes found afterwards come from the restore.
    const boxkit_arg back[] = {rect[0], rect[1], rect[2], rect[3], boxkit_by_value(boxkit_bytes(image.data(), image.size()))};
    ASSERT_EQ(boxkit_invoke(pc.get(), rest, back, 5, &result), BOXKIT_OK);
    const uint8_t* video = nullptr;
    boxkit_pc_video(pc.get(), BOXKIT_B800, &video);
    // Row 1, column 2 begins at byte 2 * (80 * 1 + 2) = 164.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(video) + 164, 4), image);

    // Refusals name the builtin; nothing runs.
    EXPECT_EQ(boxkit_invoke(pc.get(), rest, back, 4, &result), BOXKIT_ERR_BAD_ARGUMENT);
    EXPECT_STREQ(boxkit_last_error(), "RESTSCREEN: takes 5 arguments, not 4");
    // Three bytes for a rectangle of two cells, which needs 2 * 2 = 4; the message gives both
    // numbers.
    const boxkit_arg wrong[] = {rect[0], rect[1], rect[2], rect[3], boxkit_by_value(boxkit_str("ABC"))};
    EXPECT_EQ(boxkit_invoke(pc.get(), rest, wrong, 5, &result), BOXKIT_ERR_BAD_ARGUMENT);
    EXPECT_STREQ(boxkit_last_error(), "RESTSCREEN: argument 5 (image) must be 4 bytes for this rectangle, not 3");
    EXPECT_EQ(result.type, BOXKIT_NIL);
    EXPECT_EQ(boxkit_invoke(pc.get(), nullptr, nullptr, 0, &result), BOXKIT_ERR_NULL);
}

// SLEEP and INKEY reach the PC's handlers, from a call and from a script.
struct Hooks {
    // The lengths passed to SLEEP, in order, as onSleep receives them.
    std::vector<uint64_t> slept;
    // Counts the times onKey was asked, and is also what makes each key it gives different from
    // the one before.
    int keys = 0;
};
void onSleep(void* user, uint64_t ms) { static_cast<Hooks*>(user)->slept.push_back(ms); }
// The counter is raised after its value is used: the first key is 0x1C0D and the second 0x1C0E.
int onKey(void* user) { return 0x1C0D + static_cast<Hooks*>(user)->keys++; }

TEST(CapiBuiltins, SleepAndInkeyGoToTheHandlers) {
    PcPtr pc = newPc();
    boxkit_value result;
    ASSERT_EQ(boxkit_call(pc.get(), "INKEY", nullptr, 0, &result), BOXKIT_OK);
    EXPECT_EQ(result.u.integer, 0);  // no key will come
    Hooks hooks;
    // Both handlers get the same Hooks object, which has to outlive every call that may reach
    // them.
    ASSERT_EQ(boxkit_pc_set_sleep_handler(pc.get(), onSleep, &hooks), BOXKIT_OK);
    ASSERT_EQ(boxkit_pc_set_key_handler(pc.get(), onKey, &hooks), BOXKIT_OK);
    const boxkit_arg ms = boxkit_by_value(boxkit_int(250));
    ASSERT_EQ(boxkit_call(pc.get(), "SLEEP", &ms, 1, &result), BOXKIT_OK);
    ASSERT_EQ(boxkit_call(pc.get(), "INKEY", nullptr, 0, &result), BOXKIT_OK);
    EXPECT_EQ(result.u.integer, 0x1C0D);
    const std::string script = "SLEEP(40)\nk := INKEY()\n";
    ASSERT_EQ(boxkit_run_script(pc.get(), script.data(), script.size(), "hooks.bk"), BOXKIT_OK) << boxkit_last_error();
    // The direct call came first and the script second, so both ways lead to the one handler. The
    // two keys counted below are likewise one from each; the INKEY made before the handler was set
    // is not among them.
    EXPECT_EQ(hooks.slept, (std::vector<uint64_t>{250, 40}));
    EXPECT_EQ(hooks.keys, 2);
}

// Waits of no turns take no time: a wait handler never hears of them, recorder or not; a
// recorder sees them.
void countWait(void* user, int, uint32_t turns) {
    auto* waits = static_cast<std::vector<uint32_t>*>(user);
    waits->push_back(turns);
}
// Counts just the waits of no turns; the cells and other events of the routine pass by uncounted.
void countZeroWaits(void* user, const boxkit_event* e) {
    if (e->op == BOXKIT_EV_WAIT && e->turns == 0) ++*static_cast<int*>(user);
}

TEST(CapiWait, WaitsOfNoTurnsReachOnlyARecorder) {
    // Each round starts with a fresh PC and empty counters, so nothing recorded in one can show in
    // the other.
    for (const bool recorded : {false, true}) {
        PcPtr pc = newPc();
        std::vector<uint32_t> waits;
        int zeroEvents = 0;
        ASSERT_EQ(boxkit_pc_set_wait_handler(pc.get(), countWait, &waits), BOXKIT_OK);
        if (recorded) boxkit_pc_set_recorder(pc.get(), countZeroWaits, &zeroEvents);
        // IMBOX at pace 0 pauses no turns after every cell.
        const std::string image(2 * 3 * 3, 'x');
        const boxkit_arg imbox[] = {boxkit_by_value(boxkit_int(1)), boxkit_by_value(boxkit_int(1)),
                                    boxkit_by_value(boxkit_int(3)), boxkit_by_value(boxkit_int(3)),
                                    boxkit_by_value(boxkit_bytes(image.data(), image.size())),
                                    boxkit_by_value(boxkit_int(0))};
        ASSERT_EQ(boxkit_call(pc.get(), "IMBOX", imbox, 6, nullptr), BOXKIT_OK);
        // Empty in both rounds: attaching a recorder makes the zero waits visible to it but does
        // not pass them on to the wait handler.
        EXPECT_EQ(waits, std::vector<uint32_t>{}) << recorded;
        if (recorded) EXPECT_GT(zeroEvents, 0);
        else EXPECT_EQ(zeroEvents, 0);
    }
}

// What the call interface promises of the bytes: every string handed to a routine and every
// string result is followed by a zero byte, however long the string before it was.
TEST(CapiValues, StringsAndResultsEndInAZeroByte) {
    PcPtr pc = newPc();
    // Writes an X to the first cell, so the zero that ATT stores there later is a visible change.
    // It also makes a non-empty string the last one handed over before the empty one.
    const boxkit_arg prnt[] = {boxkit_by_value(boxkit_int(0)), boxkit_by_value(boxkit_int(0)),
                               boxkit_by_value(boxkit_str("X")), boxkit_by_value(boxkit_int(7))};
    ASSERT_EQ(boxkit_call(pc.get(), "PRNT", prnt, 4, nullptr), BOXKIT_OK);
    // ATT's fill character is the first byte of "": the zero that follows every string.
    const boxkit_arg att[] = {boxkit_by_value(boxkit_int(0)),    boxkit_by_value(boxkit_int(0)),
                              boxkit_by_value(boxkit_int(0)),    boxkit_by_value(boxkit_int(0)),
                              boxkit_by_value(boxkit_int(0x17)), boxkit_by_value(boxkit_str(""))};
    ASSERT_EQ(boxkit_call(pc.get(), "ATT", att, 6, nullptr), BOXKIT_OK);
    const uint8_t* video = nullptr;
    boxkit_pc_video(pc.get(), BOXKIT_B800, &video);
    // The cell holds the zero that ends the empty string; an X here would mean that the cell had
    // been left alone or that an old byte had been used.
    EXPECT_EQ(video[0], 0x00);
    EXPECT_EQ(video[1], 0x17);

    boxkit_value result;
    // A result of six letters first, then one of two. If the second were laid over the first
    // without a zero of its own, the byte behind "ab" would still be the c of "abcdef".
    const boxkit_arg longer[] = {boxkit_by_value(boxkit_str("abcdef;")), boxkit_by_value(boxkit_str(";")),
                                 boxkit_by_value(boxkit_int(1))};
    ASSERT_EQ(boxkit_call(pc.get(), "TAKEOUT", longer, 3, &result), BOXKIT_OK);
    const boxkit_arg shorter[] = {boxkit_by_value(boxkit_str("ab;")), boxkit_by_value(boxkit_str(";")),
                                  boxkit_by_value(boxkit_int(1))};
    ASSERT_EQ(boxkit_call(pc.get(), "TAKEOUT", shorter, 3, &result), BOXKIT_OK);
    ASSERT_EQ(result.u.str.len, 2u);
    // Takes three bytes from a result of length 2, so that the zero behind it is part of the
    // comparison.
    EXPECT_EQ(std::string(result.u.str.bytes, 3), std::string("ab\0", 3));
}

// Dates are checked by the whole Gregorian rule, the 400-year case included.
TEST(CapiValues, DatesFollowTheGregorianCalendar) {
    PcPtr pc = newPc();
    // The pairs tell the rules apart: 2000 is divisible by 400 and has a 29 February, 1900 is
    // divisible by 100 alone and has none. Years run from 1 to 9999, with both ends accepted and
    // the years 0 and 10000 refused.
    const struct {
        int32_t y, m, d;
        int status;
    } cases[] = {
        {2000, 2, 29, BOXKIT_OK},          {1900, 2, 29, BOXKIT_ERR_BAD_VALUE}, {2024, 2, 29, BOXKIT_OK},
        {2023, 2, 29, BOXKIT_ERR_BAD_VALUE}, {1, 1, 1, BOXKIT_OK},              {9999, 12, 31, BOXKIT_OK},
        {0, 12, 31, BOXKIT_ERR_BAD_VALUE},   {10000, 1, 1, BOXKIT_ERR_BAD_VALUE}, {2026, 4, 31, BOXKIT_ERR_BAD_VALUE},
        {2026, 0, 1, BOXKIT_ERR_BAD_VALUE},
    };
    for (const auto& c : cases) {
        const boxkit_arg a = boxkit_by_value(boxkit_date(c.y, c.m, c.d));
        EXPECT_EQ(boxkit_call(pc.get(), "ALENG", &a, 1, nullptr), c.status) << c.y << "-" << c.m << "-" << c.d;
    }
}

// boxkit_ref speaks of the last call only: an index past its arguments is NULL, even when an
// earlier call had more.
TEST(CapiValues, ReferencesAreOfTheLastCallOnly) {
    PcPtr pc = newPc();
    const boxkit_arg many[] = {boxkit_by_ref(boxkit_int(1)), boxkit_by_ref(boxkit_int(2)), boxkit_by_ref(boxkit_str("c"))};
    // Three references first and then a call with a single one, so a report that was not cut to
    // the new count would still show the older entries at indexes 1 and 2.
    ASSERT_EQ(boxkit_call(pc.get(), "ALENG", many, 3, nullptr), BOXKIT_OK);
    ASSERT_NE(boxkit_ref(pc.get(), 2), nullptr);
    EXPECT_EQ(std::string(boxkit_ref(pc.get(), 2)->u.str.bytes, 1), "c");
    const boxkit_arg one = boxkit_by_ref(boxkit_int(5));
    ASSERT_EQ(boxkit_call(pc.get(), "ALENG", &one, 1, nullptr), BOXKIT_OK);
    ASSERT_NE(boxkit_ref(pc.get(), 0), nullptr);
    EXPECT_EQ(boxkit_ref(pc.get(), 0)->u.integer, 5);
    EXPECT_EQ(boxkit_ref(pc.get(), 1), nullptr);
    EXPECT_EQ(boxkit_ref(pc.get(), 2), nullptr);
    // Neither a failed call nor a script leaves the call before it to be read.
    ASSERT_EQ(boxkit_call(pc.get(), "NOSUCH", &one, 1, nullptr), BOXKIT_ERR_UNKNOWN_ROUTINE);
    // A name the message echoes is escaped and cut short.
    ASSERT_EQ(boxkit_call(pc.get(), "\x1b[2J", nullptr, 0, nullptr), BOXKIT_ERR_UNKNOWN_ROUTINE);
    // The escape character is written out as the four characters \x1b, so printing the message
    // does not send a control sequence to the terminal.
    EXPECT_STREQ(boxkit_last_error(), "unknown routine '\\x1b[2J'");
    const std::string hugeName(1'000'000, 'N');
    ASSERT_EQ(boxkit_call(pc.get(), hugeName.c_str(), nullptr, 0, nullptr), BOXKIT_ERR_UNKNOWN_ROUTINE);
    // Of a million letters, 60 are kept and three dots are added, so the message stays short
    // whatever name is passed.
    EXPECT_EQ(boxkit_last_error(), "unknown routine '" + std::string(60, 'N') + "...'");
    EXPECT_EQ(boxkit_ref(pc.get(), 0), nullptr);
    // A successful call with a reference comes again before each of the next two checks; without
    // it boxkit_ref would be null already and the checks would show nothing.
    ASSERT_EQ(boxkit_call(pc.get(), "ALENG", &one, 1, nullptr), BOXKIT_OK);
    ASSERT_EQ(boxkit_run_script(pc.get(), "CLS()", 5, nullptr), BOXKIT_OK);
    EXPECT_EQ(boxkit_ref(pc.get(), 0), nullptr);
    ASSERT_EQ(boxkit_call(pc.get(), "ALENG", &one, 1, nullptr), BOXKIT_OK);
    const std::string tooLong(BOXKIT_MAX_STRING + 1, 'x');
    // One byte over the string limit, so the call is refused while its arguments are being
    // checked. The references of the successful call before it have to be gone all the same.
    const boxkit_arg huge = boxkit_by_ref(boxkit_bytes(tooLong.data(), tooLong.size()));
    ASSERT_EQ(boxkit_call(pc.get(), "ALENG", &huge, 1, nullptr), BOXKIT_ERR_STRING_TOO_LONG);
    EXPECT_EQ(boxkit_ref(pc.get(), 0), nullptr);
}

// A host PC's directory is the process's own: CDIR moves the process, and the PC reports
// where the process is.
TEST(CapiMachine, HostPcDirectoryIsTheProcesss) {
    const std::filesystem::path start = std::filesystem::current_path();
    // The path is made canonical because the current folder is reported with links resolved and
    // the comparisons below are of path text. A temporary folder reached through a link would
    // otherwise differ.
    const std::filesystem::path root =
        std::filesystem::canonical(std::filesystem::temp_directory_path()) / ("capi_host_" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "inner");
    // Moves the process before the PC is made, so the first folder the PC reports is known.
    std::filesystem::current_path(root);
    {
        PcPtr pc = newPc(BOXKIT_MACHINE_HOST);
        ASSERT_NE(pc, nullptr);
        char* cwd = nullptr;
        ASSERT_EQ(boxkit_pc_current_directory(pc.get(), &cwd), BOXKIT_OK);
        EXPECT_EQ(std::filesystem::path(cwd), root);
        boxkit_free(cwd);
        boxkit_value r;
        ASSERT_EQ(callC(pc.get(), {"CDIR", {s("inner")}}, &r), BOXKIT_OK);
        EXPECT_EQ(r.u.logical, 1);
        EXPECT_EQ(std::filesystem::current_path(), root / "inner");
        ASSERT_EQ(boxkit_pc_current_directory(pc.get(), &cwd), BOXKIT_OK);
        EXPECT_EQ(std::filesystem::path(cwd), root / "inner");
        boxkit_free(cwd);
        // A change to a folder that does not exist answers false and leaves the process where the
        // last successful CDIR put it.
        ASSERT_EQ(callC(pc.get(), {"CDIR", {s("missing")}}, &r), BOXKIT_OK);
        EXPECT_EQ(r.u.logical, 0);
        EXPECT_EQ(std::filesystem::current_path(), root / "inner");
    }
    std::filesystem::current_path(start);
    std::filesystem::remove_all(root);
}

// A nesting error names its place shortly: a run of equal steps is counted, not repeated.
TEST(CapiLimits, DeepNestingIsToldInOneShortLine) {
    PcPtr pc = newPc();
    // Given its full size at once, because each array points at the next element of this vector
    // and a later growth would move them.
    std::vector<boxkit_value> chain(202);
    chain[201] = boxkit_int(1);
    // The index is lowered before the body runs, so k goes from 200 down to 0. That makes 201
    // arrays inside one another, with the integer in the innermost, one more than the 200 allowed.
    for (size_t k = 201; k-- > 0;) chain[k] = boxkit_array(&chain[k + 1], 1);
    const boxkit_arg arg = boxkit_by_value(chain[0]);
    EXPECT_EQ(boxkit_call(pc.get(), "ALENG", &arg, 1, nullptr), BOXKIT_ERR_TOO_DEEP);
    // The array at depth 201 is reached from the argument by 200 equal steps, which the message
    // gives as element 1 (x200).
    EXPECT_STREQ(boxkit_last_error(), "ALENG: argument 1, element 1 (x200): arrays nested deeper than 200");
}

}  // namespace
}  // namespace boxkit
