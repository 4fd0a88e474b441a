// How the tool shows screens: the options shared by run, demo and repl, the file outputs, and the
// live view of a running script in the terminal.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include <boxkit/pc/simpc.hpp>
#include <boxkit/render/ansi.hpp>
#include <boxkit/render/cell.hpp>
#include <boxkit/render/font.hpp>
#include <boxkit/render/gif.hpp>
#include <boxkit/runtime/value.hpp>
#include "tool/clock.hpp"
#include <boxkit/io/output.hpp>

namespace boxkit::tool {

// A bad display option; what() is the message.
class DisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options as typed.
struct DisplayOptions {
    std::string out;
    bool outGiven = false;  // --out was given, even empty
    std::string scale = "1";
    bool scaleGiven = false;
    std::string font;  // a PSF1 file; not given: the built-in font (an empty one given is refused)
    bool fontGiven = false;
    std::string bit7 = "blink";
    std::string charset;  // not given: from the locale where it reaches a terminal
    bool charsetGiven = false;
    std::string turnNs;   // the period defaults unless given
    bool turnNsGiven = false;
    std::string keys;     // --keys as given
    bool keysGiven = false;
    bool live = false;
};

// The command whose options they are, which decides what it has and what its help says: run
// (also --out, --scale, --font and --live; a live view or a GIF), repl (the screen above the
// prompt), demo (always live).
enum class DisplayCommand { Run, Repl, Demo };

// Adds --charset, --bit7, --turn-ns and --keys, and the command's own.
void addDisplayOptions(CLI::App& cmd, DisplayOptions& options, DisplayCommand command);

// What --format names: the final screen (and printed values) as text, the JSON report, the
// screen in a terminal's colours, as a web page, a PNG picture or a GIF animation.
enum class Format { Text, Json, Ansi, Html, Png, Gif };

// The options checked and resolved, before anything runs.
struct Display {
    Format format = Format::Text;
    std::filesystem::path out;    // absolute; empty for standard output
    bool live = false;
    Bit7 bit7 = Bit7::Blink;
    int scale = 1;
    std::optional<Charset> charset;  // forced by --charset
    ColourDepth colour = ColourDepth::Ansi16;
    TurnDurations turns = periodTurns;
    std::optional<Font> font;  // png and gif
    std::vector<int> keys;     // INKEY's keys from --keys, in order
};

// format is the name given to --format. Throws DisplayError for a bad value, a missing font, or
// a binary format meant for a terminal.
Display resolveDisplay(const DisplayOptions& options, const std::string& format);

// Whether the terminal TERM names can move its cursor: not when TERM is unset, empty or dumb.
bool terminalAddressesCursor() noexcept;

// True when fd is a terminal; rows and cols its size (0 when unknown).
bool terminalSize(int fd, int& rows, int& cols) noexcept;

// The charset for text that goes to fd: the forced one, else ASCII when fd is a terminal in a
// locale that is not UTF-8 (said once on standard error), else UTF-8.
Charset charsetFor(const Display& display, int fd);

// Draws the simulated PC's screen into the terminal while a script runs: an alternate screen with
// the cursor hidden, a frame whenever the virtual clock crosses a frame boundary (at most 60 a
// second), sleeping only to keep pace with real time. The terminal is restored by finish(), by the
// destructor, and on SIGINT (alternate screen only), SIGTERM, SIGHUP or SIGQUIT; on SIGTSTP it is
// given back and on SIGCONT taken again and drawn afresh. A terminal made smaller than the view
// needs gets a notice in place of the screen until it is big enough again.
class LiveView {
public:
    // Region: the live view of the REPL, drawn at the top of the normal screen above a scrolling
    // region for the prompt, instead of on the alternate screen.
    enum class Layout { AlternateScreen, Region };

    LiveView(SimPc& pc, const Display& display, Layout layout, int fd, int rows, int cols);
    ~LiveView();
    LiveView(const LiveView&) = delete;
    LiveView& operator=(const LiveView&) = delete;

    // Draws the screen now if it changed (all of it after a resize or a return from the background).
    void draw();
    // Lays the view out again if the terminal was resized or came back from the background;
    // true when it did (the REPL then redraws its prompt).
    bool attend();
    // Lines the virtual clock up with real time again, after time that no script ran in (the
    // REPL waiting for a line), so that the next animation is not hurried to catch up.
    void resync() noexcept;
    // SLEEP(ms): the virtual clock moves on ms milliseconds, and the view keeps pace.
    void sleep(uint64_t milliseconds) noexcept;
    // INKEY(): shows the screen, then waits for a key of the terminal and gives its code; 0 when
    // standard input is not a terminal, at its end, or after an interrupt. In the REPL's layout
    // Ctrl-D is the end of input as at the prompt: 0, and endOfInput() from then on.
    int readKey();
    bool endOfInput() const noexcept { return endOfInput_; }
    // Draws the final screen and gives the terminal back as it was.
    void finish();

    // Told of every frame drawn, after it was written (for measurements).
    void setFrameObserver(std::function<void(const Snapshot&)> observer) { frameObserver_ = std::move(observer); }

