// The Linux port backend's own helpers, for the backend, its tests and the simulated units' ports.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "serial/port_list.hpp"
#include "serial/serial.hpp"

namespace quorvel::serial {

// Opens a tty device node for exclusive use with the port settings (the Linux backend's open).
Result<std::unique_ptr<Port>> open_tty(const std::string& path);

// The machine's tty devices through libudev; with Watch::events also their kernel events, when a
// monitor can be made (linux_ports uses that one).
enum class Watch { events, none };
std::unique_ptr<TtySource> udev_tty_source(Watch watch);

// How long a flush waits for the unit to take the bytes queued for it.
inline constexpr std::chrono::milliseconds kDrainLimit{500};

// The Linux port's flush: waits until `queued_bytes` reports an empty output queue, for at most
// kDrainLimit. tcdrain would wait forever on a unit that stopped taking bytes, and a flush runs on
// the serial thread under the serial lock, where every other serial command waits behind it.
Result<void> drain_output(const std::function<Result<int>()>& queued_bytes);

}  // namespace quorvel::serial
