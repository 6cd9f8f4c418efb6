// WebDriver automation: allowed only when the process was started with --automation, as the driver does.
#include <cstdio>

#include "shell/core_gtk.hpp"

namespace quorvel::shell {

namespace {

// Answers a session's request for a view with the one the core already holds; nothing is created,
// so the driver works the page on show.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Application::Core*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* core = static_cast<Application::Core*>(data);
    GHandle<WebKitApplicationInfo> info(webkit_application_info_new());
    webkit_application_info_set_name(info.get(), core->context->product_name.c_str());
    // Parts that sscanf does not reach stay 0: "2.5" gives 2.5.0, and "1.4.2-rc" gives 1.4.2.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(core->context->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info.get(), major, minor, micro);
    webkit_automation_session_set_application_info(session, info.get());
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), core);
}

}  // namespace

// The handlers get this core as a raw pointer, so it must outlive the context's signals. Each
// started session then connects its own create-web-view handler.
void Application::Core::allow_automation() {
    webkit_web_context_set_automation_allowed(web_context.get(), TRUE);
    g_signal_connect(web_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
}

}  // namespace quorvel::shell
