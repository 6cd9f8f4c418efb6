// The simulated backend: a process table and games' mappings held in memory, set by tests and by the
// simulated executable's test commands. Nothing on the machine is read or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "games/games.hpp"

namespace quorvel::games {

class SimMachine final : public Machine {
  public:
    // Starts a process under an executable name; answers its id. Listed in the order started.
    std::uint64_t start(std::string name, std::optional<std::filesystem::path> path = std::nullopt);
    void stop(std::uint64_t id);  // an id that runs no more is ignored
    // Replaces the whole content (and size) of a mapping's object, as a game rewrites its page; mapping
    // names stand for objects as on Linux ("Local\\x" and "x" are one), and one we cannot map is ignored.
    void write_shared_memory(std::string_view mapping_name, Snapshot bytes);
    void remove_shared_memory(std::string_view mapping_name);

    // How many process snapshots and mapping copies were asked for.
    int snapshots() const;
    int copies() const;

    std::vector<std::string> process_names() override;
    std::vector<ProcessInfo> processes() override;
    std::optional<Snapshot> read_shared_memory(std::string_view mapping_name, std::uint64_t n) override;

  private:
    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, ProcessInfo> processes_;
    std::map<std::string, Snapshot, std::less<>> objects_;
    int snapshots_ = 0;
    int copies_ = 0;
};

}  // namespace quorvel::games
