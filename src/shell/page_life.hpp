// When the window loads its page again, when it gives up on a page that keeps ending, and when a silent page
// counts as stopped; and the window's own message when it gave up. Plain rules with the time handed in: the
// window's side is page_keeper.hpp.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quorvel::shell {

class PageLife {
  public:
    using Clock = std::chrono::steady_clock;
    // A page that ran for less than this counts towards giving up; this many in a row give up.
    static constexpr std::chrono::seconds kQuickEnd{30};
    static constexpr int kQuickEndsToGiveUp = 3;
    // How often the window checks on its page.
    static constexpr std::chrono::seconds kCheckEvery{5};
    // A page silent this long is asked whether it still answers, at each check while it stays silent.
    static constexpr std::chrono::seconds kAskAfter{5};
    // A page silent this long has stopped: its process is ended.
    static constexpr std::chrono::seconds kStoppedAfter{20};
    // A check this long after the one before finds that the window itself did not run meanwhile (stopped,
    // held in a debugger, on a paused or swapping machine): silence counts again from then, so that only
    // time in which the window ran can make its page a stopped one.
    static constexpr std::chrono::seconds kLateCheck{2 * kCheckEvery};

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
    enum class Page { none, running, ending };

    Page page_ = Page::none;
    Clock::time_point started_{};
    Clock::time_point heard_{};         // the page's last sign of life
    Clock::time_point silent_since_{};  // its last sign of life, or the window's own return if later
    std::optional<Clock::time_point> checked_;
    int quick_ends_ = 0;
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

}  // namespace quorvel::shell
