/*
 * Gives tests real operating system objects to work on: a lock shared between processes, named
 * shared memory, temporary directories, running processes and files. The classes acquire their
 * resource in the constructor, or throw, and release it in the destructor, so a test cleans up by
 * leaving scope. Tests using the same shared memory names should hold a MachineLock for as long as
 * those objects exist, since the names are visible to other processes.
 */
#include "games/tests/os_fixtures.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace quorvel::games::test {

namespace fs = std::filesystem;

namespace {

// Takes the reason from errno, so it must run before another call can overwrite it.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

std::string object_name(std::string_view mapping_name) {
    auto object = shm_object_name(mapping_name);
    if (!object) throw std::invalid_argument("no object name for " + std::string(mapping_name));
    return *object;
}

}  // namespace

// Blocks until no other process holds the lock. Closing the descriptor releases it, and O_CLOEXEC
// keeps a spawned Child from inheriting the descriptor and holding the lock after the test ends.
MachineLock::MachineLock()
    : fd_(::open("/tmp/quorvel-games-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ < 0) fail("open lock");
    while (::flock(fd_, LOCK_EX) != 0)
        if (errno != EINTR) fail("flock");
}

MachineLock::~MachineLock() {
    ::close(fd_);
}

// An object left by an aborted run is unlinked first; O_EXCL then guarantees a new, empty one. It
// outlives the closed descriptor until the destructor unlinks its name.
SharedObject::SharedObject(std::string_view mapping_name) : object_(object_name(mapping_name)) {
    ::shm_unlink(object_.c_str());
    const int fd = ::shm_open(object_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("shm_open " + object_);
    ::close(fd);
}

SharedObject::~SharedObject() {
    ::shm_unlink(object_.c_str());
}

void SharedObject::write(std::span<const std::uint8_t> bytes) const {
    const int fd = ::shm_open(object_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) fail("shm_open " + object_);
    // Sets the exact size first, so a shorter write leaves no old tail behind.
    bool ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
    // pwrite may store fewer bytes than asked, so the loop continues from the count reached.
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (!ok) fail("write " + object_);
}

// Growing adds zero bytes and shrinking cuts the end; the remaining content stays.
void SharedObject::resize(std::size_t size) const {
    const int fd = ::shm_open(object_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) fail("shm_open " + object_);
    const bool ok = ::ftruncate(fd, static_cast<off_t>(size)) == 0;
    ::close(fd);
    if (!ok) fail("resize " + object_);
}

fs::path SharedObject::file() const {
    // The leading slash has to go, because appending an absolute path would replace /dev/shm.
    return fs::path("/dev/shm") / object_.substr(1);
}

void remove_shared_object(std::string_view mapping_name) {
    const std::string object = object_name(mapping_name);
    ::shm_unlink(object.c_str());
    std::error_code ignored;
    fs::remove(fs::path("/dev/shm") / object.substr(1), ignored);  // a FIFO or link that shm_unlink left
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-games-XXXXXX").native();
    // mkdtemp writes the chosen name over the X characters, hence the writable buffer.
    if (!::mkdtemp(pattern.data())) fail("mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// Places a harmless program under a path of the test's choice, for Child to run as a process with
// that name.
void copy_sleep(const fs::path& executable) {
    fs::create_directories(executable.parent_path());
    fs::copy_file("/bin/sleep", executable, fs::copy_options::overwrite_existing);
    fs::permissions(executable, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
}

Child::Child(const fs::path& executable, std::string argv0) {
    if (argv0.empty()) argv0 = executable.native();
    // If the destructor never runs, the process still ends by itself after a minute.
    std::string seconds = "60";
    char* argv[] = {argv0.data(), seconds.data(), nullptr};
    // posix_spawn returns once the child has executed the file, so /proc shows it at once.
    const int error = ::posix_spawn(&pid_, executable.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        // posix_spawn returns its error number instead of setting errno, where fail looks for it.
        errno = error;
        fail("posix_spawn " + executable.native());
    }
}

Child::~Child() {
    ::kill(pid_, SIGKILL);
    int status = 0;
    // Waiting reaps the killed process, so no zombie entry stays in /proc.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void write_file(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.native());
}

// Only the JPEG start marker is real: size 4 with fill 0x11 gives FF D8 11 11. Sizes 0 and 1 give
// an empty vector and a lone FF.
std::vector<std::uint8_t> jpeg_bytes(std::size_t size, std::uint8_t fill) {
    std::vector<std::uint8_t> bytes(size, fill);
    if (size > 0) bytes[0] = 0xFF;
    if (size > 1) bytes[1] = 0xD8;
    return bytes;
}

}  // namespace quorvel::games::test
