// Start-up: assembles the application on the shell and runs it.
#pragma once

#include <expected>
#include <functional>
#include <span>
#include <string>

#include "app/platform.hpp"
#include "command/command.hpp"
#include "shell/shell.hpp"

namespace quorvel::app {

inline constexpr const char* kAutostartArgument = "--autostart";

// Registers commands that exist only in a test build (the simulated executable).
using ExtraCommands = std::function<void(command::Dispatcher&)>;

// Runs the application until its last window closes. Every start-up failure ends the process with
// exit code 101.
int run(int argc, char** argv, const Platform& platform, const ExtraCommands& extra = {});

// Whether one argument, the program path included, is exactly "--autostart".
bool launched_by_autostart(std::span<const std::string> args);

// Minimizes the window "main" of an autostarted launch. Always succeeds.
std::expected<void, shell::Error> setup_hook(shell::AppHandle& app);

}  // namespace quorvel::app
