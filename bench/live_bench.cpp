// What the live view costs while the demo plays: the bytes it writes to the terminal against the
// bytes of the changed cells alone, and the CPU time it takes against the wall time the demo
// lasts. The terminal is /dev/null, an 80 x 25 one as far as the view knows.
//
//   boxkit_live_bench [--turn-ns ring=N,cell=N]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "pc/directory.hpp"
#include "pc/simpc.hpp"
#include "render/cp437.hpp"
#include "script/script.hpp"
#include "tool/demo_script.hpp"
#include "tool/display.hpp"

namespace {

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace boxkit;
    tool::Display display;
    display.charset = Charset::Utf8;
    display.colour = ColourDepth::TrueColour;
    if (argc == 3 && std::strcmp(argv[1], "--turn-ns") == 0) {
        if (!tool::parseTurnDurations(argv[2], display.turns)) {
            std::fprintf(stderr, "boxkit_live_bench: --turn-ns takes ring=N,cell=N\n");
            return 2;
        }
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: boxkit_live_bench [--turn-ns ring=N,cell=N]\n");
        return 2;
    }
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd < 0) return 1;

    SimPc pc;
    pc.setPrinters({0x90, 0x10});
    auto dir = std::make_shared<MemoryDirectory>();
    dir->add("/tmp");
    pc.setDirectory(dir);

    // The cells that changed from frame to frame, as the bytes of their glyphs alone.
    uint64_t cellBytes = 0;
    uint64_t cellsChanged = 0;
    Snapshot last = Snapshot::blank();
    bool first = true;

    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    uint64_t written = 0;
    uint64_t frames = 0;
    {
        tool::LiveView view(pc, display, tool::LiveView::Layout::AlternateScreen, fd, screenRows, screenCols);
        view.setFrameObserver([&](const Snapshot& s) {
            for (int i = 0; i < screenCells; ++i) {
                if (!first && s.ch(i) == last.ch(i) && s.attr(i) == last.attr(i)) continue;
                ++cellsChanged;
                cellBytes += cp437[s.ch(i)].size();
            }
            last = s;
            first = false;
        });
        script::Interpreter interpreter(pc);
        interpreter.run(script::parse(tool::demoScript));
        view.finish();
        written = view.bytesWritten();
        frames = view.framesDrawn();
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = cpuSeconds() - cpu0;
    ::close(fd);

    std::printf("live demo, turns ring=%llu ns, cell=%llu ns\n", static_cast<unsigned long long>(display.turns.ring),
                static_cast<unsigned long long>(display.turns.cell));
    std::printf("  frames drawn          %10llu\n", static_cast<unsigned long long>(frames));
    std::printf("  cells changed         %10llu\n", static_cast<unsigned long long>(cellsChanged));
    std::printf("  bytes of those glyphs %10llu\n", static_cast<unsigned long long>(cellBytes));
    std::printf("  bytes to the terminal %10llu  (%.2f x the glyphs alone)\n", static_cast<unsigned long long>(written),
                cellBytes ? static_cast<double>(written) / static_cast<double>(cellBytes) : 0.0);
    std::printf("  wall time             %10.3f s\n", wall);
    std::printf("  CPU time              %10.3f s  (%.2f %% of the wall time)\n", cpu, wall > 0 ? 100.0 * cpu / wall : 0.0);
    return 0;
}
