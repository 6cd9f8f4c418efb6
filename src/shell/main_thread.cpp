#include "shell/main_thread.hpp"

#include <glib.h>

#include "platform/gobject.hpp"

namespace quorvel::shell {

void on_main_thread(std::function<void()> fn) {
    // Only the owner of the default context is the loop thread. g_main_context_invoke() would also run
    // fn at once on any thread that can acquire an idle context, so it is not used here.
    if (g_main_context_is_owner(g_main_context_default())) {
        fn();
        return;
    }
    platform::GHandle<GSource> source(g_idle_source_new());
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source.get(), g_main_context_default());
}

}  // namespace quorvel::shell
