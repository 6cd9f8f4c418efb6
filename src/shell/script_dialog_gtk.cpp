#include <gtk/gtk.h>

#include "shell/handles_gtk.hpp"
#include "shell/script_dialog.hpp"

namespace quorvel::shell {

namespace {

// How many of the view's dialogs wait for an answer, kept with the view.
constexpr const char* kOpenDialogs = "quorvel-open-script-dialogs";

void count_open(WebKitWebView* view, int change) {
    const auto open = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kOpenDialogs));
    g_object_set_data(G_OBJECT(view), kOpenDialogs, GUINT_TO_POINTER(open + change));
}

// The page's request, answered once, when its dialog goes: by a button, by Escape, with the main window or
// with the page's process (nothing waits on a dialog that is gone).
struct PendingAnswer {
    platform::GHandle<WebKitWebView> view;
    platform::GHandle<WebKitScriptDialog> request;
    bool confirmed = false;

    PendingAnswer(WebKitWebView* asking, WebKitScriptDialog* asked)
        : view(WEBKIT_WEB_VIEW(g_object_ref(asking))), request(webkit_script_dialog_ref(asked)) {
        count_open(view.get(), +1);
    }
    ~PendingAnswer() {
        count_open(view.get(), -1);
        if (webkit_script_dialog_get_dialog_type(request.get()) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
            webkit_script_dialog_confirm_set_confirmed(request.get(), confirmed);
        webkit_script_dialog_close(request.get());
    }
};

void on_response(GtkDialog* dialog, int response, gpointer data) {
    static_cast<PendingAnswer*>(data)->confirmed = response == GTK_RESPONSE_OK;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* request, gpointer) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    // The page asks neither for text nor before it unloads: those stay with the engine.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;

    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    // Stock buttons: the theme draws them and GTK's own translations name them.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
        "%s", webkit_script_dialog_get_message(request));
    gtk_window_set_title(GTK_WINDOW(dialog), parent ? gtk_window_get_title(parent) : "");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    auto* pending = new PendingAnswer(view, request);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_response), pending,
        [](gpointer data, GClosure*) { delete static_cast<PendingAnswer*>(data); }, GConnectFlags{});
    // A page whose process ended waits for nothing: its question goes with it.
    g_signal_connect_object(view, "web-process-terminated", G_CALLBACK(gtk_widget_destroy), dialog,
                            G_CONNECT_SWAPPED);
    gtk_widget_show(dialog);
    return TRUE;
}

}  // namespace

void answer_script_dialogs(WebKitWebView* view) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
}

bool asks_the_user(WebKitWebView* view) {
    return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kOpenDialogs)) > 0;
}

}  // namespace quorvel::shell
