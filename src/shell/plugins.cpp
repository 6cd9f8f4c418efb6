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
std::string_view short_name(std::string_view name) { return name.substr(name.find('|') + 1); }

template <class T>
Answer to_json(const platform::Result<T>& result) {
    if (!result) return command::fail(result.error());
    if constexpr (std::is_void_v<T>)
        return Json(nullptr);
    else
        return Json(*result);
}

}  // namespace

bool is_plugin_command(std::string_view name) { return name.starts_with(kPluginPrefix); }

bool granted(std::string_view name) { return std::ranges::find(kGranted, name) != kGranted.end(); }

std::uint64_t EventListeners::listen(std::string event, std::uint64_t handler) {
    std::uint64_t id = next_id_++;
    listeners_.push_back({std::move(event), id, handler});
    return id;
}

void EventListeners::unlisten(std::string_view event, std::uint64_t event_id) {
    std::erase_if(listeners_, [&](const Listener& l) { return l.event == event && l.id == event_id; });
}

void EventListeners::clear() { listeners_.clear(); }

std::vector<EventListeners::Delivery> EventListeners::deliveries(std::string_view event,
                                                                 const Json& payload) const {
    std::vector<Delivery> out;
    for (const auto& l : listeners_)
        if (l.event == event) out.push_back({l.handler, Json{{"event", l.event}, {"id", l.id}, {"payload", payload}}});
    return out;
}

Answer PluginCommands::answer(const command::Invocation& invocation) {
    const std::string& name = invocation.name;
    const auto& payload = invocation.payload;
    auto command = short_name(name);
    if (name == kListen) {
        auto event = command::decode_arg<std::string>(command, payload, "event");
        if (!event) return command::fail(event.error());
        auto handler = command::decode_arg<std::uint64_t>(command, payload, "handler");
        if (!handler) return command::fail(handler.error());
        return Json(listeners_.listen(std::move(*event), *handler));
    }
    if (name == kUnlisten) {
        auto event = command::decode_arg<std::string>(command, payload, "event");
        if (!event) return command::fail(event.error());
        auto id = command::decode_arg<std::uint64_t>(command, payload, "eventId");
        if (!id) return command::fail(id.error());
        listeners_.unlisten(*event, *id);
        return Json(nullptr);
    }
    if (autostart_) {
        if (name == kIsEnabled) return to_json(autostart_->is_enabled());
        if (name == kEnable) return to_json(autostart_->enable());
        if (name == kDisable) return to_json(autostart_->disable());
    }
    return command::fail(command::not_found_message(name));
}

void PluginCommands::handle(command::Invocation& invocation) { invocation.reply(answer(invocation)); }

}  // namespace quorvel::shell
