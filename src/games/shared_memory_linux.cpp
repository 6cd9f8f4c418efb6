// Game telemetry mappings as POSIX shared memory objects. Unlike a session's named mappings,
// /dev/shm is shared by every local user, so only a regular file of our own counts, and it is
// read with pread: a view mapped past the object's end would fault.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "games/games.hpp"
#include "games/machine_linux.hpp"
#include "platform/unique_fd.hpp"

namespace quorvel::games {

using platform::UniqueFd;

namespace {

constexpr std::string_view kSessionNamespace = "Local\\";

}  // namespace

// "Local\acpmf_graphics" -> "/acpmf_graphics", "Local\acpmf_static" -> "/acpmf_static",
// "$pcars2$" -> "/$pcars2$", "Local\IRSDKMemMapFileName" -> "/IRSDKMemMapFileName":
// the session namespace is dropped (ownership stands in for it) and the rest names the object.
std::optional<std::string> shm_object_name(std::string_view mapping_name) {
    if (mapping_name.starts_with(kSessionNamespace)) mapping_name.remove_prefix(kSessionNamespace.size());
    if (mapping_name.empty() || mapping_name.find_first_of("/\\") != std::string_view::npos ||
        mapping_name.find('\0') != std::string_view::npos || mapping_name == "." || mapping_name == "..")
        return std::nullopt;
    return "/" + std::string(mapping_name);
}

std::optional<Snapshot> linux_backend::read_shared_memory(std::string_view mapping_name, std::uint64_t n) {
    const auto object = shm_object_name(mapping_name);
    if (!object) return std::nullopt;
    // O_NONBLOCK: a FIFO planted under the name must not hold the open.
    const UniqueFd fd(::shm_open(object->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) < n)
        return std::nullopt;

    Snapshot copy(n);
    std::uint64_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd.get(), copy.data() + done, n - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;  // error, or the object shrank under us
        done += static_cast<std::uint64_t>(got);
    }
    return copy;
}

}  // namespace quorvel::games
