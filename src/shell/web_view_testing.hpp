// For tests of the shell on a real web view: running the main loop until something has happened, loading a
// page and running scripts in it.
#pragma once

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

namespace quorvel::shell::web_test {

// Runs the main loop until done answers true, for at most `limit`; answers done().
inline bool iterate_until(const std::function<bool()>& done,
                          std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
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

// A key press and release as the X server delivers them to the widget's window, which hands them to the
// widget that has its focus.
inline void press_key(GtkWidget* widget, guint keyval) {
    GdkWindow* window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    GdkDisplay* display = gdk_window_get_display(window);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    ASSERT_TRUE(
        gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count));
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        gtk_main_do_event(event);
        gdk_event_free(event);
    }
    g_free(keys);
}

}  // namespace quorvel::shell::web_test
