/*
 * Plays lists of timed steps against PageLife with invented times, so that 20 s of silence costs
 * no waiting. Each case gets a fresh PageLife in run(), which feeds it the steps and compares its
 * answers, turned into words by said(), with the expected ones. One test builds its steps with a
 * small simulation of a page that hangs, and the last one looks up the message texts by language.
 */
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
    // The enum has no name of its own; the tests reach its values through the struct, as in
    // S::start.
    enum { start, end, try_again, heard, check } what;
    double at;
    // Stays empty for start, try_again and heard, which answer nothing. An end or a check must
    // name its answer, or the comparison in run() fails.
    std::string answer = "";
};

struct LifeCase {
    // Printed when a step fails, to tell which case of the table it belongs to.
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
    // No named value gets here; the function still has to return something after the switch.
    return "?";
}

void run(const LifeCase& c) {
    PageLife life;
    // The clock's zero point serves as the first start. That works because PageLife looks only at
    // differences between times.
    const Clock::time_point origin{};
    // Steps run in the order of the list. Their times are handed on as they are, neither sorted
    // nor checked.
    for (const Step& step : c.steps) {
        // Fractions of a second do not turn into the clock's whole ticks by themselves, hence the
        // explicit cast.
        const auto now =
            origin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step.at));
        // Made anew for each step, so a step without an answer compares empty with empty and not
        // with the answer before it.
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
        // A mismatch does not stop the case, so one run reports each wrong step with its time.
        EXPECT_EQ(answer, step.answer) << c.what << ", at " << step.at << " s";
    }
}

TEST(PageLife, PagesThatKeepEndingSoonAfterTheirStartAreNotLoadedInALoop) {
    using S = Step;
    // The count follows the length of each run. Runs of 4, 5 and 11 s make 1, 2, 3 and give up; in
    // the second case 1, 1, 38, 1, 1 and 1 s make 1, 2, 0, 1, 2, 3. A run of exactly 30 s is not
    // below the limit, so it sets the count to 0.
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
    // Where silence has to add up, the checks lie less than 10 s apart, since a longer gap would
    // start it afresh: from 10 to 19.9 s is just short enough. In the case with an answer at 5.1
    // s, the check at 10 s sees 4.9 s of silence, the one at 24.9 s sees 19.8 s and still asks,
    // and the one at 25.1 s reaches 20 s and ends the page.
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
          {S::check, 15, "ask"},
          {S::check, 20, "ask"},
          {S::check, 24.9, "ask"},
          {S::check, 25.1, "end"}}},
        {"silent for 20 s it is ended, once: its end then decides",
         {{S::start, 0},
          {S::check, 5, "ask"},
          {S::check, 10, "ask"},
          {S::check, 15, "ask"},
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
    };
    for (const auto& c : cases) run(c);
}

// The window's own process can stand still (stopped from its terminal, held in a debugger, a paused
// machine): its checks come late, and the time it did not run says nothing of its page.
TEST(PageLife, OnlyTimeInWhichTheWindowRanMakesAPageStopped) {
    using S = Step;
    // A gap of 10 s or more between two checks restarts the silence. From 15 to 45 s is such a
    // gap, so the hung page is ended at 65 s and not at 45 s. From 5 to 14.9 s is not, so the
    // silence still counts from 0 and reaches 20 s at the third check. The very first check has
    // none before it to be late against.
    const LifeCase cases[] = {
        {"a check long after the last one starts the silence afresh",
         {{S::start, 0}, {S::check, 5, "ask"}, {S::check, 30, "nothing"}, {S::check, 35, "ask"}}},
        {"a page silent through the window's stall answers after it and is left alone",
         {{S::start, 0},
          {S::check, 5, "ask"},
          {S::check, 10, "ask"},
          {S::check, 40, "nothing"},
          {S::heard, 40.2},
          {S::check, 45, "nothing"}}},
        {"a hung page is still ended once the window has run for the limit again",
         {{S::start, 0},
          {S::check, 5, "ask"},
          {S::check, 10, "ask"},
          {S::check, 15, "ask"},
          {S::check, 45, "nothing"},
          {S::check, 50, "ask"},
          {S::check, 55, "ask"},
          {S::check, 60, "ask"},
          {S::check, 65, "end"}}},
        {"a check a little late still counts the whole silence",
         {{S::start, 0}, {S::check, 5, "ask"}, {S::check, 14.9, "ask"}, {S::check, 20, "end"}}},
        {"the first check after the start is measured from the start",
         {{S::start, 0}, {S::check, 20, "end"}}},
    };
    for (const auto& c : cases) run(c);
}

