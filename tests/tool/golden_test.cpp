// Every example that has a golden file runs through the tool with --format json --trace and
// gives exactly the golden report; "cwd" depends on where it runs and is masked in both.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <boxkit/pc/event.hpp>
#include "tool_run.hpp"

namespace boxkit::test {
namespace {

namespace fs = std::filesystem;

const fs::path sourceDir{BOXKIT_SOURCE_DIR};

std::vector<std::string> goldenNames() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(sourceDir / "tests/tool/golden"))
        if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, RunMatches) {
    const fs::path script = sourceDir / "examples" / (GetParam() + ".bk");
    ASSERT_TRUE(fs::exists(script)) << "golden file without its example " << script;
    TempDir dir;
    const ToolRun r = runTool({"run", "--format", "json", "--trace", script.string()}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    nlohmann::json actual = nlohmann::json::parse(r.out);
    nlohmann::json expected = nlohmann::json::parse(readFile(sourceDir / "tests/tool/golden" / (GetParam() + ".json")));
    ASSERT_TRUE(actual.contains("cwd"));
    ASSERT_TRUE(expected.contains("cwd"));
    actual["cwd"] = expected["cwd"] = "<masked>";
    // The patch from the golden report to this one names exactly what changed.
    EXPECT_EQ(actual, expected) << "differences: " << nlohmann::json::diff(expected, actual).dump().substr(0, 2000)
                                << "\n(scripts/update-golden regenerates the golden files)";
}

// tests/frontends/events.json, against which every front end checks its events, holds the
// tool's trace of its script, and in it every kind of event with each field of the C event not 0
// at least once (so that a front end that drops a field is seen to), and the fields the C
// interface names for each kind.
TEST(ToolEvents, TheSampleIsTheToolsTraceOfEveryKind) {
    const nlohmann::json sample = nlohmann::json::parse(readFile(sourceDir / "tests/frontends/events.json"));
    TempDir dir;
    writeFile(dir.path / "events.bk", sample["script"].get<std::string>());
    std::string printers;
    for (const auto& p : sample["printers"]) {
        char hex[8];
        std::snprintf(hex, sizeof hex, printers.empty() ? "%02x" : ",%02x", p.get<int>());
        printers += hex;
    }
    const ToolRun r = runTool({"run", "--format", "json", "--trace", "--printers", printers, "events.bk"}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json trace = nlohmann::json::parse(r.out)["trace"];
    EXPECT_EQ(trace, sample["trace"]) << "differences: " << nlohmann::json::diff(sample["trace"], trace).dump().substr(0, 2000);

    nlohmann::json fields = nlohmann::json::object();
    for (size_t op = 0; op < eventKinds; ++op) {
        nlohmann::json named = nlohmann::json::array();
        for (size_t f = 0; f < eventFieldCount; ++f)
            if (carries(static_cast<EventOp>(op), static_cast<EventField>(f)) && eventFieldInfo[f].c)
                named.push_back(eventFieldInfo[f].key);
        fields[eventNames[op]] = named;
    }
    EXPECT_EQ(sample["fields"], fields);

    // A field is 0 in the C event when it is 0, "b000" or "ring" in the JSON.
    const auto zero = [](const nlohmann::json& v) { return v == 0 || v == "b000" || v == "ring" || v == ""; };
    for (const auto& [op, keys] : fields.items()) {
        bool seen = false;
        for (const std::string key : keys) {
            bool nonzero = false;
            for (const auto& e : trace) nonzero = nonzero || (e["op"] == op && !zero(e[key]));
            EXPECT_TRUE(nonzero) << "no " << op << " event of the sample has a " << key << " that is not 0";
        }
        for (const auto& e : trace) seen = seen || e["op"] == op;
        EXPECT_TRUE(seen) << "the sample makes no " << op << " event";
    }
}

// docs/json.md's table of events shows each kind of event with exactly the keys of its row, in
// their order.
TEST(ToolEvents, TheDocumentedEventsAreTheTables) {
    std::istringstream doc(readFile(sourceDir / "docs/json.md"));
    std::set<std::string> documented;
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("| `{\"op\":", 0) != 0) continue;
        const size_t end = line.find("}` |");
        ASSERT_NE(end, std::string::npos) << line;
        const nlohmann::ordered_json e = nlohmann::ordered_json::parse(line.substr(3, end + 1 - 3));
        const std::string op = e["op"];
        size_t kind = 0;
        while (kind < eventKinds && op != eventNames[kind]) ++kind;
        ASSERT_LT(kind, eventKinds) << "json.md shows an event the table has not: " << op;
        std::vector<std::string> keys{"op"};
        for (size_t f = 0; f < eventFieldCount; ++f)
            if (carries(static_cast<EventOp>(kind), static_cast<EventField>(f))) keys.emplace_back(eventFieldInfo[f].key);
        std::vector<std::string> shown;
        for (const auto& [key, value] : e.items()) shown.push_back(key);
        EXPECT_EQ(shown, keys) << line;
        documented.insert(op);
    }
    for (const char* name : eventNames) EXPECT_EQ(documented.count(name), 1u) << "json.md does not show " << name;
}

// The README shows examples/menu.bk as it is, so that what a reader copies is what runs.
TEST(Examples, TheReadmesMenuIsTheExample) {
    const std::string menu = readFile(sourceDir / "examples" / "menu.bk");
    ASSERT_FALSE(menu.empty());
    EXPECT_NE(readFile(sourceDir / "README.md").find("```\n" + menu + "```\n"), std::string::npos)
        << "README.md has no code block that is examples/menu.bk";
}

INSTANTIATE_TEST_SUITE_P(Examples, Golden, ::testing::ValuesIn(goldenNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace boxkit::test
