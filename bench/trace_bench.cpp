// `boxkit run --format json --trace` of a 100 000-line script against a plain streaming writer of
// the same bytes: the same calls made directly from C++, each event formatted as it happens and
// written through a stdio buffer. Both write to /dev/null; before timing, both write to files
// that are compared byte for byte, so that the two are known to produce the same report.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <vector>

#include "bench/ratio.hpp"
#include <boxkit/pc/simpc.hpp>
#include <boxkit/runtime/runtime.hpp>
#include <boxkit/screen/textscreen.hpp>

// Repeats one short cycle of calls in two forms: script text that the tool reads from a file, and
// prepared argument views that are passed straight to the routines. PlainWriter formats the fixed
// parts of the report and is also the Recorder attached to the simulated PC, so headings and
// events pass through one buffer in order. The script file has to exist before runTool starts the
// tool, so both benchmarks write it first. If the two reports differ, the plain benchmark is
// skipped with the sizes as its message.
extern char** environ;

namespace boxkit::bench {
namespace {

// The script, both passes of the plain report and the lines/s counter follow this number; the
// "100k" in the benchmark and file names is written by hand and has to be changed with it.
constexpr int traceLines = 100000;

// One call held twice: text is what the tool parses, while routine and args are what C++ passes.
// The two have to describe the same call, or the comparison before timing fails.
struct Line {
    std::string text;
    const char* routine;
    std::vector<Value> args;
};

Value n(int32_t v) { return Value::number(v); }
Value s(std::string_view v) { return Value::string(v); }

// Text, recolouring and boxes: the calls whose traces are long.
std::vector<Line> cycle() {
    return {
        {R"(PRNT(3, 4, "Customers by town", 0x1F))", "PRNT", {n(3), n(4), s("Customers by town"), n(0x1F)}},
        {"ATT(8, 12, 8, 48, 0x70)", "ATT", {n(8), n(12), n(8), n(48), n(0x70)}},
        {R"(BXX(5, 10, 15, 50, 0x1E, 3, 0x08, ""))", "BXX", {n(5), n(10), n(15), n(50), n(0x1E), n(3), n(8), s("")}},
        {R"(PRNT(20, 0, "Esc  back", 0x1A))", "PRNT", {n(20), n(0), s("Esc  back"), n(0x1A)}},
        {R"(XBXX(10, 30, 14, 50, 0x2F, 1, 0x08, "", 0))", "XBXX",
         {n(10), n(30), n(14), n(50), n(0x2F), n(1), n(8), s(""), n(0)}},
    };
}

std::string scriptText() {
    const std::vector<Line> lines = cycle();
    std::string out;
    for (int k = 0; k < traceLines; ++k) {
        out += lines[static_cast<size_t>(k) % lines.size()].text;
        out += '\n';
    }
    return out;
}

// The plain writer: pieces copied into a buffer of its own, handed to stdio in 64 KiB blocks.
class PlainWriter final : public Recorder {
public:
    explicit PlainWriter(std::FILE* out) : out_(out) {}
    ~PlainWriter() { flush(); }
    // A copy would hold the same pending bytes and write them a second time from its destructor.
    PlainWriter(const PlainWriter&) = delete;
    PlainWriter& operator=(const PlainWriter&) = delete;
    void flush() {
        std::fwrite(buf_, 1, used_, out_);
        used_ = 0;
    }
    // A piece is never split between blocks: with 65,530 bytes used, a piece of 10 bytes first
    // flushes and then starts at offset 0. A single piece must therefore fit in the buffer.
    void text(std::string_view t) {
        if (used_ + t.size() > sizeof buf_) flush();
        std::memcpy(buf_ + used_, t.data(), t.size());
        used_ += t.size();
    }
    void put(char c) {
        if (used_ == sizeof buf_) flush();
        buf_[used_++] = c;
    }
    void number(uint64_t v) {
        // The largest 64-bit value has 20 digits, so to_chars has room for every v and its error
        // code needs no check.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        text(std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    }
    // Called before each element of an array, so the comma goes in front of every element but the
    // first and none trails at the end.
    void next() {
        if (!first_) put(',');
        first_ = false;
    }
    // Leaves the object open after the index; the caller adds its own fields and the closing
    // brace. For example, cell with B800, 10, 65 and 31 gives
    // {"op":"cell","seg":"b800","i":10,"ch":65,"attr":31}.
    void located(const char* op, Segment seg, uint16_t i) {
        next();
        text(op);
        text(seg == Segment::B000 ? R"(,"seg":"b000","i":)" : R"(,"seg":"b800","i":)");
        number(i);
    }
    // Each event the bench's calls make, written by code of its own for each kind.
    void record(const EventView& e) noexcept override {
        // Kinds without a case write nothing, so a call added to the cycle that raises another
        // kind needs a case here.
        switch (e.op) {
            case EventOp::Vidmode: vidmode(); break;
            case EventOp::Cell: cell(e.seg, e.i, e.ch, e.attr); break;
            case EventOp::Attr: attr(e.seg, e.i, e.attr); break;
            case EventOp::Char: chr(e.seg, e.i, e.ch); break;
            case EventOp::Wait: wait(e.kind, e.turns); break;
            default: break;
        }
    }
    [[gnu::always_inline]] void vidmode() {
        next();
        text(R"({"op":"vidmode"})");
    }
    [[gnu::always_inline]] void cell(Segment seg, uint16_t i, uint8_t ch, uint8_t attr) {
        located(R"({"op":"cell")", seg, i);
        text(R"(,"ch":)");
        number(ch);
        text(R"(,"attr":)");
        number(attr);
        put('}');
    }
    [[gnu::always_inline]] void attr(Segment seg, uint16_t i, uint8_t attr) {
        located(R"({"op":"attr")", seg, i);
        text(R"(,"attr":)");
        number(attr);
        put('}');
    }
    [[gnu::always_inline]] void chr(Segment seg, uint16_t i, uint8_t ch) {
        located(R"({"op":"char")", seg, i);
        text(R"(,"ch":)");
        number(ch);
        put('}');
    }
    [[gnu::always_inline]] void wait(WaitKind kind, uint32_t turns) {
        next();
        text(kind == WaitKind::Ring ? R"({"op":"wait","kind":"ring","turns":)" : R"({"op":"wait","kind":"cell","turns":)");
        number(turns);
        put('}');
    }
    void call(const char* name, uint32_t line) {
        next();
        text(R"({"op":"call","name":")");
        text(name);
        text(R"(","line":)");
        number(line);
        put('}');
    }
    void hex(const uint8_t* bytes, size_t len) {
        static const char digits[] = "0123456789abcdef";
        for (size_t k = 0; k < len; ++k) {
            // High half first, in lower case: the byte 0x1F becomes "1f".
            put(digits[bytes[k] >> 4]);
            put(digits[bytes[k] & 0xF]);
        }
    }
    void result(uint32_t line, const char* name, const Value& v) {
        next();
        text(R"({"line":)");
        number(line);
        text(R"(,"name":")");
        text(name);
        text(R"(","result":)");
        // Only whole numbers and NIL have a form here; a call added to the cycle with a text or
        // double result needs its own branch.
        if (v.kind() == Value::Kind::Numeric && !v.isDouble()) {
            text(R"({"type":"NUMERIC","value":)");
            if (v.asInt() < 0) put('-');
            // number takes unsigned values, so the sign is written apart: -5 becomes '-' and then
            // 5. Widening to 64 bits before negating gives even the lowest 32-bit value a
            // magnitude.
            number(static_cast<uint64_t>(v.asInt() < 0 ? -int64_t{v.asInt()} : v.asInt()));
            text("}}");
        } else {
            text(R"({"type":"NIL"}})");
        }
    }
    // The results array leaves first_ false; without this the trace array would open with a comma.
    void restart() { first_ = true; }

private:
    std::FILE* out_;
    bool first_ = true;
    char buf_[1 << 16];
    size_t used_ = 0;
};

struct Call {
    Routine routine;
    const char* name;
    std::vector<Arg> views;
};

// An Arg holds a string as a pointer and a length, so the lines are kept alive for as long as the
// calls made from them.
std::vector<Call> calls(const std::vector<Line>& lines) {
    std::vector<Call> out;
    for (const Line& l : lines) {
        Call c{findRoutine(l.routine), l.routine, {}};
        for (const Value& v : l.args) c.views.push_back(v.arg());
        out.push_back(std::move(c));
    }
    return out;
}

// The report as a streaming writer makes it: the results need one pass before the trace, which
// follows them in the report, and the trace is written in a second pass as it happens.
void plainReport(std::FILE* out, const std::vector<Call>& cs, const std::string& cwd) {
    PlainWriter w(out);
    // No recorder is attached to this one: the first pass yields only the results and the final
    // screens. The second pass starts from a fresh SimPc, so its events begin from the same state.
    SimPc first;
    w.text(R"({"format":1,"mode":3,"results":[)");
    for (int k = 0; k < traceLines; ++k) {
        const Call& c = cs[static_cast<size_t>(k) % cs.size()];
        ValueResult result;
        c.routine(ArgList(c.views.data(), static_cast<uint16_t>(c.views.size())), result, first);
        w.result(static_cast<uint32_t>(k + 1), c.name, result.value());
    }
    w.text(R"(],"b800":")");
    w.hex(first.screen(Segment::B800), screenBytes);
    w.text(R"(","b000":")");
    w.hex(first.screen(Segment::B000), screenBytes);
    w.text(R"(","kbflags":0,"cwd":")");
    w.text(cwd);
    w.text(R"(","trace":[)");
    w.restart();
    SimPc second;
    second.attach(&w);
    for (int k = 0; k < traceLines; ++k) {
        const Call& c = cs[static_cast<size_t>(k) % cs.size()];
        ValueResult result;
        // Written before the routine runs, so that the call comes ahead of the events it causes in
        // the trace.
        w.call(c.name, static_cast<uint32_t>(k + 1));
        c.routine(ArgList(c.views.data(), static_cast<uint16_t>(c.views.size())), result, second);
    }
    second.attach(nullptr);
    w.text("]}\n");
    w.flush();
}

const std::filesystem::path scriptFile = std::filesystem::temp_directory_path() / "boxkit-bench-trace-100k.bk";

// boxkit run --format json --trace SCRIPT with standard output on `out`; true on status 0.
bool runTool(const char* out) {
    // argv needs writable characters, so each argument is a named string that lives until the
    // spawn has returned.
    std::string tool = BOXKIT_TOOL_PATH, run = "run", format = "--format", json = "json", trace = "--trace",
                path = scriptFile.string();
    char* argv[] = {tool.data(), run.data(), format.data(), json.data(), trace.data(), path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = 0;
    // The chain waits only for a child that did start, and a child ended by a signal counts as
    // failed. The child inherits the working directory, which is why current_path() matches the
    // "cwd" it reports.
    const bool ok = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0 && waitpid(pid, &status, 0) == pid &&
                    WIFEXITED(status) && WEXITSTATUS(status) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Empty when the two write the same bytes; else what differs.
std::string sameBytes(const std::vector<Call>& cs) {
    const std::filesystem::path tool = std::filesystem::temp_directory_path() / "boxkit-bench-trace-tool.json";
    const std::filesystem::path plain = std::filesystem::temp_directory_path() / "boxkit-bench-trace-plain.json";
    if (!runTool(tool.c_str())) return "boxkit run failed";
    std::FILE* f = std::fopen(plain.c_str(), "wb");
    plainReport(f, cs, std::filesystem::current_path().string());
    std::fclose(f);
    const bool same = readAll(tool) == readAll(plain);
    // Taken before the files are removed below.
    const std::string sizes = std::to_string(std::filesystem::file_size(tool)) + " and " +
                              std::to_string(std::filesystem::file_size(plain)) + " bytes";
    std::filesystem::remove(tool);
    std::filesystem::remove(plain);
    return same ? "" : "the reports differ: " + sizes;
}

void setLines(benchmark::State& state) {
    state.counters["lines/s"] = benchmark::Counter(traceLines, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_trace100k_plainWriter(benchmark::State& state) {
    const std::vector<Line> lines = cycle();
    const std::vector<Call> cs = calls(lines);
    std::ofstream(scriptFile, std::ios::binary) << scriptText();
    if (const std::string differ = sameBytes(cs); !differ.empty()) {
        state.SkipWithError(differ.c_str());
        return;
    }
    const std::string cwd = std::filesystem::current_path().string();
    for (auto _ : state) {
        std::FILE* f = std::fopen("/dev/null", "wb");
        // Has to come before the first write to the stream. The size equals PlainWriter's own
        // block.
        std::setvbuf(f, nullptr, _IOFBF, 1 << 16);
        plainReport(f, cs, cwd);
        std::fclose(f);
    }
    setLines(state);
}
BENCHMARK(BM_trace100k_plainWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_trace100k_boxkitRun(benchmark::State& state) {
    // Written again here so that this benchmark also works when a filter selects it alone.
    std::ofstream(scriptFile, std::ios::binary) << scriptText();
    for (auto _ : state) {
        if (!runTool("/dev/null")) {
            state.SkipWithError("boxkit run failed");
            break;
        }
    }
    std::filesystem::remove(scriptFile);
    setLines(state);
}
// The work happens in a child process, which the CPU time of this one leaves out, so wall-clock
// time is what counts.
BENCHMARK(BM_trace100k_boxkitRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace boxkit::bench

int main(int argc, char** argv) {
    using boxkit::bench::Goal;
    // UseRealTime adds "/real_time" to the registered names, and the goal has to name them with
    // it.
    return boxkit::bench::runWithGoals(argc, argv, {Goal{"BM_trace100k_boxkitRun/real_time", "BM_trace100k_plainWriter/real_time", 2.0}});
}
