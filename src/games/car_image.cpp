/*
 * Finds a car's preview picture and returns it as base64 text behind a data prefix. load_car_image
 * looks in the cache folder first; on a miss it finds the running game's folder through the
 * process list, takes the first skin with a preview in name order and stores a copy for next time.
 * read_jpeg applies the same size and format checks to cached and game files. Failures give an
 * empty answer without a reason, and failing to store the copy does not affect the answer.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "games/games.hpp"
#include "platform/unique_fd.hpp"

namespace quorvel::games {

using platform::UniqueFd;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxCarIdBytes = 64;
constexpr std::string_view kSource = "ac";
constexpr std::array<std::string_view, 2> kGameExecutables = {"acs.exe", "acs_x86.exe"};
constexpr std::string_view kPreviewName = "preview.jpg";

// Folds A to Z only and leaves other bytes as they are, whatever the locale. Sizes are compared
// first, so the shorter text is never read past its end.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure; retrying it could loop forever.
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

bool valid_car_id(std::string_view car) {
    // The id becomes part of a cache file name and a folder name of its own below the game, so it
    // must stay a single path component.
    if (car.size() > kMaxCarIdBytes) return false;
    // The explicit length of 4 keeps the NUL in the set; without it the set would end before that
    // character.
    if (car.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return false;
    return !car.empty() && car != "." && car != "..";
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes gives four characters, so 4 bytes need 6 / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out.push_back(kAlphabet[(group >> shift) & 0x3F]);
    }
    // One byte left gives two characters and two equals signs; two bytes give three and one. For
    // example, FF D8 forms the group 0xFFD800 and becomes "/9g=".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        const std::uint32_t group = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out.push_back(kAlphabet[(group >> 18) & 0x3F]);
        out.push_back(kAlphabet[(group >> 12) & 0x3F]);
        out.push_back(rest == 2 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> read_jpeg(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    // Refuses a file that is too large before opening it.
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kMaxPictureBytes) return std::nullopt;
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // Read on past the size stat gave: a file that grew since is refused, never answered over the limit.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
    std::array<std::uint8_t, 64 * 1024> chunk;
    // The limit is tested before each read, so the buffer can exceed it by at most one chunk
    // before the file is refused.
    while (bytes.size() <= kMaxPictureBytes) {
        const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    // Requires the two bytes that start a JPEG; nothing after them is examined. The length test
    // must stay ahead of the indexing.
    if (bytes.size() > kMaxPictureBytes || bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
        return std::nullopt;
    return bytes;
}

std::optional<fs::path> find_game_folder(std::span<const std::string_view> names,
                                         const std::vector<ProcessInfo>& processes) {
    for (const auto& process : processes) {
        const bool matches = std::any_of(names.begin(), names.end(), [&](std::string_view name) {
            return ascii_equal_ignoring_case(process.name, name);
        });
        // A matching process without a known path does not end the search, as a later one may have
        // it.
        if (!matches || !process.path) continue;
        const fs::path folder = process.path->parent_path();
        if (folder.empty() || folder == *process.path) continue;  // no parent: empty path or bare root
        return folder;
    }
    return std::nullopt;
}

std::optional<std::vector<fs::path>> sorted_skin_entries(const fs::path& skins) {
    std::error_code error;
    fs::directory_iterator it(skins, error);
    // A folder that cannot be opened gives no value, whereas an empty folder gives an empty list.
    if (error) return std::nullopt;
    std::vector<fs::path> entries;
    // An error of the listing itself ends it with the entries gathered so far.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        entries.push_back(it->path());
    }
    // Directory order is unspecified, so sorting by the bytes of the name keeps the chosen skin
    // the same from run to run.
    std::sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    return entries;
}

std::optional<fs::path> find_skin_preview(const std::vector<fs::path>& sorted) {
    for (const auto& entry : sorted) {
        std::error_code error;
        fs::path preview = entry / kPreviewName;
        // With the error argument, a missing or unreadable preview does not throw; the search
        // moves on to the next entry.
        if (fs::is_regular_file(preview, error)) return preview;
    }
    return std::nullopt;
}

bool store_cache_file(const fs::path& cache_file, std::span<const std::uint8_t> bytes) {
    std::error_code error;
    fs::create_directories(cache_file.parent_path(), error);
    if (error) return false;
    // The temporary file lies in the cache folder itself, so the rename stays within one folder
    // and puts the complete picture in place in one step. Readers of the final name do not see a
    // half-written file.
    std::string temporary =
        (cache_file.parent_path() / ("." + cache_file.filename().native() + ".XXXXXX")).native();
    // Replaces the six X characters in the string itself, so the rename and unlink below use the
    // real name.
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) return false;
    const bool written = write_all(fd.get(), bytes);
    // Closing by hand makes a late write error visible. release gives up ownership first, so the
    // descriptor is not closed a second time.
    const bool closed = ::close(fd.release()) == 0;
    if (written && closed && ::rename(temporary.c_str(), cache_file.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

std::optional<std::string> load_car_image(const fs::path& cache_folder, std::string_view source,
                                          std::string_view car, Machine& machine) {
    // Must precede any path built from these two texts.
    if (source != kSource || !valid_car_id(car)) return std::nullopt;
    const fs::path cache_file = cache_folder / (std::string(source) + "-" + std::string(car) + ".jpg");

    auto picture = read_jpeg(cache_file);
    // A cached file that is missing, too large or no JPEG counts as a miss and is replaced if the
    // lookup succeeds. A hit does not need the game to be running.
    if (!picture) {
        const auto game = find_game_folder(kGameExecutables, machine.processes());
        if (!game) return std::nullopt;
        const auto entries = sorted_skin_entries(*game / "content" / "cars" / std::string(car) / "skins");
        if (!entries) return std::nullopt;
        const auto preview = find_skin_preview(*entries);
        if (!preview) return std::nullopt;
        picture = read_jpeg(*preview);
        if (!picture) return std::nullopt;
        store_cache_file(cache_file, *picture);  // a cache that cannot be written costs a later lookup only
    }
    return std::string(kJpegDataPrefix) + base64_encode(*picture);
}

}  // namespace quorvel::games
