// The window's page lives in a process of the web engine's own, which can end under it (a crash, the
// kernel's out-of-memory killer, the engine over its memory) or stop answering. The window then loads its
// page again, as a reload does; pages that keep ending soon after their start are not loaded again in a
// loop: the window says so in a message of its own, with a way to try again (the rules: page_life.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace quorvel::shell {

// What the window does for its page: load it from the start, and let go of whatever a page held through its
// commands when no page will use it any more.
struct PageActions {
    std::function<void()> load;
    std::function<void()> release;
};

// Keeps `view`'s page alive inside `window`: puts the view and the window's own message in one stack as the
// window's child, loads the page again when its process ends or stops answering, and gives up with the
// message as PageLife says. Lives as long as the window.
class PageKeeper {
  public:
    PageKeeper(GtkWindow* window, WebKitWebView* view, PageActions actions);
    ~PageKeeper();
    PageKeeper(const PageKeeper&) = delete;
    PageKeeper& operator=(const PageKeeper&) = delete;

    // Loads the page for the first time.
    void start();
    // The current page sent a message: it runs.
    void heard();
    // The page's language, for the message.
    void language(std::string tag);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quorvel::shell
