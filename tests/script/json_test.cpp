// The JSON forms of values, trace events and a run.
#include <gtest/gtest.h>

#include "script/json.hpp"
#include "support/calls.hpp"

namespace boxkit::script {
namespace {

using test::num;
using test::str;

// Pins the exact JSON text that valueJson, eventJson and runJson give, comparing dumped strings so
// that key order and number form count as much as content. Two tests walk tables of values and
// events. The third builds a run from a simulated PC, its call records and an optional
// TraceRecorder, then reads the keys back. Character values travel as lowercase hex, so bytes that
// are not valid UTF-8 still fit in JSON.
TEST(ScriptJson, Values) {
    struct Case {
        Value value;
        const char* json;
    };
    // A whole double loses its fraction point, so 5.0 gives 5 and 1e10 is written in full digits,
    // while 1e300 keeps an exponent. A year is padded to four digits: 33 becomes 0033.
    const Case cases[] = {
        {Value(), R"({"type":"NIL"})"},
        {num(3), R"({"type":"NUMERIC","value":3})"},
        {num(-31), R"({"type":"NUMERIC","value":-31})"},
        {num(5.0), R"({"type":"NUMERIC","value":5})"},
        {num(1e10), R"({"type":"NUMERIC","value":10000000000})"},
        {num(2.5), R"({"type":"NUMERIC","value":2.5})"},
        {num(1e300), R"({"type":"NUMERIC","value":1e+300})"},
        {Value::logical(true), R"({"type":"LOGICAL","value":true})"},
        {Value::logical(false), R"({"type":"LOGICAL","value":false})"},
        {str("abc"), R"({"type":"CHARACTER","hex":"616263"})"},
        {str(std::string("\x00\xDA\xff", 3)), R"({"type":"CHARACTER","hex":"00daff"})"},
        {str(""), R"({"type":"CHARACTER","hex":""})"},
        {Value::date(2026, 12, 20), R"({"type":"DATE","value":"2026-12-20"})"},
        {Value::date(33, 1, 2), R"({"type":"DATE","value":"0033-01-02"})"},
        {Value::array({}), R"({"type":"ARRAY","value":[]})"},
        {Value::array({num(1), Value::array({Value()})}),
         R"({"type":"ARRAY","value":[{"type":"NUMERIC","value":1},{"type":"ARRAY","value":[{"type":"NIL"}]}]})"},
        {Value::block(), R"({"type":"BLOCK"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(valueJson(c.value).dump(), c.json);
}

TEST(ScriptJson, EventsWithExactlyTheirKeys) {
    struct Case {
        Event event;
        const char* json;
    };
    // The op decides which fields are written and under what key: prnstat takes its n from the
    // event's i. Attributes are decimal, so 0x70 appears as 112, and a path is hex while a routine
    // name is plain text.
    const Case cases[] = {
        {{.op = Event::Op::Call, .n = 4, .text = "PRNT"}, R"({"op":"call","name":"PRNT","line":4})"},
        {test::vidmode(), R"({"op":"vidmode"})"},
        {test::cell(78, 65, 31), R"({"op":"cell","seg":"b800","i":78,"ch":65,"attr":31})"},
        {test::attrOnly(1999, 0x70, Segment::B000), R"({"op":"attr","seg":"b000","i":1999,"attr":112})"},
        {test::charOnly(5, 0xDA), R"({"op":"char","seg":"b800","i":5,"ch":218})"},
        {test::wait(WaitKind::Ring, 2), R"({"op":"wait","kind":"ring","turns":2})"},
        {test::wait(WaitKind::Cell, 3), R"({"op":"wait","kind":"cell","turns":3})"},
        {{.op = Event::Op::Equip}, R"({"op":"equip"})"},
        {{.op = Event::Op::Prnstat, .i = 2}, R"({"op":"prnstat","n":2})"},
        {{.op = Event::Op::Chdir, .text = "C:\\X"}, R"({"op":"chdir","path":"433a5c58"})"},
        {{.op = Event::Op::Kbor, .i = 64}, R"({"op":"kbor","bits":64})"},
    };
    for (const Case& c : cases) EXPECT_EQ(eventJson(c.event).dump(), c.json);
}

TEST(ScriptJson, RunKeysInOrderAndTraceOnlyWhenRecorded) {
    SimPc pc;
    pc.setMode(7);
    pc.keyboardFlags().store(0x40);
    // Stored in B800 although mode 7 is set: the run carries both segments whichever mode is
    // current.
    pc.videoMemory(Segment::B800)[0] = 0xAB;
    const std::vector<CallRecord> results{{3, "PRNT", num(7)}};
    const Json plain = runJson(pc, results, nullptr);
    std::vector<std::string> keys;
    for (const auto& [key, value] : plain.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"format", "mode", "results", "b800", "b000", "kbflags", "cwd"}));
    EXPECT_EQ(plain["format"], 1);
    EXPECT_EQ(plain["mode"], 7);
    EXPECT_EQ(plain["kbflags"], 64);
    EXPECT_EQ(plain["cwd"], "/");
    EXPECT_EQ(plain["results"].dump(), R"([{"line":3,"name":"PRNT","result":{"type":"NUMERIC","value":7}}])");
    const std::string b800 = plain["b800"];
    // 80 by 25 cells of 2 bytes make 4000 bytes, hence 8000 hex digits. The changed byte shows as
    // ab with its attribute 07 untouched, then comes a blank cell, 2007.
    ASSERT_EQ(b800.size(), 8000u);
    EXPECT_EQ(b800.substr(0, 8), "ab072007");
    // Digits 7992 to 7999 are the last two cells of the page.
    EXPECT_EQ(plain["b000"].get<std::string>().substr(7992), "20072007");

    TraceRecorder trace;
    trace.vidmode();
    const Json traced = runJson(pc, {}, &trace);
    EXPECT_EQ(traced["trace"].dump(), R"([{"op":"vidmode"}])");
    // A run without calls still has its results key, as an empty list.
    EXPECT_EQ(traced["results"].dump(), "[]");
}

}  // namespace
}  // namespace boxkit::script
