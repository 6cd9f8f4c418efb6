#include <algorithm>
#include <optional>
#include <utility>

#include "shell/context_menu.hpp"

namespace quorvel::shell {

namespace {

// What a text field or a selection offers: the clipboard, selection, spelling and text-input items.
constexpr WebKitContextMenuAction kEditingActions[] = {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
    WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
    WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    WEBKIT_CONTEXT_MENU_ACTION_FONT_MENU,
    WEBKIT_CONTEXT_MENU_ACTION_BOLD,
    WEBKIT_CONTEXT_MENU_ACTION_ITALIC,
    WEBKIT_CONTEXT_MENU_ACTION_UNDERLINE,
    WEBKIT_CONTEXT_MENU_ACTION_OUTLINE,
};

// Cancels every click of the middle or right button (auxclick): the engine ticks a check box or a radio
// button, or clicks a label's control, on such a click unless it is cancelled, and then tells the page only
// through input and change. The primary selection's paste into a text field does not depend on it. Runs
// before the page's own scripts, in every frame.
constexpr const char* kOtherButtonsScript =
    R"(addEventListener("auxclick", (e) => e.preventDefault(), true);)";

bool is_editing(WebKitContextMenuAction action) {
    return std::ranges::find(kEditingActions, action) != std::end(kEditingActions);
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuItem*> items;
    std::vector<MenuEntry> entries;
    for (GList* link = webkit_context_menu_get_items(menu); link; link = link->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
        items.push_back(item);
        entries.push_back({webkit_context_menu_item_get_stock_action(item),
                           webkit_context_menu_item_is_separator(item) != FALSE});
    }
    const auto kept = kept_menu_entries(entries);
    if (kept.empty()) return TRUE;  // nothing to offer: no menu at all
    // Removed after the walk: the menu's list changes with each removal.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!std::ranges::binary_search(kept, i)) webkit_context_menu_remove(menu, items[i]);
    return FALSE;
}

}  // namespace

std::vector<std::size_t> kept_menu_entries(std::span<const MenuEntry> proposed) {
    std::vector<std::size_t> kept;
    std::optional<std::size_t> separator;  // one waiting to part the kept items before it from the next
    for (std::size_t i = 0; i < proposed.size(); ++i) {
        const MenuEntry& entry = proposed[i];
        if (entry.separator) {
            if (!kept.empty() && !separator) separator = i;
            continue;
        }
        if (!is_editing(entry.action)) continue;
        if (separator) kept.push_back(*std::exchange(separator, std::nullopt));
        kept.push_back(i);
    }
    return kept;
}

void limit_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(kOtherButtonsScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

}  // namespace quorvel::shell
