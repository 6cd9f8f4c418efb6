#include "sim/temp_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace quorvel::sim {

namespace {

// A fixed table, so that a signal handler can walk it without locks or allocation.
struct Slot {
    enum State : int { unused, claimed, registered };
    std::atomic<int> state{unused};
    char path[PATH_MAX]{};
};

std::array<Slot, 16> slots;

// Removes the folder's entries and then the folder with plain system calls, which a signal handler
// may make. The folders hold files and symbolic links only.
void remove_now(const char* path) {
    int folder = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    for (int pass = 0; pass < 4 && ::rmdir(path) != 0 && errno == ENOTEMPTY; ++pass) {
        ::lseek(folder, 0, SEEK_SET);
        alignas(dirent64) char buffer[4096];
        for (ssize_t count; (count = ::getdents64(folder, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < count;) {
                const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
                at += entry->d_reclen;
                const char* name = entry->d_name;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(folder, name, 0);
            }
        }
    }
    ::close(folder);
}

void remove_registered() {
    for (auto& slot : slots)
        if (slot.state.load() == Slot::registered) remove_now(slot.path);
}

void on_signal(int signal) {
    remove_registered();
    // The handler was reset to the default action on entry: this ends the process once we return.
    ::raise(signal);
}

}  // namespace

std::filesystem::path make_temp_folder(std::string_view prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (pattern.size() >= PATH_MAX) throw std::system_error(ENAMETOOLONG, std::generic_category(), pattern);
    if (!::mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "cannot create " + pattern);
    for (auto& slot : slots) {
        int expected = Slot::unused;
        if (!slot.state.compare_exchange_strong(expected, Slot::claimed)) continue;
        std::memcpy(slot.path, pattern.c_str(), pattern.size() + 1);
        slot.state = Slot::registered;
        break;
    }
    return pattern;
}

void remove_temp_folder(const std::filesystem::path& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    for (auto& slot : slots) {
        int expected = Slot::registered;
        if (!slot.state.compare_exchange_strong(expected, Slot::claimed)) continue;
        slot.state = folder == slot.path ? Slot::unused : Slot::registered;
    }
}

void remove_temp_folders_at_exit() {
    std::atexit(remove_registered);
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace quorvel::sim
