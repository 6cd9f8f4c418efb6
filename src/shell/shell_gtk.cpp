// The shell on GTK 3 and WebKitGTK 4.1: the window, the web view, the asset scheme, the page-side
// internals and their message channel, events, plugins and WebDriver automation.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <map>
#include <optional>
#include <thread>

#include "assets/hosting.hpp"
#include "platform/desktop.hpp"
#include "shell/icon.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugins.hpp"
#include "shell/shell.hpp"

namespace quorvel::shell {

extern const char* const kInternalsScript;

using command::Answer;
using command::Json;

namespace {

constexpr const char* kMessageChannel = "quorvel";
constexpr const char* kAutomationArgument = "--automation";

// Timers and animations keep their pace while the window is minimized, hidden or covered.
constexpr const char* kThrottlingFeatures[] = {
    "HiddenPageDOMTimerThrottling",
    "DOMTimersThrottling",
    "HiddenPageCSSAnimationSuspension",
};

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(101);
}

template <class T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

struct GFree {
    void operator()(void* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFree>;

// The page's pending call. Answered once; its WebKit objects are released on the main thread.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(js_);
    }

    void answer(const Answer& answer) {
        if (answered_) return;
        answered_ = true;
        Json envelope = answer ? Json{{"ok", true}, {"value", *answer}} : Json{{"ok", false}, {"error", answer.error()}};
        std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
        GObjectPtr<JSCValue> value(jsc_value_new_string(js_, text.c_str()));
        webkit_script_message_reply_return_value(reply_, value.get());
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    bool answered_ = false;
};

command::Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* js) {
    // The last owner may be a worker thread; the release still happens on the main thread.
    std::shared_ptr<PendingReply> pending(new PendingReply(reply, js), [](PendingReply* p) {
        on_main_thread([p] { delete p; });
    });
    return [pending](Answer answer) {
        on_main_thread([pending, answer = std::move(answer)] { pending->answer(answer); });
    };
}

std::string page_uri_prefix() { return fmt::format("{}/", hosting::kAppOrigin); }

}  // namespace

// ---- The core: everything the builder gathers and the running application uses -----------------

class HostApp : public command::App {
public:
    explicit HostApp(Application::Core& core) : core_(core) {}
    void emit(const std::string& event, const Json& payload) override;
    command::Result<void> open_url(const std::string& url) override { return platform::open_url(url); }
    command::Result<std::filesystem::path> local_data_dir() const override {
        return platform::local_data_dir(hosting::kIdentifier);
    }

private:
    Application::Core& core_;
};

class MainWindow : public Window {
public:
    explicit MainWindow(GtkWindow* window) : window_(window) {}
    std::expected<void, Error> minimize() override {
        gtk_window_iconify(window_);
        return {};
    }

private:
    GtkWindow* window_;
};

struct Application::Core : AppHandle {
    explicit Core(std::vector<std::string> arguments)
        : args_(std::move(arguments)),
          runtime(std::max(2u, std::thread::hardware_concurrency()), 8),
          app(*this),
          automation(std::ranges::find(args_, kAutomationArgument) != args_.end()) {}

    const std::vector<std::string>& args() const override { return args_; }
    Window* webview_window(std::string_view label) override {
        auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : it->second.get();
    }

    std::expected<void, Error> set_up_runtime();
    std::expected<void, Error> create_main_window();
    void ready();
    void dispatch(command::Invocation& invocation);
    void deliver(const std::string& event, const Json& payload);
    bool page_is_ours() const;

    std::vector<std::string> args_;
    command::StateRegistry states;
    command::Runtime runtime;
    HostApp app;
    bool opener = false;
    std::optional<AutostartPlugin> autostart;
    SetupHook setup;
    InvokeHandler handler;
    std::optional<Context> context;
    bool automation;

    EventListeners listeners;
    std::unique_ptr<PluginCommands> plugins;
    WebKitWebContext* web_context = nullptr;
    WebKitUserContentManager* content = nullptr;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::map<std::string, std::unique_ptr<MainWindow>> windows;
};

void HostApp::emit(const std::string& event, const Json& payload) {
    on_main_thread([&core = core_, event, payload] { core.deliver(event, payload); });
}

