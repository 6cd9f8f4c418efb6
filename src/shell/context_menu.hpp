// The window's context menu: only the editing actions of WebKit's proposed menu. Its navigation items
// (back, forward, stop, reload, open in a new window, downloads) would replace or leave the app's page,
// and the inspector is no tool for its users.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <span>
#include <vector>

namespace quorvel::shell {

// One top-level entry of a proposed menu: a separator, or an item with its stock action.
struct MenuEntry {
    WebKitContextMenuAction action = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
    bool separator = false;
};

// The positions of the entries the window keeps, in order: the editing actions, with a separator only
// between two groups of them.
std::vector<std::size_t> kept_menu_entries(std::span<const MenuEntry> proposed);

// Keeps the web view's context menus to their editing actions; where none is left, no menu opens. The
// right button's release then reaches the page (an open menu would take it), and the engine works a check
// box, a radio button or a label's control on a click of any button: so the clicks of the other buttons
// work no control in the view's pages. A middle-click still pastes the primary selection into a text field.
void limit_context_menu(WebKitWebView* view);

}  // namespace quorvel::shell
