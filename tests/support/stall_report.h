// Where a long test is, for the day it stops making progress. The test
// names each step as it begins it; when no new step has begun for a while,
// a thread of its own prints the step, how long it has been at it and what
// the test adds to that (its figures), to stderr, and again each time as
// long again has passed. A test killed at its time limit thus says where it
// stood instead of ending at "[ RUN ]".
//
// Only a report: it reads the host's clock to know when to speak, but the
// test's course and result never depend on it; the time limit that ends a
// test that hangs is ctest's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace test_support {

class StallReport {
public:
    explicit StallReport(std::function<std::string()> figures = {},
                         std::chrono::seconds quiet = std::chrono::seconds(60))
        : figures_(std::move(figures)), quiet_(quiet), watcher_([this] { Watch(); }) {}
    ~StallReport() {
        {
            std::lock_guard l(lock_);
            ended_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    StallReport(const StallReport&) = delete;
    StallReport& operator=(const StallReport&) = delete;

    void Step(std::string where) {
        std::lock_guard l(lock_);
        where_ = std::move(where);
        ++steps_;
    }

private:
    void Watch() {
        std::unique_lock l(lock_);
        uint64_t seen = steps_;
        std::chrono::seconds stalled{0};
        while (!ended_) {
            if (changed_.wait_for(l, quiet_, [&] { return ended_; }))
                break;
            if (steps_ != seen) {
                seen = steps_;
                stalled = std::chrono::seconds(0);
                continue;
            }
            stalled += quiet_;
            const std::string where = where_;
            l.unlock();
            const std::string figures = figures_ ? "; " + figures_() : std::string();
            std::fprintf(stderr, "no progress for %lld s, at: %s%s\n",
                         static_cast<long long>(stalled.count()), where.c_str(), figures.c_str());
            std::fflush(stderr);
            l.lock();
        }
    }

    const std::function<std::string()> figures_;
    const std::chrono::seconds quiet_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::string where_ = "the start";
    uint64_t steps_ = 0;
    bool ended_ = false;
    std::thread watcher_; // last: starts once the rest is set up
};

} // namespace test_support
