// The process list from /proc. A process's name is its executable's file name; where the link
// cannot be read (another user's process, a kernel thread) argv[0] and then comm stand in. A
// Windows program run by Wine goes by its own name, which only its argv[0] tells, and its path is that
// of the program's image mapped into the process, not the loader's.
//
// One pass with plain buffers reused from process to process: the scan runs every two seconds
// over every process on the machine.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>

#include "games/games.hpp"
#include "games/machine_linux.hpp"
#include "platform/unique_fd.hpp"

namespace quorvel::games {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";
constexpr std::size_t kMaxArgv0 = 64 * 1024;
constexpr std::size_t kMaxComm = 64;  // the kernel cuts comm at 15 bytes
constexpr std::array<std::string_view, 4> kWineLoaders = {"wine64-preloader", "wine-preloader", "wine64",
                                                          "wine"};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_pid(std::string_view name) {
    return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view last_component(std::string_view path, std::string_view separators) {
    const auto slash = path.find_last_of(separators);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_wine_loader(std::string_view executable_name) {
    return std::ranges::find(kWineLoaders, executable_name) != kWineLoaders.end();
}

// Buffers and the open /proc folder for one pass.
class ProcReader {
  public:
    explicit ProcReader(int proc_fd)
        : proc_fd_(proc_fd), text_(std::make_unique_for_overwrite<char[]>(kMaxArgv0)) {}

    // The executable's path for the process folder `pid`, into `target`; false when unreadable.
    bool exe(std::string_view pid, std::string& target) {
        set_path(pid, "exe");
        target.resize(256);
        for (;;) {
            const ssize_t length = ::readlinkat(proc_fd_, path_.data(), target.data(), target.size());
            if (length < 0) return false;
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2);
        }
        // The link of a running executable whose file was replaced or removed carries a suffix.
        struct stat info {};
        if (std::string_view(target).ends_with(kDeletedSuffix) &&
            ::fstatat(proc_fd_, path_.data(), &info, 0) == 0 && info.st_nlink == 0)
            target.resize(target.size() - kDeletedSuffix.size());
        return true;
    }

    // argv[0]: the command line up to its first NUL, in one read.
    std::string_view argv0(std::string_view pid) {
        std::string_view all = read_file(pid, "cmdline", kMaxArgv0);
        return all.substr(0, all.find('\0'));
    }

    // comm, without its closing newline.
    std::string_view comm(std::string_view pid) {
        std::string_view all = read_file(pid, "comm", kMaxComm);
        return all.substr(0, all.find('\n'));
    }

    // The whole of the process's memory map, into `text`; false when unreadable.
    bool maps(std::string_view pid, std::string& text) {
        set_path(pid, "maps");
        platform::UniqueFd fd(::openat(proc_fd_, path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return false;
        text.clear();
        std::array<char, 16 * 1024> chunk;
        for (;;) {
            const ssize_t length = ::read(fd.get(), chunk.data(), chunk.size());
            if (length < 0 && errno == EINTR) continue;
            if (length < 0) return false;
            if (length == 0) return true;
            text.append(chunk.data(), static_cast<std::size_t>(length));
        }
    }

  private:
    void set_path(std::string_view pid, std::string_view leaf) { path_.assign(pid).append("/").append(leaf); }

    std::string_view read_file(std::string_view pid, std::string_view leaf, std::size_t limit) {
        set_path(pid, leaf);
        platform::UniqueFd fd(::openat(proc_fd_, path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return {};
        ssize_t length;
        do {
            length = ::read(fd.get(), text_.get(), limit);
        } while (length < 0 && errno == EINTR);
        return length > 0 ? std::string_view(text_.get(), static_cast<std::size_t>(length))
                          : std::string_view();
    }

    int proc_fd_;
    std::string path_;
    std::unique_ptr<char[]> text_;  // never zero-filled: a read touches only the pages it fills
};

// Calls visit(name, exe_target, pid, reader) for each process this user can see; exe_target is empty
// where the link could not be read.
template <class Visit>
void for_each_process(Visit&& visit) {
    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc) return;
    ProcReader reader(::dirfd(proc.get()));
    std::string target;
    while (const dirent* entry = ::readdir(proc.get())) {
        const std::string_view pid(entry->d_name);
        if (!is_pid(pid)) continue;
        if (!reader.exe(pid, target)) target.clear();
        std::string_view executable = last_component(target, "/");
        std::string_view argv0;
        if (executable.empty() || is_wine_loader(executable)) argv0 = reader.argv0(pid);
        std::string name = process_name(target, argv0, "");
        if (name.empty()) name = process_name("", "", reader.comm(pid));
        if (name.empty()) continue;  // gone while we looked
        visit(std::move(name), std::string_view(target), pid, reader);
    }
}

}  // namespace

std::string process_name(std::string_view exe_target, std::string_view argv0, std::string_view comm) {
    const std::string_view executable = last_component(exe_target, "/");
    const std::string_view program = last_component(argv0, "/\\");
    if (!executable.empty() && !(is_wine_loader(executable) && !program.empty()))
        return std::string(executable);
    if (!program.empty()) return std::string(program);
    return std::string(comm);
}

std::optional<std::filesystem::path> mapped_image_path(std::string_view maps, std::string_view program) {
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; };
    auto same_name = [&](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::ranges::equal(a, b, {}, fold, fold);
    };
    while (!maps.empty()) {
        const std::size_t end = maps.find('\n');
        std::string_view line = maps.substr(0, end);
        maps = end == std::string_view::npos ? std::string_view() : maps.substr(end + 1);
        // address perms offset device inode, then the path (which may hold spaces) after padding
        std::size_t at = 0;
        for (int field = 0; field < 5 && at != std::string_view::npos; ++field) {
            at = line.find_first_not_of(' ', at);
            at = at == std::string_view::npos ? at : line.find(' ', at);
        }
        if (at == std::string_view::npos) continue;
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos || line[at] != '/') continue;
        const std::string_view path = line.substr(at);
        if (same_name(last_component(path, "/"), program)) return std::filesystem::path(path);
    }
    return std::nullopt;
}

namespace linux_backend {

std::vector<std::string> list_process_names() {
    std::vector<std::string> names;
    names.reserve(512);
    for_each_process([&](std::string name, std::string_view, std::string_view, ProcReader&) {
        names.push_back(std::move(name));
    });
    return names;
}

std::vector<ProcessInfo> list_processes() {
    std::vector<ProcessInfo> processes;
    std::string maps;
    for_each_process([&](std::string name, std::string_view exe, std::string_view pid, ProcReader& reader) {
        ProcessInfo info{std::move(name), std::nullopt};
        if (is_wine_loader(last_component(exe, "/"))) {
            // The loader's folder is not the program's: only the image mapped into the process tells.
            if (reader.maps(pid, maps)) info.path = mapped_image_path(maps, info.name);
        } else if (!exe.empty()) {
            info.path = std::filesystem::path(exe);
        }
        processes.push_back(std::move(info));
    });
    return processes;
}

}  // namespace linux_backend

}  // namespace quorvel::games
