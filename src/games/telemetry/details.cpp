/*
 * Turns copies of the games' telemetry pages into labels and a driving flag. read_game_details
 * picks a reader by source; for Assetto Corsa and Project CARS 2 the reader copies the pages, then
 * hands them to a function that works on the bytes alone. That function judges the game's state
 * before it reads a label, and finish_details decides whether the labels are enough. An absent
 * result at any of these steps makes the whole answer absent.
 */
#include "games/games.hpp"
#include "games/telemetry/bytes.hpp"
#include "games/telemetry/telemetry.hpp"

namespace quorvel::games {

namespace {

// Graphics page: status at 4 (0 no session, 2 driving).
constexpr std::size_t kAcGraphicsLength = 8;
constexpr std::size_t kAcStatusOffset = 4;
constexpr std::int32_t kAcStatusOff = 0;
constexpr std::int32_t kAcStatusLive = 2;
// Static page: UTF-16 names.
constexpr std::size_t kAcCarOffset = 68;
constexpr std::size_t kAcTrackOffset = 134;
constexpr std::size_t kAcLayoutOffset = 524;

// Project CARS 2 page: game state at 8, 8-bit names.
constexpr std::size_t kPcars2StateOffset = 8;
constexpr std::size_t kPcars2CarOffset = 6444;
constexpr std::size_t kPcars2TrackOffset = 6576;
constexpr std::size_t kPcars2LayoutOffset = 6640;

}  // namespace

std::optional<GameDetails> finish_details(std::optional<std::string> car, std::optional<std::string> track,
                                          std::optional<std::string> layout, bool driving) {
    // One of car and track is enough, and the other stays absent; a layout alone is not.
    if (!car && !track) return std::nullopt;
    return GameDetails{std::move(car), std::move(track), std::move(layout), driving};
}

nlohmann::ordered_json serialize_game_details(const std::optional<GameDetails>& details) {
    // No details at all become a bare JSON null, not an object of nulls.
    if (!details) return nullptr;
    auto label = [](const std::optional<std::string>& text) -> nlohmann::ordered_json {
        if (text) return *text;
        return nullptr;
    };
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // output.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["car"] = label(details->car);
    object["track"] = label(details->track);
    object["layout"] = label(details->layout);
    object["driving"] = details->driving;
    return object;
}

std::optional<GameDetails> assetto_corsa_details(const Snapshot& graphics, const Snapshot& static_page,
                                                 bool with_layout) {
    const auto status = read_i32(graphics, kAcStatusOffset);
    // Other states than 0 and 2, such as 1 or 3, still give the labels, with driving false.
    if (!status || *status == kAcStatusOff) return std::nullopt;
    return finish_details(
        read_wide_field(static_page, kAcCarOffset), read_wide_field(static_page, kAcTrackOffset),
        with_layout ? read_wide_field(static_page, kAcLayoutOffset) : std::nullopt, *status == kAcStatusLive);
}

std::optional<GameDetails> pcars2_details(const Snapshot& page) {
    const auto state = read_u32(page, kPcars2StateOffset);
    // States 2 to 6 give details, but only 2 and 4 count as driving: 3 gives labels with driving
    // false, 1 and 7 give nothing. Read unsigned, a negative value is huge and refused too.
    if (!state || *state < 2 || *state > 6) return std::nullopt;
    return finish_details(read_narrow_field(page, kPcars2CarOffset),
                          read_narrow_field(page, kPcars2TrackOffset),
                          read_narrow_field(page, kPcars2LayoutOffset), *state == 2 || *state == 4);
}

std::optional<GameDetails> read_assetto_corsa(Machine& machine, std::size_t static_length, bool with_layout) {
    // Eight bytes are just enough: the status takes the four from offset 4.
    const auto graphics = machine.read_shared_memory(kAcGraphicsMapping, kAcGraphicsLength);
    if (!graphics) return std::nullopt;
    // Both pages are copied before the status is judged.
    const auto static_page = machine.read_shared_memory(kAcStaticMapping, static_length);
    if (!static_page) return std::nullopt;
    return assetto_corsa_details(*graphics, *static_page, with_layout);
}

std::optional<GameDetails> read_pcars2(Machine& machine) {
    const auto page = machine.read_shared_memory(kPcars2Mapping, kPcars2Length);
    if (!page) return std::nullopt;
    return pcars2_details(*page);
}

std::optional<GameDetails> read_game_details(std::string_view source, Machine& machine) {
    if (source == "ac") return read_assetto_corsa(machine, kAcStaticLength, true);
    // Reads the same two mappings as "ac", but with its own static page length and the layout
    // always absent.
    if (source == "acc") return read_assetto_corsa(machine, kAccStaticLength, false);
    if (source == "pcars2") return read_pcars2(machine);
    if (source == "iracing") return read_iracing(machine);
    return std::nullopt;
}

}  // namespace quorvel::games
