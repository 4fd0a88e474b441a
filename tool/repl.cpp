// `boxkit repl`: statements typed one a line, run at once on the simulated PC, with the screen
// kept in view above the prompt.
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
#include <editline/readline.h>
#endif

#ifndef _WIN32
#include <boxkit/pc/linux/dynlib.hpp>
#endif
#include <boxkit/pc/ascii.hpp>
#include <boxkit/pc/directory.hpp>
#include <boxkit/pc/simpc.hpp>
#ifdef _WIN32
#include <boxkit/pc/win/wide.hpp>
#endif
#include <boxkit/render/text.hpp>
#include <boxkit/script/builtins.hpp>
#include <boxkit/script/script.hpp>
#include "tool/commands.hpp"
#include "tool/display.hpp"
#include "tool/machine.hpp"

namespace boxkit::tool {

namespace {

// The longest line the REPL reads: far beyond any line a person types or pastes (a string of the
// most bytes a string may have, written as escapes, is 262 140 characters), and small enough that
// reading endless input without a line break cannot exhaust memory.
constexpr size_t maxLineBytes = size_t{16} << 20;

#ifdef _WIN32
// No line editor library on Windows: the console edits lines itself.
struct EditLibrary;
#else
// The line editor's library, loaded when a REPL on a terminal first reads a line: every other
// command, and a REPL reading a pipe, does not pay for loading it.
struct EditLibrary {
    bool loaded = false;
    const char** readlineName = nullptr;
    int* catchSignals = nullptr;
    decltype(&rl_getc_function) getcFunction = nullptr;
    decltype(&::readline) readline = nullptr;
    decltype(&::using_history) usingHistory = nullptr;
    decltype(&::add_history) addHistory = nullptr;
    decltype(&::rl_resize_terminal) resizeTerminal = nullptr;
    decltype(&::rl_forced_update_display) forcedUpdateDisplay = nullptr;
};

EditLibrary loadEdit() {
    EditLibrary e;
    DynamicLibrary lib("libedit.so.2");
    lib.bind("rl_readline_name", e.readlineName);
    lib.bind("rl_catch_signals", e.catchSignals);
    lib.bind("rl_getc_function", e.getcFunction);
    lib.bind("readline", e.readline);
    lib.bind("using_history", e.usingHistory);
    lib.bind("add_history", e.addHistory);
    lib.bind("rl_resize_terminal", e.resizeTerminal);
    lib.bind("rl_forced_update_display", e.forcedUpdateDisplay);
    e.loaded = lib.complete();
    return e;
}

// The editor's functions; null when the library cannot be loaded, and lines are read plainly.
const EditLibrary* editLibrary() {
    static const EditLibrary loaded = loadEdit();
    return loaded.loaded ? &loaded : nullptr;
}
#endif

// Ctrl-C: set by the handler, taken by the key reader (the line is dropped) or after a statement.
volatile std::sig_atomic_t interruptPending = 0;
extern "C" void onInterrupt(int) {
    interruptPending = 1;
    interruptLiveView();
}

#ifdef _WIN32
// Whether a line is being read from the console now, and an event set when the handler has done
// with a Ctrl-C. The console ends a read itself on Ctrl-C, dropping what was typed; some consoles
// (wine's) go on reading, and an Enter sent by the handler ends that read with what was typed.
std::atomic<bool> waitingForLine{false};
HANDLE controlHandled = nullptr;

BOOL WINAPI onControl(DWORD event) {
    if (event != CTRL_C_EVENT) return FALSE;
    onInterrupt(SIGINT);
    if (waitingForLine) {
        INPUT_RECORD enter[2]{};
        for (int k = 0; k < 2; ++k) {
            enter[k].EventType = KEY_EVENT;
            enter[k].Event.KeyEvent.bKeyDown = k == 0;
            enter[k].Event.KeyEvent.wRepeatCount = 1;
            enter[k].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
            enter[k].Event.KeyEvent.uChar.UnicodeChar = L'\r';
        }
        DWORD wrote = 0;
        WriteConsoleInputW(GetStdHandle(STD_INPUT_HANDLE), enter, 2, &wrote);
    }
    if (controlHandled != nullptr) SetEvent(controlHandled);
    return TRUE;
}

// Where the console's cursor is; {-1, -1} when standard output is no console.
COORD cursorPosition() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return COORD{-1, -1};
    return info.dwCursorPosition;
}
#endif

// A line that ends the session, as a shell's: "exit", in any case, blanks around it.
bool endsSession(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const std::string_view word = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
    if (word.size() != 4) return false;
    for (size_t k = 0; k < 4; ++k)
        if ((word[k] | 0x20) != "exit"[k]) return false;
    return true;
}

// The live view the key reader keeps up to date while a line is typed.
LiveView* typingView = nullptr;

// The session so far as the terminal showed it below the screen (each statement after its
// prompt, each answer and error), so that a new layout, which clears that part, shows the latest
// of them again above the prompt.
class Transcript {
public:
    void add(std::string text) {
        lines_.push_back(std::move(text));
        if (lines_.size() > kept) lines_.pop_front();
    }
    // Written again when view was laid out since the last time; true when it was.
    bool replay(const LiveView* view) {
        if (view == nullptr || view->layouts() == shownAt_) return false;
        shownAt_ = view->layouts();
        if (view->tooSmall()) return true;
        for (const std::string& line : lines_) std::cout << line << "\n";
        std::cout << std::flush;
        return true;
    }
    void seen(const LiveView* view) {
        if (view != nullptr) shownAt_ = view->layouts();
    }

private:
    static constexpr size_t kept = 100;
    std::deque<std::string> lines_;
    uint64_t shownAt_ = 0;
};
Transcript transcript;
// Set when the line being read was dropped with Ctrl-C.
bool lineDropped = false;

#ifndef _WIN32
// The bytes of a key sequence that the editor is handed one at a time, after its ESC.
std::string queuedKeys;

// The key sequences after ESC that the line editor binds (arrows, Home, End, Insert, Delete);
// it would insert what it does not know of any other (F5's "~"), so those are dropped whole.
bool editorBinds(std::string_view seq) {
    static constexpr std::string_view bound[] = {"[A",  "[B",  "[C",  "[D",  "[H", "[F", "[1~", "[2~", "[3~",
                                                 "[4~", "[7~", "[8~", "OA", "OB", "OC", "OD", "OH", "OF"};
    for (const std::string_view b : bound)
        if (seq == b) return true;
    return false;
}

// The next byte of a sequence the terminal sends at once; -1 when none comes within 50 ms.
int followingByte(int fd) {
    pollfd p{fd, POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, 50)) < 0 && errno == EINTR) {
    }
    if (r <= 0) return -1;
    unsigned char c = 0;
    ssize_t n;
    while ((n = ::read(fd, &c, 1)) < 0 && errno == EINTR) {
    }
    return n == 1 ? c : -1;
}