void Application::Core::deliver(const std::string& event, const Json& payload) {
    if (!view) return;
    for (const auto& delivery : listeners.deliveries(event, payload)) {
        std::string script = fmt::format("window.__QUORVEL_INTERNALS__.runCallback({}, {});", delivery.handler,
                                         delivery.event.dump(-1, ' ', false, Json::error_handler_t::replace));
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
}

bool Application::Core::page_is_ours() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && std::string_view(uri).starts_with(page_uri_prefix());
}

void Application::Core::dispatch(command::Invocation& invocation) {
    if (is_plugin_command(invocation.name)) {
        if (!granted(invocation.name))
            invocation.reply(command::fail(command::not_allowed_message(invocation.name)));
        else
            plugins->handle(invocation);
        return;
    }
    command::Reply reply = invocation.reply;  // an unrecognised name leaves the invocation to us
    if (!handler || !handler(invocation)) reply(command::fail(command::not_found_message(invocation.name)));
}

// ---- The asset scheme ---------------------------------------------------------------------------

namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* core = static_cast<Application::Core*>(data);
    GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
    if (!uri || g_strcmp0(g_uri_get_host(uri), hosting::kAssetHost.data()) != 0) {
        if (uri) g_uri_unref(uri);
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");
        return;
    }
    GString_ decoded(g_uri_unescape_string(g_uri_get_path(uri), nullptr));
    std::string path = decoded ? decoded.get() : g_uri_get_path(uri);
    g_uri_unref(uri);

    auto served = assets::serve(*core->context->assets, path);
    if (!served) {
        finish_with_error(request, G_IO_ERROR_FAILED, served.error());
        return;
    }
    auto* body = new std::string(std::move(served->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->mime_type.c_str());
    if (served->content_security_policy)
        soup_message_headers_append(headers, "Content-Security-Policy", served->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- The page's message channel -----------------------------------------------------------------

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* core = static_cast<Application::Core*>(data);
    if (!core->page_is_ours()) {
        webkit_script_message_reply_return_error_message(reply, "commands are only accepted from the app's page");
        return TRUE;
    }
    Json request;
    if (jsc_value_is_string(message)) {
        GString_ text(jsc_value_to_string(message));
        request = Json::parse(text.get(), nullptr, false);
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed command message");
        return TRUE;
    }
    command::Payload payload = Json::object();
    if (auto bytes = request.find("bytes"); bytes != request.end()) {
        auto decoded = command::from_json<std::vector<std::uint8_t>>(*bytes);
        if (!decoded) {
            webkit_script_message_reply_return_error_message(reply, "malformed command message");
            return TRUE;
        }
        payload = command::RawBytes{std::move(*decoded)};
    } else if (auto args = request.find("args"); args != request.end()) {
        payload = std::move(*args);
    }
    command::Invocation invocation{request["cmd"].get<std::string>(), std::move(payload),
                                   make_reply(reply, jsc_value_get_context(message))};
    core->dispatch(invocation);
    return TRUE;
}

// The window shows only the app's own page: a file dropped on it, or a stray link, must not replace it
// (the page and its unsaved state would be gone until a restart).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri &&
        std::string_view(uri).starts_with(page_uri_prefix()))
        return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has none of the old one's callbacks.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Application::Core*>(data)->listeners.clear();
}

// ---- WebDriver automation -----------------------------------------------------------------------

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    return static_cast<Application::Core*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* core = static_cast<Application::Core*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core->context->product_name.c_str());
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(core->context->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), core);
}

}  // namespace

// ---- Setting up and running ---------------------------------------------------------------------

std::expected<void, Error> Application::Core::set_up_runtime() {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("failed to initialize GTK: cannot open display");

    auto data_dir = platform::local_data_dir(context->identifier);
    if (!data_dir) return std::unexpected(data_dir.error());
    std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / context->identifier).string();
    GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    web_context = webkit_web_context_new_with_website_data_manager(data_manager.get());

    std::string scheme(hosting::kAssetScheme);
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (automation) {
        webkit_web_context_set_automation_allowed(web_context, TRUE);
        g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    content = webkit_user_content_manager_new();
    std::string allowed = page_uri_prefix() + "*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(kInternalsScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageChannel, nullptr))
        return std::unexpected("could not register the page's message channel");
    g_signal_connect(content, fmt::format("script-message-with-reply-received::{}", kMessageChannel).c_str(),
                     G_CALLBACK(on_script_message), this);

    std::optional<platform::AutostartEntry> entry;
    if (autostart) entry.emplace(context->product_name, autostart->args);
    plugins = std::make_unique<PluginCommands>(listeners, std::move(entry));
    return {};
}

