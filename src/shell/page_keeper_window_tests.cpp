// The window's page when the engine's process under it ends or stops answering, in a real web view: the
// page is loaded again, pages that keep ending give up to the window's own message, which speaks the page's
// language and tries again on Return, and a page waiting on the user's answer is no stopped page. Runs on a
// display (ctest starts it under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/page_keeper.hpp"
#include "shell/page_life.hpp"
#include "shell/script_dialog.hpp"
#include "shell/web_view_testing.hpp"

namespace quorvel::shell {
namespace {

using web_test::iterate_until;
using namespace std::chrono_literals;

constexpr const char* kPage = "<!doctype html><p>My garage</p><script>window.started = Date.now();</script>";

// The texts of the labels and buttons inside widget, in order.
void texts_of(GtkWidget* widget, std::vector<std::string>& texts) {
    if (GTK_IS_BUTTON(widget)) {
        texts.emplace_back(gtk_button_get_label(GTK_BUTTON(widget)));
        return;
    }
    if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (!GTK_IS_CONTAINER(widget)) return;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* link = children; link; link = link->next) texts_of(GTK_WIDGET(link->data), texts);
    g_list_free(children);
}

class WindowPageLife : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 900, 600);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        answer_script_dialogs(view_);
        g_signal_connect_swapped(view_, "web-process-terminated", G_CALLBACK(+[](int* ends) { ++*ends; }),
                                 &ends_);
        keeper_ = std::make_unique<PageKeeper>(GTK_WINDOW(window_), view_,
                                               PageActions{.load =
                                                               [this] {
                                                                   ++loads_;
                                                                   webkit_web_view_load_html(
                                                                       view_, kPage, "https://quorvel.test/");
                                                               },
                                                           .release = [this] { ++releases_; }});
        gtk_widget_show_all(window_);
        keeper_->start();
        ASSERT_TRUE(page_runs()) << "the first page did not load";
    }

    void TearDown() override {
        keeper_.reset();
        gtk_widget_destroy(window_);
    }

    // Whether a page has loaded since the last call and answers.
    bool page_runs(std::chrono::seconds limit = 20s) {
        return iterate_until(
                   [&] {
                       return web_test::run_script(
                                  view_, "typeof window.started === 'number' && !window.seen") == "true";
                   },
                   limit) &&
               web_test::run_script(view_, "window.seen = true") == "true";
    }

    void end_page_process() {
        const int before = ends_;
        webkit_web_view_terminate_web_process(view_);
        ASSERT_TRUE(iterate_until([&] { return ends_ > before; }));
    }

    GtkWidget* shown() { return gtk_stack_get_visible_child(GTK_STACK(gtk_bin_get_child(GTK_BIN(window_)))); }

    std::vector<std::string> message() {
        std::vector<std::string> texts;
        texts_of(shown(), texts);
        return texts;
    }

    // Ends the page's process until the window gives up: two pages come back, the third end shows the
    // message.
    void give_up() {
        for (int i = 0; i < PageLife::kQuickEndsToGiveUp; ++i) {
            end_page_process();
            if (i + 1 < PageLife::kQuickEndsToGiveUp) {
                ASSERT_TRUE(page_runs()) << "end " << i + 1;
            }
        }
        ASSERT_TRUE(iterate_until([&] { return shown() != GTK_WIDGET(view_); })) << "no message";
    }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PageKeeper> keeper_;
    int loads_ = 0;
    int releases_ = 0;
    int ends_ = 0;
};

TEST_F(WindowPageLife, PagesThatKeepEndingGiveUpToTheMessageAndReturnTriesAgain) {
    ASSERT_FALSE(gtk_window_get_focus_visible(GTK_WINDOW(window_))) << "no key was pressed in the window yet";
    give_up();
    EXPECT_EQ(loads_, PageLife::kQuickEndsToGiveUp) << "the start and one load after each end but the last";
    EXPECT_EQ(releases_, 1) << "what the last page held is let go when the message shows";
    const StoppedMessage& english = stopped_message("en");
    EXPECT_EQ(message(), (std::vector<std::string>{std::string(english.heading), std::string(english.text),
                                                   std::string(english.button)}));
    GtkWidget* focused = gtk_window_get_focus(GTK_WINDOW(window_));
    ASSERT_TRUE(GTK_IS_BUTTON(focused)) << "Try again has the keyboard";
    // Its focus ring is drawn (GTK draws it only for visible focus), also for a user who only used the mouse.
    EXPECT_TRUE(gtk_widget_has_visible_focus(focused));

    // Nothing more starts by itself, whatever the time.
    iterate_until([] { return false; }, 6s);
    EXPECT_EQ(loads_, PageLife::kQuickEndsToGiveUp);

    web_test::press_key(focused, GDK_KEY_Return);
    EXPECT_EQ(loads_, PageLife::kQuickEndsToGiveUp + 1);
    EXPECT_EQ(shown(), GTK_WIDGET(view_));
    ASSERT_TRUE(page_runs()) << "no page after Try again";
    // The count starts afresh: the next end loads the page again.
    end_page_process();
    EXPECT_TRUE(page_runs());
    EXPECT_EQ(shown(), GTK_WIDGET(view_));
}

