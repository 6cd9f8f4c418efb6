// Calls a command from outside the window and waits for its answer, as tests and benchmarks do.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "command/command.hpp"

namespace quorvel::command {

// The command's answer; absent when no handler took the name or no answer came within `timeout`.
inline std::optional<Answer> invoke_and_wait(Dispatcher& dispatcher, std::string name, Payload payload,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    Invocation invocation{std::move(name), std::move(payload),
                          [answer](Answer a) { answer->set_value(std::move(a)); }};
    if (!dispatcher.invoke_handler(invocation)) return std::nullopt;
    if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return future.get();
}

}  // namespace quorvel::command
