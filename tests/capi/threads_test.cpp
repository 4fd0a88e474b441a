// Different PCs used from different threads at once: each thread's screen, recorder and
// results are its own. One PC used from several threads at once: a call that meets another
// thread's is refused, never run over it. Run under ThreadSanitizer in CI, where a shared write
// would be reported.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boxkit.h"

namespace {

struct Outcome {
    std::string screen;
    size_t events = 0;
    int failures = 0;
};

void countEvent(void* user, const boxkit_event*) { ++static_cast<Outcome*>(user)->events; }

// Opens and closes a box in the thread's own colour, rounds times, with a recorder attached.
Outcome work(int colour, int rounds) {
    Outcome out;
    boxkit_pc* pc = nullptr;
    if (boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc) != BOXKIT_OK) return {{}, 0, 1};
    boxkit_pc_set_recorder(pc, countEvent, &out);
    std::string under(2 * 6 * 31, '\0');
    const uint8_t* video = nullptr;
    boxkit_pc_video(pc, BOXKIT_B800, &video);
    for (int r = 0; r < rounds; ++r) {
        boxkit_arg xbxx[] = {boxkit_by_value(boxkit_int(5)),      boxkit_by_value(boxkit_int(10)),
                             boxkit_by_value(boxkit_int(9)),      boxkit_by_value(boxkit_int(40)),
                             boxkit_by_value(boxkit_int(colour)), boxkit_by_value(boxkit_int(3)),
                             boxkit_by_value(boxkit_int(8)),      boxkit_by_value(boxkit_str("")),
                             boxkit_by_value(boxkit_int(1))};
        for (int row = 5; row <= 10; ++row)
            under.replace(static_cast<size_t>(2 * 31 * (row - 5)), 62,
                          reinterpret_cast<const char*>(video) + 160 * row + 20, 62);
        out.failures += boxkit_call(pc, "XBXX", xbxx, 9, nullptr) != BOXKIT_OK;
        boxkit_arg prnt[] = {boxkit_by_value(boxkit_int(7)), boxkit_by_value(boxkit_int(12)),
                             boxkit_by_value(boxkit_int(r)), boxkit_by_value(boxkit_int(colour))};
        boxkit_value result;
        out.failures += boxkit_call(pc, "PRNT", prnt, 4, &result) != BOXKIT_OK || result.u.integer != 3;
        boxkit_arg imbox[] = {boxkit_by_value(boxkit_int(5)),  boxkit_by_value(boxkit_int(10)),
                              boxkit_by_value(boxkit_int(10)), boxkit_by_value(boxkit_int(40)),
                              boxkit_by_value(boxkit_bytes(under.data(), under.size())), boxkit_by_value(boxkit_int(1))};
        out.failures += boxkit_call(pc, "IMBOX", imbox, 6, nullptr) != BOXKIT_OK;
    }
    boxkit_arg last[] = {boxkit_by_value(boxkit_int(0)), boxkit_by_value(boxkit_int(0)),
                         boxkit_by_value(boxkit_str("done")), boxkit_by_value(boxkit_int(colour))};
    out.failures += boxkit_call(pc, "PRNT", last, 4, nullptr) != BOXKIT_OK;
    out.screen.assign(reinterpret_cast<const char*>(video), BOXKIT_SCREEN_BYTES);
    boxkit_pc_free(pc);
    return out;
}

TEST(CapiThreads, DifferentPcsInParallel) {
    constexpr int threads = 4;
    constexpr int rounds = 20;
    std::vector<Outcome> alone;
    for (int t = 0; t < threads; ++t) alone.push_back(work(0x10 + t, rounds));

    std::vector<Outcome> together(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&together, t] { together[static_cast<size_t>(t)] = work(0x10 + t, rounds); });
    for (std::thread& th : pool) th.join();

    for (int t = 0; t < threads; ++t) {
        const auto k = static_cast<size_t>(t);
        EXPECT_EQ(together[k].failures, 0) << t;
        EXPECT_GT(together[k].events, 0u) << t;
        EXPECT_EQ(together[k].events, alone[k].events) << t;
        EXPECT_EQ(together[k].screen, alone[k].screen) << t;
        if (t > 0) {
            EXPECT_NE(alone[k].screen, alone[0].screen);
        }
    }
}

