// The owned GLib handle and the deadline: each reference released exactly once, deadlines on the
// clock they were given.
#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "platform/deadline.hpp"
#include "platform/gobject.hpp"

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

// Counts the finalizations of the objects it watches.
struct Finalized {
    int count = 0;
    void watch(GObject* object) {
        g_object_weak_ref(
            object, [](gpointer data, GObject*) { ++static_cast<Finalized*>(data)->count; }, this);
    }
};

TEST(GHandle, ReleasesEachReferenceOnceWhereverItEnds) {
    Finalized finalized;
    {
        GHandle<GObject> first(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
        finalized.watch(first.get());
        GHandle<GObject> moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_TRUE(moved);
        GHandle<GObject> assigned;
        assigned = std::move(moved);
        EXPECT_EQ(finalized.count, 0);
    }
    EXPECT_EQ(finalized.count, 1);

    GHandle<GObject> held(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));
    finalized.watch(held.get());
    held.reset(G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr)));  // the old one goes
    EXPECT_EQ(finalized.count, 2);
    finalized.watch(held.get());
    GObject* given_up = held.release();  // a callee took it over
    EXPECT_FALSE(held);
    EXPECT_EQ(finalized.count, 2);
    g_object_unref(given_up);
    EXPECT_EQ(finalized.count, 3);
}

TEST(GHandle, FillsAnErrorOutParameter) {
    GHandle<GError> error;
    GHandle<char> contents;
    EXPECT_FALSE(g_file_get_contents("/nonexistent/quorvel", contents.out(), nullptr, error.out()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, G_FILE_ERROR);
    EXPECT_FALSE(contents);
    // A second use of the same handle releases the first error before the callee fills it again.
    EXPECT_FALSE(g_file_get_contents("/nonexistent/other", contents.out(), nullptr, error.out()));
    ASSERT_TRUE(error);
    EXPECT_NE(std::string_view(error->message).find("other"), std::string_view::npos);
}

TEST(Deadline, PassesOnItsOwnClockWhenTheBudgetIsSpent) {
    Clock::time_point now{};
    Timing virtual_time{.now = [&] { return now; },
                        .sleep = [&](std::chrono::milliseconds pause) { now += pause; }};
    Deadline deadline(virtual_time, 500ms);
    EXPECT_FALSE(deadline.passed());
    EXPECT_EQ(deadline.remaining(), 500ms);
    virtual_time.sleep(499ms);
    EXPECT_FALSE(deadline.passed());
    EXPECT_EQ(deadline.remaining(), 1ms);
    virtual_time.sleep(1ms);
    EXPECT_TRUE(deadline.passed());
    virtual_time.sleep(1s);
    EXPECT_EQ(deadline.remaining(), Clock::duration::zero());
}

}  // namespace
}  // namespace quorvel::platform
