// The display options, the file outputs and what runs beside a script to produce them.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include <boxkit/render/html.hpp>
#include <boxkit/render/png.hpp>
#include <boxkit/render/terminal.hpp>
#include <boxkit/render/text.hpp>
#include <boxkit/script/script.hpp>
#include "tool/commands.hpp"
#include "tool/display.hpp"
#include "tool/keys.hpp"

namespace boxkit::tool {

namespace {

// Reads the decimal digits at p and leaves p on the first character after them, which the caller
// then checks. False when there is no digit at all or the number does not fit in 64 bits; value
// may then hold a partial result.
bool parseNumber(const char*& p, uint64_t& value) noexcept {
    if (*p < '0' || *p > '9') return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const auto digit = static_cast<uint64_t>(*p - '0');
        // Tested before multiplying, as the product itself could wrap. With 1844674407370955161
        // read so far, a next digit of 5 gives exactly UINT64_MAX and passes, while a 6 is
        // refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// A number written in decimal (leading zeros allowed) or with 0x in hex, of at most 8 digits.
std::optional<unsigned> smallNumber(const std::string& text) {
    // More than two characters are required, so a bare "0x" counts as decimal and is refused at
    // its x.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string_view digits = std::string_view(text).substr(hex ? 2 : 0);
    // Eight digits keep the sum below within 32 bits: at most 0xFFFFFFFF in hex, 99999999 in
    // decimal.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        const bool dec = c >= '0' && c <= '9';
        const bool hx = hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        if (!dec && !hx) return std::nullopt;
        // Setting bit 0x20 turns a capital letter into its small one, so 'F' and 'f' both give 15.
        value = value * (hex ? 16u : 10u) + static_cast<unsigned>(dec ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return value;
}

}  // namespace

bool parseTurnDurations(const char* text, TurnDurations& turns) noexcept {
    // Works on a copy, so that a refused text leaves turns as it was. A kind that is not named
    // keeps its value: "cell=3" over the period defaults gives ring 5000000 and cell 3.
    TurnDurations out = turns;
    const char* p = text;
    bool any = false;
    bool ring = false;
    bool cell = false;
    while (*p != '\0') {
        uint64_t* target = nullptr;
        // Each kind at most once: a second value would silently win.
        if (std::strncmp(p, "ring=", 5) == 0 && !std::exchange(ring, true)) target = &out.ring;
        else if (std::strncmp(p, "cell=", 5) == 0 && !std::exchange(cell, true)) target = &out.cell;
        else return false;
        p += 5;
        if (!parseNumber(p, *target)) return false;
        any = true;
        if (*p == ',') {
            ++p;
            // A comma must be followed by another entry, so "ring=5," is refused here rather than
            // ending the loop as if complete.
            if (*p == '\0') return false;
        } else if (*p != '\0') {
            return false;
        }
    }
    // Only the empty text gets here with nothing read.
    if (!any) return false;
    turns = out;
    return true;
}

// The options are bound to o by reference and filled in during parsing, so o must outlive the
// parse. Values are stored as text and not checked here; resolveDisplay does that. The Given flags
// let it tell an option typed with an empty value from one not typed at all.
void addDisplayOptions(CLI::App& cmd, DisplayOptions& o, DisplayCommand command) {
    const bool run = command == DisplayCommand::Run;
    if (run) {
        cmd.add_option("--out", o.out,
                       "Write the output to this file instead of standard output (- for standard output); a regular "
                       "file is replaced whole at the end, a device or FIFO written in place. With --live: the final "
                       "screen as text")
            ->type_name("FILE")
            ->each([&o](const std::string&) { o.outGiven = true; });
        cmd.add_option("--scale", o.scale, "PNG and GIF: each pixel drawn N x N, 1 to 8")
            ->type_name("N")
            ->default_str("1")
            ->each([&o](const std::string&) { o.scaleGiven = true; });
        cmd.add_option("--font", o.font,
                       "PNG and GIF: an 8 x 16 PSF1 console font (gzip or plain) to draw with instead of the built-in one")
            ->type_name("FILE")
            ->each([&o](const std::string&) { o.fontGiven = true; });
    }
    cmd.add_option("--bit7", o.bit7, "What attribute bit 7 shows: blink (the adapter's default) or bright (background)")
        ->type_name("blink|bright")
        ->default_str("blink");
    cmd.add_option("--charset", o.charset,
                   "Glyphs as utf8 or as ascii shapes (default: utf8, or ascii on a terminal whose locale is not UTF-8)")
        ->type_name("utf8|ascii")
        ->each([&o](const std::string&) { o.charsetGiven = true; });
    if (run) cmd.add_flag("--live", o.live, "Show the screen in the terminal while the script runs");
    // Where the turns take time, and where INKEY() reads a key once --keys runs out.
    const char* paced = run                                ? "Live view and GIF: nanoseconds"
                        : command == DisplayCommand::Repl ? "The screen above the prompt: nanoseconds"
                                                          : "Nanoseconds";
    const char* typed = run ? "INKEY() gives 0 (a live view then reads the terminal)"
                        : command == DisplayCommand::Repl
                            ? "INKEY() reads a key typed at the terminal (0 when the screen is not shown on one)"
                            : "INKEY() reads a key typed at the terminal";
    cmd.add_option("--turn-ns", o.turnNs,
                   std::string(paced) + " of virtual time a busy-wait turn takes, XBXX's ring turns and IMBOX's "
                   "cell turns (default ring=" + std::to_string(periodTurns.ring) + ",cell=" + std::to_string(periodTurns.cell) +
                       "; 0 for no pause; a pause too long to wait lasts as long as the clock can count)")
        ->type_name("ring=N,cell=N")
        ->each([&o](const std::string&) { o.turnNsGiven = true; });
    // Only stores the text: resolveDisplay parses it, so that a bad key name is reported as a
    // DisplayError like other bad values.
    cmd.add_option_function<std::string>(
           "--keys",
           [&o](const std::string& text) {
               o.keys = text;
               o.keysGiven = true;
           },
           "The keys INKEY() gets, in order, before any typed: key names (enter, esc, backspace, tab, space, comma, "
           "up, down, left, right, home, end, pgup, pgdn, del, ins) and characters, comma-separated, such as "
           "down,down,enter or y,enter; once they run out " + std::string(typed))
        ->type_name("LIST");
}

namespace {

// --format's names.
constexpr std::array<std::pair<Format, std::string_view>, 6> formatNames{{
    {Format::Text, "text"},
    {Format::Json, "json"},
    {Format::Ansi, "ansi"},
    {Format::Html, "html"},
    {Format::Png, "png"},
    {Format::Gif, "gif"},
}};

}  // namespace

// Checks one option after another and throws at the first bad one, so the order below decides
// which message the user sees when several are wrong. Conflicts between options are tested after
// the single values they depend on.
Display resolveDisplay(const DisplayOptions& o, const std::string& format) {
    Display d;
    const auto named = std::find_if(formatNames.begin(), formatNames.end(), [&](const auto& e) { return e.second == format; });
    if (named == formatNames.end())
        throw DisplayError("--format takes text, json, ansi, html, png or gif, not '" + format + "'");
    d.format = named->first;
    d.live = o.live;
    if (d.live && d.format != Format::Text)
        throw DisplayError("--live shows the screen in the terminal and reports it as text; it takes no --format " + format);
    if (o.bit7 == "blink") d.bit7 = Bit7::Blink;
    else if (o.bit7 == "bright") d.bit7 = Bit7::BrightBackground;
    else throw DisplayError("--bit7 takes blink or bright, not '" + o.bit7 + "'");
    // An empty value that was typed enters here and is refused below. When nothing was typed,
    // d.charset stays unset, and charsetFor or ScreenSession::charset chooses later.
    if (o.charsetGiven || !o.charset.empty()) {
        std::string name;
        // Lowers only A to Z, whatever the locale, so "UTF-8" matches "utf-8".
        for (const char c : o.charset) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name == "utf8" || name == "utf-8") d.charset = Charset::Utf8;
        else if (name == "ascii" || name == "us-ascii") d.charset = Charset::Ascii;
        else throw DisplayError("--charset takes utf8 or ascii, not '" + o.charset + "'");
    }
    const std::optional<unsigned> scale = smallNumber(o.scale);
    // Compared while still unsigned, so that a huge value cannot turn negative in the cast. Text
    // that is no number and a number too large both become 0, which the next test refuses together
    // with a typed 0.
    d.scale = scale && *scale <= static_cast<unsigned>(maxScale) ? static_cast<int>(*scale) : 0;
    if (d.scale < 1)
        throw DisplayError("--scale takes a number from 1 to " + std::to_string(maxScale) + ", not '" + o.scale + "'");
    // d.turns already holds the period defaults, so naming one kind leaves the other at its
    // default.
    if ((o.turnNsGiven || !o.turnNs.empty()) && !parseTurnDurations(o.turnNs.c_str(), d.turns))
        throw DisplayError("--turn-ns takes ring=N,cell=N in nanoseconds (either or both, each once), not '" + o.turnNs + "'");
    if (o.keysGiven) {
        try {
            d.keys = parseKeys(o.keys);
        } catch (const std::invalid_argument& e) {
            throw DisplayError(e.what());
        }
    }
    d.colour = colourDepthOf(TerminalEnvironment::current());
    if (o.outGiven && o.out.empty()) throw DisplayError("--out needs a file name (or - for standard output)");
    // Resolved now, so that a CDIR in the script does not move the file.
    if (!o.out.empty() && o.out != "-") {
        std::error_code ec;
        d.out = std::filesystem::absolute(o.out, ec);
        if (ec) throw DisplayError("cannot resolve --out '" + shown(o.out) + "': " + ec.message());
        // For a name that does not exist yet this is simply false, so a new file passes.
        if (std::filesystem::is_directory(d.out, ec)) throw DisplayError("--out '" + shown(o.out) + "' is a folder");
    }
    // Only the pictures are drawn with a font at a scale: said, rather than ignored, elsewhere.
    if (d.format != Format::Png && d.format != Format::Gif) {
        if (o.fontGiven) throw DisplayError("--font needs --format png or gif");
        if (o.scaleGiven) throw DisplayError("--scale needs --format png or gif");
    }
    if (d.format == Format::Png || d.format == Format::Gif) {
        if (o.fontGiven && o.font.empty()) throw DisplayError("--font needs a file name");
        // d.out is empty both without --out and with "-", so either is refused when standard
        // output is a terminal.
        if (d.out.empty() && ::isatty(STDOUT_FILENO) != 0)
            throw DisplayError("--format " + format + " writes an image; give --out FILE (or redirect standard output)");
        try {
            // Loaded here so that a bad font is reported before the script starts. The font is set
            // for PNG and GIF only, so d.font may be dereferenced for those two formats alone.
            d.font = o.fontGiven ? loadFont(o.font) : builtInFont();
        } catch (const RenderError& e) {
            throw DisplayError(e.what());
        }
    }
    return d;
}

bool terminalAddressesCursor() noexcept {
    const char* term = TerminalEnvironment::current().term;
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// A forced charset wins without looking at fd. Otherwise the locale matters only when fd is a
// terminal; a pipe or a file gets UTF-8.
Charset charsetFor(const Display& display, int fd) {
    if (display.charset) return *display.charset;
    if (::isatty(fd) == 0 || charsetOf(TerminalEnvironment::current()) == Charset::Utf8) return Charset::Utf8;
    // Static, so the notice appears once in the process however many displays or descriptors ask.
    static bool said = false;
    if (!said) {
        said = true;
        std::cerr << "boxkit: the locale is not UTF-8, so the PC's glyphs are drawn as ASCII shapes "
                     "(--charset utf8 to draw them anyway)\n";
    }
    return Charset::Ascii;
}

// Keeps references to display and pc, so both must outlive the session. At most one of live_ and
// gif_ is set. When a live view was asked for but cannot be shown, neither is, and finish() writes
// the final screen as plain text.
ScreenSession::ScreenSession(const Display& display, SimPc& pc)
    : display_(display), pc_(pc) {
    if (display.live) {
        int rows = 0;
        int cols = 0;
        if (!terminalSize(STDOUT_FILENO, rows, cols))
            std::cerr << "boxkit: standard output is not a terminal, so there is no live view; the final screen follows as text\n";
        else if (!terminalAddressesCursor())
            std::cerr << "boxkit: the terminal (TERM=" << shown(TerminalEnvironment::current().term ? TerminalEnvironment::current().term : "")
                      << ") cannot move its cursor, so there is no live view; the final screen follows as text\n";
        else if (rows < screenRows || cols < screenCols)
            std::cerr << "boxkit: the terminal is " << cols << " x " << rows << ", smaller than the 80 x 25 the live view needs; "
                      << "the final screen follows as text\n";
        else
            live_ = std::make_unique<LiveView>(pc, display, LiveView::Layout::AlternateScreen, STDOUT_FILENO, rows, cols);
    } else if (display.format == Format::Gif) {
        RasterOptions raster{display.bit7, display.scale, false};
        gif_ = std::make_unique<GifAnimation>(*display.font, raster, gifBytes_);
        progressToTerminal_ = ::isatty(STDERR_FILENO) != 0;
        // The starting screen, against which gifAdvance compares later ones; its time runs from 0.
        shown_ = Snapshot::of(pc);
        // The handler holds this, so it must be removed before the session goes: finish() and
        // abandon() both do so.
        pc.setWaitHandler([this](WaitKind kind, uint32_t turns) {
            gifAdvance(turnsNs(display_.turns.of(kind), turns));
        });
    }
}

// Moves the GIF's clock on by ns and, when that crosses a frame boundary, adds the previous screen
// as a frame if the screen has changed since. A frame is added only once its screen is replaced,
// because its delay is not known earlier; finish() adds the last one.
void ScreenSession::gifAdvance(uint64_t ns) {
    constexpr uint64_t csNs = 10'000'000;
    const uint64_t before = gifCs_;
    // Adds the whole hundredths and the remainders apart, so that even the longest wait cannot
    // overflow. With 6000000 ns left over and a wait of 25000000, sub is 11000000 and cs is 2 + 1
    // = 3, leaving 1000000 for next time.
    const uint64_t sub = gifSubNs_ + ns % csNs;
    const uint64_t cs = ns / csNs + sub / csNs;
    gifSubNs_ = sub % csNs;
    gifCs_ = addNs(gifCs_, cs);
    // With a period of 2, going from 3 to 4 crosses a boundary and going from 2 to 3 does not. A
    // change seen on no boundary is not lost: the next crossing compares with shown_ again. After
    // a failure the clock still runs, but no more frames are made.
    if (gifCs_ / gifFramePeriodCs == before / gifFramePeriodCs || gifFailure_) return;
    // The screen as it stands is shown from this wait on.
    try {
        Snapshot now = Snapshot::of(pc_);
        if (now == shown_) return;
        // The script drew the new screen before this wait began, so the old one ends at before,
        // not at gifCs_. If it was shown since 10 and the wait goes from 13 to 16, the old screen
        // gets a delay of 3 and the new one counts from 13.
        const uint64_t delay = before - shownSinceCs_;
        // A screen that no time passed on is replaced without a frame.
        if (delay > 0) {
            const size_t frames = gif_->frameCount();
            gif_->add(shown_, delay);
            // Tests for a changed count too, so that an add that leaves the count at a multiple of
            // 50 does not report it again.
            if (gif_->frameCount() != frames && gif_->frameCount() % gifProgressFrames == 0) showProgress();
        }
        shown_ = now;
        shownSinceCs_ = before;
    } catch (...) {
        // Out of memory, or the spool cannot be written: called from within a routine, which
        // no exception may cross; the run fails with it when the GIF is finished.
        gifFailure_ = std::current_exception();
    }
}

// Without a live view or a GIF a sleep takes no time at all.
void ScreenSession::slept(uint64_t milliseconds) {
    if (live_) live_->sleep(milliseconds);
    else if (gif_) gifAdvance(millisecondsNs(milliseconds));
}

int ScreenSession::keyWanted() {
    if (nextKey_ < display_.keys.size()) {
        // Brings the terminal up to date before the key is used, so that the viewer sees the
        // screen the key answers.
        if (live_) live_->draw();
        return display_.keys[nextKey_++];
    }
    // Without a live view there is no terminal to read, so the script gets 0 and never blocks
    // here.
    return live_ ? live_->readKey() : 0;
}

ScreenSession::~ScreenSession() { abandon(); }

// May be called more than once: the destructor calls it again after an explicit call or finish(),
// and by then each step has nothing left to do.
void ScreenSession::abandon() noexcept {
    pc_.setWaitHandler(nullptr);
    clearProgress();
    live_.reset();
}

void ScreenSession::showProgress() {
    if (!progressToTerminal_) return;
    // The clock counts hundredths: 12345 of them are 123 seconds, shown as 2:03.
    const uint64_t seconds = gifCs_ / 100;
    // The carriage return writes over the previous progress line, and the escape code erases what
    // a longer one left behind.
    std::fprintf(stderr, "\rboxkit: GIF of %zu frames so far, %llu:%02llu of animation\x1b[K", gif_->frameCount(),
                 static_cast<unsigned long long>(seconds / 60), static_cast<unsigned long long>(seconds % 60));
    std::fflush(stderr);
    progressShown_ = true;
}

void ScreenSession::clearProgress() noexcept {
    // Writes nothing unless a progress line is showing, so escape codes never reach a standard
    // error that is not a terminal.
    if (!progressShown_) return;
    progressShown_ = false;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
}

Charset ScreenSession::charset() const {
    if (display_.charset) return *display_.charset;
    // Text bound for a file is UTF-8 unless --charset says otherwise; the locale counts only for
    // standard output.
    return display_.out.empty() ? charsetFor(display_, STDOUT_FILENO) : Charset::Utf8;
}

// A refused name gets the same status as a usage error, since the user has to choose another;
// other failures give 1.
int outputStatus(const OutputError& e) noexcept { return e.kind() == OutputError::Kind::Refused ? usageStatus : 1; }

std::string outputMessage(const OutputError& e) {
    std::string message = e.what();
    if (e.kind() == OutputError::Kind::Unreplaceable)
        message += "; a file is only ever replaced whole, so write through standard output (> FILE) instead";
    return message;
}

// Clears the progress line before reporting, or the message would be appended to it. A broken pipe
// is not reported, but still gives status 1.
int ScreenSession::finish(Spool& printed) {
    try {
        Output out;
        finish(printed, out);
        return 0;
    } catch (const OutputError& e) {
        clearProgress();
        if (e.kind() != OutputError::Kind::BrokenPipe) std::cerr << "boxkit: " << outputMessage(e) << "\n";
        return outputStatus(e);
    } catch (const RenderError& e) {
        clearProgress();
        std::cerr << "boxkit: " << e.what() << "\n";
        return 1;
    }
}

// The order matters: the live view gives the terminal back before anything is written, since
// standard output may be that same terminal. Then the wait handler goes, so no frame can be added
// behind the final snapshot, and the snapshot is taken before the format is chosen.
void ScreenSession::finish(Spool& printed, Output& out) {
    if (live_) live_->finish();
    pc_.setWaitHandler(nullptr);
    const Snapshot screen = Snapshot::of(pc_);
    const Format f = display_.format;
    // The view points into the vector and copies nothing, so the vector must last as long as the
    // view is used. The temporary from pngOf below does, as it lives until the end of its
    // statement.
    const auto bytes = [](const std::vector<uint8_t>& v) { return std::string_view(reinterpret_cast<const char*>(v.data()), v.size()); };
    if (f == Format::Text) {
        // The printed values come first and the screen after them.
        out.append(printed);
        // Left behind on the normal screen: the screen the live view ended on, in its colours.
        if (live_ && out.toStandardOutput()) out.write(ansiText(screen, AnsiOptions{charset(), display_.colour, display_.bit7, 0, 0}));
        else out.write(screenText(screen.bytes.data(), charset()));
    } else if (f == Format::Ansi) {
        out.append(printed);
        out.write(ansiText(screen, AnsiOptions{charset(), display_.colour, display_.bit7, 0, 0}));
    } else if (f == Format::Html) {
        out.write(htmlPage(screen, HtmlOptions{display_.bit7, "boxkit screen"}));
    } else if (f == Format::Png) {
        out.write(bytes(pngOf(screen, *display_.font, RasterOptions{display_.bit7, display_.scale, false})));
    } else if (f == Format::Gif) {
        // Raised here, outside the simulated routines, and before any of the GIF is put into out.
        if (gifFailure_) std::rethrow_exception(gifFailure_);
        // How long shown_ has been on the screen since it appeared.
        const uint64_t cs = gifCs_ - shownSinceCs_;
        // The screen may have changed since the last frame boundary. Then shown_ still gets its
        // own time and the new screen the final hold: with cs at 40, frames of 40 and 300.
        if (screen != shown_) {
            if (cs > 0) gif_->add(shown_, cs);
            gif_->add(screen, gifFinalHoldCs);
        } else {
            // Nothing changed, so the time so far and the hold make one frame: 40 + 300 = 340.
            gif_->add(shown_, cs + gifFinalHoldCs);
        }
        // Completes the GIF in gifBytes_, so it must come before the spool is appended to out.
        gif_->finish();
        clearProgress();
        out.append(gifBytes_);
    }
    // Reached only when nothing above threw, so an output that failed halfway is never committed.
    out.commit();
}

}  // namespace boxkit::tool