// Eight threads call on one PC as fast as they can: every call either runs whole, with the
// right result, or is refused as the PC's being in use by another thread.
TEST(CapiThreads, OnePcIsRefusedToASecondThreadNeverShared) {
    boxkit_pc* pc = nullptr;
    ASSERT_EQ(boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc), BOXKIT_OK);
    constexpr int threads = 8;
    constexpr int calls = 2000;
    std::atomic<int> wrong{0}, refused{0}, ran{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Each thread's own array: t + 1 of its 40 elements hold a value.
            std::vector<boxkit_value> elems(40, boxkit_nil());
            for (int k = 0; k <= t; ++k) elems[static_cast<size_t>(k) * 3] = boxkit_str("x");
            const boxkit_arg arg = boxkit_by_value(boxkit_array(elems.data(), elems.size()));
            for (int c = 0; c < calls; ++c) {
                boxkit_value result = boxkit_int(-1);
                const int status = boxkit_call(pc, "ALENG", &arg, 1, &result);
                if (status == BOXKIT_OK) {
                    ++ran;
                    if (result.type != BOXKIT_INTEGER || result.u.integer != t + 1) ++wrong;
                } else if (status == BOXKIT_ERR_BUSY &&
                           std::strstr(boxkit_last_error(), "in use by another thread") != nullptr) {
                    ++refused;
                } else {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ran.load() + refused.load(), threads * calls);
    EXPECT_GT(ran.load(), 0);
    boxkit_pc_free(pc);
}

// A thread that calls while another is held inside a call (in the PC's wait handler) is
// refused at once, and the call it met runs to its end unharmed.
struct Held {
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
};

void holdInWait(void* user, int, uint32_t) {
    auto* h = static_cast<Held*>(user);
    std::unique_lock lock(h->m);
    h->inside = true;
    h->cv.notify_all();
    h->cv.wait(lock, [h] { return h->release; });
}

TEST(CapiThreads, ACallMeetingAnotherThreadsCallIsRefused) {
    boxkit_pc* pc = nullptr;
    ASSERT_EQ(boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc), BOXKIT_OK);
    Held held;
    ASSERT_EQ(boxkit_pc_set_wait_handler(pc, holdInWait, &held), BOXKIT_OK);
    const boxkit_arg xbxx[] = {boxkit_by_value(boxkit_int(5)),    boxkit_by_value(boxkit_int(10)),
                               boxkit_by_value(boxkit_int(9)),    boxkit_by_value(boxkit_int(40)),
                               boxkit_by_value(boxkit_int(0x1E)), boxkit_by_value(boxkit_int(3)),
                               boxkit_by_value(boxkit_int(8)),    boxkit_by_value(boxkit_str("")),
                               boxkit_by_value(boxkit_int(1))};
    int first = -1;
    std::thread opener([&] { first = boxkit_call(pc, "XBXX", xbxx, 9, nullptr); });
    {
        std::unique_lock lock(held.m);
        held.cv.wait(lock, [&] { return held.inside; });
    }
    const boxkit_arg prnt[] = {boxkit_by_value(boxkit_int(0)), boxkit_by_value(boxkit_int(0)),
                               boxkit_by_value(boxkit_str("x")), boxkit_by_value(boxkit_int(7))};
    EXPECT_EQ(boxkit_call(pc, "PRNT", prnt, 4, nullptr), BOXKIT_ERR_BUSY);
    EXPECT_STREQ(boxkit_last_error(), "boxkit_call: the PC is in use by another thread");
    EXPECT_EQ(boxkit_pc_set_printers(pc, nullptr, 0), BOXKIT_ERR_BUSY);
    // Nor may another thread change the screen, the mode or the recorder under the call, or
    // read references while it runs.
    const char cells[2] = {'x', 7};
    EXPECT_EQ(boxkit_pc_write_video(pc, BOXKIT_B800, 0, cells, 2), BOXKIT_ERR_BUSY);
    EXPECT_EQ(boxkit_pc_set_mode(pc, 7), BOXKIT_ERR_BUSY);
    EXPECT_EQ(boxkit_pc_clear(pc), BOXKIT_ERR_BUSY);
    EXPECT_EQ(boxkit_pc_set_recorder(pc, countEvent, nullptr), BOXKIT_ERR_BUSY);
    EXPECT_STREQ(boxkit_last_error(), "boxkit_pc_set_recorder: the PC is in use by another thread");
    EXPECT_EQ(boxkit_ref(pc, 0), nullptr);
    {
        std::lock_guard lock(held.m);
        held.release = true;
    }
    held.cv.notify_all();
    opener.join();
    EXPECT_EQ(first, BOXKIT_OK);
    ASSERT_EQ(boxkit_pc_set_wait_handler(pc, nullptr, nullptr), BOXKIT_OK);
    EXPECT_EQ(boxkit_call(pc, "PRNT", prnt, 4, nullptr), BOXKIT_OK);
    uint8_t mode = 0;
    ASSERT_EQ(boxkit_pc_mode(pc, &mode), BOXKIT_OK);
    EXPECT_EQ(mode, 3);  // the refused change of mode changed nothing
    boxkit_pc_free(pc);
}

