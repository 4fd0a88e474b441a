// The machine context on its own: the machine built from its description or refused, the check
// of a call's values and how it names their place, the claim, and the builtins' refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boxkit/context/machine.hpp>
#include <boxkit/context/values.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/script.hpp>

namespace boxkit {
namespace {

// Every row starts from a default MachineConfig, so a refusal can come only from the setting its
// lambda changed. Status and message are compared exactly; a change to a message's wording has to
// be made here too.
TEST(MachineBuild, DescriptionsThatCannotBeAreRefused) {
    // Takes the change as a callable and returns the finished description, which lets a row of the
    // table below hold its whole configuration as one expression.
    const auto config = [](auto set) {
        MachineConfig s;
        set(s);
        return s;
    };
    const struct {
        const char* what;
        MachineConfig config;
        Status status;
        const char* message;
    } cases[] = {
        {"host printers on the simulated PC", config([](MachineConfig& s) { s.printers = MachineConfig::Printers::Cups; }),
         Status::BadArgument, "the host's printers need the host machine"},
        {"the line printer ports on the simulated PC",
         config([](MachineConfig& s) { s.printers = MachineConfig::Printers::Lp; }), Status::BadArgument,
         "the host's printers need the host machine"},
        {"four printers",
         config([](MachineConfig& s) {
             s.printers = MachineConfig::Printers::Simulated;
             // The length of this list is the number of printers: four statuses are one more than
             // the three allowed, while the status value itself is an ordinary one.
             s.simulatedPrinters = {0x90, 0x90, 0x90, 0x90};
         }),
         Status::BadArgument, "at most 3 printers, not 4"},
        {"a folder not absolute",
         config([](MachineConfig& s) {
             s.directory = MachineConfig::Directory::Memory;
             s.folders = {"reports"};
         }),
         Status::BadArgument, "folder 'reports' is not absolute"},
        {"a malformed drive",
         config([](MachineConfig& s) {
             s.directory = MachineConfig::Directory::Drives;
             s.drives = {"CC=/tmp"};
         }),
         Status::BadArgument, "a drive is a letter, '=' and a folder (such as C=/srv/reports), not 'CC=/tmp'"},
    };
    for (const auto& c : cases) {
        try {
            Machine::build(c.config);
            // Reached only when build returned without throwing. The failure is recorded but not
            // fatal, so the remaining rows still run.
            ADD_FAILURE() << c.what << " was built";
        } catch (const MachineError& e) {
            EXPECT_EQ(e.status(), c.status) << c.what;
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

TEST(MachineBuild, TheDescriptionReachesScreenPrintersAndDirectory) {
    MachineConfig config;
    config.printers = MachineConfig::Printers::Simulated;
    config.simulatedPrinters = {0x90, 0x10};
    config.folders = {"/reports/2026"};
    config.mode = 7;
    auto m = Machine::build(config);
    EXPECT_FALSE(m->isHost());
    EXPECT_EQ(m->sim().mode(), 7);
    // The top two bits of the equipment word, 14 and 15, hold the number of printers. Two
    // simulated statuses must therefore leave 2 after the shift.
    EXPECT_EQ(m->pc().equipmentList() >> 14, 2);
    // Printers are numbered from 0, so index 1 is the second status in the list, 0x10 and not
    // 0x90.
    EXPECT_EQ(m->pc().printerStatus(1), 0x10);
    EXPECT_EQ(m->currentDirectory(), "/");
    // The second argument is the length of the path: "/reports" is 8 bytes and "/2026" is 5, which
    // makes 13.
    EXPECT_TRUE(m->pc().changeDirectory("/reports/2026", 13));
    // The script's CURDIR sees the same service as the routines' CDIR.
    EXPECT_EQ(m->currentDirectory(), "/reports/2026");
    EXPECT_EQ(m->sim().directory().current(), "/reports/2026");
    m->setKeyboardFlags(0x40);
    EXPECT_EQ(m->keyboardFlags(), 0x40);
}

// The keyboard byte and the screen the machine starts with, in the start mode's segment.
TEST(MachineBuild, TheMachineStartsWithTheKeyboardByteAndScreenDescribed) {
    MachineConfig config;
    config.mode = 7;
    config.kbflags = 0x40;
    // The image must have its full size before a cell is set. Byte 0 is the character of the top
    // left cell, and the attribute follows in byte 1.
    config.screen.assign(screenBytes, '\0');
    config.screen[0] = 'M';
    auto m = Machine::build(config);
    EXPECT_EQ(m->keyboardFlags(), 0x40);
    EXPECT_EQ(m->sim().screen(Segment::B000)[0], 'M');
    // Mode 7 shows segment B000, so the image goes there. The other segment keeps its blank, which
    // shows that the image was not copied into both.
    EXPECT_EQ(m->sim().screen(Segment::B800)[0], ' ');
    // One byte less than a whole screen, 3999 of 4000, is the nearest wrong size from below.
    config.screen.pop_back();
    try {
        Machine::build(config);
        ADD_FAILURE() << "a short screen was taken";
    } catch (const MachineError& e) {
        EXPECT_EQ(e.status(), Status::BadArgument);
        EXPECT_STREQ(e.what(), "a screen is 4000 bytes, not 3999");
    }
}

// The ring duration paces XBXX's rings, the cell duration IMBOX's cells: never the other way.
TEST(MachineBuild, EachTurnDurationPacesItsOwnKindOfWait) {
    // The two durations differ, here and in the later call, so a swap of ring and cell would fail
    // the test.
    MachineConfig config;
    config.ringNs = 5'000'000;
    config.cellNs = 10'000;
    auto m = Machine::build(config);
    EXPECT_EQ(m->sim().turnNanoseconds(WaitKind::Ring), 5'000'000u);
    EXPECT_EQ(m->sim().turnNanoseconds(WaitKind::Cell), 10'000u);
    // The order of the arguments is ring first, then cell, as the two expectations below show.
    m->setTurnNanoseconds(7, 3);
    EXPECT_EQ(m->sim().turnNanoseconds(WaitKind::Ring), 7u);
    EXPECT_EQ(m->sim().turnNanoseconds(WaitKind::Cell), 3u);
}

// The first step of a path is the argument and the later ones are elements, and a run of equal
// element steps is folded into one with its count. In {1, 4, 4, 2, 2, 2, 7} the two 4s become
// "element 4 (x2)" and the three 2s "element 2 (x3)". The argument's number never joins a run: {1,
// 1} stays "argument 1, element 1".
TEST(ValuePlace, RepeatedStepsAreCounted) {
    const struct {
        std::vector<size_t> path;
        const char* place;
    } cases[] = {
        {{3}, "argument 3"},
        {{2, 3}, "argument 2, element 3"},
        {{1, 1}, "argument 1, element 1"},
        {{1, 1, 1, 1}, "argument 1, element 1 (x3)"},
        {{1, 4, 4, 2, 2, 2, 7}, "argument 1, element 4 (x2), element 2 (x3), element 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(placeOf(c.path), c.place);
}

// The check stops at the first value past a limit, with its place, and never lays anything out.
TEST(ValueCheckLimits, EachLimitAtItsBoundary) {
    // One check serves the whole test. Each group below calls start again, so a refusal or a total
    // left by the group before does not count against it.
    ValueCheck check;
    ASSERT_TRUE(check.start(Limits::maxArgs));
    EXPECT_FALSE(check.start(Limits::maxArgs + 1));
    EXPECT_EQ(check.status(), Status::TooManyArgs);

    ASSERT_TRUE(check.start(1));
    // Tells the check which argument it is in. The message expected below begins with "argument 1"
    // because of this step.
    check.enter(1);
    EXPECT_TRUE(check.string(Limits::maxString));
    EXPECT_FALSE(check.string(Limits::maxString + 1));
    EXPECT_EQ(check.status(), Status::StringTooLong);
    EXPECT_EQ(check.message(), "argument 1: string of 65536 bytes is longer than 65535");

    ASSERT_TRUE(check.start(1));
    EXPECT_TRUE(check.array(Limits::maxArray, 1));
    EXPECT_FALSE(check.array(Limits::maxArray + 1, 1));
    EXPECT_EQ(check.status(), Status::ArrayTooLong);
    // Arrays of no elements test the depth alone, without adding elements to the totals.
    EXPECT_TRUE(check.array(0, Limits::maxDepth));
    EXPECT_FALSE(check.array(0, Limits::maxDepth + 1));
    EXPECT_EQ(check.status(), Status::TooDeep);

    // A shared array counted each time it is reached: the totals stop the walk.
    ASSERT_TRUE(check.start(1));
    // Counts the arrays accepted before the total is passed. The expected count is the largest n
    // for which n * maxArray + 1 still fits in maxTotalValues, in keeping with the argument itself
    // counting as one value.
    size_t reached = 0;
    while (check.array(Limits::maxArray, 2)) ++reached;
    EXPECT_EQ(check.status(), Status::TooLarge);
    EXPECT_EQ(reached, (Limits::maxTotalValues - 1) / Limits::maxArray);

    ASSERT_TRUE(check.start(1));
    // 2000 is a leap year because 400 divides it; 1900 is not, because 100 divides it and 400 does
    // not.
    EXPECT_TRUE(check.date(2000, 2, 29));
    EXPECT_FALSE(check.date(1900, 2, 29));
    EXPECT_EQ(check.message(), "no such date 1900-2-29 (year 1 to 9999)");
}

// A routine's wait handler that calls back into its own machine is refused, and the claim is
// free again once the call returns.
TEST(MachineClaim, ACallFromInsideACallIsRefused) {
    auto m = Machine::build({});
    std::string refusal;
    // The refusal is caught inside the handler, so the outer call carries on. Its text is kept and
    // checked after the call, and since the string starts empty, the check also proves that the
    // handler ran.
    m->setWaitHandler([&](WaitKind, uint32_t) {
        try {
            Machine::Claim inner(*m, "inner");
        } catch (const MachineError& e) {
            refusal = e.what();
        }
    });
    const Callee* xbxx = findCallee("xbxx");
    ASSERT_NE(xbxx, nullptr);
    const Value v[] = {Value::number(5), Value::number(10), Value::number(9), Value::number(40), Value::number(0x1E),
                       Value::number(3), Value::number(8),  Value::string(""), Value::number(3)};
    Arg views[9];
    for (size_t k = 0; k < 9; ++k) views[k] = v[k].arg();
    {
        // The block ends the claim's life before a new claim is made at the end of the test.
        Machine::Claim claim(*m);
        m->invoke(claim, xbxx->routine, xbxx->name, views, 9);
    }
    EXPECT_EQ(refusal, "inner: the PC is inside a call (from one of its callbacks)");
    EXPECT_EQ(m->result().kind(), FixedResult::Kind::Integer);
    EXPECT_EQ(m->result().scalar(), 3);
    // If the call had left the machine claimed, this constructor would throw and fail the test.
    Machine::Claim again(*m);
}

TEST(MachineCallees, NamesInAnyCaseNeverWithAZeroByte) {
    ASSERT_NE(findCallee("prnt"), nullptr);
    EXPECT_EQ(findCallee("PrNt")->routine, findCallee("PRNT")->routine);
    ASSERT_NE(findCallee("savescreen"), nullptr);
    EXPECT_NE(findCallee("savescreen")->builtin, nullptr);
    // The explicit length keeps the zero byte and what follows it in the name. Taken as a C string
    // the name would end at "PRNT" and be found.
    EXPECT_EQ(findCallee(std::string_view("PRNT\0X", 6)), nullptr);
    EXPECT_EQ(findCallee(std::string_view("PRNT\0", 5)), nullptr);
    EXPECT_EQ(findCallee(""), nullptr);
    // The callable names are the routines and the builtins together. The sum fails if one is left
    // out of the list or entered twice.
    EXPECT_EQ(callees().size(), routines().size() + script::builtins().size());
}

TEST(MachineBuiltins, RefusalsNameTheBuiltin) {
    auto m = Machine::build({});
    Machine::Claim claim(*m);
    const Callee* chr = findCallee("CHR");
    EXPECT_EQ(m->invokeBuiltin(claim, *chr->builtin, std::vector<Value>{Value::number(65)}), Value::string("A"));
    try {
        // 256 is the first value above the range; 65 above is an ordinary one inside it.
        m->invokeBuiltin(claim, *chr->builtin, std::vector<Value>{Value::number(256)});
        ADD_FAILURE();
    } catch (const MachineError& e) {
        EXPECT_EQ(e.status(), Status::BadArgument);
        EXPECT_STREQ(e.what(), "CHR: argument 1 (code) must be a whole number from 0 to 255");
    }
}

// SLEEP and INKEY wait on the machine itself: a builtin called by name, a script the machine
// runs and an interpreter of a front end's own that is handed the machine all reach the same
// handlers, in order; without handlers SLEEP returns and INKEY gives 0.
TEST(MachineWaits, SleepAndInkeyReachTheHandlersHoweverTheyAreCalled) {
    auto m = Machine::build({});
    {
        Machine::Claim claim(*m);
        EXPECT_EQ(m->invokeBuiltin(claim, *findCallee("INKEY")->builtin, {}), Value::number(0));
        m->runScript(claim, "SLEEP(5)", "s.bk");
    }
    std::vector<std::string> log;
    // Successive keys are 'a', 'b' and 'c', so each result below tells which read of the keyboard
    // produced it.
    int next = 'a';
    m->setSleepHandler([&](uint64_t ms) { log.push_back("sleep " + std::to_string(ms)); });
    m->setKeyHandler([&] {
        log.push_back("key");
        return next++;
    });
    {
        Machine::Claim claim(*m);
        m->invokeBuiltin(claim, *findCallee("SLEEP")->builtin, std::vector<Value>{Value::number(250)});
        EXPECT_EQ(m->invokeBuiltin(claim, *findCallee("INKEY")->builtin, {}), Value::number('a'));
        m->runScript(claim, "SLEEP(7)\nPRNT(0, 0, CHR(INKEY()), 7)", "s.bk");
    }
    // The second key, 'b', went through CHR and PRNT to row 0, column 0, whose character is the
    // first byte of the screen.
    EXPECT_EQ(m->sim().screen(Segment::B800)[0], 'b');
    // The last argument hands the machine over as the interpreter's source of waits. This
    // interpreter is separate from the one behind runScript, yet takes the third key from the same
    // handler.
    script::Interpreter own(m->sim(), m->pc(), nullptr, m.get());
    own.run(script::parse("k := INKEY()\nSLEEP(1)"));
    EXPECT_EQ(*own.variable("k"), Value::number('c'));
    script::Waits& waits = *m;
    waits.sleep(3);
    // The earlier SLEEP(5) is absent because it ran before the handlers were set. The last entry
    // comes from the direct call through the Waits interface.
    EXPECT_EQ(log, (std::vector<std::string>{"sleep 250", "key", "sleep 7", "key", "key", "sleep 1", "sleep 3"}));
}

}  // namespace
}  // namespace boxkit
