// The context menus of a real web view, as WebKit proposes them and as the window's handler leaves
// them: right-clicks over a page with text, a text field, a link and an image. Runs on a display
// (ctest starts it under Xvfb). Then the middle and right buttons over a page's controls.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "shell/context_menu.hpp"
#include "shell/web_view_testing.hpp"

namespace quorvel::shell {
namespace {

using Actions = std::vector<WebKitContextMenuAction>;

constexpr const char* kPage = R"(<!doctype html>
<body style="margin: 0; font: 20px sans-serif">
  <p id="text" style="position: absolute; left: 20px; top: 20px; margin: 0">Shifter and handbrake</p>
  <input id="field" style="position: absolute; left: 20px; top: 100px; width: 300px; height: 30px">
  <a id="link" href="https://quorvel.test/guide" style="position: absolute; left: 20px; top: 180px">Guide</a>
  <img id="image" alt="" style="position: absolute; left: 20px; top: 260px; width: 64px; height: 64px"
       src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==">
</body>)";

// Where each thing of the page lies, in the view's coordinates.
struct Point {
    double x, y;
};
constexpr Point kText{40, 32};
constexpr Point kField{60, 115};
constexpr Point kLink{30, 192};
constexpr Point kImage{50, 290};
constexpr Point kNothing{600, 450};

using web_test::iterate_until;

Actions actions_of(WebKitContextMenu* menu, bool* separator_at_an_end = nullptr) {
    Actions actions;
    GList* items = webkit_context_menu_get_items(menu);
    for (GList* link = items; link; link = link->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
        if (webkit_context_menu_item_is_separator(item)) {
            if (separator_at_an_end && (link == items || !link->next)) *separator_at_an_end = true;
            continue;
        }
        actions.push_back(webkit_context_menu_item_get_stock_action(item));
    }
    return actions;
}

class WindowContextMenu : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

    void SetUp() override {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        // As WebKit hands the menu over, then through the window's handler, then as it is left (the last
        // handler keeps the test from opening it).
        g_signal_connect(view_, "context-menu",
                         G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                        WebKitHitTestResult*, gpointer data) -> gboolean {
                             static_cast<WindowContextMenu*>(data)->proposed_ = actions_of(menu);
                             return FALSE;
                         }),
                         this);
        limit_context_menu(view_);
        g_signal_connect(view_, "context-menu",
                         G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                        WebKitHitTestResult*, gpointer data) -> gboolean {
                             auto* test = static_cast<WindowContextMenu*>(data);
                             test->offered_ = actions_of(menu, &test->separator_at_an_end_);
                             return TRUE;
                         }),
                         this);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        web_test::load_page(view_, kPage);
    }

    void TearDown() override { gtk_widget_destroy(window_); }

    // Runs a script in the page and waits for it to end; answers its value as text.
    std::string script(const std::string& source) {
        return web_test::run_script(view_, source, web_test::Answer::text);
    }

    // One button's press or release at the point, as the user makes it.
    void button_event(GdkEventType type, guint button, Point at) {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view_));
        GdkDevice* pointer =
            gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(window)));
        int root_x = 0, root_y = 0;
        gdk_window_get_root_coords(window, static_cast<int>(at.x), static_cast<int>(at.y), &root_x, &root_y);
        GdkEvent* event = gdk_event_new(type);
        gdk_event_set_device(event, pointer);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = at.x;
        event->button.y = at.y;
        event->button.x_root = root_x;
        event->button.y_root = root_y;
        event->button.button = button;
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    // A right-click as the user makes it: press and release of the third button at the point.
    void right_click(Point at) {
        proposed_.reset();
        offered_.reset();
        separator_at_an_end_ = false;
        button_event(GDK_BUTTON_PRESS, GDK_BUTTON_SECONDARY, at);
        button_event(GDK_BUTTON_RELEASE, GDK_BUTTON_SECONDARY, at);
        ASSERT_TRUE(iterate_until([&] { return proposed_.has_value(); })) << "no context menu was proposed";
    }

    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::optional<Actions> proposed_;
    std::optional<Actions> offered_;  // none: no menu opens
    bool separator_at_an_end_ = false;
};

