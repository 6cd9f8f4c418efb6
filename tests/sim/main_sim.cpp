// The application with the simulated platform, for the desktop journeys; never installed.
// It also carries commands that exist only here, for journeys to drive the host.
#include <cstdio>
#include <exception>

#include "app/run.hpp"
#include "sim/sim_platform.hpp"
#include "sim/temp_folders.hpp"

namespace {

using quorvel::command::Call;
using quorvel::command::Json;
using quorvel::command::Kind;

void register_test_commands(quorvel::command::Dispatcher& dispatcher) {
    // "test_emit_event" {event, payload: JSON text}: the host emits the event from a worker thread,
    // as the firmware updater does.
    dispatcher.add("test_emit_event", Kind::async, [](const Call& call) -> quorvel::command::Answer {
        auto args = call.args<std::string, std::string>("event", "payload");
        if (!args) return quorvel::command::fail(args.error());
        auto& [event, payload] = *args;
        Json value = Json::parse(payload, nullptr, false);
        if (value.is_discarded()) return quorvel::command::fail("payload is not JSON");
        call.app().emit(event, value);
        return Json(nullptr);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The units' port folder goes with the process, also when a journey or Ctrl+C stops it.
    quorvel::sim::remove_temp_folders_at_exit();
    quorvel::app::Platform platform;
    try {
        platform = quorvel::sim::sim_platform();
    } catch (const std::exception& e) {  // a bad QUORVEL_SIM_UNITS, or no pseudo-terminals
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return quorvel::app::run(argc, argv, platform, register_test_commands);
}
