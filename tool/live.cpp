// The live view: the simulated PC's screen in the terminal while a script runs.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "tool/display.hpp"

namespace boxkit::tool {

namespace {

constexpr std::string_view enterAlternate = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view leaveAlternate = "\x1b[0m\x1b[?25h\x1b[?1049l";
// The region layout leaves rows 1 to 26 to the screen and scrolls only the rows below.
constexpr std::string_view leaveRegion = "\x1b[0m\x1b[r\x1b[?25h\x1b[999;1H\r\n";

// The terminal a live view holds, for the signal handler: its descriptor (-1 for none) and
// which sequence gives it back.
std::atomic<int> heldFd{-1};
std::atomic<bool> heldAlternate{true};
// The keyboard's settings before the live view turned echo off, so that keys pressed during an
// animation do not write over the screen.
termios savedTermios{};
std::atomic<bool> echoOff{false};

// Set when the terminal changed size; the next frame is drawn afresh, centred again.
volatile std::sig_atomic_t resized = 0;

void writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

extern "C" void onResize(int) { resized = 1; }

extern "C" void onTerminatingSignal(int sig) {
    restoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void restoreTerminal() noexcept {
    if (echoOff.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    const int fd = heldFd.exchange(-1);
    if (fd < 0) return;
    writeAll(fd, heldAlternate.load() ? leaveAlternate : leaveRegion);
}

bool terminalSize(int fd, int& rows, int& cols) noexcept {
    rows = cols = 0;
    if (::isatty(fd) == 0) return false;
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    return true;
}

LiveView::LiveView(SimPc& pc, const Display& display, Layout layout, int fd, int rows, int cols)
    : pc_(pc), layout_(layout), fd_(fd), turns_(display.turns),
      renderer_(AnsiOptions{charsetFor(display, fd), display.colour, display.bit7,
                            layout == Layout::AlternateScreen ? (rows - screenRows) / 2 : 0,
                            layout == Layout::AlternateScreen ? (cols - screenCols) / 2 : 0, rows, cols,
                            erasesInColour(TerminalEnvironment::current())}) {
    heldAlternate = layout_ == Layout::AlternateScreen;
    heldFd = fd_;
    std::signal(SIGINT, onTerminatingSignal);
    std::signal(SIGTERM, onTerminatingSignal);
    std::signal(SIGHUP, onTerminatingSignal);
    if (layout_ == Layout::AlternateScreen) {
        std::signal(SIGWINCH, onResize);
        if (::isatty(STDIN_FILENO) != 0 && ::tcgetattr(STDIN_FILENO, &savedTermios) == 0) {
            termios quiet = savedTermios;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0) echoOff = true;
        }
    }
    active_ = true;
    if (layout_ == Layout::AlternateScreen) {
        write(enterAlternate);
    } else {
        // Clear, keep rows 1 to 26 for the screen, and leave the cursor in the scrolling rows.
        write("\x1b[0m\x1b[2J\x1b[" + std::to_string(screenRows + 2) + ";" + std::to_string(rows) + "r\x1b[" + std::to_string(screenRows + 2) + ";1H");
    }
    draw();
    start_ = std::chrono::steady_clock::now();
    pc_.setWaitHandler([this](WaitKind kind, uint32_t turns) { onWait(kind, turns); });
}

LiveView::~LiveView() { finish(); }

void LiveView::write(std::string_view bytes) noexcept {
    written_ += bytes.size();
    writeAll(fd_, bytes);
}

void LiveView::draw() {
    if (!active_) return;
    if (resized != 0 && layout_ == Layout::AlternateScreen) {
        resized = 0;
        int rows = 0;
        int cols = 0;
        terminalSize(fd_, rows, cols);
        AnsiOptions options = renderer_.options();
        options.top = rows > screenRows ? (rows - screenRows) / 2 : 0;
        options.left = cols > screenCols ? (cols - screenCols) / 2 : 0;
        options.terminalRows = rows;
        options.terminalCols = cols;
        renderer_ = AnsiRenderer(options);
    }
    const Snapshot screen = Snapshot::of(pc_);
    std::string out = renderer_.update(screen);
    if (out.empty()) return;
    ++frames_;
    if (layout_ == Layout::Region) {
        // Drawn from a saved cursor so that the prompt below stays where it was, and in the
        // terminal's own colours afterwards.
        out = "\x1b" "7" + out + "\x1b[0m\x1b" "8";
        renderer_.forgetTerminalState();
    }
    write(out);
    lastDraw_ = std::chrono::steady_clock::now();
    if (frameObserver_) frameObserver_(screen);
}

void LiveView::resync() noexcept {
    start_ = std::chrono::steady_clock::now() - realSpan(clock_.now());
}

void LiveView::onWait(WaitKind kind, uint32_t turns) noexcept {
    if (!clock_.wait(turns_, kind, turns)) return;
    // The screen as it stands shows for this wait; the view then catches up with the clock.
    const auto now = std::chrono::steady_clock::now();
    const auto due = start_ + realSpan(clock_.now());
    if (now - lastDraw_ >= std::chrono::nanoseconds(framePeriodNs) || now < due) {
        try {
            draw();
        } catch (...) {
            // A frame that cannot be drawn (out of memory) is skipped; the next one redraws.
            renderer_.redrawAll();
        }
    }
    if (due > std::chrono::steady_clock::now()) std::this_thread::sleep_until(due);
}

void LiveView::finish() {
    if (!active_) return;
    pc_.setWaitHandler(nullptr);
    draw();
    active_ = false;
    // Giving the terminal back is part of what the view wrote.
    if (heldFd.load() == fd_) written_ += (heldAlternate.load() ? leaveAlternate : leaveRegion).size();
    restoreTerminal();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    if (layout_ == Layout::AlternateScreen) std::signal(SIGWINCH, SIG_DFL);
}

}  // namespace boxkit::tool
