// The window's page lives in a process of the web engine's own, which can end under it (a crash, the
// kernel's out-of-memory killer, the engine over its memory) or stop answering. The window then loads its
// page again, as a reload does; pages that keep ending soon after their start are not loaded again in a
// loop: the window says so in a message of its own, with a way to try again.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvel::shell {

// When the page is loaded again, when the window gives up, and when a silent page counts as stopped. The
// time is handed in, so that the rules are plain to test.
class PageLife {
  public:
    using Clock = std::chrono::steady_clock;
    // A page that ends sooner after its start counts towards giving up; this many in a row give up.
    static constexpr std::chrono::seconds kQuickEnd{30};
    static constexpr int kQuickEndsToGiveUp = 3;
    // A page silent this long is asked whether it still answers, at each check while it stays silent.
    static constexpr std::chrono::seconds kAskAfter{5};
    // A page silent this long has stopped: its process is ended.
    static constexpr std::chrono::seconds kStoppedAfter{20};

    enum class After { load_again, give_up };
    enum class Check { nothing, ask, end };

    // A page starts loading: at start-up, after its process ended, or when the user tries again.
    void started(Clock::time_point now);
    // The page's process has ended.
    After ended(Clock::time_point now);
    // The user tries again after the window gave up: the count starts afresh.
    void try_again();
    // The page has shown it runs: it sent a message, answered a question, or waits on the user.
    void heard(Clock::time_point now);
    // What a periodic check does now: nothing, ask the page, or end its process (said once per page).
    Check check(Clock::time_point now);

  private:
    Clock::time_point started_{};
    Clock::time_point heard_{};
    int quick_ends_ = 0;
    bool running_ = false;  // a page process runs, and has not been told to end
};

// The window's message when it gave up, in one language.
struct StoppedMessage {
    std::string_view heading;
    std::string_view text;
    std::string_view button;
};

// The message in the page's language (a language tag such as "fr" or "zh-CN"), English where the window
// has none of its own for it.
const StoppedMessage& stopped_message(std::string_view language);

// What the window does for its page: load it from the start, and let go of whatever a page held through its
// commands when no page will use it any more.
struct PageActions {
    std::function<void()> load;
    std::function<void()> release;
};

// Keeps `view`'s page alive inside `window`: puts the view and the window's own message in one stack as the
// window's child, loads the page again when its process ends or stops answering, and gives up with the
// message as PageLife says. Lives as long as the window.
class PageKeeper {
  public:
    PageKeeper(GtkWindow* window, WebKitWebView* view, PageActions actions);
    ~PageKeeper();
    PageKeeper(const PageKeeper&) = delete;
    PageKeeper& operator=(const PageKeeper&) = delete;

    // Loads the page for the first time.
    void start();
    // The current page sent a message: it runs.
    void heard();
    // The page's language, for the message.
    void language(std::string tag);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvel::shell