int readKey(FILE* in);

// After an ESC: a control sequence (CSI or SS3) that the editor binds is handed on, one it does
// not is dropped and the next key read; ESC alone, or before another key (Alt), is handed on.
int escapeSequence(int fd) {
    const int second = followingByte(fd);
    if (second < 0) return 0x1B;
    std::string seq(1, static_cast<char>(second));
    if (second == '[') {
        // Parameter and intermediate bytes, then the final byte (at most a few dozen in all).
        for (int c; seq.size() < 32 && (c = followingByte(fd)) >= 0;) {
            seq += static_cast<char>(c);
            if (c >= 0x40 && c <= 0x7E) break;
        }
    } else if (second == 'O') {
        if (const int c = followingByte(fd); c >= 0) seq += static_cast<char>(c);
    } else {
        queuedKeys = seq;
        return 0x1B;
    }
    if (!editorBinds(seq)) return readKey(nullptr);
    queuedKeys = seq;
    return 0x1B;
}

// Reads one character for the line editor, as a code point (the editor takes each one as a wide
// character), while looking after Ctrl-C and a resized terminal. (in null: standard input.)
int readKey(FILE* in) {
    if (!queuedKeys.empty()) {
        const auto c = static_cast<unsigned char>(queuedKeys.front());
        queuedKeys.erase(0, 1);
        return c;
    }
    const int fd = in != nullptr ? ::fileno(in) : STDIN_FILENO;
    unsigned char lead = 0;
    for (;;) {
        if (interruptPending != 0) {
            interruptPending = 0;
            clearLiveViewInterrupt();
            // As shells do: the line so far is left as typed, marked, and a new prompt begins.
            lineDropped = true;
            std::fputs("^C", stdout);
            std::fflush(stdout);
            return '\n';
        }
        const bool laidOut = typingView != nullptr && typingView->attend();
        if (laidOut) typingView->draw();
        if (transcript.replay(typingView) || laidOut) {
            editLibrary()->resizeTerminal();
            editLibrary()->forcedUpdateDisplay();
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) return EOF;
        if (r <= 0) continue;
        const ssize_t n = ::read(fd, &lead, 1);
        if (n == 1) break;
        if (n == 0 || errno != EINTR) return EOF;
    }
    if (lead == 0x1B) return escapeSequence(fd);
    if (lead < 0x80) return lead;
    // A UTF-8 sequence, as the terminal's encoding sends it.
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    int code = more == 3 ? lead & 0x07 : more == 2 ? lead & 0x0F : lead & 0x1F;
    if (more == 0) return lead;
    for (int i = 0; i < more; ++i) {
        unsigned char c = 0;
        ssize_t n;
        while ((n = ::read(fd, &c, 1)) < 0 && errno == EINTR) {
        }
        if (n != 1) return EOF;
        if ((c & 0xC0) != 0x80) return 0xFFFD;
        code = (code << 6) | (c & 0x3F);
    }
    return code;
}

