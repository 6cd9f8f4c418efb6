/*
 * Checks how an autostarted launch is recognised and what the set-up hook does with it, without
 * opening a window. The first test feeds argument lists straight to the matcher. The second runs
 * the hook against a fake application holding one fake window, which counts the minimize calls it
 * receives and can be told to fail them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.hpp"

namespace quorvel::app {
namespace {

TEST(AutostartArgument, MatchesOnlyTheExactArgument) {
    struct Case {
        std::vector<std::string> args;
        bool expected;
    };
    // Near misses differ by case, a space, a dash, a suffix or a missing letter. The 13-byte
    // string is the 11 characters of the argument, a NUL and an "x": a comparison that stopped at
    // the NUL would accept it, one over the full length does not. An empty list finds nothing.
    const Case cases[] = {
        {{"/usr/bin/quorvel-control-center"}, false},
        {{"/usr/bin/quorvel-control-center", "--autostart"}, true},
        {{"/usr/bin/quorvel-control-center", "--automation", "--autostart"}, true},
        {{"/usr/bin/quorvel-control-center", "--autostart", "--autostart"}, true},
        {{"--autostart"}, true},  // the program path is scanned too
        {{"/usr/bin/quorvel-control-center", "--AUTOSTART"}, false},
        {{"/usr/bin/quorvel-control-center", "--Autostart"}, false},
        {{"/usr/bin/quorvel-control-center", "--autostart=1"}, false},
        {{"/usr/bin/quorvel-control-center", "--autostart "}, false},
        {{"/usr/bin/quorvel-control-center", " --autostart"}, false},
        {{"/usr/bin/quorvel-control-center", "-autostart"}, false},
        {{"/usr/bin/quorvel-control-center", "--autostar"}, false},
        {{"/usr/bin/quorvel-control-center", std::string("--autostart\0x", 13)}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        // Brackets around each argument make leading and trailing spaces visible in a failure
        // message.
        std::string label;
        for (const auto& a : c.args) label += "[" + a + "]";
        EXPECT_EQ(launched_by_autostart(c.args), c.expected) << label;
    }
}

class FakeWindow : public shell::Window {
  public:
    explicit FakeWindow(bool fails) : fails_(fails) {}
    std::expected<void, shell::Error> minimize() override {
        // Counted before the failure is returned, so a refused call still shows up as an attempt.
        ++minimized;
        if (fails_) return std::unexpected("the window manager refused");
        return {};
    }
    int minimized = 0;

  private:
    bool fails_;
};

class FakeApp : public shell::AppHandle {
  public:
    FakeApp(std::vector<std::string> args, std::string label, bool fails)
        : args_(std::move(args)), label_(std::move(label)), window_(fails) {}
    const std::vector<std::string>& args() const override { return args_; }
    // Answers one label only and null for others, as the hook must cope with a missing "main". The
    // pointer refers to a member, so it is valid only while this object lives.
    shell::Window* webview_window(std::string_view label) override {
        return label == label_ ? &window_ : nullptr;
    }
    // Reaches the window whatever its label, so a test can prove that one the hook could not find
    // was left alone.
    FakeWindow& window() { return window_; }

  private:
    std::vector<std::string> args_;
    std::string label_;
    FakeWindow window_;
};

TEST(SetupHook, MinimizesMainOnlyWhenAutostarted) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string window_label;
        bool minimize_fails;
        int minimized;
    };
    // Two rows end in success for different reasons: with "settings" the lookup gives null and the
    // count stays 0, while a refused minimize counts 1 and its error is dropped. A repeated
    // argument still minimizes once.
    const Case cases[] = {
        {"autostarted", {"app", "--autostart"}, "main", false, 1},
        {"twice is once", {"app", "--autostart", "--autostart"}, "main", false, 1},
        {"plain launch", {"app"}, "main", false, 0},
        {"other letter case", {"app", "--AutoStart"}, "main", false, 0},
        {"no window main", {"app", "--autostart"}, "settings", false, 0},
        {"minimize fails", {"app", "--autostart"}, "main", true, 1},
    };
    for (const auto& c : cases) {
        FakeApp app(c.args, c.window_label, c.minimize_fails);
        EXPECT_TRUE(setup_hook(app)) << c.label;
        EXPECT_EQ(app.window().minimized, c.minimized) << c.label;
    }
}

}  // namespace
}  // namespace quorvel::app
