#include "platform/spin_count_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace {

using libutil::platform::SpinCountLock;
using libutil::platform::SpinCountLockGuard;

// Threads add to a plain counter under the lock: a lost update, or a race under
// ThreadSanitizer, shows a lock that lets two holders in. The spin counts cover blocking at
// once, a short spin and the count the worker threads use.
TEST(SpinCountLockTest, ExcludesOtherThreadsForEverySpinCount) {
    for (const uint32_t spinCount : {0u, 1u, 1024u}) {
        SCOPED_TRACE(spinCount);
        SpinCountLock lock(spinCount);
        EXPECT_EQ(lock.SpinCount(), spinCount);
        constexpr int kThreads = 4;
        constexpr int kIncrements = 20000;
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < kIncrements; ++i) {
                    SpinCountLockGuard guard(lock);
                    counter = counter + 1;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(counter, static_cast<long>(kThreads) * kIncrements);
    }
}

TEST(SpinCountLockTest, HolderMayEnterAgainAndOthersWaitUntilTheLastLeave) {
    SpinCountLock lock(1024);
    lock.Enter();
    lock.Enter();
    auto tryFromOtherThread = [&lock] {
        bool taken = false;
        std::thread([&] {
            taken = lock.TryEnter();
            if (taken) lock.Leave();
        }).join();
        return taken;
    };
    EXPECT_FALSE(tryFromOtherThread());
    lock.Leave();
    EXPECT_FALSE(tryFromOtherThread());

    // A thread that blocks in Enter gets the lock once the holder leaves for the last time.
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        SpinCountLockGuard guard(lock);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    lock.Leave();
    EXPECT_TRUE(pipelinetest::WaitUntil([&] { return entered.load(); }));
    waiter.join();
    EXPECT_TRUE(tryFromOtherThread());
}

}  // namespace
