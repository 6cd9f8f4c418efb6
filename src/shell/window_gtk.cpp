// The main window and its web view: size, icon, background, web-view settings, the navigation policy and
// the keyboard's way round the page.
#include <fmt/format.h>

#include <string_view>

#include "shell/context_menu.hpp"
#include "shell/core_gtk.hpp"
#include "shell/icon.hpp"
#include "shell/script_dialog.hpp"

namespace quorvel::shell {

namespace {

// Timers and animations keep their pace while the window is minimized, hidden or covered.
constexpr const char* kThrottlingFeatures[] = {
    "HiddenPageDOMTimerThrottling",
    "DOMTimersThrottling",
    "HiddenPageCSSAnimationSuspension",
};

// The window shows only the app's own page: a file dropped on it, or a stray link, must not replace it
// (the page and its unsaved state would be gone until a restart).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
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

// Modifiers that make Tab a shortcut rather than a step through the page's controls.
constexpr guint kShortcutModifiers = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;

// Tab from the page's last control (Shift+Tab from its first) makes the engine clear the page's focus and
// hand the focus to GTK. The window has nothing else to focus, so GTK gave it back to the view with no
// control focused: a Tab stop nobody can see. The view keeps the focus instead, and the Tab that ran out,
// which the engine then returns unhandled, goes back to the page once: from no control, the page moves on
// to its first (with Shift, its last).
gboolean on_view_focus(GtkWidget* view, GtkDirectionType direction, gpointer) {
    if (!gtk_widget_has_focus(view) ||
        (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD))
        return FALSE;
    GHandle<GdkEvent> key(gtk_get_current_event());
    // A key given back once is not given back again: a page with no control at all lets it go.
    if (key && key->type == GDK_KEY_PRESS && !key->key.send_event &&
        (key->key.state & kShortcutModifiers) == 0) {
        key->key.send_event = TRUE;
        gtk_widget_event(view, key.get());
    }
    return TRUE;
}

void on_window_destroyed(GtkWidget*, gpointer data) {
    auto* core = static_cast<Application::Core*>(data);
    core->view = nullptr;
    core->windows.clear();
    gtk_main_quit();
}

GHandle<WebKitSettings> web_view_settings() {
    GHandle<WebKitSettings> settings(webkit_settings_new());
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    // One small page with nothing for a GPU to speed up: composited layers cost the web process about
    // 200 MB of idle memory and delay the first paint, and drawing without them costs no more CPU here.
    // (The cache model and memory-pressure settings made no difference to either.)
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GHandle<WebKitFeatureList> features(webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        for (const char* name : kThrottlingFeatures)
            if (g_strcmp0(webkit_feature_get_identifier(feature), name) == 0)
                webkit_settings_set_feature_enabled(settings.get(), feature, FALSE);
    }
    return settings;
}

}  // namespace

std::expected<void, Error> Application::Core::create_main_window() {
    const WindowConfig& config = context->window;
    static const auto icon_pixels = default_icon_rgba();
    GHandle<GdkPixbuf> icon(gdk_pixbuf_new_from_data(icon_pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                     kIconSize, kIconSize, kIconSize * 4, nullptr, nullptr));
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

    GdkRGBA background{((config.background_rgb >> 16) & 0xff) / 255.0,
                       ((config.background_rgb >> 8) & 0xff) / 255.0, (config.background_rgb & 0xff) / 255.0,
                       1.0};
    GHandle<GtkCssProvider> css(gtk_css_provider_new());
    std::string rule = fmt::format("window {{ background-color: #{:06x}; }}", config.background_rgb);
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GHandle<WebKitSettings> settings = web_view_settings();
    GtkWidget* widget = GTK_WIDGET(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(), "user-content-manager", content.get(),
        "settings", settings.get(), "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    if (!widget) return std::unexpected("could not create the web view");
    view = WEBKIT_WEB_VIEW(widget);
    webkit_web_view_set_background_color(view, &background);
    watch_page_loads();
    limit_context_menu(view);
    answer_script_dialogs(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view, "focus", G_CALLBACK(on_view_focus), nullptr);
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    std::string page = fmt::format("{}{}", hosting::kAppOrigin, assets::kIndexPath);
    keeper = std::make_unique<PageKeeper>(
        gtk_window, view,
        PageActions{.load = [this, page] { webkit_web_view_load_uri(view, page.c_str()); },
                    .release = [this] { page_replaced(); }});
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), this);

    windows[config.label] = std::make_unique<MainWindow>(gtk_window);
    keeper->start();
    gtk_widget_realize(window);
    return {};
}

}  // namespace quorvel::shell
