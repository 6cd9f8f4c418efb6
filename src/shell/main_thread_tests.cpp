#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "shell/main_thread.hpp"

namespace quorvel::shell {
namespace {

// Iterates the default context (as the event loop does) until done() or a generous time-out.
template <class Done>
bool iterate_until(Done done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
}

TEST(MainThread, WorkRunsOnTheLoopThreadOnly) {
    struct Case {
        const char* label;
        bool loop_running;  // whether the loop thread owns the default context, as inside the event loop
        bool from_worker;
        bool at_once;  // run before on_main_thread returns
    };
    const Case cases[] = {
        {"loop thread inside the loop", true, false, true},
        {"worker while the loop runs", true, true, false},
        // Before the loop starts or after it has ended (a task still answering when the window has
        // closed): the worker could take the idle context over and run the work itself.
        {"worker while the loop is not running", false, true, false},
    };
    const auto loop_thread = std::this_thread::get_id();
    for (const auto& c : cases) {
        if (c.loop_running) {
            ASSERT_TRUE(g_main_context_acquire(nullptr)) << c.label;
        }
        std::atomic<bool> ran = false;
        std::optional<std::thread::id> ran_on;
        auto work = [&] {
            ran_on = std::this_thread::get_id();
            ran = true;
        };
        bool at_once = false;
        if (c.from_worker) {
            std::thread worker([&] {
                on_main_thread(work);
                at_once = ran;
            });
            worker.join();
        } else {
            on_main_thread(work);
            at_once = ran;
        }
        EXPECT_EQ(at_once, c.at_once) << c.label;
        EXPECT_TRUE(iterate_until([&] { return ran.load(); })) << c.label;
        EXPECT_EQ(ran_on, loop_thread) << c.label;
        if (c.loop_running) g_main_context_release(nullptr);
    }
}

}  // namespace
}  // namespace quorvel::shell
