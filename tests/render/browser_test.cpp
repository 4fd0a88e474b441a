// The HTML page in a real browser (headless Chromium): the text it shows is the text format's.
// Skipped when no Chromium is installed; a screenshot of the page is kept beside the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fstream>
#include <boxkit/render/html.hpp>
#include "support/calls.hpp"

namespace boxkit {
namespace {

using namespace test;
namespace fs = std::filesystem;

// BOXKIT_CHROMIUM, or chromium or chromium-browser on PATH; empty when there is none.
std::string findChromium() {
    if (const char* set = std::getenv("BOXKIT_CHROMIUM"); set && *set) return set;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        for (const char* name : {"chromium", "chromium-browser"}) {
            const fs::path p = fs::path(dir) / name;
            if (::access(p.c_str(), X_OK) == 0) return p.string();
        }
    return {};
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string decodeEntities(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '&') {
            out += s[i];
            continue;
        }
        const size_t semi = s.find(';', i);
        const std::string e = s.substr(i, semi - i + 1);
        out += e == "&lt;" ? "<" : e == "&gt;" ? ">" : e == "&amp;" ? "&" : e == "&nbsp;" ? "\u00A0" : "&?;";
        i = semi;
    }
    return out;
}

class InBrowser : public ::testing::Test {
protected:
    void SetUp() override {
        chromium = findChromium();
        if (chromium.empty()) GTEST_SKIP() << "no Chromium: install Debian's chromium or set BOXKIT_CHROMIUM to run this check";
        work = fs::temp_directory_path() / ("boxkit-browser-" + std::to_string(getpid()));
        fs::create_directories(work);
    }
    void TearDown() override {
        if (!work.empty()) fs::remove_all(work);
    }
    // Runs Chromium headless on the page with the extra arguments; its standard output.
    std::string run(const fs::path& page, const std::string& args) {
        const fs::path out = work / "stdout.txt";
        // Root needs the sandbox off; nobody else does.
        const std::string cmd = "timeout 120 '" + chromium + "' --headless " + (::geteuid() == 0 ? "--no-sandbox " : "") +
                                "--disable-gpu --no-first-run --user-data-dir='" + (work / "profile").string() + "' " +
                                args + " 'file://" + page.string() + "' >'" + out.string() + "' 2>'" +
                                (work / "stderr.txt").string() + "'";
        const int rc = std::system(cmd.c_str());
        EXPECT_EQ(rc, 0) << cmd << "\n" << readFile(work / "stderr.txt");
        return readFile(out);
    }
    std::string chromium;
    fs::path work;
};

TEST_F(InBrowser, ShowsTheTextOfTheTextFormat) {
    Machine m;
    m.call("ATT", {num(0), num(0), num(24), num(79), num(0x17), str("\xB0")});
    m.call("BXX", {num(4), num(15), num(14), num(64), num(0x1F), num(3), num(0x08), str("\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ")});
    m.call("PRNT", {num(6), num(18), str(std::string_view("<Report> & \"totals\" \x01\x02\x10\x11\x18\x19\x7F\xFF\x00\xB1\xDB", 31)), num(0x1E)});
    m.call("PRNT", {num(8), num(18), str("Blinking"), num(0x8E)});
    m.call("PRNT", {num(0), num(0), str(" File  Edit  Report "), num(0x70)});
    const Snapshot screen = Snapshot::of(m.pc);
    const std::string page = htmlPage(screen);

    const fs::path artefacts = BOXKIT_ARTEFACT_DIR;
    fs::create_directories(artefacts);
    std::ofstream(artefacts / "screen.html", std::ios::binary) << page;
    run(artefacts / "screen.html", "--hide-scrollbars --window-size=800,480 --screenshot='" + (artefacts / "screen.png").string() + "'");
    EXPECT_TRUE(fs::exists(artefacts / "screen.png"));

    // The page with a script that copies what the browser shows of the screen into the DOM, and
    // how far any row's glyph boxes (where its backgrounds are painted) reach into the next row's:
    // a row painted over the one above cuts off that row's descenders.
    std::string probe = page;
    probe.insert(probe.rfind("</body>"),
                 "<script>const t = document.createElement('textarea'); t.id = 'shown';"
                 " t.textContent = document.querySelector('pre.screen').innerText;"
                 " document.body.appendChild(t);"
                 " const rows = []; for (const s of document.querySelectorAll('pre.screen span'))"
                 " for (const r of s.getClientRects()) rows.push(r);"
                 " let overlap = 0; for (const a of rows) for (const b of rows)"
                 " if (b.top > a.top + 1) overlap = Math.max(overlap, a.bottom - b.top);"
                 " const o = document.createElement('p'); o.id = 'overlap'; o.textContent = overlap.toFixed(2);"
                 " document.body.appendChild(o);</script>\n");
    std::ofstream(work / "probe.html", std::ios::binary) << probe;
    const std::string dom = run(work / "probe.html", "--dump-dom");
    const size_t open = dom.find("<textarea id=\"shown\">");
    ASSERT_NE(open, std::string::npos) << dom.substr(0, 2000);
    const size_t start = open + std::string("<textarea id=\"shown\">").size();
    const std::string shown = decodeEntities(dom.substr(start, dom.find("</textarea>", start) - start));
    EXPECT_EQ(shown, screenText(screen.bytes.data()));
    const size_t at = dom.find("<p id=\"overlap\">");
    ASSERT_NE(at, std::string::npos);
    const double overlap = std::stod(dom.substr(at + std::string("<p id=\"overlap\">").size()));
    EXPECT_LE(overlap, 0.5) << "pixels of a row's glyph boxes under the next row";
}

}  // namespace
}  // namespace boxkit