#endif

struct ReplOptions {
    DisplayOptions display;
    MachineOptions machine;
};

// One line of input: from libedit with editing and history on a terminal, else read plainly.
class LineReader {
public:
    explicit LineReader(bool edit) {
#ifdef _WIN32
        // The Windows console edits a line itself (and keeps its history): lines are read whole
        // from it, as UTF-16, after a prompt.
        prompting_ = edit;
        DWORD mode = 0;
        console_ = edit && GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
        if (console_ && controlHandled == nullptr) controlHandled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
#else
        edit_ = edit ? editLibrary() : nullptr;
        if (edit_) {
            // Line editing in the terminal's own encoding, so that the PC's glyphs can be typed.
            std::setlocale(LC_CTYPE, "");
            *edit_->readlineName = "boxkit";
            // Keys come through readKey, which sees Ctrl-C and resizes; the editor installs no
            // signal handlers of its own.
            *edit_->catchSignals = 0;
            *edit_->getcFunction = readKey;
            edit_->usingHistory();
        }
#endif
    }
    // The next line; nothing at the end of input. A line longer than maxLineBytes sets tooLong.
    std::optional<std::string> next(const char* prompt) {
#ifdef _WIN32
        if (prompting_) std::cout << prompt << std::flush;
        if (console_) return consoleLine();
#else
        if (edit_) {
            lineDropped = false;
            char* line = edit_->readline(prompt);
            if (line == nullptr) return std::nullopt;
            std::string text(line);
            std::free(line);
            dropped = lineDropped ? text : std::string();
            if (lineDropped) return std::string();
            if (text.find_first_not_of(" \t") != std::string::npos) edit_->addHistory(text.c_str());
            return text;
        }
#endif
        std::string text;
        std::streambuf* in = std::cin.rdbuf();
        for (int c; (c = in->sbumpc()) != std::char_traits<char>::eof();) {
            if (c == '\n') {
                if (!text.empty() && text.back() == '\r') text.pop_back();
                return text;
            }
            if (text.size() == maxLineBytes) {
                tooLong = true;
                return std::nullopt;
            }
            text.push_back(static_cast<char>(c));
        }
        if (text.empty()) return std::nullopt;
        return text;
    }

