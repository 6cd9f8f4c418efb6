#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/page_life.hpp"

namespace quorvel::shell {
namespace {

using Clock = PageLife::Clock;

// One thing that happens at a time (seconds from the first start), with what the rules must answer where
// they answer: "again" or "give up" for an end, "nothing", "ask" or "end" for a check.
struct Step {
    enum { start, end, try_again, heard, check } what;
    double at;
    std::string answer = "";
};

struct LifeCase {
    const char* what;
    std::vector<Step> steps;
};

std::string said(PageLife::After after) {
    return after == PageLife::After::load_again ? "again" : "give up";
}

std::string said(PageLife::Check check) {
    switch (check) {
        case PageLife::Check::nothing:
            return "nothing";
        case PageLife::Check::ask:
            return "ask";
        case PageLife::Check::end:
            return "end";
    }
    return "?";
}

void run(const LifeCase& c) {
    PageLife life;
    const Clock::time_point origin{};
    for (const Step& step : c.steps) {
        const auto now =
            origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step.at));
        std::string answer;
        switch (step.what) {
            case Step::start:
                life.started(now);
                break;
            case Step::end:
                answer = said(life.ended(now));
                break;
            case Step::try_again:
                life.try_again();
                break;
            case Step::heard:
                life.heard(now);
                break;
            case Step::check:
                answer = said(life.check(now));
                break;
        }
        EXPECT_EQ(answer, step.answer) << c.what << ", at " << step.at << " s";
    }
}

TEST(PageLife, PagesThatKeepEndingSoonAfterTheirStartAreNotLoadedInALoop) {
    using S = Step;
    const LifeCase cases[] = {
        {"three quick ends in a row give up on the third",
         {{S::start, 0},
          {S::end, 4, "again"},
          {S::start, 4},
          {S::end, 9, "again"},
          {S::start, 9},
          {S::end, 20, "give up"}}},
        {"a page that ran longer than 30 s starts the count again",
         {{S::start, 0},
          {S::end, 1, "again"},
          {S::start, 1},
          {S::end, 2, "again"},
          {S::start, 2},
          {S::end, 40, "again"},
          {S::start, 40},
          {S::end, 41, "again"},
          {S::start, 41},
          {S::end, 42, "again"},
          {S::start, 42},
          {S::end, 43, "give up"}}},
        {"30 s exactly is no quick end",
         {{S::start, 0},
          {S::end, 1, "again"},
          {S::start, 1},
          {S::end, 2, "again"},
          {S::start, 2},
          {S::end, 32, "again"}}},
        {"trying again starts the count afresh",
         {{S::start, 0},
          {S::end, 1, "again"},
          {S::start, 1},
          {S::end, 2, "again"},
          {S::start, 2},
          {S::end, 3, "give up"},
          {S::try_again, 60},
          {S::start, 60},
          {S::end, 61, "again"},
          {S::start, 61},
          {S::end, 62, "again"},
          {S::start, 62},
          {S::end, 63, "give up"}}},
        {"the first page counts too: it never got going",
         {{S::start, 0},
          {S::end, 0.5, "again"},
          {S::start, 0.5},
          {S::end, 1, "again"},
          {S::start, 1},
          {S::end, 1.5, "give up"}}},
    };
    for (const auto& c : cases) run(c);
}

TEST(PageLife, ASilentPageIsAskedThenEndedOnce) {
    using S = Step;
    const LifeCase cases[] = {
        {"nothing runs before the first start", {{S::check, 100, "nothing"}}},
        {"a page that speaks is left alone",
         {{S::start, 0}, {S::check, 4.9, "nothing"}, {S::heard, 4}, {S::check, 8.9, "nothing"}}},
        {"silent for 5 s it is asked, and again at each check while silent",
         {{S::start, 0}, {S::check, 5, "ask"}, {S::check, 10, "ask"}, {S::check, 19.9, "ask"}}},
        {"an answer puts the silence back to nothing",
         {{S::start, 0},
          {S::check, 5, "ask"},
          {S::heard, 5.1},
          {S::check, 10, "nothing"},
          {S::check, 24.9, "ask"},
          {S::check, 25.1, "end"}}},
        {"silent for 20 s it is ended, once: its end then decides",
         {{S::start, 0},
          {S::check, 5, "ask"},
          {S::check, 20, "end"},
          {S::check, 25, "nothing"},
          {S::heard, 26},
          {S::check, 30, "nothing"},
          {S::end, 30, "again"}}},
        {"a new page gets its own time to speak",
         {{S::start, 0},
          {S::check, 21, "end"},
          {S::end, 21.5, "again"},
          {S::start, 21.5},
          {S::check, 25, "nothing"},
          {S::check, 26.5, "ask"}}},
        {"an ended page is not checked until the next one starts",
         {{S::start, 0}, {S::end, 1, "again"}, {S::check, 30, "nothing"}}},
        {"an earlier sign of life arriving late does not take the silence back",
         {{S::start, 0}, {S::heard, 12}, {S::heard, 3}, {S::check, 16.9, "nothing"}, {S::check, 17, "ask"}}},
    };
    for (const auto& c : cases) run(c);
}

TEST(PageLife, TheMessageSpeaksThePagesLanguageElseEnglish) {
    const struct {
        const char* language;
        const char* button;
    } cases[] = {
        {"en", "Try again"}, {"fr", "Réessayer"}, {"es", "Reintentar"}, {"id", "Coba lagi"},
        {"zh", "重试"},      {"zh-CN", "重试"},   {"FR", "Réessayer"},  {"es_ES", "Reintentar"},
        {"de", "Try again"}, {"", "Try again"},   {"f", "Try again"},   {"fra", "Try again"},
    };
    for (const auto& c : cases) EXPECT_EQ(stopped_message(c.language).button, c.button) << c.language;
    // Each language says all of it in its own words.
    for (const char* language : {"fr", "es", "id", "zh"}) {
        const StoppedMessage& own = stopped_message(language);
        const StoppedMessage& english = stopped_message("en");
        EXPECT_NE(own.heading, english.heading) << language;
        EXPECT_NE(own.text, english.text) << language;
    }
}

}  // namespace
}  // namespace quorvel::shell
