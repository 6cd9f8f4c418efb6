// The process list from /proc. A process's name is its executable's file name; where the link
// cannot be read (another user's process, a kernel thread) argv[0] and then comm stand in.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "games/games.hpp"

namespace quorvel::games {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr std::size_t kMaxArgv0 = 64 * 1024;

std::optional<std::string> read_link(const fs::path& link) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0) return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// The link of a running executable whose file was replaced or removed carries this suffix.
std::string without_deleted_suffix(std::string target, const fs::path& link) {
    struct stat info {};
    if (target.ends_with(kDeletedSuffix) && ::stat(link.c_str(), &info) == 0 && info.st_nlink == 0)
        target.resize(target.size() - kDeletedSuffix.size());
    return target;
}

// argv[0]: the command line up to its first NUL.
std::string read_argv0(const fs::path& cmdline) {
    std::ifstream in(cmdline, std::ios::binary);
    std::string argv0;
    char c;
    while (argv0.size() < kMaxArgv0 && in.get(c) && c != '\0') argv0.push_back(c);
    return argv0;
}

std::string read_comm(const fs::path& comm) {
    std::ifstream in(comm, std::ios::binary);
    std::string name;
    std::getline(in, name);
    return name;
}

bool is_pid(std::string_view name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string process_name(std::string_view exe_target, std::string_view argv0, std::string_view comm) {
    if (auto slash = exe_target.rfind('/'); !exe_target.empty()) {
        auto name = slash == std::string_view::npos ? exe_target : exe_target.substr(slash + 1);
        if (!name.empty()) return std::string(name);
    }
    if (auto slash = argv0.find_last_of("/\\"); !argv0.empty()) {
        auto name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
        if (!name.empty()) return std::string(name);
    }
    return std::string(comm);
}

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> processes;
    std::error_code error;
    fs::directory_iterator it("/proc", error);
    if (error) return processes;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const fs::path dir = it->path();
        if (!is_pid(dir.filename().native())) continue;
        const fs::path exe_link = dir / "exe";
        std::optional<std::string> exe = read_link(exe_link);
        if (exe) exe = without_deleted_suffix(std::move(*exe), exe_link);
        std::string name = process_name(exe.value_or(""), "", "");
        if (name.empty()) name = process_name("", read_argv0(dir / "cmdline"), read_comm(dir / "comm"));
        if (name.empty()) continue;  // gone while we looked
        ProcessInfo info{std::move(name), std::nullopt};
        if (exe && !exe->empty()) info.path = fs::path(*exe);
        processes.push_back(std::move(info));
    }
    return processes;
}

}  // namespace quorvel::games