std::expected<void, Error> Application::Core::create_main_window() {
    const WindowConfig& config = context->window;
    static const auto icon_pixels = default_icon_rgba();
    GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(icon_pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                                        kIconSize, kIconSize * 4, nullptr, nullptr));
    if (icon) gtk_window_set_default_icon(icon.get());

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return std::unexpected("could not create the window");
    GtkWindow* gtk_window = GTK_WINDOW(window);
    gtk_window_set_title(gtk_window, config.title.c_str());
    gtk_window_set_default_size(gtk_window, config.width, config.height);
    gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);

    GdkRGBA background{((config.background_rgb >> 16) & 0xff) / 255.0, ((config.background_rgb >> 8) & 0xff) / 255.0,
                       (config.background_rgb & 0xff) / 255.0, 1.0};
    GObjectPtr<GtkCssProvider> css(gtk_css_provider_new());
    std::string rule = fmt::format("window {{ background-color: #{:06x}; }}", config.background_rgb);
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        for (const char* name : kThrottlingFeatures)
            if (g_strcmp0(webkit_feature_get_identifier(feature), name) == 0)
                webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
    }
    webkit_feature_list_unref(features);

    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                "user-content-manager", content, "settings", settings.get(),
                                                "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    if (!widget) return std::unexpected("could not create the web view");
    view = WEBKIT_WEB_VIEW(widget);
    webkit_web_view_set_background_color(view, &background);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    gtk_container_add(GTK_CONTAINER(window), widget);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* core = static_cast<Application::Core*>(data);
                         core->view = nullptr;
                         core->windows.clear();
                         gtk_main_quit();
                     }),
                     this);

    windows[config.label] = std::make_unique<MainWindow>(gtk_window);
    std::string page = fmt::format("{}{}", hosting::kAppOrigin, assets::kIndexPath);
    webkit_web_view_load_uri(view, page.c_str());
    gtk_widget_realize(window);
    return {};
}

void Application::Core::ready() {
    if (auto created = create_main_window(); !created) fatal("Failed to setup app: " + created.error());
    if (setup) (void)setup(*this);  // the hook reports its own outcome; nothing follows from it
    // Shown after the hook: a window minimized there is mapped minimized, without showing first.
    gtk_widget_show_all(window);
}

// ---- Builder and Application --------------------------------------------------------------------

Builder::Builder(std::vector<std::string> args) : core_(std::make_unique<Application::Core>(std::move(args))) {}
Builder::~Builder() = default;

command::StateRegistry& Builder::states() { return core_->states; }

Builder& Builder::plugin(OpenerPlugin) {
    core_->opener = true;
    return *this;
}

Builder& Builder::plugin(AutostartPlugin plugin) {
    core_->autostart = std::move(plugin);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    core_->setup = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    core_->handler = std::move(handler);
    return *this;
}

command::Context Builder::command_context() { return command::Context{core_->states, core_->app, core_->runtime}; }

std::expected<Application, Error> Builder::build(Context context) {
    core_->context = std::move(context);
    if (auto ready = core_->set_up_runtime(); !ready) return std::unexpected(ready.error());
    return Application(std::move(core_));
}

Application::Application(std::unique_ptr<Core> core) : core_(std::move(core)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() {
    // Tasks may still hold the state and the app handle when the loop has ended; they stay valid
    // until the process exits.
    (void)core_.release();
}

void Application::run() {
    // The window is created as soon as the loop runs, before anything else it delivers.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            static_cast<Core*>(data)->ready();
            return G_SOURCE_REMOVE;
        },
        core_.get(), nullptr);
    gtk_main();
}

}  // namespace quorvel::shell