TEST_F(WindowPageLife, TheMessageSpeaksTheLanguageThePageLastChose) {
    keeper_->language("en");
    keeper_->language("fr-FR");
    give_up();
    EXPECT_EQ(message().back(), stopped_message("fr").button);
    EXPECT_EQ(message().front(), stopped_message("fr").heading);
}

// The script never returns: the page's process runs but the page answers nothing, with no input at all.
TEST_F(WindowPageLife, APageThatStopsAnsweringIsEndedAndLoadedAgain) {
    web_test::run_script(view_, "setTimeout(() => { for (;;) {} }, 0); 0");
    ASSERT_TRUE(iterate_until([&] { return ends_ == 1; }, PageLife::kStoppedAfter + 15s))
        << "the stopped page was not ended";
    EXPECT_TRUE(page_runs());
    EXPECT_EQ(loads_, 2);
}

// The window's own process stands still (stopped from its terminal, held in a debugger, a paused machine)
// past the limit while its page runs on: once it runs again, its page answers and is left alone.
TEST_F(WindowPageLife, AWindowThatStoodStillDoesNotEndItsPage) {
    iterate_until([] { return false; }, PageLife::kCheckEvery + 1s);
    std::this_thread::sleep_for(PageLife::kStoppedAfter + 5s);
    iterate_until([&] { return ends_ > 0; }, PageLife::kStoppedAfter + PageLife::kCheckEvery + 1s);
    EXPECT_EQ(ends_, 0) << "the page was ended for the time its window stood still";
    EXPECT_EQ(loads_, 1);
    EXPECT_EQ(web_test::run_script(view_, "typeof window.started === 'number'"), "true")
        << "the page answers";
}

// A page that says nothing of itself but answers when asked is left alone, and so is one whose confirm()
// blocks its script until the user answers.
TEST_F(WindowPageLife, APageThatAnswersOrWaitsForTheUsersAnswerIsLeftAlone) {
    iterate_until([] { return false; }, PageLife::kStoppedAfter + 6s);
    EXPECT_EQ(ends_, 0) << "a quiet page that answers was ended";

    web_test::run_script(view_,
                         "setTimeout(() => { window.answer = confirm('Reset all statistics?'); }, 0); 0");
    ASSERT_TRUE(iterate_until([&] { return asks_the_user(view_); }));
    iterate_until([] { return false; }, PageLife::kStoppedAfter + 6s);
    EXPECT_EQ(ends_, 0) << "a page waiting for the user's answer was ended";
    EXPECT_EQ(loads_, 1);
    GList* windows = gtk_window_list_toplevels();
    for (GList* link = windows; link; link = link->next)
        if (GTK_IS_MESSAGE_DIALOG(link->data))
            gtk_dialog_response(GTK_DIALOG(link->data), GTK_RESPONSE_CANCEL);
    g_list_free(windows);
    EXPECT_TRUE(iterate_until([&] { return web_test::run_script(view_, "'answer' in window") == "true"; }));
    EXPECT_FALSE(asks_the_user(view_));
    EXPECT_EQ(ends_, 0);
}

// A question of a page whose process ended waits for nothing: it goes, and the next page starts clean.
TEST_F(WindowPageLife, AQuestionGoesWithItsPage) {
    web_test::run_script(view_,
                         "setTimeout(() => { window.answer = confirm('Reset all statistics?'); }, 0); 0");
    ASSERT_TRUE(iterate_until([&] { return asks_the_user(view_); }));
    webkit_web_view_terminate_web_process(view_);
    EXPECT_TRUE(iterate_until([&] { return !asks_the_user(view_); })) << "the question stayed open";
    GList* windows = gtk_window_list_toplevels();
    for (GList* link = windows; link; link = link->next)
        EXPECT_FALSE(GTK_IS_MESSAGE_DIALOG(link->data) && gtk_widget_get_mapped(GTK_WIDGET(link->data)));
    g_list_free(windows);
    EXPECT_TRUE(page_runs());
}

}  // namespace
}  // namespace quorvel::shell