// Threads taking turns on one PC: what each successful call handed out (a routine's string,
// a builtin's string, the values of its references) stays that thread's own while the others
// go on calling, until the thread calls again.
TEST(CapiThreads, WhatACallHandsOutStaysTheCallersUntilItsNextCall) {
    boxkit_pc* pc = nullptr;
    ASSERT_EQ(boxkit_pc_new(BOXKIT_MACHINE_SIM, &pc), BOXKIT_OK);
    constexpr int threads = 4;
    constexpr int calls = 1500;
    std::atomic<int> wrong{0}, ran{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            const std::string letter(1, static_cast<char>('a' + t));
            const std::string source = letter + std::string(300, static_cast<char>('A' + t)) + letter;
            std::vector<boxkit_value> elems(8, boxkit_str(letter.c_str()));
            const boxkit_arg byRef = boxkit_by_ref(boxkit_array(elems.data(), elems.size()));
            const boxkit_arg takeout[] = {boxkit_by_value(boxkit_bytes(source.data(), source.size())),
                                          boxkit_by_value(boxkit_str(letter.c_str())), boxkit_by_value(boxkit_int(2))};
            const boxkit_arg replicate[] = {boxkit_by_value(boxkit_str(letter.c_str())), boxkit_by_value(boxkit_int(400))};
            const auto holds = [](const boxkit_value& v, char c, size_t n) {
                if (v.type != BOXKIT_CHARACTER || v.u.str.len != n) return false;
                for (size_t k = 0; k < n; ++k)
                    if (v.u.str.bytes[k] != c) return false;
                return v.u.str.bytes[n] == '\0';
            };
            for (int c = 0; c < calls; ++c) {
                boxkit_value result = boxkit_nil();
                const int which = c % 3;
                const int status = which == 0   ? boxkit_call(pc, "TAKEOUT", takeout, 3, &result)
                                   : which == 1 ? boxkit_call(pc, "REPLICATE", replicate, 2, &result)
                                                : boxkit_call(pc, "ALENG", &byRef, 1, &result);
                if (status == BOXKIT_ERR_BUSY) continue;
                if (status != BOXKIT_OK) {
                    ++wrong;
                    continue;
                }
                ++ran;
                // Give the other threads time to call before this one reads what it was given.
                std::this_thread::yield();
                bool ok = true;
                if (which == 0) ok = holds(result, static_cast<char>('A' + t), 300);
                if (which == 1) ok = holds(result, letter[0], 400);
                if (which == 2) {
                    const boxkit_value* ref = boxkit_ref(pc, 0);
                    for (int tries = 0; ref == nullptr && tries < 1000; ++tries) {
                        std::this_thread::yield();
                        ref = boxkit_ref(pc, 0);  // NULL only while another thread's call runs
                    }
                    ok = ref != nullptr && ref->type == BOXKIT_ARRAY && ref->u.array.len == 8 &&
                         holds(ref->u.array.elems[7], letter[0], 1) && result.u.integer == 8;
                }
                if (!ok) ++wrong;
            }
        });
    }
    for (std::thread& th : pool) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(ran.load(), 0);
    boxkit_pc_free(pc);
}

}
