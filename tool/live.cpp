// The live view: the simulated PC's screen in the terminal while a script runs.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "tool/display.hpp"
#include "tool/keys.hpp"

namespace boxkit::tool {

namespace {

// The screen is cleared by the view's first frame, which the view draws whenever it takes the
// terminal.
constexpr std::string_view enterAlternate = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view leaveAlternate = "\x1b[0m\x1b[?25h\x1b[?1049l";
// The region layout leaves rows 1 to 26 to the screen and scrolls only the rows below.
constexpr std::string_view leaveRegion = "\x1b[0m\x1b[r\x1b[?25h\x1b[999;1H\r\n";

// The terminal a live view holds, for the signal handlers: its descriptor (-1 for none) and
// which sequence gives it back.
std::atomic<int> heldFd{-1};
std::atomic<bool> heldAlternate{true};
// The keyboard's settings before the live view changed them (echo off, keys one at a time, so
// that keys pressed during an animation do not write over the screen and INKEY gets each at once).
termios savedTermios{};
std::atomic<bool> termiosSaved{false};
std::atomic<bool> termiosChanged{false};

// Set by the handlers; the view looks at them whenever it draws or waits.
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t interrupted = 0;

void writeAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void handle(int sig, void (*handler)(int)) noexcept {
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait for a key wakes up to redraw
    ::sigaction(sig, &sa, nullptr);
}

extern "C" void onResize(int) { resized = 1; }
extern "C" void onContinue(int) { continued = 1; }

extern "C" void onTerminatingSignal(int sig) {
    restoreTerminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Ctrl-Z: the terminal goes back to the shell as it was, the process stops, and on SIGCONT the
// view takes the terminal again and draws it afresh.
extern "C" void onStop(int) {
    const int savedErrno = errno;
    const int fd = heldFd.load();
    termios current{};
    const bool haveCurrent = ::tcgetattr(STDIN_FILENO, &current) == 0;
    if (termiosSaved.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTermios);
    if (fd >= 0) writeAll(fd, heldAlternate.load() ? leaveAlternate : leaveRegion);
    handle(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    std::raise(SIGTSTP);
    // Continued.
    handle(SIGTSTP, onStop);
    if (haveCurrent) ::tcsetattr(STDIN_FILENO, TCSANOW, &current);
    if (fd >= 0 && heldAlternate.load()) writeAll(fd, enterAlternate);
    continued = 1;
    errno = savedErrno;
}

}  // namespace

void restoreTerminal() noexcept {
    // Keys typed while the view ran and read by nothing are dropped, as full-screen programs
    // drop them, so that they do not reach the shell afterwards.
    if (termiosChanged.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTermios);
    const int fd = heldFd.exchange(-1);
    if (fd < 0) return;
    writeAll(fd, heldAlternate.load() ? leaveAlternate : leaveRegion);
}

void interruptLiveView() noexcept { interrupted = 1; }
bool liveViewInterrupted() noexcept { return interrupted != 0; }
void clearLiveViewInterrupt() noexcept { interrupted = 0; }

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
    : pc_(pc), layout_(layout), fd_(fd), turns_(display.turns), rows_(rows), cols_(cols),
      renderer_(AnsiOptions{charsetFor(display, fd), display.colour, display.bit7, 0, 0, rows, cols,
                            erasesInColour(TerminalEnvironment::current()),
                            repeatsCharacters(TerminalEnvironment::current())}) {
    keyboard_ = ::isatty(STDIN_FILENO) != 0;
    heldAlternate = layout_ == Layout::AlternateScreen;
    heldFd = fd_;
    resized = 0;
    continued = 0;
    if (layout_ == Layout::AlternateScreen) {
        std::signal(SIGINT, onTerminatingSignal);
    }
    std::signal(SIGTERM, onTerminatingSignal);
    std::signal(SIGHUP, onTerminatingSignal);
    std::signal(SIGQUIT, onTerminatingSignal);
    handle(SIGWINCH, onResize);
    handle(SIGCONT, onContinue);
    handle(SIGTSTP, onStop);
    if (keyboard_ && ::tcgetattr(STDIN_FILENO, &savedTermios) == 0) {
        termiosSaved = true;
        if (layout_ == Layout::AlternateScreen) {
            termios quiet = savedTermios;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
            quiet.c_cc[VMIN] = 1;
            quiet.c_cc[VTIME] = 0;
            if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0) termiosChanged = true;
        }
    }
    active_ = true;
    if (layout_ == Layout::AlternateScreen) write(enterAlternate);
    layOut();
    draw();
    start_ = std::chrono::steady_clock::now();
    pc_.setWaitHandler([this](WaitKind kind, uint32_t turns) { onWait(kind, turns); });
}

LiveView::~LiveView() { finish(); }

void LiveView::write(std::string_view bytes) noexcept {
    written_ += bytes.size();
    writeAll(fd_, bytes);
}

std::string wrappedText(std::string_view text, int cols) {
    const size_t width = cols > 0 ? static_cast<size_t>(cols) : 1;
    std::string out;
    size_t lineLength = 0;
    while (!text.empty()) {
        const size_t blank = text.find(' ');
        std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        while (!word.empty()) {
            if (lineLength > 0 && lineLength + 1 + word.size() > width) {
                out += "\r\n";
                lineLength = 0;
            } else if (lineLength > 0) {
                out += ' ';
                ++lineLength;
            }
            // A word longer than a line is broken where the line ends.
            const std::string_view part = word.substr(0, width - lineLength);
            out += part;
            lineLength += part.size();
            word.remove_prefix(part.size());
        }
    }
    return out;
}

int LiveView::neededRows() const noexcept { return layout_ == Layout::AlternateScreen ? screenRows : screenRows + 3; }

void LiveView::layOut() {
    ++layouts_;
    // A terminal's own size; what the view was given for anything else (a file standing in for
    // a terminal keeps it).
    if (int rows = 0, cols = 0; terminalSize(fd_, rows, cols)) {
        rows_ = rows;
        cols_ = cols;
    }
    tooSmall_ = rows_ < neededRows() || cols_ < screenCols;
    AnsiOptions options = renderer_.options();
    options.terminalRows = rows_;
    options.terminalCols = cols_;
    if (layout_ == Layout::AlternateScreen) {
        options.top = rows_ > screenRows ? (rows_ - screenRows) / 2 : 0;
        options.left = cols_ > screenCols ? (cols_ - screenCols) / 2 : 0;
    }
    renderer_ = AnsiRenderer(options);
    const std::string size = std::to_string(cols_) + " x " + std::to_string(rows_);
    if (layout_ == Layout::AlternateScreen) {
        // A frame that fits clears the terminal itself (the renderer above is a new one).
        if (tooSmall_)
            write("\x1b[0m\x1b[2J\x1b[H" + wrappedText("boxkit: the terminal is " + size + ", smaller than the 80 x 25 the "
                                                    "live view needs; it draws again when the terminal is that big",
                                                    cols_));
        return;
    }
    // The region layout: the screen in rows 1 to 25, a blank row, and the prompt scrolling below.
    if (tooSmall_) {
        write("\x1b[0m\x1b[r\x1b[2J\x1b[H" +
              wrappedText("boxkit repl: the terminal is " + size +
                              ", smaller than the 80 x 28 that shows the screen above the prompt; it shows when the "
                              "terminal is that big",
                          cols_) +
              "\r\n");
        return;
    }
    // In the smallest terminal the blank row goes, so that a statement, its answer and the next
    // prompt are all in view.
    const int first = rows_ > neededRows() ? screenRows + 2 : screenRows + 1;
    write("\x1b[0m\x1b[2J\x1b[" + std::to_string(first) + ";" + std::to_string(rows_) + "r\x1b[" + std::to_string(first) +
          ";1H");
}

bool LiveView::attend() {
    bool again = false;
    if (continued != 0) {
        continued = 0;
        again = true;
        resync();
    }
    if (backInPause_) {
        backInPause_ = false;
        again = true;
    }
    if (resized != 0) {
        resized = 0;
        again = true;
    }
    if (again && active_) layOut();
    return again;
}

void LiveView::draw() {
    if (!active_) return;
    attend();
    if (tooSmall_) return;
    const Snapshot screen = Snapshot::of(pc_);
    std::string out = renderer_.update(screen);
    if (out.empty()) return;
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
    advance(turnsNs(turns_.of(kind), turns));
}

void LiveView::sleep(uint64_t milliseconds) noexcept {
    advance(millisecondsNs(milliseconds));
}

void LiveView::advance(uint64_t ns) noexcept {
    if (interrupted != 0) return;  // hurried to the end: no more pauses
    if (!clock_.advance(ns)) return;
    // The screen as it stands shows for this wait; the view then catches up with the clock.
    const auto now = std::chrono::steady_clock::now();
    const auto due = start_ + realSpan(clock_.now());
    if (now - lastDraw_ >= std::chrono::nanoseconds(framePeriodNs) || now < due) safeDraw();
    // Slept in slices, so that a resize or a return from the background is drawn at once.
    while (interrupted == 0) {
        const auto before = std::chrono::steady_clock::now();
        const auto left = start_ + realSpan(clock_.now()) - before;
        if (left <= std::chrono::nanoseconds(0)) break;
        const auto slice = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50));
        std::this_thread::sleep_for(slice);
        if (continued != 0) {
            // Stopped during the pause (Ctrl-Z and fg): the time away does not count against it,
            // so the pause resumes to its deadline.
            continued = 0;
            const auto away = std::chrono::steady_clock::now() - before - slice;
            if (away > std::chrono::steady_clock::duration::zero()) start_ += away;
            backInPause_ = true;
        }
        if (resized != 0 || backInPause_) safeDraw();
    }
}