TEST_F(WindowContextMenu, OffersEditingOnlyAndNoMenuWhereThereIsNone) {
    struct Case {
        const char* label;
        std::string prepare;  // a script run before the click
        Point at;
        bool inspector;
        std::optional<WebKitContextMenuAction> proposed;  // an item of WebKit's own menu the window drops
        std::optional<Actions> offered;
    };
    const std::string nothing_selected = "getSelection().removeAllRanges(); document.activeElement?.blur();";
    const std::string text_selected = "getSelection().selectAllChildren(document.getElementById('text'));";
    // Cut, copy and delete stay in an empty field as WebKit proposes them, greyed out.
    const Actions text_field = {
        WEBKIT_CONTEXT_MENU_ACTION_CUT,        WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE,      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
        WEBKIT_CONTEXT_MENU_ACTION_UNICODE};
    const Case cases[] = {
        {"nothing under the pointer", nothing_selected, kNothing, false, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
         std::nullopt},
        {"text, nothing selected", nothing_selected, kText, false, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
         std::nullopt},
        // WebKit adds "Copy Link with Highlight", an address into the page that is of no use outside it.
        {"selected text", text_selected, kText, false, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM,
         Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"selected text, the inspector enabled", text_selected, kText, true,
         WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, Actions{WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"nothing under the pointer, the inspector enabled", nothing_selected, kNothing, true,
         WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, std::nullopt},
        {"an empty text field", nothing_selected + "document.getElementById('field').value = '';", kField,
         false, std::nullopt, text_field},
        {"a text field with a selection",
         "const field = document.getElementById('field'); field.value = 'Dorva'; field.focus(); "
         "field.select();",
         kField, false, std::nullopt, text_field},
        {"a link", nothing_selected, kLink, false, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
         std::nullopt},
        {"an image", nothing_selected, kImage, false, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_), c.inspector);
        script(c.prepare);
        right_click(c.at);
        if (c.proposed) {
            EXPECT_NE(std::ranges::find(*proposed_, *c.proposed), proposed_->end());
        }
        EXPECT_EQ(offered_, c.offered);
        EXPECT_FALSE(separator_at_an_end_);
    }
}

}  // namespace
}  // namespace quorvel::shell

namespace quorvel::shell {
namespace {

// A check box in its label, a text field where the first page has its own, and a radio button.
constexpr const char* kControls = R"(<!doctype html>
<body style="margin: 0; font: 20px sans-serif">
  <label style="position: absolute; left: 20px; top: 20px; display: flex; gap: 20px">
    <span id="caption">Start with your computer</span>
    <input id="box" type="checkbox" style="width: 30px; height: 30px; margin: 0">
  </label>
  <input id="field" style="position: absolute; left: 20px; top: 100px; width: 300px; height: 30px">
  <input id="radio" type="radio" style="position: absolute; left: 20px; top: 180px; width: 30px; height: 30px; margin: 0">
  <script>
    // What the page hears: the clicks of other buttons, and every change of a control.
    window.heard = { auxclick: 0, input: 0, change: 0, click: 0 };
    for (const type of Object.keys(heard)) addEventListener(type, () => heard[type]++);
  </script>
</body>)";
constexpr Point kCaption{60, 35};
constexpr Point kRadio{35, 195};

// The same window and handlers, over a page of controls.
class OtherButtons : public WindowContextMenu {};

TEST_F(OtherButtons, WorkNoControlAndPasteIntoATextField) {
    ASSERT_NO_FATAL_FAILURE(web_test::load_page(view_, kControls, "https://quorvel.test/controls"));
    ASSERT_EQ(script("typeof heard"), "object") << "no page";
    const std::string box_at =
        script("const r = document.getElementById('box').getBoundingClientRect(); `${r.x + 15} ${r.y + 15}`");
    Point box{};
    ASSERT_EQ(std::sscanf(box_at.c_str(), "%lf %lf", &box.x, &box.y), 2) << box_at;
    const std::string untouched = R"({"box":false,"radio":false,"field":"","input":0,"change":0,"click":0})";
    const auto state = [&] {
        return script(
            "JSON.stringify({box: document.getElementById('box').checked, radio: "
            "document.getElementById('radio').checked, field: document.getElementById('field').value, "
            "input: heard.input, change: heard.change, click: heard.click})");
    };
    struct Case {
        const char* label;
        guint button;
        Point at;
    };
    const Case cases[] = {
        {"right-click on a check box", GDK_BUTTON_SECONDARY, box},
        {"right-click on a check box's label", GDK_BUTTON_SECONDARY, kCaption},
        {"right-click on a radio button", GDK_BUTTON_SECONDARY, kRadio},
        {"middle-click on a check box", GDK_BUTTON_MIDDLE, box},
        {"middle-click on a check box's label", GDK_BUTTON_MIDDLE, kCaption},
        {"middle-click on a radio button", GDK_BUTTON_MIDDLE, kRadio},
    };
    const std::string reset =
        "for (const type of Object.keys(heard)) heard[type] = 0;"
        "document.getElementById('box').checked = document.getElementById('radio').checked = false;";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        script(reset);
        // The release only once the right button's menu has been decided, as a user's hand takes longer.
        proposed_.reset();
        button_event(GDK_BUTTON_PRESS, c.button, c.at);
        if (c.button == GDK_BUTTON_SECONDARY) {
            ASSERT_TRUE(iterate_until([&] { return proposed_.has_value(); })) << "no context menu";
        }
        button_event(GDK_BUTTON_RELEASE, c.button, c.at);
        ASSERT_TRUE(iterate_until([&] { return script("String(heard.auxclick)") == "1"; }))
            << "the page heard no click";
        EXPECT_EQ(state(), untouched);
    }

    // A middle-click in a text field pastes the primary selection, as across the desktop; the page hears it.
    script(reset);
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), "Dorva", -1);
    button_event(GDK_BUTTON_PRESS, GDK_BUTTON_MIDDLE, kField);
    button_event(GDK_BUTTON_RELEASE, GDK_BUTTON_MIDDLE, kField);
    EXPECT_TRUE(iterate_until([&] { return script("document.getElementById('field').value") == "Dorva"; }));
    EXPECT_EQ(script("String(heard.input)"), "1");
}

}  // namespace
}  // namespace quorvel::shell
