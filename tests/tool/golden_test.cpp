// Every example that has a golden file runs through the tool with --format json --trace and
// gives exactly the golden report; "cwd" depends on where it runs and is masked in both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