    bool tooLong = false;
    std::string dropped;  // the line dropped with Ctrl-C, as it was typed

private:
#ifdef _WIN32
    // A line typed on the console; nothing when the session ends: Ctrl-Z then Enter, Ctrl-C at an
    // empty prompt, the end of input. Ctrl-C after something was typed drops it and gives an
    // empty line.
    std::optional<std::string> consoleLine() {
        HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
        const COORD promptEnd = cursorPosition();
        std::wstring line;
        bool aborted = false;
        // A Ctrl-C handled while a statement ran is not this line's.
        ResetEvent(controlHandled);
        waitingForLine = true;
        for (;;) {
            wchar_t buf[4096];
            DWORD got = 0;
            SetLastError(0);
            const BOOL ok = ReadConsoleW(in, buf, 4096, &got, nullptr);
            if (got == 0 && (GetLastError() == ERROR_OPERATION_ABORTED || interruptPending != 0)) {
                aborted = true;
                break;
            }
            if (!ok || got == 0) break;
            line.append(buf, got);
            if (line.back() == L'\n') break;
            if (line.size() > maxLineBytes) {
                waitingForLine = false;
                tooLong = true;
                return std::nullopt;
            }
        }
        waitingForLine = false;
        if (aborted || interruptPending != 0) {
            // The handler's Enter, where the console ended the read itself, is not a line typed.
            WaitForSingleObject(controlHandled, 2000);
            ResetEvent(controlHandled);
            FlushConsoleInputBuffer(in);
            interruptPending = 0;
            while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
            // At an empty prompt the session ends; what was typed is dropped, and a new prompt
            // follows. A read the console ended shows no text, only whether the cursor moved.
            const COORD now = cursorPosition();
            const bool typed = !line.empty() || (aborted && (now.X != promptEnd.X || now.Y != promptEnd.Y));
            if (aborted) std::cout << "^C\n" << std::flush;
            if (!typed) return std::nullopt;
            dropped = narrow(line);
            return std::string();
        }
        if (line.empty()) return std::nullopt;
        // Ctrl-Z at the start of a line, then Enter, is the end of input, as the console's
        // programs read it.
        if (line.front() == L'\x1a') return std::nullopt;
        while (!line.empty() && (line.back() == L'\n' || line.back() == L'\r')) line.pop_back();
        return narrow(line);
    }
    bool console_ = false;               // lines are read from the console
#endif
    const EditLibrary* edit_ = nullptr;  // null: lines are read plainly
    bool prompting_ = false;             // Windows: the prompt is written before a line is read
};

// The name an assignment sets, as it was typed in line (names are case-insensitive; the
// statement holds the name in capitals).
std::string typedTarget(const script::Statement& s, std::string_view line) {
    const std::string_view upperName = s.target();
    const size_t at = s.pos.column >= 1 ? s.pos.column - 1 : 0;
    if (at + upperName.size() > line.size()) return std::string(upperName);
    const std::string_view typed = line.substr(at, upperName.size());
    return sameIgnoringCase(typed, upperName) ? std::string(typed) : std::string(upperName);
}

// What a statement gave, as the REPL answers it.
std::string answer(const script::Statement& s, std::string_view line, const Value& value, Charset charset) {
    switch (s.kind) {
        case script::Statement::Kind::Print: return script::valueText(value, charset);
        case script::Statement::Kind::Assign: return typedTarget(s, line) + " = " + script::valueText(value, charset);
        case script::Statement::Kind::Call: break;
    }
    return "= " + script::valueText(value, charset);
}

// SLEEP and INKEY in the REPL: the screen above the prompt keeps pace and reads keys; without
// it, --keys and then 0.
class ReplWaits final : public script::Waits {
public:
    ReplWaits(LiveView* view, const std::vector<int>& keys) : view_(view), keys_(keys) {}
    void sleep(uint64_t milliseconds) override {
        if (view_) view_->sleep(milliseconds);
    }
    int key() override {
        if (next_ < keys_.size()) return keys_[next_++];
        if (!view_) return 0;
        // The prompt line says that the statement waits, until the key comes.
        std::cout << "INKEY() waits for a key (Ctrl-D: none, and the session ends)" << std::flush;
        const int key = view_->readKey();
        std::cout << "\r\x1b[K" << std::flush;
        return key;
    }

private:
    LiveView* view_;
    const std::vector<int>& keys_;
    size_t next_ = 0;
};