void LiveView::safeDraw() noexcept {
    try {
        draw();
    } catch (...) {
        // A frame that cannot be drawn (out of memory) is skipped; the next one redraws.
        renderer_.redrawAll();
    }
}

int LiveView::readKey() {
    safeDraw();
    if (!keyboard_ || !active_) return 0;
    // The REPL's terminal is in its normal mode between lines: keys one at a time, unechoed.
    termios before{};
    const bool setMode = layout_ == Layout::Region && ::tcgetattr(STDIN_FILENO, &before) == 0;
    if (setMode) {
        termios raw = before;
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    int code = 0;
    while (interrupted == 0) {
        if (layout_ == Layout::Region && !pending_.empty() && pending_[0] == '\x04') {
            pending_.erase(0, 1);
            endOfInput_ = true;
            break;
        }
        if (const auto k = decodeKey(pending_, false)) {
            pending_.erase(0, k->length);
            if (k->code < 0) continue;
            code = k->code;
            break;
        }
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // A started sequence that goes on no further is taken as it is after a moment.
        const int r = ::poll(&p, 1, pending_.empty() ? 100 : 50);
        if (r == 0 && !pending_.empty()) {
            const auto k = decodeKey(pending_, true);
            pending_.erase(0, k->length);
            if (k->code < 0) continue;
            code = k->code;
            break;
        }
        if (r < 0 && errno != EINTR) break;
        if (r > 0) {
            char buf[64];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                keyboard_ = false;  // no key will come
                endOfInput_ = true;
                break;
            }
            if (n > 0) pending_.append(buf, static_cast<size_t>(n));
        }
        if (resized != 0 || continued != 0) safeDraw();
    }
    if (setMode) ::tcsetattr(STDIN_FILENO, TCSANOW, &before);
    resync();  // the time spent waiting for the key does not hurry what comes next
    return code;
}

void LiveView::finish() {
    if (!active_) return;
    pc_.setWaitHandler(nullptr);
    draw();
    active_ = false;
    // Giving the terminal back is part of what the view wrote.
    if (heldFd.load() == fd_) written_ += (heldAlternate.load() ? leaveAlternate : leaveRegion).size();
    restoreTerminal();
    if (layout_ == Layout::AlternateScreen) std::signal(SIGINT, SIG_DFL);
    for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCONT, SIGTSTP}) std::signal(sig, SIG_DFL);
}

}  // namespace boxkit::tool
