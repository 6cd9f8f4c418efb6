// For tests of the shell on a real web view: running the main loop until something has happened, loading a
// page and running scripts in it.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

namespace quorvel::shell::web_test {

// Runs the main loop until done answers true, for at most 20 s; answers done().
inline bool iterate_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
}

// Loads html into the view and waits until it has loaded; a fatal failure when it does not (in SetUp, the
// test does not run).
inline void load_page(WebKitWebView* view, const char* html, const char* base_uri = "https://quorvel.test/") {
    bool loaded = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(view, html, base_uri);
    const bool done = iterate_until([&] { return loaded; });
    g_signal_handlers_disconnect_by_data(view, &loaded);
    ASSERT_TRUE(done) << "the page did not load";
}

// How run_script answers a script's value: as JSON, or as the text JavaScript's String() makes of it.
enum class Answer { json, text };

// Runs a script in the page, waits for it to end and answers its value (empty when it failed).
inline std::string run_script(WebKitWebView* view, const std::string& source, Answer as = Answer::json) {
    struct Wait {
        Answer as;
        std::string answer;
        bool done = false;
    } wait{as, {}, false};
    webkit_web_view_evaluate_javascript(
        view, source.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* wait = static_cast<Wait*>(data);
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
                char* answer =
                    wait->as == Answer::json ? jsc_value_to_json(value, 0) : jsc_value_to_string(value);
                wait->answer = answer ? answer : "";
                g_free(answer);
                g_object_unref(value);
            }
            wait->done = true;
        },
        &wait);
    EXPECT_TRUE(iterate_until([&] { return wait.done; })) << source;
    return wait.answer;
}

}  // namespace quorvel::shell::web_test
