// The JSON forms of values, trace events and a run, against documents built with nlohmann-json;
// and the text of values as ? prints them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <boxkit/report/json.hpp>
#include <boxkit/script/script.hpp>
#include "report/dom.hpp"
#include "support/calls.hpp"

namespace boxkit::report {

using script::writeValueText;
namespace {

using test::num;
using test::str;

// What a streaming writer puts into a sink.
template <typename Write>
std::string streamed(Write write) {
    // The sink lives only as long as this call, so its text is copied into the returned string
    // first.
    StringSink sink;
    write(sink);
    return std::string(sink.text());
}

// An indent of -1 gives the compact form on one line. With the replace handler, bytes that are not
// UTF-8 become U+FFFD; the strict default would throw on the working directory "/x/\xFF\xFEz" that
// the run test uses.
std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The built document and the streamed text are each held to the same literal, so a mistake common
// to both still fails.
TEST(ReportJson, Values) {
    struct Case {
        Value value;
        const char* json;
    };
    // The rows near 2^63 pin where the integer form ends. Doubles just inside it are 1024 apart,
    // so -9.2233720368547748e18 is -(2^63 - 1024) and prints all its digits, while -2^63 and 2^63
    // themselves take the exponent form.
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
        {num(-2147483647 - 1), R"({"type":"NUMERIC","value":-2147483648})"},
        {num(-9.2233720368547748e18), R"({"type":"NUMERIC","value":-9223372036854774784})"},
        {num(-9.2233720368547758e18), R"({"type":"NUMERIC","value":-9.223372036854776e+18})"},
        {num(9.2233720368547758e18), R"({"type":"NUMERIC","value":9.223372036854776e+18})"},
        {num(-0.125), R"({"type":"NUMERIC","value":-0.125})"},
        {num(1e-7), R"({"type":"NUMERIC","value":1e-07})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valueJson(c.value).dump(), c.json);
        EXPECT_EQ(streamed([&](Sink& s) { writeValueJson(s, c.value); }), c.json);
    }
}

TEST(ReportJson, StreamedValuesMatchTheDocumentedFormsAndTextAtAnySize) {
    // Larger than the sink's buffer, nested, shared: the streamed forms are the built ones.
    const Value big = str(std::string(65535, '\xDB'));
    // The quote in the last string sets the two forms apart: JSON carries strings as hex, while
    // the text form prints the quote bare, with no escape and no quotes around the string.
    const Value row = Value::array({big, num(2.5), Value(), Value::array({}), str("a\"b")});
    // Forty copies of one row put 40 * 65535 * 2 = 5,242,800 hex digits of the big string alone
    // into the table's JSON.
    std::vector<Value> rows(40, row);
    const Value table = Value::array(rows);
    for (const Value& v : {big, row, table}) EXPECT_EQ(streamed([&](Sink& s) { writeValueJson(s, v); }), valueJson(v).dump());
    for (const Charset cs : {Charset::Utf8, Charset::Ascii}) {
        std::string bigText;
        // The expected text is joined glyph by glyph because one character of the value may take
        // several bytes in the output charset.
        for (int k = 0; k < 65535; ++k) bigText += glyphFor(cs, 0xDB);
        const std::string rowText = "{" + bigText + ", 2.5, NIL, {}, a\"b}";
        std::string tableText = "{";
        // A separator goes before each row except the first, when k is 0.
        for (int k = 0; k < 40; ++k) tableText += (k ? ", " : "") + rowText;
        tableText += "}";
        EXPECT_EQ(streamed([&](Sink& s) { writeValueText(s, big, cs); }), bigText);
        EXPECT_EQ(streamed([&](Sink& s) { writeValueText(s, row, cs); }), rowText);
        EXPECT_EQ(streamed([&](Sink& s) { writeValueText(s, table, cs); }), tableText);
    }
    // A zero byte inside a string prints as a glyph like the others; the explicit length 3 keeps
    // it from ending the literal early.
    const struct {
        Value value;
        std::string text;
    } scalars[] = {{Value(), "NIL"},
                   {num(-7), "-7"},
                   {num(1e300), "1e+300"},
                   {num(0.1), "0.1"},
                   {Value::logical(true), ".T."},
                   {Value::date(2026, 1, 2), "2026-01-02"},
                   {Value::block(), "{||}"},
                   {str(std::string("\x00\x01\xFF", 3)),
                    std::string(glyphFor(Charset::Utf8, 0)) + std::string(glyphFor(Charset::Utf8, 1)) +
                        std::string(glyphFor(Charset::Utf8, 0xFF))}};
    for (const auto& c : scalars)
        EXPECT_EQ(streamed([&](Sink& s) { writeValueText(s, c.value, Charset::Utf8); }), c.text);

    // Nesting far deeper than a recursive writer's stack allows.
    Value deep = num(1);
    // Each pass wraps the previous value in a new one-element array, so the number ends up under
    // 200000 levels.
    for (int k = 0; k < 200000; ++k) deep = Value::array({deep});
    const std::string text = streamed([&](Sink& s) { writeValueText(s, deep, Charset::Utf8); });
    EXPECT_EQ(text, std::string(200000, '{') + "1" + std::string(200000, '}'));
    const std::string json = streamed([&](Sink& s) { writeValueJson(s, deep); });
    // Only the length is compared: each level adds the 27 characters of an empty array's form and
    // the number adds 28, which makes 200000 * 27 + 28 = 5,400,028.
    EXPECT_EQ(json.size(), 200000 * std::string(R"({"type":"ARRAY","value":[]})").size() + std::string(R"({"type":"NUMERIC","value":1})").size());
    // Each level released in turn, so that the destructors do not recurse as deep either.
    while (deep.kind() == Value::Kind::Array) {
        // The child is held in a value of its own before the parent is overwritten, since the
        // assignment may release the array that the element lives in. The loop stops at the
        // innermost number, whose kind is not Array.
        const Value inner = deep.elements()[0];
        deep = inner;
    }
}

TEST(ReportJson, EventsWithExactlyTheirKeys) {
    struct Case {
        Event event;
        const char* json;
    };
    // The same event field appears under different keys depending on the operation: i is "i" for a
    // cell, "n" for prnstat and "bits" for kbor. A call's name is plain text, but a path is hex,
    // so C:\X gives 43 3a 5c 58.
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
    for (const Case& c : cases) {
        EXPECT_EQ(eventJson(c.event).dump(), c.json);
        EXPECT_EQ(streamed([&](Sink& s) { writeEventJson(s, c.event.view()); }), c.json);
    }
    // The recorder's compact form, read back, gives the same events, comma-separated, whatever
    // the lengths of names and paths.
    StringSink sink;
    TraceWriter writer(sink);
    std::string expected;
    const std::string longPath(70000, 'p');
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // These push the compact form to its limits: a line number above the signed 32-bit range, a
    // name longer than 255 bytes, a path of 65535 bytes, the largest 32-bit turn count, and index
    // 1999, the last of 2000 cells. The short path holds a zero byte, a non-UTF-8 byte and a
    // quote.
    const Event more[] = {{.op = Event::Op::Call, .n = 4000000000u, .text = std::string(300, 'N')},
                          {.op = Event::Op::Chdir, .text = std::string("\0\xff\"", 3)},
                          {.op = Event::Op::Chdir, .text = longPath.substr(0, 65535)},
                          test::wait(WaitKind::Cell, 4294967295u), test::cell(1999, 255, 255, Segment::B000)};
    std::vector<Event> events;
    for (const Case& c : all) events.push_back(c.event);
    for (const Event& e : more) events.push_back(e);
    for (const Event& e : events) {
        writer.record(e.view());
        // The expected text has commas between events but no enclosing brackets, because
        // writeTraceJson yields only the elements of the array.
        expected += (expected.empty() ? "" : ",") + eventJson(e).dump();
    }
    // This comes after the last record and before the sink is read, so that a failure kept by the
    // writer ends the test here and not as a puzzling text mismatch.
    writer.rethrowFailure();
    StringSink::Reader reader(sink.text());
    EXPECT_EQ(streamed([&](Sink& s) { writeTraceJson(s, reader); }), expected);
    // Read back a few bytes at a time, as a pipe or a short read gives them: a record that
    // straddles what one read returned is put together whole.
    struct Trickle final : Source {
        std::string_view text;
        size_t most;
        // Hands out at most the smallest of the room in buf, the limit and what is left, then
        // drops those bytes from the view. With a limit of 3 and 7 bytes left, large requests get
        // 3, 3, 1 and then 0, which marks the end.
        size_t read(char* buf, size_t n) override {
            n = std::min({n, most, text.size()});
            std::memcpy(buf, text.data(), n);
            text.remove_prefix(n);
            return n;
        }
    };
    // A limit of 1 splits every field of more than one byte, and even at 4093 the 65535-byte path
    // needs at least 17 reads.
    for (const size_t most : {size_t{1}, size_t{3}, size_t{4093}}) {
        // Reading uses up the view, so each limit needs a fresh source over the same sink text.
        Trickle trickle;
        trickle.text = sink.text();
        trickle.most = most;
        EXPECT_EQ(streamed([&](Sink& s) { writeTraceJson(s, trickle); }), expected) << most << " bytes a read";
    }

    // A damaged record is an error, not a loop or a read past the end.
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes; as a plain C string the third sample would be empty. The
    // samples are 1, 2 and 9 bytes long, so the size printed on failure tells which one it was.
    for (const std::string& damaged : {"\x0f"s, "\x02\x01"s, "\x00\x01\x00\x00\x00\x09\x00PR"s}) {
        StringSink::Reader bad(damaged);
        EXPECT_THROW(streamed([&](Sink& s) { writeTraceJson(s, bad); }), std::runtime_error) << damaged.size();
    }
}

TEST(ReportJson, RunKeysInOrderAndTraceOnlyWhenRecorded) {
    SimPc pc;
    pc.setMode(7);
    pc.keyboardFlags().store(0x40);
    // Overwrites only the first byte of the first cell. The start of b800 then reads ab072007,
    // while the untouched end of b000 still shows 2007 for each cell.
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
    // 2000 cells of 2 bytes, at 2 hex digits a byte, make 8000 characters.
    ASSERT_EQ(b800.size(), 8000u);
    EXPECT_EQ(b800.substr(0, 8), "ab072007");
    EXPECT_EQ(plain["b000"].get<std::string>().substr(7992), "20072007");

    TraceRecorder trace;
    trace.record({.op = EventOp::Vidmode});
    // An empty result list must still give the "results" key with an empty array, unlike a null
    // trace, which drops its key.
    const Json traced = runJson(pc, {}, &trace);
    EXPECT_EQ(traced["trace"].dump(), R"([{"op":"vidmode"}])");
    EXPECT_EQ(traced["results"].dump(), "[]");

    // The streamed report is the built one byte for byte, with and without a trace, for a
    // directory that needs escapes and one that is not UTF-8.
    for (const std::string cwd : {"/", "/tmp/a \"q\" \\ \x01", "/x/\xFF\xFEz", "C:\\REPORTS"}) {
        const MachineState machine{0x40, cwd};
        // The callback writes only the elements, so it must put the comma between them itself; the
        // surrounding brackets come from writeRunJson.
        const Splice results = [](Sink& s) {
            writeResultJson(s, 3, "PRNT", num(7));
            s.put(',');
            writeResultJson(s, 4, "TAKEOUT", str("east"));
        };
        // This fixed text equals the single event recorded in trace above, which the built
        // document uses.
        const Splice events = [](Sink& s) { s.write(R"({"op":"vidmode"})"); };
        const std::vector<CallRecord> records{{3, "PRNT", num(7)}, {4, "TAKEOUT", str("east")}};
        // The streamed report ends with a newline that dump does not add, hence the "\n" on the
        // expected side.
        EXPECT_EQ(streamed([&](Sink& s) { writeRunJson(s, pc, machine, results, nullptr); }),
                  dumped(runJson(pc, machine, records, nullptr)) + "\n");
        EXPECT_EQ(streamed([&](Sink& s) { writeRunJson(s, pc, machine, results, &events); }),
                  dumped(runJson(pc, machine, records, &trace)) + "\n");
    }
}

}  // namespace
}  // namespace boxkit::report
