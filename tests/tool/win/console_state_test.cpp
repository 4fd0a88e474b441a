// boxkit.exe leaves the console as it found it: run in a console (under a terminal, which is
// when wine gives one) whose output code page is 437 and whose modes are known, each way the
// tool can end (a run, an error, Ctrl-C, in the live view and not, --format ansi) leaves the code
// page and both modes as they were. Standard output is the console, so the findings go to the
// file named by the first argument; the exit status is 0 when every case held. (Wine delivers
// only Ctrl-C to a console's programs, not Ctrl-Break: the tool takes both in one handler.)
// Usage: console_state_test LOG BOXKIT_EXE EXAMPLES_DIR
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::FILE* logFile = nullptr;
int failures = 0;

// This program outlives each Ctrl-C it sends to the console: the tool takes it, not this.
BOOL WINAPI ignoreControl(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }

HANDLE console(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

struct State {
    UINT codePage = 0;
    DWORD input = 0;
    DWORD output = 0;
    bool operator==(const State&) const = default;
};

State now() {
    State s;
    s.codePage = GetConsoleOutputCP();
    HANDLE in = console(L"CONIN$");
    HANDLE out = console(L"CONOUT$");
    GetConsoleMode(in, &s.input);
    GetConsoleMode(out, &s.output);
    CloseHandle(in);
    CloseHandle(out);
    return s;
}

// Ctrl-C for every process on the console while the tool runs (this one ignores it).
enum class Event { CtrlC };
const Event ctrlC = Event::CtrlC;

struct Case {
    const char* name;
    std::wstring arguments;  // after boxkit.exe
    std::vector<Event> events;
};

void run(const std::wstring& exe, const Case& c, const State& before) {
    std::wstring line = L"\"" + exe + L"\" " + c.arguments;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(logFile, "FAIL %s: boxkit.exe did not start (%lu)\n", c.name, GetLastError());
        ++failures;
        return;
    }
    if (!c.events.empty()) {
        // The tool has its handler in place once it has made the console UTF-8.
        while (GetConsoleOutputCP() != CP_UTF8 && WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT) {
        }
    }
    for (const Event e : c.events)
        if (e == Event::CtrlC) GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    const bool ended = WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(pi.hProcess, 99);
    DWORD status = 0;
    GetExitCodeProcess(pi.hProcess, &status);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    const State after = now();
    const bool kept = after == before;
    std::fprintf(logFile, "%s %s: exit %lu; code page %u -> %u, input mode %lx -> %lx, output mode %lx -> %lx%s\n",
                 kept && ended ? "ok  " : "FAIL", c.name, status, before.codePage, after.codePage, before.input,
                 after.input, before.output, after.output, ended ? "" : " (did not end)");
    if (!kept || !ended) ++failures;
    // The next case starts from the same console, whatever this one left.
    SetConsoleOutputCP(before.codePage);
    HANDLE in = console(L"CONIN$");
    HANDLE out = console(L"CONOUT$");
    SetConsoleMode(in, before.input);
    SetConsoleMode(out, before.output);
    CloseHandle(in);
    CloseHandle(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    logFile = _wfopen(argv[1], L"w");
    if (logFile == nullptr) return 2;
    if (GetConsoleOutputCP() == 0) {
        std::fprintf(logFile, "no console (run under a terminal)\n");
        std::fclose(logFile);
        return 77;
    }
    SetConsoleCtrlHandler(ignoreControl, TRUE);
    SetConsoleOutputCP(437);
    const State before = now();
    const std::wstring examples = argv[3];
    const std::wstring hello = L"\"" + examples + L"\\hello.bk\"";
    const std::wstring menu = L"\"" + examples + L"\\menu.bk\"";
    const std::vector<Case> cases = {
        {"a run", L"run " + hello, {}},
        {"a run in the live view", L"run --live --keys enter " + menu, {}},
        {"a missing script", L"run nosuch.bk", {}},
        {"an unknown option", L"run --nosuch " + hello, {}},
        {"help", L"--help", {}},
        // The script read from the console: the tool waits for it when the event comes.
        {"Ctrl-C while reading the script", L"run -", {ctrlC}},
        // INKEY waits in the live view.
        {"Ctrl-C in the live view", L"run --live " + menu, {ctrlC}},
        {"Ctrl-C in the REPL", L"repl", {ctrlC}},
        // Escape sequences drawn by the console for the run (wine's draws them either way).
        {"--format ansi to the console", L"run --format ansi " + hello, {}},
    };
    // The tool's path as the build gives it, a Linux one, is on wine's drive Z:.
    std::wstring exe = argv[2];
    if (!exe.empty() && exe[0] == L'/') exe = L"Z:" + exe;
    for (wchar_t& ch : exe)
        if (ch == L'/') ch = L'\\';
    for (const Case& c : cases) run(exe, c, before);
    std::fprintf(logFile, "%d of %zu cases left the console as it was\n", static_cast<int>(cases.size()) - failures,
                 cases.size());
    std::fclose(logFile);
    return failures == 0 ? 0 : 1;
}