int runRepl(const ReplOptions& o) {
    Display display;
    try {
        display = resolveDisplay(o.display, "text");
    } catch (const DisplayError& e) {
        std::cerr << "boxkit repl: " << shown(e.what()) << "\n";
        return usageStatus;
    }
    std::unique_ptr<Machine> machine;
    try {
        machine = buildMachine(o.machine);
    } catch (const MachineError& e) {
        std::cerr << "boxkit repl: " << shown(e.what()) << "\n";
        return usageStatus;
    }
    SimPc& pc = machine->sim();
    script::Interpreter interpreter(pc, machine->pc());

    const bool interactive = ::isatty(STDIN_FILENO) != 0;
    int rows = 0;
    int cols = 0;
    std::unique_ptr<LiveView> view;
#ifdef _WIN32
    // The console's screen buffer holds the view or the prompt, not both: the screen follows as
    // text when the session ends.
    if (false) {
#else
    if (terminalSize(STDOUT_FILENO, rows, cols)) {
#endif
        if (!terminalAddressesCursor())
            std::cerr << "boxkit repl: the terminal cannot move its cursor (TERM is unset, empty or dumb); the screen "
                         "follows as text when the session ends\n";
        else
            // Too small a terminal gets the view's notice until it is made big enough.
            view = std::make_unique<LiveView>(pc, display, LiveView::Layout::Region, STDOUT_FILENO, rows, cols);
    }
    if (interactive)
        std::cout << "boxkit " << BOXKIT_VERSION << ": a statement a line, as PRNT(5, 10, \"Hello\", 0x1E)"
#ifdef _WIN32
                  << "\nexit, Ctrl-Z then Enter, or Ctrl-C at an empty prompt ends the session\n"
#else
                  << "; Ctrl-D ends\n"
#endif
                  << std::flush;

    const Charset charset = charsetFor(display, STDOUT_FILENO);
    const bool edit = interactive && ::isatty(STDOUT_FILENO) != 0;
    LineReader reader(edit);
    if (interactive) {
#ifdef _WIN32
        // A handler of the REPL's own, called before the tool's (which gives the console back as
        // the process ends): Ctrl-C drops the line or hurries the statement, and the session goes on.
        SetConsoleCtrlHandler(onControl, TRUE);
#else
        struct sigaction sa{};
        sa.sa_handler = onInterrupt;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, nullptr);
#endif
    }
    typingView = view.get();
    transcript.seen(view.get());
    ReplWaits waits(view.get(), display.keys);
    interpreter.setWaits(&waits);
    uint32_t lineNo = 0;
    bool failed = false;
    while (const std::optional<std::string> line = reader.next("boxkit> ")) {
        if (endsSession(*line)) break;
        ++lineNo;
        if (edit) transcript.add("boxkit> " + (lineDropped ? reader.dropped + "^C" : *line));
        try {
            script::ParseOptions parseOptions;
            parseOptions.file = "<repl>";
            parseOptions.firstLine = lineNo;
            parseOptions.assigned = interpreter.variableNames();
            const script::Program program = script::parse(*line, parseOptions);
            for (const script::Statement& s : program.statements) {
                if (view) view->resync();
                const Value value = interpreter.execute(s, parseOptions.file);
                if (view) view->draw();
                // A Ctrl-C that hurried it is marked ^C on a line of its own (the terminal may have
                // echoed it where the answer begins), then the answer follows.
                if (interruptPending != 0 && edit) {
                    std::cout << "\r\x1b[K^C\n";
                    transcript.add("^C");
                }
                transcript.replay(view.get());  // laid out afresh while the statement ran
                const std::string text = answer(s, *line, value, charset);
                std::cout << text << "\n";
                if (edit) transcript.add(text);
            }
        } catch (const script::ScriptError& e) {
            failed = true;
            if (view) view->draw();
            std::cout << std::flush;
            transcript.replay(view.get());
            std::cerr << shown(e.what()) << "\n";
            if (edit) transcript.add(shown(e.what()));
        }
        std::cout << std::flush;
        if (!edit && interruptPending != 0) break;  // Ctrl-C with no prompt to come back to
        if (view && view->endOfInput()) break;      // Ctrl-D while INKEY waited
        // A Ctrl-C during the statement hurried it to its end; the next one runs at its pace.
        interruptPending = 0;
        clearLiveViewInterrupt();
    }
    typingView = nullptr;
    interpreter.setWaits(nullptr);
    if (reader.tooLong) {
        std::cerr << "<repl>:" << lineNo + 1 << ": the line is longer than " << (maxLineBytes >> 20)
                  << " MiB, the most a line may have; the session ends\n";
        failed = true;
    }
    if (interactive) std::cout << "\n";
    // Typed by a person, a failed statement is answered and forgotten; read from a file or a pipe,
    // it fails the run as it would in boxkit run.
    const int status = failed && !interactive ? usageStatus : 0;
    if (view) {
        view->finish();
        return status;
    }
    std::cout << screenText(Snapshot::of(pc).bytes.data(), charsetFor(display, STDOUT_FILENO)) << std::flush;
    return status;
}

}  // namespace

void addReplCommand(CLI::App& app, int& status) {
    auto options = std::make_shared<ReplOptions>();
    CLI::App* repl = app.add_subcommand("repl", "Type statements and see the screen change after each");
    addDisplayOptions(*repl, options->display, DisplayCommand::Repl);
    addMachineOptions(*repl, options->machine);
    repl->callback([options, &status] { status = runRepl(*options); });
}

}  // namespace boxkit::tool
