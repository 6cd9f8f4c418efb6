// The desktop's per-user places and services on Linux: the XDG data folder, the default handler for
// web addresses (GIO), and the XDG autostart entry. Plain C++ and GIO; no GTK.
#pragma once

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/basics.hpp"

namespace quorvel::platform {

using command::Result;

// Reads one environment variable; tests pass their own.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment process_environment();

// $XDG_DATA_HOME, or ~/.local/share, followed by the application identifier. Creates nothing.
Result<std::filesystem::path> local_data_dir(std::string_view identifier,
                                             const Environment& env = process_environment());

// $XDG_CONFIG_HOME, or ~/.config.
Result<std::filesystem::path> config_home(const Environment& env = process_environment());

// Hands an address to the desktop's default handler; never through a shell, and without waiting.
Result<void> open_url(const std::string& url);

// The path of the running executable.
Result<std::filesystem::path> current_executable();

// One argument of an Exec key, quoted and escaped as a desktop entry's string value needs it.
std::string exec_argument(std::string_view argument);

// The text of an autostart desktop entry that runs `command`.
std::string autostart_entry_text(std::string_view name, std::span<const std::string> command);

// The per-user login entry $XDG_CONFIG_HOME/autostart/<name>.desktop, starting the running executable
// with the given arguments.
class AutostartEntry {
  public:
    AutostartEntry(std::string name, std::vector<std::string> arguments,
                   Environment env = process_environment());

    Result<std::filesystem::path> path() const;
    Result<bool> is_enabled() const;
    Result<void> enable() const;   // writes (or rewrites) the entry
    Result<void> disable() const;  // removes it; no entry is not a failure

  private:
    std::string name_;
    std::vector<std::string> arguments_;
    Environment env_;
};

}  // namespace quorvel::platform