// How long a page ran, for giving up: a crash ran until its end; a page ended for its silence ran until it
// was last heard, however long finding its hang took.
TEST(PageLife, APageThatHangsSoonAfterEachStartGivesUpToo) {
    using S = Step;
    // A page that speaks every 2 s, as the app's page does, and last at `last` seconds after its start, then
    // hangs until the checks end it; `answer` is what its end says.
    const auto hangs = [](int start, int last, const char* answer) {
        std::vector<Step> steps{{S::start, double(start)}};
        int heard = start;
        // The loop needs no limit of its own: after the last sign of life the silence only grows,
        // so a check must find it at 20 s or more and return.
        for (int at = start + 1;; ++at) {
            // The page's message is added before a check of the same second, so that check sees a
            // silence of 0. An odd last second such as 29 gets its own message beside the even
            // ones.
            if (at - start <= last && ((at - start) % 2 == 0 || at - start == last)) {
                steps.push_back({S::heard, double(at)});
                heard = at;
            }
            // Checks fall on every fifth second after the start, as the window's timer would have
            // them.
            if ((at - start) % PageLife::kCheckEvery.count() != 0) continue;
            // For a page started at 0 and last heard at 12 s, the checks at 15, 20, 25, 30 and 35
            // s see 3, 8, 13, 18 and 23 s of silence: nothing, three times ask, then end.
            const auto silent = at - heard;
            if (silent >= PageLife::kStoppedAfter.count()) {
                steps.push_back({S::check, double(at), "end"});
                // The end arrives after the order to end. For that page it comes at 35.5 s, which
                // would be no quick end if the run were measured to there; measured to the last
                // message it is 12 s, and counts.
                steps.push_back({S::end, at + 0.5, answer});
                return steps;
            }
            steps.push_back(
                {S::check, double(at), silent >= PageLife::kAskAfter.count() ? "ask" : "nothing"});
        }
    };
    // The parts become one list for one PageLife, so the count carries over from page to page.
    // Each part must start after the end of the one before, as 40 s does after 35.5 s.
    const auto joined = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Between two pages the checks can pause for 10 s, as from 35 to 45 s, which PageLife takes
    // for a stall. The expected answers still hold, because the new page spoke at 44 s and the
    // check at 45 s says nothing either way. In the last case the third page ran from 2 to 40 s,
    // so the count goes back to 0; measured to its message at 5 s, it would have been the third
    // quick end.
    const LifeCase cases[] = {
        {"three pages each stopping 12 s after their start give up, though each was found after 30 s",
         joined({hangs(0, 12, "again"), hangs(40, 12, "again"), hangs(80, 12, "give up")})},
        {"a page last heard 29 s after its start is a quick end",
         joined({hangs(0, 29, "again"), hangs(60, 29, "again"), hangs(120, 29, "give up")})},
        {"a page last heard 30 s after its start is none, and starts the count again",
         joined({hangs(0, 10, "again"), hangs(40, 10, "again"), hangs(80, 30, "again"),
                 hangs(140, 10, "again"), hangs(180, 10, "again"), hangs(220, 10, "give up")})},
        {"a crash is judged by its end, not by when the page was last heard",
         {{S::start, 0},
          {S::end, 1, "again"},
          {S::start, 1},
          {S::end, 2, "again"},
          {S::start, 2},
          {S::heard, 5},
          {S::end, 40, "again"},
          {S::start, 40},
          {S::end, 41, "again"}}},
    };
    for (const auto& c : cases) run(c);
}

TEST(PageLife, TheMessageSpeaksThePagesLanguageElseEnglish) {
    // Covers a bare code, a region after either separator, capitals, a language without a message,
    // an empty tag, and tags shorter and longer than a known code.
    const struct {
        const char* language;
        const char* button;
    } cases[] = {
        {"en", "Try again"}, {"fr", "Réessayer"}, {"es", "Reintentar"}, {"id", "Coba lagi"},
        {"zh", "重试"},      {"zh-CN", "重试"},   {"FR", "Réessayer"},  {"es_ES", "Reintentar"},
        {"de", "Try again"}, {"", "Try again"},   {"f", "Try again"},   {"fra", "Try again"},
    };
    // The button stands for the whole message here, as its words differ between the five
    // languages.
    for (const auto& c : cases) EXPECT_EQ(stopped_message(c.language).button, c.button) << c.language;
    // Each language says all of it in its own words.
    for (const char* language : {"fr", "es", "id", "zh"}) {
        // Both references point into a constant table, so the second lookup does not disturb the
        // first.
        const StoppedMessage& own = stopped_message(language);
        const StoppedMessage& english = stopped_message("en");
        EXPECT_NE(own.heading, english.heading) << language;
        EXPECT_NE(own.text, english.text) << language;
    }
}

}  // namespace
}  // namespace quorvel::shell
