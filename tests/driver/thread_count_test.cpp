#include <gtest/gtest.h>
#include <sched.h>

#include <string>

#include "driver/thread_count.h"

// --threads: the counts it takes, and "auto" following the processors the process may use.

namespace {

TEST(ThreadCountTest, TakesOneTo256AndAuto) {
    const struct {
        const char* text;
        int count; // 0: refused
    } cases[] = {
        {"1", 1},      {"2", 2},  {"7", 7},   {"256", 256},
        {"0256", 256}, {"0", 0},  {"257", 0}, {"1000000000000", 0},
        {"-1", 0},     {"+3", 0}, {" 3", 0},  {"3 ", 0},
        {"3x", 0},     {"x", 0},  {"", 0},    {"Auto", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        int count = -1;
        std::string reason;
        const bool taken = parseThreadCount(c.text, count, reason);
        EXPECT_EQ(taken, c.count != 0);
        if (taken) {
            EXPECT_EQ(count, c.count);
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_EQ(reason, std::string("--threads takes a whole number from 1 to 256 or auto, "
                                          "not \"") +
                                  c.text + "\"");
        }
    }
}

// A process held to fewer processors (as a batch system or a container holds it) gets as
// many threads from "auto".
TEST(ThreadCountTest, AutoFollowsTheAffinity) {
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const int allowed = CPU_COUNT(&mine);
    int count = 0;
    std::string reason;
    ASSERT_TRUE(parseThreadCount("auto", count, reason));
    EXPECT_EQ(count, allowed > 256 ? 256 : allowed);

    int first = 0;
    while (!CPU_ISSET(first, &mine)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(processorsAvailable(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof mine, &mine), 0);
    EXPECT_EQ(processorsAvailable(), allowed > 256 ? 256 : allowed);
}

} // namespace
