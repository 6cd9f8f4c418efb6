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

// Loads html into the view and waits until it has loaded.
inline void load_page(WebKitWebView* view, const char* html) {
    bool loaded = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(view, html, "https://quorvel.test/");
    EXPECT_TRUE(iterate_until([&] { return loaded; })) << "the page did not load";
    g_signal_handlers_disconnect_by_data(view, &loaded);
}

// Runs a script in the page, waits for it to end and answers its result as JSON (empty when it failed).
inline std::string run_script(WebKitWebView* view, const std::string& source) {
    struct Wait {
        std::string json;
        bool done = false;
    } wait;
    webkit_web_view_evaluate_javascript(
        view, source.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            auto* wait = static_cast<Wait*>(data);
            if (JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
                char* json = jsc_value_to_json(value, 0);
                wait->json = json ? json : "";
                g_free(json);
                g_object_unref(value);
            }
            wait->done = true;
        },
        &wait);
    EXPECT_TRUE(iterate_until([&] { return wait.done; })) << source;
    return wait.json;
}

}  // namespace quorvel::shell::web_test
