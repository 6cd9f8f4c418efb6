#include "sim/test_commands.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "sim/sim_bus.hpp"
#include "sim/sim_platform.hpp"

namespace quorvel::sim {

using command::Call;
using command::Json;
using command::Kind;

void register_test_commands(command::Dispatcher& dispatcher) {
    // "test_emit_event" {event, payload: JSON text}: the host emits the event from a worker thread,
    // as the firmware updater does.
    dispatcher.add("test_emit_event", Kind::async, [](const Call& call) -> command::Answer {
        auto args = call.args<std::string, std::string>("event", "payload");
        if (!args) return command::fail(args.error());
        auto& [event, payload] = *args;
        bool too_deep = false;
        Json value = Json::parse(
            payload,
            [&too_deep](int depth, Json::parse_event_t event, Json&) {
                // `depth` counts the containers around the one that starts.
                const bool opens =
                    event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
                too_deep = too_deep || (opens && depth >= kMaxEventPayloadDepth);
                return !too_deep;
            },
            false);
        if (too_deep)
            return command::fail(
                fmt::format("payload is nested deeper than {} levels", kMaxEventPayloadDepth));
        if (value.is_discarded()) return command::fail("payload is not JSON");
        call.app().emit(event, value);
        return Json(nullptr);
    });

    // Hands on the simulated units, by their index in QUORVEL_SIM_UNITS.
    // "test_sim_inputs" {index, bits}: the shifter's switch inputs.
    dispatcher.add("test_sim_inputs", Kind::sync, [](const Call& call) -> command::Answer {
        auto args = call.args<std::uint64_t, std::uint64_t>("index", "bits");
        if (!args) return command::fail(args.error());
        auto& [index, bits] = *args;
        shared_sim_bus()->set_inputs(index, static_cast<std::uint32_t>(bits));
        return Json(nullptr);
    });
    // "test_sim_sensor" {index, raw}: the handbrake's raw sensor reading.
    dispatcher.add("test_sim_sensor", Kind::sync, [](const Call& call) -> command::Answer {
        auto args = call.args<std::uint64_t, std::uint64_t>("index", "raw");
        if (!args) return command::fail(args.error());
        auto& [index, raw] = *args;
        shared_sim_bus()->set_sensor(index, static_cast<int>(raw));
        return Json(nullptr);
    });
    // "test_sim_unplug" {index}: pulls the unit's cable.
    dispatcher.add("test_sim_unplug", Kind::sync, [](const Call& call) -> command::Answer {
        auto index = call.arg<std::uint64_t>("index");
        if (!index) return command::fail(index.error());
        shared_sim_bus()->unplug(*index);
        return Json(nullptr);
    });
    // A pretend game on the simulated machine, in place of a process and a /dev/shm object.
    // "test_sim_start_process" {name}: a process under that executable name; answers its id.
    dispatcher.add("test_sim_start_process", Kind::sync, [](const Call& call) -> command::Answer {
        auto name = call.arg<std::string>("name");
        if (!name) return command::fail(name.error());
        return Json(shared_sim_machine()->start(*name));
    });
    // "test_sim_stop_process" {id}: the process ends.
    dispatcher.add("test_sim_stop_process", Kind::sync, [](const Call& call) -> command::Answer {
        auto id = call.arg<std::uint64_t>("id");
        if (!id) return command::fail(id.error());
        shared_sim_machine()->stop(*id);
        return Json(nullptr);
    });
    // "test_sim_shared_memory" {mapping, bytes}: the whole page of a game's mapping, as the game writes it.
    dispatcher.add("test_sim_shared_memory", Kind::sync, [](const Call& call) -> command::Answer {
        auto args = call.args<std::string, std::vector<std::uint8_t>>("mapping", "bytes");
        if (!args) return command::fail(args.error());
        auto& [mapping, bytes] = *args;
        shared_sim_machine()->write_shared_memory(mapping, std::move(bytes));
        return Json(nullptr);
    });
    // "test_sim_unit" {index}: the lines the unit received and what it keeps in flash.
    dispatcher.add("test_sim_unit", Kind::sync, [](const Call& call) -> command::Answer {
        auto index = call.arg<std::uint64_t>("index");
        if (!index) return command::fail(index.error());
        auto bus = shared_sim_bus();
        Json flash = std::visit(
            [](const auto& memory) {
                using Memory = std::decay_t<decltype(memory)>;
                Json out = Json::object();
                if constexpr (std::is_same_v<Memory, ShifterMemory>) {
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

}  // namespace quorvel::sim
