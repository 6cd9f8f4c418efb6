// The application with the simulated platform, for the desktop journeys; never installed.
// It also carries commands that exist only here, for journeys to drive the host.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <type_traits>
#include <variant>
#include <vector>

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

    // Hands on the simulated units, by their index in QUORVEL_SIM_UNITS.
    // "test_sim_inputs" {index, bits}: the shifter's switch inputs.
    dispatcher.add("test_sim_inputs", Kind::sync, [](const Call& call) -> quorvel::command::Answer {
        auto args = call.args<std::uint64_t, std::uint64_t>("index", "bits");
        if (!args) return quorvel::command::fail(args.error());
        auto& [index, bits] = *args;
        quorvel::sim::shared_sim_bus()->set_inputs(index, static_cast<std::uint32_t>(bits));
        return Json(nullptr);
    });
    // "test_sim_sensor" {index, raw}: the handbrake's raw sensor reading.
    dispatcher.add("test_sim_sensor", Kind::sync, [](const Call& call) -> quorvel::command::Answer {
        auto args = call.args<std::uint64_t, std::uint64_t>("index", "raw");
        if (!args) return quorvel::command::fail(args.error());
        auto& [index, raw] = *args;
        quorvel::sim::shared_sim_bus()->set_sensor(index, static_cast<int>(raw));
        return Json(nullptr);
    });
    // "test_sim_unplug" {index}: pulls the unit's cable.
    dispatcher.add("test_sim_unplug", Kind::sync, [](const Call& call) -> quorvel::command::Answer {
        auto index = call.arg<std::uint64_t>("index");
        if (!index) return quorvel::command::fail(index.error());
        quorvel::sim::shared_sim_bus()->unplug(*index);
        return Json(nullptr);
    });
    // A pretend game on the simulated machine, in place of a process and a /dev/shm object.
    // "test_sim_start_process" {name}: a process under that executable name; answers its id.
    dispatcher.add("test_sim_start_process", Kind::sync, [](const Call& call) -> quorvel::command::Answer {
        auto name = call.arg<std::string>("name");
        if (!name) return quorvel::command::fail(name.error());
        return Json(quorvel::sim::shared_sim_machine()->start(*name));
    });
    // "test_sim_stop_process" {id}: the process ends.
    dispatcher.add("test_sim_stop_process", Kind::sync, [](const Call& call) -> quorvel::command::Answer {
        auto id = call.arg<std::uint64_t>("id");
        if (!id) return quorvel::command::fail(id.error());
        quorvel::sim::shared_sim_machine()->stop(*id);
        return Json(nullptr);
    });
    // "test_sim_shared_memory" {mapping, bytes}: the whole page of a game's mapping, as the game writes it.
    dispatcher.add("test_sim_shared_memory", Kind::sync, [](const Call& call) -> quorvel::command::Answer {
        auto args = call.args<std::string, std::vector<std::uint8_t>>("mapping", "bytes");
        if (!args) return quorvel::command::fail(args.error());
        auto& [mapping, bytes] = *args;
        quorvel::sim::shared_sim_machine()->write_shared_memory(mapping, std::move(bytes));
        return Json(nullptr);
    });
    // "test_sim_unit" {index}: the lines the unit received and what it keeps in flash.
    dispatcher.add("test_sim_unit", Kind::sync, [](const Call& call) -> quorvel::command::Answer {
        auto index = call.arg<std::uint64_t>("index");
        if (!index) return quorvel::command::fail(index.error());
        auto bus = quorvel::sim::shared_sim_bus();
        Json flash = std::visit(
            [](const auto& memory) {
                using Memory = std::decay_t<decltype(memory)>;
                Json out = Json::object();
                if constexpr (std::is_same_v<Memory, quorvel::sim::ShifterMemory>) {
                    Json table = Json::array();
                    for (const auto& layer : memory.table) {
                        Json row = Json::array();
                        for (const auto& entry : layer) row.push_back({entry.type, entry.param});
                        table.push_back(row);
                    }
                    out["table"] = table;
                    out["ledModes"] = {memory.settings.led_modes[0], memory.settings.led_modes[1]};
                    out["startupLayer"] = memory.settings.startup_layer;
                    out["gearLock"] = memory.settings.gear_lock;
                } else {
                    const auto& s = memory.settings;
                    out["settings"] = {s.calib_min,  s.calib_max, s.invert ? 1 : 0,         s.filter,
                                       s.dead_start, s.dead_end,  s.button_enabled ? 1 : 0, s.engage_at};
                    out["curve"] = memory.curve;
                }
                return out;
            },
            bus->flash(*index));
        return Json{{"received", bus->received(*index)}, {"flash", flash}};
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The units' port folder goes with the process, also when a journey or Ctrl+C stops it.
    quorvel::sim::remove_temp_folders_at_exit();
    quorvel::app::Platform platform;
    try {
        platform = quorvel::sim::sim_platform();
    } catch (const std::exception&
                 e) {  // a bad QUORVEL_SIM_UNITS or QUORVEL_SIM_ORIGIN_MAP, or no pseudo-terminals
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    return quorvel::app::run(argc, argv, platform, register_test_commands);
}
