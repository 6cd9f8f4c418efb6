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
// The answer goes back as the reply's message text ({"ok":…}, which the page's internals read), so no
// script value is made for it on this side and no script context is kept. A reply once kept the context
// its message came in: WebKit shares that context between messages and drops it after a few idle
// seconds, so a call that waited longer (a firmware update searches 15 s) left the reply its last owner,
// and releasing it tore that script engine down from our side, sometimes crashing the process.
class PendingReply {
  public:
    explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}

    void answer(const Answer& answer) {
        if (answered_) return;
        answered_ = true;
        // The value is written in place rather than copied into an envelope: a read's lines, a port list.
        std::string text = answer ? std::string(kAnswerStart) + dump(*answer) + "}"
                                  : dump(Json{{"ok", false}, {"error", answer.error()}});
        webkit_script_message_reply_return_error_message(reply_.get(), text.c_str());
    }

  private:
    static constexpr std::string_view kAnswerStart = R"({"ok":true,"value":)";
    static std::string dump(const Json& json) {
        return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    GHandle<WebKitScriptMessageReply> reply_;
    bool answered_ = false;
};

command::Reply make_reply(WebKitScriptMessageReply* reply) {
    // The last owner may be a worker thread; the release still happens on the main thread.
    std::shared_ptr<PendingReply> pending(new PendingReply(reply),
                                          [](PendingReply* p) { on_main_thread([p] { delete p; }); });
    // The answer takes this reference along, so the main thread drops the last one and the release
    // costs the loop no second wake-up.
    return [pending](Answer answer) mutable {
        if (!pending) return;
        on_main_thread(
            [pending = std::move(pending), answer = std::move(answer)] { pending->answer(answer); });
    };
}

// What a message says of itself: a command ({cmd, args or bytes, document}), the announcement a
// document's internals make at its start ({document}), which is all the shell needs to know it, or the
// page's language ({document, language}), which the window's own message speaks.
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
    if (!request.is_object() || !request.contains("document") || !request["document"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "malformed command message");
        return TRUE;
    }
    command::StillCurrent still_current = core->documents.note(request["document"].get<std::string>());
    const bool current = still_current();
    if (current && core->keeper) core->keeper->heard();
    const auto language = request.find("language");
    const bool tells_language = language != request.end() && language->is_string() && request.size() == 2;
    if (request.size() == 1 || tells_language) {  // answered with nothing
        if (tells_language && current && core->keeper) core->keeper->language(language->get<std::string>());
        return TRUE;
    }
    if (!request.contains("cmd") || !request["cmd"].is_string()) {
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
    command::Invocation invocation{request["cmd"].get<std::string>(), std::move(payload), make_reply(reply),
                                   std::move(still_current)};
    core->dispatch(invocation);
    return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Application::Core*>(data)->page_replaced();
}

}  // namespace

std::string page_uri_prefix() {
    return fmt::format("{}/", hosting::kAppOrigin);
}

void HostApp::emit(const std::string& event, const Json& payload) {
    on_main_thread([&core = core_, event, payload] { core.deliver(event, payload); });
}

std::expected<void, Error> Application::Core::open_page_channel() {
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

void Application::Core::page_replaced() {
    // A new document has none of the old one's callbacks, and holds nothing the old one opened; the old
    // one, which may run on a while, starts nothing more.
    documents.replaced();
    listeners.clear();
    if (new_document) new_document();
}

bool Application::Core::page_is_ours() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri && std::string_view(uri).starts_with(page_uri_prefix());
}

void Application::Core::dispatch(command::Invocation& invocation) {
    if (is_plugin_command(invocation.name)) {
        // A replaced document may still be running: it changes nothing any more. (The dispatcher asks for
        // the other commands, where their work would start.)
        if (invocation.still_current && !invocation.still_current())
            invocation.reply(command::fail(std::string(command::kCallerReplaced)));
        else if (!granted(invocation.name))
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
