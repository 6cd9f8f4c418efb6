// The page's alert and confirm in a real web view, answered through the window's own dialog with the keys
// a user presses: the dialog's kind, parent, title and buttons, and what the page gets back. Runs on a
// display (ctest starts it under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell/script_dialog.hpp"
#include "shell/web_view_testing.hpp"

namespace quorvel::shell {
namespace {

using web_test::iterate_until;

constexpr const char* kTitle = "Quorvel Control Center";

// The message dialog on the screen, if one is.
GtkMessageDialog* shown_dialog() {
    GtkMessageDialog* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* link = windows; link; link = link->next)
        if (GTK_IS_MESSAGE_DIALOG(link->data) && gtk_widget_get_mapped(GTK_WIDGET(link->data)))
            found = GTK_MESSAGE_DIALOG(link->data);
    g_list_free(windows);
    return found;
}

// The label of the dialog's button for response, empty when it has none.
std::string button_label(GtkDialog* dialog, int response) {
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    const char* label = GTK_IS_BUTTON(button) ? gtk_button_get_label(GTK_BUTTON(button)) : nullptr;
    return label ? label : "";
}

class WindowScriptDialog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), kTitle);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        answer_script_dialogs(view_);
        // Reached only by what the window leaves to the engine; answered at once (when the handler returns)
        // so that nothing waits.
        g_signal_connect(view_, "script-dialog",
                         G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog*, gpointer data) -> gboolean {
                             *static_cast<bool*>(data) = true;
                             return TRUE;
                         }),
                         &left_to_engine_);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        web_test::load_page(view_, "<!doctype html><p>Settings</p>");
    }

    void TearDown() override { gtk_widget_destroy(window_); }

    std::string script(const std::string& source) { return web_test::run_script(view_, source); }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool left_to_engine_ = false;
};

TEST_F(WindowScriptDialog, AsksInADialogOfItsOwnAndAnswersThePage) {
    struct Case {
        const char* label;
        const char* call;  // the page's call; its answer lands in window.answer
        guint key;
        bool cancel_button;
        const char* answer;
    };
    const Case cases[] = {
        {"confirm, Escape", "confirm('Restore all settings?')", GDK_KEY_Escape, true, "false"},
        {"confirm, Return", "confirm('Restore all settings?')", GDK_KEY_Return, true, "true"},
        {"alert, Return", "alert('Restore all settings?') ?? 'shown'", GDK_KEY_Return, false, "\"shown\""},
        {"alert, Escape", "alert('Restore all settings?') ?? 'shown'", GDK_KEY_Escape, false, "\"shown\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Called later, so that the script's own evaluation ends before the page waits for the answer.
        script(std::string("delete window.answer; setTimeout(() => { window.answer = ") + c.call + "; }); 0");
        ASSERT_TRUE(iterate_until([] { return shown_dialog() != nullptr; }))
            << "no dialog of the window's own";
        GtkMessageDialog* dialog = shown_dialog();
        GtkWindow* as_window = GTK_WINDOW(dialog);
        EXPECT_EQ(gtk_window_get_transient_for(as_window), GTK_WINDOW(window_));
        EXPECT_TRUE(gtk_window_get_modal(as_window));
        EXPECT_STREQ(gtk_window_get_title(as_window), kTitle);
        gchar* text = nullptr;
        g_object_get(dialog, "text", &text, nullptr);
        EXPECT_STREQ(text, "Restore all settings?");
        g_free(text);
        // GTK's own buttons, named in the system's language by GTK's translations.
        EXPECT_EQ(button_label(GTK_DIALOG(dialog), GTK_RESPONSE_OK), g_dgettext("gtk30", "_OK"));
        EXPECT_EQ(button_label(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL),
                  c.cancel_button ? g_dgettext("gtk30", "_Cancel") : "");

        web_test::press_key(GTK_WIDGET(dialog), c.key);
        EXPECT_TRUE(iterate_until([] { return shown_dialog() == nullptr; })) << "the dialog stayed open";
        EXPECT_TRUE(iterate_until([&] { return script("'answer' in window") == "true"; }));
        EXPECT_EQ(script("window.answer"), c.answer);
    }
    EXPECT_FALSE(left_to_engine_);
}

TEST_F(WindowScriptDialog, LeavesPromptsToTheEngine) {
    script("setTimeout(() => { window.answer = prompt('Name?', 'Dorva'); }); 0");
    ASSERT_TRUE(iterate_until([&] { return left_to_engine_; }));
    EXPECT_EQ(shown_dialog(), nullptr);
}

}  // namespace
}  // namespace quorvel::shell
