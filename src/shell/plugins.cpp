/*
 * Answers the page's event and autostart commands. A fixed list decides which names are granted, a
 * listener table remembers the page's callbacks, and a dispatcher maps each command name to a
 * lambda. Listening stores a callback number under a fresh listener id; asking for deliveries
 * later pairs the matching callbacks with the JSON meant for them and leaves the calling to the
 * caller. The command object only refers to the listener table, so the table has to outlive it.
 */
#include "shell/plugins.hpp"

#include <algorithm>
#include <array>

namespace quorvel::shell {

using command::Answer;
using command::Json;

namespace {

constexpr std::string_view kListen = "plugin:event|listen";
constexpr std::string_view kUnlisten = "plugin:event|unlisten";
constexpr std::string_view kIsEnabled = "plugin:autostart|is_enabled";
constexpr std::string_view kEnable = "plugin:autostart|enable";
constexpr std::string_view kDisable = "plugin:autostart|disable";

// The core event commands and the autostart plugin; the opener's commands are not granted.
constexpr std::array<std::string_view, 5> kGranted = {kListen, kUnlisten, kIsEnabled, kEnable, kDisable};

// Argument messages name the plugin's own command, as the plugin knows it.
std::string_view short_name(std::string_view name) {
    // A name without a bar comes back whole, because npos + 1 wraps to 0; "plugin:event|listen"
    // gives "listen".
    return name.substr(name.find('|') + 1);
}

// A void success has no value to convert, so it is answered with JSON null; a bool result becomes
// true or false, and a failure keeps its error text.
template <class T>
Answer to_json(const platform::Result<T>& result) {
    if (!result) return command::fail(result.error());
    if constexpr (std::is_void_v<T>)
        return Json(nullptr);
    else
        return Json(*result);
}

}  // namespace

bool is_plugin_command(std::string_view name) {
    return name.starts_with(kPluginPrefix);
}

bool granted(std::string_view name) {
    // Whole names are compared, so a different case or a trailing space is not granted.
    return std::ranges::find(kGranted, name) != kGranted.end();
}

std::uint64_t EventListeners::listen(std::string event, std::uint64_t handler) {
    // Ids start at 1 and clear() does not reset the counter, so an id held from before a clear
    // cannot match a later listener.
    std::uint64_t id = next_id_++;
    listeners_.push_back({std::move(event), id, handler});
    return id;
}

void EventListeners::unlisten(std::string_view event, std::uint64_t event_id) {
    // Both the event and the id have to match; an unknown pair removes nothing and is no error.
    std::erase_if(listeners_, [&](const Listener& l) { return l.event == event && l.id == event_id; });
}

void EventListeners::clear() {
    listeners_.clear();
}

// Builds copies in order of registration, so the result stays valid if listeners are added or
// removed while the caller works through it.
std::vector<EventListeners::Delivery> EventListeners::deliveries(std::string_view event,
                                                                 const Json& payload) const {
    std::vector<Delivery> out;
    for (const auto& l : listeners_)
        if (l.event == event)
            out.push_back({l.handler, Json{{"event", l.event}, {"id", l.id}, {"payload", payload}}});
    return out;
}

PluginCommands::PluginCommands(command::Context context, EventListeners& listeners,
                               std::optional<platform::AutostartEntry> autostart)
    : dispatcher_(context), listeners_(listeners), autostart_(std::move(autostart)) {
    using command::Call;
    using command::Kind;
    dispatcher_.add(std::string(kListen), Kind::sync, [this](const Call& call) -> Answer {
        auto args =
            call.renamed(short_name(call.name())).args<std::string, std::uint64_t>("event", "handler");
        if (!args) return command::fail(args.error());
        auto& [event, handler] = *args;
        return Json(listeners_.listen(std::move(event), handler));
    });
    dispatcher_.add(std::string(kUnlisten), Kind::sync, [this](const Call& call) -> Answer {
        auto args =
            call.renamed(short_name(call.name())).args<std::string, std::uint64_t>("event", "eventId");
        if (!args) return command::fail(args.error());
        auto& [event, event_id] = *args;
        listeners_.unlisten(event, event_id);
        return Json(nullptr);
    });
    // Without an entry the three autostart commands stay unregistered and get the not-found answer
    // from handle(). The lambdas below rely on this when they dereference autostart_ unchecked.
    if (!autostart_) return;
    dispatcher_.add(std::string(kIsEnabled), Kind::sync,
                    [this](const Call&) { return to_json(autostart_->is_enabled()); });
    dispatcher_.add(std::string(kEnable), Kind::sync,
                    [this](const Call&) { return to_json(autostart_->enable()); });
    dispatcher_.add(std::string(kDisable), Kind::sync,
                    [this](const Call&) { return to_json(autostart_->disable()); });
}

void PluginCommands::handle(command::Invocation& invocation) {
    command::Reply reply = invocation.reply;  // an unrecognised name leaves the invocation to us
    // Only a false return is answered here; for a recognised name the reply belongs to the
    // dispatcher, and a second one would break the single-answer rule.
    if (!dispatcher_.invoke_handler(invocation))
        reply(command::fail(command::not_found_message(invocation.name)));
}

}  // namespace quorvel::shell
