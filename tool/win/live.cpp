// The live view on the Windows console: the simulated PC's screen drawn through the console's
// own cell interface (a screen buffer of 80 x 25 made active, each cell written as its CP437
// glyph and attribute, no escape sequences), keys for INKEY read from console input, and the
// console given back (its screen buffer and input mode as they were) on every way out: the end
// of the run, an error, Ctrl-C, Ctrl-Break and closing the console window.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <boxkit/pc/win/console.hpp>
#include "tool/display.hpp"
#include "tool/keys.hpp"

namespace boxkit::tool {

namespace {

// What a live view holds, for the console's control handler, which runs on a thread of its own.
std::mutex heldMutex;
std::unique_ptr<ConsoleScreen> heldScreen;
DWORD savedInputMode = 0;
bool inputModeChanged = false;

std::atomic<bool> interrupted{false};

BOOL WINAPI onControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // The REPL's Ctrl-C hurries a statement; a run's ends the run, the console given back.
        interrupted = true;
        restoreTerminal();
        ExitProcess(130);
    }
    // Closing the window, logging off, shutting down: the console goes back, the process ends.
    restoreTerminal();
    return FALSE;
}

// The INKEY code of a key pressed on the console; 0 for a key of no code (a shift key alone).
int codeOf(const KEY_EVENT_RECORD& k) noexcept {
    switch (k.wVirtualKeyCode) {
        case VK_UP: return key::up;
        case VK_DOWN: return key::down;
        case VK_LEFT: return key::left;
        case VK_RIGHT: return key::right;
        case VK_HOME: return key::home;
        case VK_END: return key::end;
        case VK_PRIOR: return key::pgUp;
        case VK_NEXT: return key::pgDn;
        case VK_DELETE: return key::del;
        case VK_INSERT: return key::ins;
        default: break;
    }
    const char16_t c = static_cast<char16_t>(k.uChar.UnicodeChar);
    if (c == 0) return 0;
    if (c < 0x80) return c;
    const uint8_t b = cp437Byte(c);
    return b == 0x3F ? 0 : b;
}

}  // namespace

// From the control handler's thread too: it waits for a frame being written to be done.
void restoreTerminal() noexcept {
    std::lock_guard<std::mutex> lock(heldMutex);
    if (inputModeChanged) {
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), savedInputMode);
        inputModeChanged = false;
    }
    heldScreen.reset();  // the console's screen buffer before the view is active again
}

void interruptLiveView() noexcept { interrupted = true; }
bool liveViewInterrupted() noexcept { return interrupted; }
void clearLiveViewInterrupt() noexcept { interrupted = false; }

// The console's size when fd is one: its window (which the view may change to 80 x 25).
bool terminalSize(int fd, int& rows, int& cols) noexcept {
    rows = cols = 0;
    const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(which), &info)) return false;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    cols = info.srWindow.Right - info.srWindow.Left + 1;
    // A console's window can always be made the screen's size: the view makes its own buffer.
    if (rows < screenRows) rows = screenRows;
    if (cols < screenCols) cols = screenCols;
    return true;
}

LiveView::LiveView(SimPc& pc, const Display& display, Layout layout, int fd, int rows, int cols)
    : pc_(pc), layout_(layout), fd_(fd), turns_(display.turns), rows_(rows), cols_(cols),
      renderer_(AnsiOptions{Charset::Utf8, display.colour, display.bit7, 0, 0, rows, cols, true}) {
    std::unique_ptr<ConsoleScreen> screen = ConsoleScreen::open();
    if (!screen) throw DisplayError("the live view needs a console");
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    keyboard_ = GetConsoleMode(in, &mode) != 0;
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        heldScreen = std::move(screen);
        if (keyboard_) {
            savedInputMode = mode;
            // Keys one at a time and unechoed; Ctrl-C still reaches the handler.
            if (SetConsoleMode(in, (mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                                       ENABLE_PROCESSED_INPUT))
                inputModeChanged = true;
        }
    }
    SetConsoleCtrlHandler(onControl, TRUE);
    interrupted = false;
    active_ = true;
    draw();
    start_ = std::chrono::steady_clock::now();
    pc_.setWaitHandler([this](WaitKind kind, uint32_t turns) { onWait(kind, turns); });
}

LiveView::~LiveView() { finish(); }

void LiveView::write(std::string_view bytes) noexcept { written_ += bytes.size(); }
int LiveView::neededRows() const noexcept { return screenRows; }
void LiveView::layOut() {}
bool LiveView::attend() { return false; }

void LiveView::draw() {
    if (!active_) return;
    const Snapshot screen = Snapshot::of(pc_);
    // The renderer keeps the last frame: a frame is drawn only when the screen changed.
    if (renderer_.update(screen).empty()) return;
    {
        std::lock_guard<std::mutex> lock(heldMutex);
        if (!heldScreen || !heldScreen->show(screen.bytes.data())) return;
    }
    written_ += sizeof(CHAR_INFO) * screenCells;
    lastDraw_ = std::chrono::steady_clock::now();
    if (frameObserver_) frameObserver_(screen);
}

void LiveView::resync() noexcept { start_ = std::chrono::steady_clock::now() - realSpan(clock_.now()); }

void LiveView::onWait(WaitKind kind, uint32_t turns) noexcept {
    advance(turnsNs(turns_.of(kind), turns));
}

void LiveView::sleep(uint64_t milliseconds) noexcept {
    advance(millisecondsNs(milliseconds));
}

void LiveView::advance(uint64_t ns) noexcept {
    if (interrupted) return;
    if (!clock_.advance(ns)) return;
    const auto now = std::chrono::steady_clock::now();
    const auto due = start_ + realSpan(clock_.now());
    if (now - lastDraw_ >= std::chrono::nanoseconds(framePeriodNs) || now < due) safeDraw();
    while (!interrupted) {
        const auto left = start_ + realSpan(clock_.now()) - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds(0)) break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50)));
    }
}

void LiveView::safeDraw() noexcept {
    try {
        draw();
    } catch (...) {
        renderer_.redrawAll();
    }
}

int LiveView::readKey() {
    safeDraw();
    if (!keyboard_ || !active_) return 0;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    int code = 0;
    while (!interrupted && code == 0) {
        if (WaitForSingleObject(in, 100) != WAIT_OBJECT_0) continue;
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got)) {
            keyboard_ = false;  // no key will come
            break;
        }
        if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown)
            code = codeOf(record.Event.KeyEvent);
    }
    resync();
    return code;
}

void LiveView::finish() {
    if (!active_) return;
    pc_.setWaitHandler(nullptr);
    draw();
    active_ = false;
    restoreTerminal();
    SetConsoleCtrlHandler(onControl, FALSE);
}

}  // namespace boxkit::tool
