// Which entries of WebKit's proposed context menus the window keeps.
#include <gtest/gtest.h>

#include <vector>

#include "shell/context_menu.hpp"

namespace quorvel::shell {
namespace {

// The flag alone makes this a separator: kept_menu_entries tests it before it looks at the action.
// The same action without the flag is an ordinary item, and is dropped.
constexpr MenuEntry kSeparator{WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION, true};

MenuEntry item(WebKitContextMenuAction action) {
    return {action, false};
}

// Compares whole vectors, so the order of the positions counts too: on_context_menu looks them up
// with a binary search, which needs them ascending.
TEST(ContextMenu, KeepsTheEditingItemsWithSeparatorsOnlyBetweenThem) {
    // The positions in kept index the proposed list with its separators counted in. An empty kept
    // list is the result on which on_context_menu opens no menu.
    struct Case {
        const char* label;
        std::vector<MenuEntry> proposed;
        std::vector<std::size_t> kept;
    };
    // The case with separators side by side runs through every branch. Separator 0 is passed over,
    // as nothing is kept yet; copy at 1 is kept; separator 2 waits, so 3 is ignored; reload at 4
    // is dropped and leaves 2 waiting; 5 is ignored as well; paste at 6 brings in 2 and then
    // itself; separator 7 waits for an item that never comes. That leaves 1, 2 and 6.
    const Case cases[] = {
        {"nothing under the pointer",
         {item(WEBKIT_CONTEXT_MENU_ACTION_GO_BACK), item(WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD),
          item(WEBKIT_CONTEXT_MENU_ACTION_STOP), item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD)},
         {}},
        {"a link",
         {item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK),
          item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW),
          item(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK),
          item(WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD)},
         {}},
        {"a selected link: the copy of the selection stays, no separator before it",
         {item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK),
          item(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_COPY)},
         {3}},
        {"a selection with the inspector",
         {item(WEBKIT_CONTEXT_MENU_ACTION_COPY), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)},
         {0}},
        {"a text field",
         {item(WEBKIT_CONTEXT_MENU_ACTION_CUT), item(WEBKIT_CONTEXT_MENU_ACTION_COPY),
          item(WEBKIT_CONTEXT_MENU_ACTION_PASTE), item(WEBKIT_CONTEXT_MENU_ACTION_DELETE), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS), item(WEBKIT_CONTEXT_MENU_ACTION_UNICODE)},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"a misspelt word",
         {item(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS), item(WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS),
          kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING),
          item(WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING), kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_PASTE)},
         {0, 1, 2, 3, 4, 5, 6}},
        {"separators at the ends and side by side, around dropped items",
         {kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_COPY), kSeparator, kSeparator,
          item(WEBKIT_CONTEXT_MENU_ACTION_RELOAD), kSeparator, item(WEBKIT_CONTEXT_MENU_ACTION_PASTE),
          kSeparator},
         {1, 2, 6}},
        {"an item of the application's own", {item(WEBKIT_CONTEXT_MENU_ACTION_CUSTOM)}, {}},
        {"an empty menu", {}, {}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing case, each
    // by its label.
    for (const auto& c : cases) EXPECT_EQ(kept_menu_entries(c.proposed), c.kept) << c.label;
}

// The filter is a list of what to keep, so an action that kEditingActions does not name is dropped
// without further code. An action added there that also stands in this list makes the test fail.
TEST(ContextMenu, DropsEveryItemThatLeavesThePageOrIsNoEditing) {
    const WebKitContextMenuAction dropped[] = {
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_URL_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
        WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_VIDEO_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_AUDIO_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_CONTROLS,
        WEBKIT_CONTEXT_MENU_ACTION_TOGGLE_MEDIA_LOOP,
        WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN,
        WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY,
        WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PAUSE,
        WEBKIT_CONTEXT_MENU_ACTION_MEDIA_MUTE,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
        WEBKIT_CONTEXT_MENU_ACTION_CUSTOM,
    };
    for (auto action : dropped) {
        // Copy goes first so that the result is never empty: a dropped action leaves position 0
        // alone, while a kept one would give 0 and 1. It also shows that dropping an item leaves
        // its neighbour in place.
        const MenuEntry proposed[] = {item(WEBKIT_CONTEXT_MENU_ACTION_COPY), item(action)};
        // The table has no labels, so the action's number in the message tells which entry failed.
        EXPECT_EQ(kept_menu_entries(proposed), std::vector<std::size_t>{0}) << "action " << action;
    }
}

}  // namespace
}  // namespace quorvel::shell
