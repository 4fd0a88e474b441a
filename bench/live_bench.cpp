// What the live view writes to the terminal while each example script plays, against ncurses
// drawing the same frames, and what it costs in CPU time against the wall time the run lasts.
//
// Both sides are counted the same way: everything written from taking the terminal to giving it
// back, the blank first frame and the closing sequence included. The frames are the ones the live
// view drew; ncurses (newterm on a memory stream, for the same terminal type, 80 x 25, each cell
// in a colour pair of its own foreground and background) draws the same ones with a refresh each.
// Both byte streams go through libvterm, which must show the same cells after every frame, and
// the cells the screen holds. The bench sets TERM itself, once for a type that repeats characters
// and once for one that neither repeats nor erases in colour, whatever the caller's TERM.
//
//   boxkit_live_bench [--turn-ns ring=N,cell=N] [--dump FOLDER] [SCRIPT...]
//
// The scripts are by default the demo and examples/*.bk; --dump writes both byte streams of each.
#include <curses.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/charset.hpp>
#include <boxkit/render/palette.hpp>
#include <boxkit/render/terminal.hpp>
#include <boxkit/script/script.hpp>
#include "tool/demo_script.hpp"
#include "tool/display.hpp"

namespace {

using namespace boxkit;

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

uint32_t codePoint(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
    if (b(0) < 0x80) return b(0);
    if (b(0) < 0xE0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    if (b(0) < 0xF0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// A run of the live view: every frame it drew, and its bytes up to the end of each.
struct LiveRun {
    std::vector<Snapshot> frames;
    std::vector<size_t> ends;
    std::string bytes;
    uint64_t counted = 0;  // what the view says it wrote
    double wall = 0, cpu = 0;
};

LiveRun runLive(const std::string& source, const tool::Display& display) {
    LiveRun run;
    const int fd = ::memfd_create("live", 0);
    if (fd < 0) return run;
    SimPc pc;
    pc.setPrinters({0x90, 0x10});
    auto dir = std::make_shared<MemoryDirectory>();
    dir->add("/tmp");
    pc.setDirectory(dir);
    const auto offset = [fd] { return static_cast<size_t>(::lseek(fd, 0, SEEK_CUR)); };
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    {
        run.frames.push_back(Snapshot::of(pc));
        tool::LiveView view(pc, display, tool::LiveView::Layout::AlternateScreen, fd, screenRows, screenCols);
        run.ends.push_back(offset());  // taking the terminal and the first frame
        view.setFrameObserver([&](const Snapshot& s) {
            run.frames.push_back(s);
            run.ends.push_back(offset());
        });
        script::Interpreter interpreter(pc);
        try {
            interpreter.run(script::parse(source));
        } catch (const script::ScriptError& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        view.finish();
        run.counted = view.bytesWritten();
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    run.cpu = cpuSeconds() - cpu0;
    const size_t size = offset();
    run.bytes.resize(size);
    if (::pread(fd, run.bytes.data(), size, 0) != static_cast<ssize_t>(size)) run.bytes.clear();
    ::close(fd);
    return run;
}

// ncurses drawing the frames: its bytes up to the end of each refresh, and in all.
struct CursesRun {
    std::vector<size_t> ends;
    std::string bytes;
};

CursesRun runCurses(const std::vector<Snapshot>& frames, Bit7 bit7, const char* term) {
    CursesRun out;
    // ncurses writes to the stream's descriptor, so the memory is a memory file.
    const int fd = ::memfd_create("ncurses", 0);
    FILE* stream = fd < 0 ? nullptr : ::fdopen(fd, "w");
    const auto len = [fd, stream] {
        std::fflush(stream);
        return static_cast<size_t>(::lseek(fd, 0, SEEK_END));
    };
    FILE* input = std::fopen("/dev/null", "r");
    ::setenv("LINES", "25", 1);
    ::setenv("COLUMNS", "80", 1);
    SCREEN* screen = stream ? newterm(term, stream, input) : nullptr;
    if (!screen) {
        std::fprintf(stderr, "boxkit_live_bench: ncurses has no %s\n", term);
        std::exit(1);
    }
    start_color();
    curs_set(0);
    noecho();
    std::vector<bool> paired(257, false);
    for (const Snapshot& frame : frames) {
        const Cells cells = cellsOf(frame, bit7);
        for (int r = 0; r < screenRows; ++r) {
            cchar_t row[screenCols];
            for (int c = 0; c < screenCols; ++c) {
                const Cell& cell = cells[static_cast<size_t>(r * screenCols + c)];
                const int pair = 1 + ansiColourOf(cell.fg) * 16 + ansiColourOf(cell.bg);
                if (!paired[static_cast<size_t>(pair)]) {
                    init_pair(static_cast<short>(pair), ansiColourOf(cell.fg), ansiColourOf(cell.bg));
                    paired[static_cast<size_t>(pair)] = true;
                }
                const wchar_t ch[2] = {static_cast<wchar_t>(codePoint(glyphFor(Charset::Utf8, cell.ch))), 0};
                attr_t attrs = A_NORMAL;
                if (cell.effects & Cell::blink) attrs |= A_BLINK;
                if (cell.effects & Cell::underline) attrs |= A_UNDERLINE;
                setcchar(&row[c], ch, attrs, static_cast<short>(pair), nullptr);
            }
            mvadd_wchnstr(r, 0, row, screenCols);
        }
        refresh();
        out.ends.push_back(len());
    }
    endwin();
    out.bytes.resize(len());
    if (::pread(fd, out.bytes.data(), out.bytes.size(), 0) != static_cast<ssize_t>(out.bytes.size())) out.bytes.clear();
    delscreen(screen);
    std::fclose(stream);
    std::fclose(input);
    return out;
}

// A 25 x 80 libvterm screen whose cells can be compared.
class Vt {
public:
    Vt() : vt_(vterm_new(screenRows, screenCols)) {
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~Vt() { vterm_free(vt_); }
    Vt(const Vt&) = delete;
    Vt& operator=(const Vt&) = delete;
    void feed(std::string_view b) { vterm_input_write(vt_, b.data(), b.size()); }
    VTermScreenCell at(int r, int c) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
        if (cell.chars[0] == 0) cell.chars[0] = ' ';  // an erased cell shows a blank
        return cell;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

bool sameColour(const VTermColor& a, const VTermColor& b) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&a) != VTERM_COLOR_IS_DEFAULT_FG(&b)) return false;
    if (VTERM_COLOR_IS_DEFAULT_BG(&a) != VTERM_COLOR_IS_DEFAULT_BG(&b)) return false;
    if (VTERM_COLOR_IS_INDEXED(&a) != VTERM_COLOR_IS_INDEXED(&b)) return false;
    if (VTERM_COLOR_IS_INDEXED(&a)) return a.indexed.idx == b.indexed.idx;
    return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

// The first cell where the two emulators differ, or where ours does not show the frame; empty
// when none.
std::string firstDifference(const Vt& ours, const Vt& theirs, const Snapshot& frame, Bit7 bit7) {
    const Cells cells = cellsOf(frame, bit7);
    for (int r = 0; r < screenRows; ++r)
        for (int c = 0; c < screenCols; ++c) {
            const VTermScreenCell a = ours.at(r, c), b = theirs.at(r, c);
            const Cell& m = cells[static_cast<size_t>(r * screenCols + c)];
            const bool same = a.chars[0] == b.chars[0] && sameColour(a.fg, b.fg) && sameColour(a.bg, b.bg) &&
                              a.attrs.blink == b.attrs.blink && a.attrs.underline == b.attrs.underline &&
                              a.attrs.bold == b.attrs.bold && a.attrs.reverse == b.attrs.reverse;
            const bool shown = a.chars[0] == codePoint(glyphFor(Charset::Utf8, m.ch)) && VTERM_COLOR_IS_INDEXED(&a.fg) &&
                               a.fg.indexed.idx == ansiColourOf(m.fg) && VTERM_COLOR_IS_INDEXED(&a.bg) &&
                               a.bg.indexed.idx == ansiColourOf(m.bg) && a.attrs.blink == ((m.effects & Cell::blink) != 0) &&
                               (a.attrs.underline != 0) == ((m.effects & Cell::underline) != 0);
            if (!same || !shown)
                return "row " + std::to_string(r) + " column " + std::to_string(c) +
                       (same ? ": not the screen's cell" : ": the two terminals differ");
        }
    return {};
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    tool::Display display;
    display.charset = Charset::Utf8;
    display.colour = ColourDepth::Ansi16;
    std::vector<std::pair<std::string, std::string>> scripts;
    std::string dump;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
            dump = argv[++i];
        } else if (std::strcmp(argv[i], "--turn-ns") == 0 && i + 1 < argc) {
            if (!tool::parseTurnDurations(argv[++i], display.turns)) {
                std::fprintf(stderr, "boxkit_live_bench: --turn-ns takes ring=N,cell=N\n");
                return 2;
            }
        } else {
            scripts.emplace_back(std::filesystem::path(argv[i]).filename().string(), readAll(argv[i]));
        }
    }
    if (scripts.empty()) {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(BOXKIT_SOURCE_DIR "/examples"))
            if (e.path().extension() == ".bk" && e.path().filename() != "demo.bk") files.push_back(e.path());
        std::sort(files.begin(), files.end());
        scripts.emplace_back("the demo", std::string(tool::demoScript));
        for (const auto& f : files) scripts.emplace_back(f.filename().string(), readAll(f));
    }

    std::printf("live view, ANSI colours, turns ring=%llu ns, cell=%llu ns\n",
                static_cast<unsigned long long>(display.turns.ring), static_cast<unsigned long long>(display.turns.cell));
    bool allMet = true;
    // The view takes what the terminal can do from TERM: each run sets it, and ncurses draws for
    // the same type. One that repeats characters (rep) and erases in colour, one that does
    // neither (GNU screen's own, without bce).
    for (const char* term : {"xterm-256color", "screen-256color"}) {
    ::setenv("TERM", term, 1);
    const bool repeats = repeatsCharacters(TerminalEnvironment::current());
    const double bound = repeats ? 0.5 : 1.0;
    std::printf("\nTERM=%s (%s)\n", term, repeats ? "repeats characters" : "no rep");
    std::printf("%-12s %7s %9s %9s %10s %8s %8s %7s   %s\n", "script", "frames", "bytes", "ncurses", "glyphs", "wall s",
                "CPU %", "x", "goal");
    for (const auto& [name, source] : scripts) {
        const LiveRun live = runLive(source, display);
        const CursesRun curses = runCurses(live.frames, display.bit7, term);
        if (!dump.empty()) {
            std::ofstream(dump + "/" + name + "." + term + ".boxkit", std::ios::binary) << live.bytes;
            std::ofstream(dump + "/" + name + "." + term + ".ncurses", std::ios::binary) << curses.bytes;
        }
        // The bytes of the glyphs of the cells that changed from frame to frame (all of the first).
        uint64_t glyphs = 0;
        for (size_t f = 0; f < live.frames.size(); ++f)
            for (int i = 0; i < screenCells; ++i)
                if (f == 0 || live.frames[f].ch(i) != live.frames[f - 1].ch(i) || live.frames[f].attr(i) != live.frames[f - 1].attr(i))
                    glyphs += glyphFor(Charset::Utf8, live.frames[f].ch(i)).size();
        std::string problem;
        if (live.bytes.size() != live.counted) problem = "the view counted " + std::to_string(live.counted) + " bytes";
        if (live.frames.size() < 2) problem = "the view drew no frame";
        Vt ours, theirs;
        size_t a = 0, b = 0;
        for (size_t f = 0; problem.empty() && f < live.frames.size(); ++f) {
            ours.feed(std::string_view(live.bytes).substr(a, live.ends[f] - a));
            theirs.feed(std::string_view(curses.bytes).substr(b, curses.ends[f] - b));
            a = live.ends[f];
            b = curses.ends[f];
            if (std::string d = firstDifference(ours, theirs, live.frames[f], display.bit7); !d.empty())
                problem = "frame " + std::to_string(f) + ", " + d;
        }
        const double ratio = static_cast<double>(live.bytes.size()) / static_cast<double>(curses.bytes.size());
        const bool met = problem.empty() && ratio <= bound;
        allMet = allMet && met;
        std::printf("%-12s %7zu %9zu %9zu %10llu %8.2f %8.2f %7.2f   x ncurses, at most %g: %s\n", name.c_str(),
                    live.frames.size(), live.bytes.size(), curses.bytes.size(), static_cast<unsigned long long>(glyphs),
                    live.wall, live.wall > 0 ? 100.0 * live.cpu / live.wall : 0.0, ratio, bound,
                    !problem.empty() ? ("CELLS DIFFER, " + problem).c_str() : met ? "met" : "MISSED");
    }
    }
    return allMet ? 0 : 1;
}
