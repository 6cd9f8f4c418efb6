// The page's message channel: commands in through WebKit's reply-capable script message handler,
// answers back through their replies, events out to the page's registered callbacks.
#include <fmt/format.h>

#include <string_view>

#include "shell/core_gtk.hpp"
#include "shell/main_thread.hpp"

namespace quorvel::shell {

extern const char* const kInternalsScript;

using command::Answer;
using command::Json;

namespace {

constexpr const char* kMessageChannel = "quorvel";

// The page's pending call: answered once, released on the main thread.
//
// It keeps the reply and nothing of the page's script context. The message arrives in a script context
// that WebKit shares between messages and drops after a few idle seconds; a reply holding that context
// past its message (a firmware update waits 15 s) became its last owner and tore its script engine
// down from our side. Answers are written in the shell's own context instead.
class PendingReply {
  public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* answer_context)
        : reply_(webkit_script_message_reply_ref(reply)), answer_context_(answer_context) {}

    void answer(const Answer& answer) {
        if (answered_) return;
        answered_ = true;
        Json envelope =
            answer ? Json{{"ok", true}, {"value", *answer}} : Json{{"ok", false}, {"error", answer.error()}};
        std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
        GHandle<JSCValue> value(jsc_value_new_string(answer_context_, text.c_str()));
        webkit_script_message_reply_return_value(reply_.get(), value.get());
    }

  private:
    GHandle<WebKitScriptMessageReply> reply_;
    JSCContext* answer_context_;  // the core's, which outlives every reply
    bool answered_ = false;
};

command::Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* answer_context) {
    // The last owner may be a worker thread; the release still happens on the main thread.
    std::shared_ptr<PendingReply> pending(new PendingReply(reply, answer_context),
                                          [](PendingReply* p) { on_main_thread([p] { delete p; }); });
    return [pending](Answer answer) {
        on_main_thread([pending, answer = std::move(answer)] { pending->answer(answer); });
    };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* core = static_cast<Application::Core*>(data);
    if (!core->page_is_ours()) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "commands are only accepted from the app's page");
        return TRUE;
    }
    Json request;
    if (jsc_value_is_string(message)) {
        GHandle<char> text(jsc_value_to_string(message));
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
                                   make_reply(reply, core->answer_context.get())};
    core->dispatch(invocation);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // A new document has none of the old one's callbacks.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Application::Core*>(data)->listeners.clear();
}

}  // namespace

std::string page_uri_prefix() {
    return fmt::format("{}/", hosting::kAppOrigin);
}

void HostApp::emit(const std::string& event, const Json& payload) {
    on_main_thread([&core = core_, event, payload] { core.deliver(event, payload); });
}

std::expected<void, Error> Application::Core::open_page_channel() {
    answer_context.reset(jsc_context_new());
    content.reset(webkit_user_content_manager_new());
    std::string allowed = page_uri_prefix() + "*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    GHandle<WebKitUserScript> script(
        webkit_user_script_new(kInternalsScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                                kMessageChannel, nullptr))
        return std::unexpected("could not register the page's message channel");
    g_signal_connect(content.get(),
                     fmt::format("script-message-with-reply-received::{}", kMessageChannel).c_str(),
                     G_CALLBACK(on_script_message), this);
    return {};
}

void Application::Core::watch_page_loads() {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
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

void Application::Core::deliver(const std::string& event, const Json& payload) {
    if (!view) return;
    for (const auto& delivery : listeners.deliveries(event, payload)) {
        std::string script =
            fmt::format("window.__QUORVEL_INTERNALS__.runCallback({}, {});", delivery.handler,
                        delivery.event.dump(-1, ' ', false, Json::error_handler_t::replace));
        webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace quorvel::shell
