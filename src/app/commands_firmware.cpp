#include "app/commands.hpp"
#include "firmware/firmware.hpp"

namespace quorvel::app {

namespace {

using command::Answer;
using command::Call;

constexpr const char* kWorkerStopped = "Firmware update stopped: ";

// A platform without HID access answers as a library that cannot start.
class NoHid final : public firmware::HidBackend {
  public:
    firmware::Result<std::unique_ptr<firmware::HidContext>> start() override {
        return command::fail("no HID access on this platform");
    }
};

}  // namespace

void register_firmware_commands(command::Dispatcher& dispatcher, const Platform& platform) {
    std::shared_ptr<firmware::HidBackend> hid = platform.hid ? platform.hid : std::make_shared<NoHid>();
    // Also for a page replaced since it asked: it only talks to a unit already in its updater, which nothing
    // else brings back.
    dispatcher.add(
        "flash_firmware", command::Kind::async,
        [hid](const Call& call) -> command::Outcome {
            auto image = call.arg<std::vector<std::uint8_t>>("image");
            if (!image) return command::fail(image.error());
            return command::Outcome::blocking(
                command::Lane::device,
                [hid, &app = call.app(), image = std::move(*image)] {
                    auto progress = [&app](const firmware::FirmwareProgress& update) {
                        app.emit(firmware::kProgressEvent, command::Json(update));
                    };
                    return command::to_answer(
                        firmware::flash(image, *hid, progress, firmware::system_timing()));
                },
                [](const command::Message& failure) -> Answer {
                    return command::fail(kWorkerStopped + failure);
                });
        },
        command::Callers::any_page);
}

}  // namespace quorvel::app
