// Limits of the language are checked as they are reached: a line far past a limit is refused
// with the memory that the limit needs, not the memory of the whole line. The heap is counted
// here by the program's own operator new, so these tests live in a program of their own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <boxkit/script/script.hpp>

namespace {

std::atomic<size_t> liveBytes{0};
std::atomic<size_t> peakBytes{0};
constexpr size_t header = 16;  // keeps the blocks' alignment

}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n + header);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    const size_t now = liveBytes += n;
    size_t peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(p) + header;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    char* block = static_cast<char*>(p) - header;
    liveBytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace boxkit::script {
namespace {

// The most the heap grew above what it held before parsing the source.
size_t peakWhileParsing(const std::string& source, std::string& error) {
    const size_t before = liveBytes.load();
    peakBytes = before;
    try {
        parse(source);
    } catch (const ScriptError& e) {
        error = e.what();
    }
    return peakBytes.load() - before;
}

TEST(ScriptLimits, RefusedWhereTheLimitIsReachedWithoutReadingFurther) {
    struct Case {
        std::string source;
        const char* error;
    };
    // Ten million positions, each of which took a node of its own.
    const std::string many(10'000'000, ',');
    const Case cases[] = {
        {"x := {" + many + "}", "<script>:1:6: more than 32767 elements"},
        {"PRNT(" + many + ")", "<script>:1:5: more than 32767 arguments"},
        {"? ALENG({{" + many + "}})", "<script>:1:10: more than 32767 elements"},
        // What follows the limit is not read: its error is not the one reported.
        {"x := {" + std::string(40000, ',') + "#}", "<script>:1:6: more than 32767 elements"},
    };
    for (const Case& c : cases) {
        std::string error;
        const size_t peak = peakWhileParsing(c.source, error);
        EXPECT_EQ(error, c.error);
        // 32768 positions of a few bytes each, far from the source's ten megabytes.
        EXPECT_LT(peak, size_t{2} << 20) << c.error;
    }
}

TEST(ScriptLimits, AStringPastItsLimitIsCountedNotKept) {
    std::string error;
    const size_t peak = peakWhileParsing("? '" + std::string(5'000'000, 'x') + "'", error);
    EXPECT_EQ(error, "<script>:1:3: string of 5000000 bytes is longer than 65535");
    EXPECT_LT(peak, size_t{1} << 20);
}

}  // namespace
}  // namespace boxkit::script
