/*
 * Answers the Machine calls from two maps and two counters that one mutex guards, so one thread
 * can change the simulated machine while another reads it. Mapping names pass through
 * shm_object_name, as in the Linux backend, so both accept and refuse the same ones.
 */
#include "games/machine_sim.hpp"

namespace quorvel::games {

std::uint64_t SimMachine::start(std::string name, std::optional<std::filesystem::path> path) {
    std::lock_guard lock(mutex_);
    // Ids only grow, so the map's key order is the order of starting.
    processes_.emplace(next_id_, ProcessInfo{std::move(name), std::move(path)});
    return next_id_++;
}

void SimMachine::stop(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    processes_.erase(id);
}

void SimMachine::write_shared_memory(std::string_view mapping_name, Snapshot bytes) {
    const auto object = shm_object_name(mapping_name);
    if (!object) return;
    std::lock_guard lock(mutex_);
    objects_.insert_or_assign(*object, std::move(bytes));
}

void SimMachine::remove_shared_memory(std::string_view mapping_name) {
    const auto object = shm_object_name(mapping_name);
    if (!object) return;
    std::lock_guard lock(mutex_);
    objects_.erase(*object);
}

int SimMachine::snapshots() const {
    std::lock_guard lock(mutex_);
    return snapshots_;
}

int SimMachine::copies() const {
    std::lock_guard lock(mutex_);
    return copies_;
}

std::vector<std::string> SimMachine::process_names() {
    std::vector<std::string> names;
    // Leaves the locking and counting to processes(): the mutex is not recursive, so holding it
    // here as well would deadlock.
    for (auto& process : processes()) names.push_back(std::move(process.name));
    return names;
}

std::vector<ProcessInfo> SimMachine::processes() {
    std::lock_guard lock(mutex_);
    ++snapshots_;
    std::vector<ProcessInfo> list;
    for (const auto& [id, process] : processes_) list.push_back(process);
    return list;
}

std::optional<Snapshot> SimMachine::read_shared_memory(std::string_view mapping_name, std::uint64_t n) {
    const auto object = shm_object_name(mapping_name);
    std::lock_guard lock(mutex_);
    // Counted before the name and size are judged, so a refused read counts too.
    ++copies_;
    if (!object) return std::nullopt;
    const auto found = objects_.find(*object);
    if (found == objects_.end() || found->second.size() < n) return std::nullopt;
    return Snapshot(found->second.begin(), found->second.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace quorvel::games
