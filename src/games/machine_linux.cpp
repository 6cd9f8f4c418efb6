/*
 * Adapts the linux_backend functions to the Machine interface and keeps no state of its own, so
 * each call looks afresh at /proc or /dev/shm and one object can serve several threads.
 */
#include "games/machine_linux.hpp"

namespace quorvel::games {

namespace {

class LinuxMachine final : public Machine {
  public:
    std::vector<std::string> process_names() override { return linux_backend::list_process_names(); }
    std::vector<ProcessInfo> processes() override { return linux_backend::list_processes(); }
    std::optional<Snapshot> read_shared_memory(std::string_view mapping_name, std::uint64_t n) override {
        return linux_backend::read_shared_memory(mapping_name, n);
    }
};

}  // namespace

std::shared_ptr<Machine> linux_machine() {
    return std::make_shared<LinuxMachine>();
}

}  // namespace quorvel::games
