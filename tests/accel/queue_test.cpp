#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "accel/traversal.h"
#include "accel_fixture.h"

// The queue of the walks: heap order and its tie rules, and the stops on overflow and
// underflow.

namespace {

using QueueTest = AccelTest;

// Inserts (key, name) pairs and returns the names in the order the deletions give them.
std::string drain(std::initializer_list<std::pair<double, char>> entries) {
    std::vector<Object*> records;
    QueueEntry queue[16];
    int count = 0;
    for (auto [key, name] : entries) {
        records.push_back(newFixed({0, 0, 0}, {0, 0, 0}, name));
        priorityQueueInsert(key, records.back(), queue, count);
    }
    std::string order;
    while (count > 0) {
        double key;
        const Object* object;
        priorityQueueDelete(key, object, queue, count);
        order += char(object->shape.sphere.radius);
    }
    for (Object* record : records) {
        releaseObject(record);
    }
    return order;
}

TEST_F(QueueTest, HeapTieRules) {
    // Sift-up never swaps equal keys: the first inserted of two equals comes out first.
    EXPECT_EQ(drain({{5, 'a'}, {5, 'b'}}), "ab");
    // Sift-down takes the right child on equal keys: after 'x' leaves, 'z' moves to the
    // top and sinks past the right child 'r', which therefore comes out before 'l'.
    EXPECT_EQ(drain({{0, 'x'}, {5, 'l'}, {5, 'r'}, {9, 'z'}}), "xrlz");
    // Sift-down stops at an equal key: 'b' moves to the top and stays above 'a'.
    EXPECT_EQ(drain({{0, 'x'}, {5, 'a'}, {5, 'b'}}), "xba");
    // The single-child case: position 2p == count.
    EXPECT_EQ(drain({{1, 'a'}, {3, 'b'}, {2, 'c'}, {4, 'd'}, {0, 'e'}}), "eacbd");
}

TEST_F(QueueTest, HeapGivesKeysInOrderUnderMixedOperations) {
    const unsigned seed = 4242;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> smallKey(-5, 5); // many equal keys
    std::uniform_int_distribution<int> coin(0, 2);
    Object* dummy = newFixed({0, 0, 0}, {0, 0, 0}, 1);
    std::vector<QueueEntry> queue(iPQSize);
    std::multiset<double> reference;
    int count = 0;
    for (int step = 0; step < 20000; ++step) {
        bool insert = count == 0 || (coin(random) != 0 && count < iPQSize - 1);
        if (insert) {
            double key = smallKey(random) * 0.5;
            priorityQueueInsert(key, dummy, queue.data(), count);
            reference.insert(key);
        } else {
            double key;
            const Object* object;
            priorityQueueDelete(key, object, queue.data(), count);
            ASSERT_EQ(key, *reference.begin()) << "step " << step;
            reference.erase(reference.begin());
        }
        ASSERT_EQ(count, int(reference.size()));
        for (int p = 2; p <= count; ++p) {
            ASSERT_LE(queue[p / 2].key, queue[p].key) << "heap order broken at " << p;
        }
    }
    releaseObject(dummy);
}

using QueueDeathTest = AccelTest;

TEST_F(QueueDeathTest, InsertStopsWhenTheCountReachesTheQueueSize) {
    ASSERT_EQ(iPQSize, 128);
    Object* dummy = newFixed({0, 0, 0}, {0, 0, 0}, 1);
    std::vector<QueueEntry> queue(iPQSize);
    int count = 0;
    for (int k = 0; k < 127; ++k) {
        priorityQueueInsert(127 - k, dummy, queue.data(), count);
    }
    EXPECT_EQ(count, 127);
    EXPECT_EQ(queue[1].key, 1);
    // The message goes to standard error alone: standard output is sent to /dev/null.
    EXPECT_EXIT(
        {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            priorityQueueInsert(0, dummy, queue.data(), count);
        },
        testing::ExitedWithCode(1), testing::Eq(kOutOfSpace));
    releaseObject(dummy);
}

TEST_F(QueueDeathTest, DeleteFromAnEmptyQueueStops) {
    QueueEntry queue[4];
    int count = 0;
    double key;
    const Object* object;
    // This message goes to standard output: the child sends standard output where its
    // standard error was captured and standard error to /dev/null.
    EXPECT_EXIT(
        {
            std::fflush(nullptr);
            int captured = dup(STDERR_FILENO);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            dup2(captured, STDOUT_FILENO);
            priorityQueueDelete(key, object, queue, count);
        },
        testing::ExitedWithCode(1), testing::Eq(kEmptyQueue));
}

} // namespace