    // How often the view was laid out afresh (a resize, a return from the background), which
    // clears what the REPL wrote below it.
    uint64_t layouts() const noexcept { return layouts_; }
    bool tooSmall() const noexcept { return tooSmall_; }

    // Bytes written to the terminal so far.
    uint64_t bytesWritten() const noexcept { return written_; }

    static constexpr uint64_t framePeriodNs = 1'000'000'000 / 60;

private:
    void onWait(WaitKind kind, uint32_t turns) noexcept;
    void advance(uint64_t ns) noexcept;
    void safeDraw() noexcept;
    void layOut();
    int neededRows() const noexcept;
    void write(std::string_view bytes) noexcept;

    SimPc& pc_;
    Layout layout_;
    int fd_;
    TurnDurations turns_;
    int rows_;
    int cols_;
    bool tooSmall_ = false;
    bool keyboard_ = false;
    bool endOfInput_ = false;  // Ctrl-D or the end of standard input, while a key was awaited
    std::string pending_;  // bytes of keys read and not yet taken
    VirtualClock clock_{framePeriodNs};
    AnsiRenderer renderer_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool active_ = false;
    bool backInPause_ = false;  // continued after a stop during a pause: draw afresh, keep the deadline
    std::function<void(const Snapshot&)> frameObserver_;
    uint64_t written_ = 0;
    uint64_t layouts_ = 0;
};

// Ctrl-C in the REPL, from its signal handler: a running statement goes on to its end without
// pauses, and a wait for a key gives 0. Safe in a signal handler.
void interruptLiveView() noexcept;
bool liveViewInterrupted() noexcept;
void clearLiveViewInterrupt() noexcept;

// How the tool reports an output that failed: its exit status (2 for a name that may not be an
// output, 1 otherwise) and its message, with the way round where the tool has one (empty for
// a reader of standard output that went away, which ends the run quietly).
int outputStatus(const OutputError& e) noexcept;
std::string outputMessage(const OutputError& e);

// Runs beside a script as its display asks: records the GIF's frames on the virtual clock, or
// shows the live view (or says why it cannot). finish() writes the output.
class ScreenSession {
public:
    ScreenSession(const Display& display, SimPc& pc);
    ~ScreenSession();

    // Ends the live view before an error is reported.
    void abandon() noexcept;
    // The charset in which the printed values and the text screen reach the output.
    Charset charset() const;
    // Whether the format shows the values that ? statements print (text and ANSI do).
    bool printsValues() const noexcept { return display_.format == Format::Text || display_.format == Format::Ansi; }
    // After the script ran: writes into out the text of the values its ? statements printed
    // (one a line, in charset(), as the text and ANSI formats show them), then the output of
    // the display's format, and commits out. With the live view and --out, the file gets the
    // final screen as the format gives it (plain text), not the terminal's codes. Throws
    // OutputError and RenderError.
    void finish(Spool& printed, Output& out);
    // The same to standard output; the exit status.
    int finish(Spool& printed);

    LiveView* live() noexcept { return live_.get(); }

    // SLEEP(ms): the live view keeps pace; the GIF's clock moves on, so that its frames show it.
    void slept(uint64_t milliseconds);
    // INKEY(): the next of the --keys, else a key of the live view's terminal, else 0.
    int keyWanted();

private:
    void gifAdvance(uint64_t ns);

    const Display& display_;
    SimPc& pc_;
    std::unique_ptr<LiveView> live_;
    // The GIF, written as its frames are made into a spool that memory keeps flat, and copied
    // into the output at the end (whole, or not at all).
    Spool gifBytes_;
    std::unique_ptr<GifAnimation> gif_;
    // The GIF's virtual clock, in hundredths of a second and the nanoseconds beyond them: wide
    // enough that every wait, each at most 2^64 - 1 ns, moves it on, so that no screen is lost.
    uint64_t gifCs_ = 0;
    uint64_t gifSubNs_ = 0;
    uint64_t shownSinceCs_ = 0;
    std::exception_ptr gifFailure_;  // what stopped the GIF's frames, thrown by finish()
    Snapshot shown_;
    size_t nextKey_ = 0;
    // A GIF's progress, shown on standard error only when that is a terminal.
    bool progressShown_ = false;
    bool progressToTerminal_ = false;
    void showProgress();
    void clearProgress() noexcept;
};

// How often a GIF being made shows its progress on a terminal: every this many frames.
inline constexpr size_t gifProgressFrames = 50;

// The GIF's frame period: 2 hundredths of a second, the shortest delay browsers keep.
inline constexpr uint64_t gifFramePeriodNs = 20'000'000;
inline constexpr uint64_t gifFramePeriodCs = gifFramePeriodNs / 10'000'000;
// How long the GIF shows its final screen before it loops.
inline constexpr unsigned gifFinalHoldCs = 300;

// text broken into lines of at most cols columns at its blanks (a longer word where the line
// ends), joined by CR LF, for notices in a terminal.
std::string wrappedText(std::string_view text, int cols);

// Restores any terminal a live view holds; safe in a signal handler.
void restoreTerminal() noexcept;

}  // namespace boxkit::tool
