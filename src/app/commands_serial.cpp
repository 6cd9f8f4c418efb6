/*
 * Connects the serial commands to a port backend and to the one SerialState they share. Handlers
 * with arguments decode them first and answer a decoding error as it stands; otherwise the result
 * of the serial call becomes the answer. Everything here, the release of all ports included, goes
 * through the serial thread, so that operations on the shared state follow one another in order.
 */
#include "app/commands.hpp"
#include "serial/serial.hpp"

namespace quorvel::app {

namespace {

using command::Answer;
using command::Call;
using command::Kind;
using serial::SerialState;

// A platform built without a port backend lists nothing it can open.
class NoPorts final : public serial::Ports {
  public:
    // Fails instead of returning an empty list, which would look like a working backend that found
    // no ports.
    command::Result<std::vector<serial::PortRecord>> enumerate() override {
        return command::fail("no serial port backend");
    }
    command::Result<std::unique_ptr<serial::Port>> open(const std::string&) override {
        return command::fail("no serial port backend");
    }
};

}  // namespace

void register_serial_commands(command::Dispatcher& dispatcher, const Platform& platform) {
    // The handlers that need the backend each hold a share of it, so it outlives the platform
    // reference passed in.
    std::shared_ptr<serial::Ports> ports = platform.ports ? platform.ports : std::make_shared<NoPorts>();

    dispatcher.add("list_serial_devices", Kind::serial,
                   [ports](const Call&) { return command::to_answer(serial::list_serial_devices(*ports)); });
    dispatcher.add("connect_serial", Kind::serial, [ports](const Call& call) -> Answer {
        auto name = call.arg<std::string>("portName");
        if (!name) return command::fail(name.error());
        return command::to_answer(serial::connect_serial(*ports, call.state<SerialState>(), *name));
    });
    dispatcher.add("disconnect_serial", Kind::serial, [](const Call& call) -> Answer {
        auto name = call.arg<std::string>("portName");
        if (!name) return command::fail(name.error());
        return command::to_answer(serial::disconnect_serial(call.state<SerialState>(), *name));
    });
    dispatcher.add("send_serial_command", Kind::serial, [](const Call& call) -> Answer {
        auto args = call.args<std::string, std::string>("portName", "command");
        if (!args) return command::fail(args.error());
        // Both names refer into args, which must therefore live until the call returns.
        auto& [name, line] = *args;
        return command::to_answer(serial::send_serial_command(call.state<SerialState>(), name, line));
    });
    dispatcher.add("read_serial_lines", Kind::serial, [](const Call& call) -> Answer {
        auto name = call.arg<std::string>("portName");
        if (!name) return command::fail(name.error());
        return command::to_answer(serial::read_serial_lines(call.state<SerialState>(), *name));
    });
}

// The queued task only refers to SerialState, so the state registry must outlive it.
void release_serial_ports(const command::Context& context) {
    // On the serial thread, so that a read in progress ends first; a state left unusable holds nothing
    // to release.
    context.runtime.spawn_serial(
        [&state = context.states.get<SerialState>()] { (void)serial::disconnect_all_serial(state); });
}

}  // namespace quorvel::app
