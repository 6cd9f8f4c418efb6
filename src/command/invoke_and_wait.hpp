// Commands called from outside the window, as tests and benchmarks do: an application handle
// without a window, and a call that waits for its answer.
#pragma once

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "command/command.hpp"

namespace quorvel::command {

// Drops every event, opens nothing and has the given data folder. Tests that watch one of these
// override it.
class NullApp : public App {
  public:
    explicit NullApp(std::filesystem::path data_dir = "/tmp") : data_dir_(std::move(data_dir)) {}
    void emit(const std::string&, const Json&) override {}
    Result<void> open_url(const std::string&) override { return {}; }
    Result<std::filesystem::path> local_data_dir() const override { return data_dir_; }

  private:
    std::filesystem::path data_dir_;
};

// The command's answer; absent when no handler took the name or no answer came within `timeout`.
inline std::optional<Answer> invoke_and_wait(Dispatcher& dispatcher, std::string name, Payload payload,
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                             StillCurrent still_current = {}) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    Invocation invocation{std::move(name), std::move(payload),
                          [answer](Answer a) { answer->set_value(std::move(a)); }, std::move(still_current)};
    if (!dispatcher.invoke_handler(invocation)) return std::nullopt;
    if (future.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return future.get();
}

}  // namespace quorvel::command
