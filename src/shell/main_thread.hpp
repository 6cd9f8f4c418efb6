// Handing work to the thread that runs the shell's event loop. GLib only, no GTK.
#pragma once

#include <functional>

namespace quorvel::shell {

// Runs fn on the event-loop thread: at once when called there while the loop runs, otherwise queued to
// the loop. Never runs fn on another thread, also not while the loop is not running (before it starts or
// after it has ended, when a worker could otherwise take the idle loop over).
void on_main_thread(std::function<void()> fn);

}  // namespace quorvel::shell
