// The shell's own page commands ("plugin:<plugin>|<command>"): the capability that grants them, the
// event listeners the page registers, and the autostart entry. Plain C++, used on the main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/command.hpp"
#include "platform/desktop.hpp"

namespace quorvel::shell {

inline constexpr std::string_view kPluginPrefix = "plugin:";

bool is_plugin_command(std::string_view name);

// Whether the capability of the window "main" grants a plugin command to the page.
bool granted(std::string_view name);

// Listeners registered by "plugin:event|listen"; each names the page callback to call.
class EventListeners {
  public:
    std::uint64_t listen(std::string event, std::uint64_t handler);
    void unlisten(std::string_view event, std::uint64_t event_id);
    // A new page has none of the old page's callbacks.
    void clear();

    struct Delivery {
        std::uint64_t handler;
        command::Json event;  // {event, id, payload}
    };
    std::vector<Delivery> deliveries(std::string_view event, const command::Json& payload) const;

  private:
    struct Listener {
        std::string event;
        std::uint64_t id;
        std::uint64_t handler;
    };
    std::vector<Listener> listeners_;
    std::uint64_t next_id_ = 1;
};

// Answers the granted plugin commands from a dispatcher of their own; every invocation given to it is
// answered exactly once. The grant check stays with the caller.
class PluginCommands {
  public:
    PluginCommands(command::Context context, EventListeners& listeners,
                   std::optional<platform::AutostartEntry> autostart);
    PluginCommands(const PluginCommands&) = delete;  // its commands refer to it
    PluginCommands& operator=(const PluginCommands&) = delete;

    void handle(command::Invocation& invocation);

  private:
    command::Dispatcher dispatcher_;
    EventListeners& listeners_;
    std::optional<platform::AutostartEntry> autostart_;
};

}  // namespace quorvel::shell
