// The floor for the shell's figures: a bare GTK window with one web view that serves a folder from a
// custom scheme and answers a reply-capable script message at once. Driven by WebKitWebDriver
// (--automation) like the application. Usage: bare_window <folder> [--automation] [--no-compositing]
// (--no-compositing draws as the application does, for the idle CPU figure).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

// Both globals are set in main before gtk_main starts, and the callbacks read them from there. The
// folder pointer borrows an argument or environment string and is never freed.
const char* folder = ".";
WebKitWebView* view = nullptr;

// The suffix match is case-sensitive, so "/A.PNG" is sent as application/octet-stream.
const char* mime_type(const std::string& path) {
    auto ends = [&](const char* suffix) {
        // The length test must come first: for "/a" and ".html", 2 - 5 would wrap to a huge
        // position and compare would throw.
        return path.size() >= std::strlen(suffix) &&
               path.compare(path.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
    };
    if (ends(".html")) return "text/html";
    if (ends(".js")) return "text/javascript";
    if (ends(".css")) return "text/css";
    if (ends(".svg")) return "image/svg+xml";
    if (ends(".png")) return "image/png";
    if (ends(".json")) return "application/json";
    return "application/octet-stream";
}

// Answers each request for the scheme from disk, reading the whole file into memory. Only the path
// of the URI counts; its host is ignored.
void serve(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    gchar* contents = nullptr;
    gsize length = 0;
    std::string file = std::string(folder) + path;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
        g_free(contents);
        // A path that can't be read gets index.html instead of an error, so a route such as
        // "/settings" still loads the page. Only when that is missing too does the request fail.
        if (!g_file_get_contents((std::string(folder) + "/index.html").c_str(), &contents, &length,
                                 nullptr)) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        // The type is chosen from path below, so without this the fallback page would go out as
        // application/octet-stream.
        path = "/index.html";
    }
    // The stream now owns contents and releases it with g_free, so it must not be freed here.
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), mime_type(path));
    g_object_unref(stream);
}

// Replies before returning, whatever the message holds, so a round trip measures the bridge alone.
// The answer is a string of JSON text, not an object; TRUE tells WebKit that the reply is handled.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":true,\"value\":false}");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

// Hands the driver the view main has already built instead of opening another.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) {
    return view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "bare");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    bool automation = false;
    bool compositing = true;
    // The last argument without a leading dash wins as the folder, and unknown options are
    // ignored.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;
        else if (std::strcmp(argv[i], "--no-compositing") == 0)
            compositing = false;
        else if (argv[i][0] != '-')
            folder = argv[i];
    }
    // The environment variable overrides the argument, even when set but empty.
    if (const char* from_env = g_getenv("BARE_WINDOW_FOLDER")) folder = from_env;

    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
    // Makes pages of the scheme count as a secure context, which some web APIs require.
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          "bare");
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The name must match the detail after "::" in the signal below; the null world name means the
    // page's own script world.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1360, 860);  // the application's window
    // These properties can only be given at construction, hence g_object_new. Automation needs its
    // flag here as well as on the context, or the driver can't control the view.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content, "is-controlled-by-automation", automation ? TRUE : FALSE,
                                        nullptr));
    if (!compositing)
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Swapped, so the window is what gets destroyed; its "destroy" signal then ends gtk_main.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
