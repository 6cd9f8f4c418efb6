// The Linux backend's parts: the process list from /proc and copies of POSIX shared memory objects.
// Reached through linux_machine(); declared here for the backend's own files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "games/games.hpp"

namespace quorvel::games::linux_backend {

// A fresh snapshot of the processes this user can see; empty when /proc cannot be listed.
std::vector<ProcessInfo> list_processes();
// The same snapshot, names only.
std::vector<std::string> list_process_names();

// A copy of the first n bytes of the object that stands for the mapping (see shm_object_name).
std::optional<Snapshot> read_shared_memory(std::string_view mapping_name, std::uint64_t n);

}  // namespace quorvel::games::linux_backend
