// The whole command table as the application registers it, on a runtime whose lanes cannot start a
// thread, as under a process or cgroup limit: each command answers the refusal the way it answers any
// other failure of its work.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/commands.hpp"
#include "command/invoke_and_wait.hpp"
#include "online/online.hpp"
#include "serial/serial.hpp"

namespace quorvel::app {
namespace {

using command::Answer;
using command::Json;

std::thread no_thread(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

std::string text_of(const Answer& answer) {
    return answer ? answer->dump() : "the failure \"" + answer.error() + "\"";
}

class EmitCount : public command::NullApp {
  public:
    void emit(const std::string&, const Json&) override { ++emitted; }
    std::atomic<int> emitted = 0;
};

TEST(CommandTable, WorkNoLaneThreadCanTakeFailsAsTheCommandsWorkFails) {
    command::StateRegistry states;
    states.manage<serial::SerialState>();
    states.manage<online::AuthState>();
    (void)states.get<online::AuthState>().with([](std::optional<std::string>& token) { token = "held"; });
    EmitCount app;
    command::Runtime runtime(2, 8, std::chrono::seconds(10), no_thread);
    command::Dispatcher dispatcher(command::Context{states, app, runtime});
    register_commands(dispatcher, Platform{});

    const std::string refusal = "Could not start a worker thread: Resource temporarily unavailable";
    // Vectors that pass the image checks: only a flash that ran would emit.
    const Json image = Json::array({0x00, 0x50, 0x00, 0x20, 0x3D, 0x13, 0x00, 0x08});
    const struct {
        const char* name;
        Json args;
        Answer expected;
    } calls[] = {
        {"flash_firmware", Json{{"image", image}}, command::fail("Firmware update stopped: " + refusal)},
        // The game commands on the files lane answer their empty value on any failure.
        {"game_details", Json{{"source", "ac"}}, Json(nullptr)},
        {"car_image", Json{{"source", "ac"}, {"car", "ks_bmw_m4"}}, Json(nullptr)},
        // A request that was never sent got no answer.
        {"fetch_update_manifest", Json{{"url", "https://example.com/manifest"}},
         command::fail(std::string(online::kUpdateUnreachable))},
        {"begin_device_authorization", Json::object(),
         command::fail(std::string(online::kUnreachable) + refusal)},
        {"poll_device_authorization", Json{{"deviceCode", "d"}, {"retryAfterSeconds", 5}},
         command::fail(std::string(online::kUnreachable) + refusal)},
        {"current_auth_session", Json::object(),
         command::fail(std::string(online::kSessionUnverified) + refusal)},
        // Signing out has no failure of its own to give: it says why nothing ran.
        {"sign_out_desktop", Json::object(), command::fail(refusal)},
    };
    for (const auto& call : calls) {
        auto answer = command::invoke_and_wait(dispatcher, call.name, call.args);
        ASSERT_TRUE(answer) << call.name << ": no answer";
        EXPECT_EQ(*answer, call.expected) << call.name << " answered " << text_of(*answer);
    }
    EXPECT_EQ(app.emitted, 0);
    // Nothing ran, so the sign-out left the token where it was.
    EXPECT_EQ(*states.get<online::AuthState>().with([](std::optional<std::string>& token) { return token; }),
              std::optional<std::string>("held"));
}

// A reload's old page keeps running a while, and only its flash still runs: it talks to a unit already in
// its updater, which nothing else brings back. Every other command refuses it.
TEST(CommandTable, AReplacedPageGetsOnlyItsFlash) {
    command::StateRegistry states;
    states.manage<serial::SerialState>();
    states.manage<online::AuthState>();
    command::NullApp app;
    command::Runtime runtime(2, 8);
    command::Dispatcher dispatcher(command::Context{states, app, runtime});
    register_commands(dispatcher, Platform{});

    const Json image = Json::array({0x00, 0x50, 0x00, 0x20, 0x3D, 0x13, 0x00, 0x08});
    const struct {
        const char* name;
        Json args;
    } calls[] = {
        {"list_serial_devices", Json::object()},
        {"connect_serial", Json{{"portName", "/dev/ttyACM0"}}},
        {"disconnect_serial", Json{{"portName", "/dev/ttyACM0"}}},
        {"send_serial_command", Json{{"portName", "/dev/ttyACM0"}, {"command", "V"}}},
        {"read_serial_lines", Json{{"portName", "/dev/ttyACM0"}}},
        {"running_games", Json{{"executables", Json::array({"acs.exe"})}}},
        {"game_details", Json{{"source", "ac"}}},
        {"car_image", Json{{"source", "ac"}, {"car", "ks_bmw_m4"}}},
        {"fetch_update_manifest", Json{{"url", "https://example.com/manifest"}}},
        {"open_download_page", Json{{"url", "https://example.com/download"}}},
        {"account_service", Json::object()},
        {"open_account_page", Json::object()},
        {"begin_device_authorization", Json::object()},
        {"poll_device_authorization", Json{{"deviceCode", "d"}, {"retryAfterSeconds", 5}}},
        {"current_auth_session", Json::object()},
        {"sign_out_desktop", Json::object()},
    };
    const auto replaced = [] { return false; };
    for (const auto& call : calls) {
        auto answer =
            command::invoke_and_wait(dispatcher, call.name, call.args, std::chrono::seconds(30), replaced);
        ASSERT_TRUE(answer) << call.name << ": no answer";
        EXPECT_EQ(*answer, Answer(command::fail(std::string(command::kCallerReplaced))))
            << call.name << " answered " << text_of(*answer);
    }
    // The flash answers the replaced page as it answers the current one: its work ran.
    auto flash = [&](command::StillCurrent still_current) {
        return command::invoke_and_wait(dispatcher, "flash_firmware", Json{{"image", image}},
                                        std::chrono::seconds(30), std::move(still_current));
    };
    auto for_replaced = flash(replaced);
    auto for_current = flash({});
    ASSERT_TRUE(for_replaced && for_current);
    EXPECT_NE(*for_replaced, Answer(command::fail(std::string(command::kCallerReplaced))));
    EXPECT_EQ(*for_replaced, *for_current) << text_of(*for_replaced);
    runtime.join();
}

}  // namespace
}  // namespace quorvel::app
