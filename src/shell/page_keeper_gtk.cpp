/*
 * Keeps a web page running inside a GTK window by putting the web view and a message panel in one
 * stack and showing one of them at a time. A repeating timer and WebKit's signals bring events to
 * State, which passes the current time to PageLife and carries out its answer: load, ask, end the
 * process or show the message. When check() ends a silent page, the end comes back through the
 * web-process-terminated signal, so hangs and crashes are both settled in ended(). The stack holds
 * the widgets while State holds plain pointers, which sets the order of the cleanup.
 */
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>

#include "shell/handles_gtk.hpp"
#include "shell/page_keeper.hpp"
#include "shell/page_life.hpp"
#include "shell/script_dialog.hpp"

namespace quorvel::shell {

namespace {

using Clock = PageLife::Clock;

// Only the keeper ends a page's process, and only a silent one.
std::string why_it_ended(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "went over its memory limit";
        // With kStoppedAfter at 20 s the log line reads "page process stopped answering for 20 s
        // and was ended".
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return fmt::format("stopped answering for {} s and was ended", PageLife::kStoppedAfter.count());
    }
    // Reached for a reason that has no case above, so the log line still reads as a sentence.
    return "ended";
}

void log(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Drawn as the page draws its own last-resort message, on the window's dark background.
constexpr const char* kMessageStyle = R"(
.quorvel-page-stopped { background-color: #191b1e; border: 1px solid #2c2f33; border-radius: 8px;
  padding: 22px 24px; font-family: Inter, sans-serif; }
.quorvel-page-stopped .heading { color: #f2f3f5; font-size: 16px; font-weight: 600; }
.quorvel-page-stopped .text { color: #a4a8ae; font-size: 14px; }
.quorvel-page-stopped button { background-image: none; background-color: #ed492c; border: 1px solid #fa5b37;
  border-radius: 5px; box-shadow: none; padding: 8px 17px; }
.quorvel-page-stopped button:hover { background-color: #ff5a36; }
.quorvel-page-stopped button:focus { outline-color: #ffffff; outline-style: solid; outline-width: 2px;
  outline-offset: 2px; }
.quorvel-page-stopped button label { color: #ffffff; font-weight: 600; text-shadow: none; }
)";

// The label starts empty because its words depend on the page's language, which ended() looks up
// when it shows the message. The cap of 56 characters makes long text wrap into a column instead
// of widening the panel.
GtkWidget* styled_label(const char* style_class) {
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 56);
    gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
    return label;
}

}  // namespace

// The signal handlers, the timer and the weak pointers hold this object's address, so it must not
// move while they are connected; the keeper therefore has it on the heap.
struct PageKeeper::State {
    State(WebKitWebView* view, PageActions actions) : view(view), actions(std::move(actions)) {}

    // Turns null when the view goes, through the weak pointer set in the constructor. The button
    // has one too, because the destructor reads these two widgets.
    WebKitWebView* view;
    PageActions actions;
    GtkWidget* stack = nullptr;
    GtkWidget* message = nullptr;
    GtkWidget* heading = nullptr;
    GtkWidget* text = nullptr;
    GtkWidget* button = nullptr;
    PageLife life;
    std::string language;
    unsigned page = 0;  // counts the page's processes: an answer of an earlier one says nothing now
    guint timer = 0;
    // Shared by the questions to the page. Once stop_checking() cancels it, it stays cancelled, so
    // it must not be cancelled merely to drop one question.
    platform::GHandle<GCancellable> asking{g_cancellable_new()};
    platform::GHandle<GtkCssProvider> style{gtk_css_provider_new()};

    void load() {
        // The number changes before the new page is loaded, so an answer still on its way from the
        // earlier process no longer matches.
        ++page;
        life.started(Clock::now());
        gtk_stack_set_visible_child(GTK_STACK(stack), GTK_WIDGET(view));
        actions.load();
    }

    void ended(WebKitWebProcessTerminationReason reason) {
        const std::string why = why_it_ended(reason);
        // Each call counts one end, so it must be made exactly once per ended process.
        if (life.ended(Clock::now()) == PageLife::After::load_again) {
            log(fmt::format("page process {}; loading the page again", why));
            load();
            return;
        }
        log(fmt::format(
            "page process {}, {} times in a row within {} s of its start; showing the message instead "
            "of loading the page again",
            why, PageLife::kQuickEndsToGiveUp, PageLife::kQuickEnd.count()));
        const StoppedMessage& shown = stopped_message(language);
        // GTK wants a null-terminated string, which a string_view does not promise, so each text
        // is copied first. The temporary lives until the call returns, and GTK keeps its own copy.
        gtk_label_set_text(GTK_LABEL(heading), std::string(shown.heading).c_str());
        gtk_label_set_text(GTK_LABEL(text), std::string(shown.text).c_str());
        gtk_button_set_label(GTK_BUTTON(button), std::string(shown.button).c_str());
        gtk_stack_set_visible_child(GTK_STACK(stack), message);
        // The panel is made visible first and then the button takes the focus, so that Return
        // presses it without a click.
        gtk_widget_grab_focus(button);
        // GTK shows where the focus is only once a key was pressed in the window; the user who only used
        // the mouse must see it too.
        gtk_window_set_focus_visible(GTK_WINDOW(gtk_widget_get_toplevel(button)), TRUE);
        // No page will use what the last one held.
        actions.release();
    }

    void try_again() {
        // The count must go back to 0 before the load: left at 3, the next quick end would make it
        // 4 and bring the message straight back.
        life.try_again();
        load();
        gtk_widget_grab_focus(GTK_WIDGET(view));
    }

    void check() {
        // One reading serves both calls below: after heard(now) a running page has been silent for
        // 0 s, so check(now) answers nothing.
        const auto now = Clock::now();
        // A question waiting for the user blocks the page's script; the page has not stopped.
        if (asks_the_user(view)) life.heard(now);
        switch (life.check(now)) {
            case PageLife::Check::nothing:
                break;
            case PageLife::Check::ask:
                ask();
                break;
            case PageLife::Check::end:
                // Nothing is loaded here. The signal that follows calls ended(), and PageLife says
                // end only once for a page, so the process is not ended twice.
                webkit_web_view_terminate_web_process(view);
                break;
        }
    }

    // The lightest question the page can answer: its script runs if the answer comes.
    void ask() {
        struct Asked {
            State* state;
            unsigned page;
        };
        webkit_web_view_evaluate_javascript(
            view, "0", -1, nullptr, nullptr, asking.get(),
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // The callback owns the question from here on, so it is freed on each way out,
                // also when the answer is a failure.
                std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
                // Any failure, the keeper's end (cancelled) included, says nothing: the state is not touched.
                JSCValue* value =
                    webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                if (!value) return;
                g_object_unref(value);
                // A question put to page 1 may be answered after page 2 has started; 1 is not 2,
                // so the answer does not count as a sign of life of page 2.
                if (asked->page == asked->state->page) asked->state->life.heard(Clock::now());
            },
            new Asked{this, page});
    }

    void stop_checking() {
        // Runs when the view is destroyed and again when the keeper is. The exchange leaves 0
        // behind, so the second call does not remove a source that is already gone.
        if (timer) g_source_remove(std::exchange(timer, 0));
        g_cancellable_cancel(asking.get());
    }
};

PageKeeper::PageKeeper(GtkWindow* window, WebKitWebView* view, PageActions actions)
    : state_(std::make_unique<State>(view, std::move(actions))) {
    State& state = *state_;
    gtk_css_provider_load_from_data(state.style.get(), kMessageStyle, -1, nullptr);
    // The style applies to the whole screen, not just this window, so its rules are bound to the
    // panel's own class and the destructor takes it off again.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(state.style.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    state.heading = styled_label("heading");
    state.text = styled_label("text");
    state.button = gtk_button_new();
    gtk_widget_set_halign(state.button, GTK_ALIGN_START);
    g_signal_connect_swapped(state.button, "clicked", G_CALLBACK(+[](State* s) { s->try_again(); }), &state);
    GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
    gtk_style_context_add_class(gtk_widget_get_style_context(panel), "quorvel-page-stopped");
    gtk_widget_set_halign(panel, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(panel, GTK_ALIGN_START);
    gtk_widget_set_margin_top(panel, 40);
    gtk_widget_set_margin_start(panel, 24);
    gtk_widget_set_margin_end(panel, 24);
    for (GtkWidget* part : {state.heading, state.text, state.button})
        gtk_container_add(GTK_CONTAINER(panel), part);
    state.message = panel;

    state.stack = gtk_stack_new();
    // The stack takes over the view here, so the caller must hand in a view that has no parent
    // yet.
    gtk_container_add(GTK_CONTAINER(state.stack), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(state.stack), state.message);
    gtk_widget_show_all(state.message);
    gtk_widget_show(GTK_WIDGET(view));
    gtk_widget_show(state.stack);
    // A GTK stack shows only a child that is itself visible, so the children are shown before one
    // is chosen.
    gtk_stack_set_visible_child(GTK_STACK(state.stack), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), state.stack);

    g_signal_connect_swapped(
        view, "web-process-terminated",
        G_CALLBACK(+[](State* s, WebKitWebProcessTerminationReason reason) { s->ended(reason); }), &state);
    // The view can go before the keeper does; without this the next check would use a null view.
    g_signal_connect_swapped(view, "destroy", G_CALLBACK(+[](State* s) { s->stop_checking(); }), &state);
    // Both may go with the window before the keeper does.
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state.view));
    g_object_add_weak_pointer(G_OBJECT(state.button), reinterpret_cast<gpointer*>(&state.button));
    // The ticks may come a little early or late. That does no harm, as PageLife measures time by
    // the clock and does not count ticks.
    state.timer = g_timeout_add_seconds(
        static_cast<guint>(PageLife::kCheckEvery.count()),
        [](gpointer data) -> gboolean {
            static_cast<State*>(data)->check();
            return G_SOURCE_CONTINUE;
        },
        &state);
}

// The window may live on after the keeper, so whatever still holds the state's address is taken
// off before the state is freed.
PageKeeper::~PageKeeper() {
    state_->stop_checking();
    gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                                 GTK_STYLE_PROVIDER(state_->style.get()));
    // The loop goes over the addresses of the two pointers, not their values, because GLib finds a
    // weak pointer by its location.
    for (auto* widget :
         {reinterpret_cast<gpointer*>(&state_->view), reinterpret_cast<gpointer*>(&state_->button)}) {
        // Null means that the widget went first and took its handlers and weak pointer with it.
        if (!*widget) continue;
        g_signal_handlers_disconnect_by_data(*widget, state_.get());
        g_object_remove_weak_pointer(G_OBJECT(*widget), widget);
    }
}

// Until this is called PageLife has no running page, so the timer's checks do nothing.
void PageKeeper::start() {
    state_->load();
}

void PageKeeper::heard() {
    state_->life.heard(Clock::now());
}

// Takes effect the next time the message is shown; one already on display keeps its words.
void PageKeeper::language(std::string tag) {
    state_->language = std::move(tag);
}

}  // namespace quorvel::shell
