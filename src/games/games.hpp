// Game detection: which catalogue games run, what their shared-memory telemetry says, and
// Assetto Corsa car pictures. Every call works from fresh snapshots; only the picture cache
// on disk outlives a call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::games {

// ---- Text -------------------------------------------------------------------------------------

// Unicode's full default lower-case mapping (no locale tailoring; Final_Sigma applies). Plain
// ASCII text, nearly every process name, is lower-cased without ICU.
std::string lower_case(std::string_view utf8);

// The same mapping through ICU for any text.
std::string lower_case_unicode(std::string_view utf8);

// Double quotes and apostrophes removed from both ends, one pass.
std::string_view strip_label_quotes(std::string_view text);

// The rule every name read from a game passes: trimmed, unquoted, 1 to 64 characters,
// no control character and no U+FFFD. Absent when the name does not pass.
std::optional<std::string> clean_label(std::string_view utf8);

// Each byte up to the first zero as one character U+0001 to U+00FF, written as UTF-8.
std::string decode_latin1(std::span<const std::uint8_t> bytes);

// ---- The machine ------------------------------------------------------------------------------

struct ProcessInfo {
    std::string name;                           // executable file name, raw bytes
    std::optional<std::filesystem::path> path;  // executable path, where the system tells it
};

using Snapshot = std::vector<std::uint8_t>;

// What game detection reads of the machine: its processes and the games' shared memory. Every call
// takes a fresh snapshot; calls may come from several threads at once.
class Machine {
  public:
    virtual ~Machine() = default;
    // The processes this user can see, names only; empty when they cannot be listed.
    virtual std::vector<std::string> process_names() = 0;
    // The same with executable paths; a program run by Wine has the path of its mapped image, or none.
    virtual std::vector<ProcessInfo> processes() = 0;
    // A copy of the first n bytes of a game's mapping. Absent when it is missing, smaller than n, not a
    // regular file, or owned by another user.
    virtual std::optional<Snapshot> read_shared_memory(std::string_view mapping_name, std::uint64_t n) = 0;
};

// The Linux backend: /proc and the POSIX shared memory objects in /dev/shm.
std::shared_ptr<Machine> linux_machine();

// ---- Processes --------------------------------------------------------------------------------

// The name a process goes by: the basename of its executable, else of argv[0] (split on
// both kinds of slash), else its comm. Empty when none of them says anything. When the executable
// is a Wine loader, the Windows program it runs (argv[0]'s basename) names the process.
std::string process_name(std::string_view exe_target, std::string_view argv0, std::string_view comm);

// The path of the first file mapped in a /proc/<pid>/maps text whose name is `program` (ASCII case
// folded): where a Windows program run by Wine was loaded from.
std::optional<std::filesystem::path> mapped_image_path(std::string_view maps, std::string_view program);

// The lower-cased requested names that a running process bears, sorted by code point, once each.
// An empty request takes no snapshot.
std::vector<std::string> scan_running_games(const std::vector<std::string>& requested, Machine& machine);

// ---- Shared memory ----------------------------------------------------------------------------

// The shared memory object that stands for a game's named mapping; absent for a name we cannot map.
std::optional<std::string> shm_object_name(std::string_view mapping_name);

// The games' own mapping names; shm_object_name gives the object that stands for each.
inline constexpr std::string_view kAcGraphicsMapping = "Local\\acpmf_graphics";
inline constexpr std::string_view kAcStaticMapping = "Local\\acpmf_static";
inline constexpr std::string_view kPcars2Mapping = "$pcars2$";
inline constexpr std::string_view kIracingMapping = "Local\\IRSDKMemMapFileName";

// ---- Telemetry --------------------------------------------------------------------------------

struct GameDetails {
    std::optional<std::string> car;
    std::optional<std::string> track;
    std::optional<std::string> layout;
    bool driving = false;

    bool operator==(const GameDetails&) const = default;
};

// The object "car", "track", "layout", "driving" in this order, absent labels as null.
nlohmann::ordered_json serialize_game_details(const std::optional<GameDetails>& details);

// Dispatch on "ac", "acc", "pcars2" or "iracing"; any other text is absent without reading.
std::optional<GameDetails> read_game_details(std::string_view source, Machine& machine);

// ---- Car pictures -----------------------------------------------------------------------------

inline constexpr std::uintmax_t kMaxPictureBytes = 4'194'304;
inline constexpr std::string_view kCarImagesFolder = "car-images";
inline constexpr std::string_view kJpegDataPrefix = "data:image/jpeg;base64,";

// A car id names one folder: at most 64 bytes, one plain component, no "/", "\", ":" or NUL.
bool valid_car_id(std::string_view car);

// RFC 4648 standard alphabet with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// The bytes of a file of at most 4 MiB that starts with FF D8, else absent.
std::optional<std::vector<std::uint8_t>> read_jpeg(const std::filesystem::path& file);

// The folder of the first process, in snapshot order, whose name equals one of the names
// (ASCII case folded) and whose executable path has a parent.
std::optional<std::filesystem::path> find_game_folder(std::span<const std::string_view> names,
                                                      const std::vector<ProcessInfo>& processes);

// The entries of a skins folder, in byte order of their names; absent when it cannot be listed.
std::optional<std::vector<std::filesystem::path>> sorted_skin_entries(const std::filesystem::path& skins);

// The first entry's "preview.jpg" that is a regular file (links followed).
std::optional<std::filesystem::path> find_skin_preview(const std::vector<std::filesystem::path>& sorted);

// Writes the bytes beside the cache file under a unique name, then renames it over the file.
bool store_cache_file(const std::filesystem::path& cache_file, std::span<const std::uint8_t> bytes);

// The data address of the car's picture, from the cache or the running game; absent otherwise.
std::optional<std::string> load_car_image(const std::filesystem::path& cache_folder, std::string_view source,
                                          std::string_view car, Machine& machine);

}  // namespace quorvel::games
