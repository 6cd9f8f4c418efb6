// Real OS pieces for tests: shared memory objects under the games' names, child processes that
// run under a chosen executable name, and temporary folders.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "games/games.hpp"

namespace quorvel::games::test {

// Serialises the tests that use the games' global names across every build tree on the machine.
class MachineLock {
  public:
    MachineLock();
    ~MachineLock();
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

  private:
    int fd_;
};

// A shared memory object that stands for a game's mapping, removed when the fixture ends.
class SharedObject {
  public:
    explicit SharedObject(std::string_view mapping_name);
    ~SharedObject();
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // Replaces the whole content (and size) of the object.
    void write(std::span<const std::uint8_t> bytes) const;
    void resize(std::size_t size) const;
    std::filesystem::path file() const;  // its path under /dev/shm

  private:
    std::string object_;
};

// Removes any object left under a mapping's name.
void remove_shared_object(std::string_view mapping_name);

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A copy of /bin/sleep at `executable`, started with `argv0` and killed when the fixture ends.
class Child {
  public:
    Child(const std::filesystem::path& executable, std::string argv0 = "");
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

void copy_sleep(const std::filesystem::path& executable);
void write_file(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> jpeg_bytes(std::size_t size, std::uint8_t fill = 0x42);

}  // namespace quorvel::games::test
