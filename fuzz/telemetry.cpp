// The shared-memory pages of Assetto Corsa, Assetto Corsa Competizione and Project CARS 2 as any
// bytes of any length: details come out as labels of 1 to 64 characters in valid UTF-8, or not at all.
#include "games/telemetry/telemetry.hpp"

#include "games/games.hpp"
#include "input.hpp"

using namespace quorvel;

namespace {

void check(const std::optional<games::GameDetails>& details) {
    if (!details) return;
    FUZZ_CHECK(details->car || details->track);
    (void)games::serialize_game_details(details).dump();  // throws on invalid UTF-8
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const auto kind = input.byte();
    if (kind % 2 == 0) {
        const auto graphics = input.bytes(input.u16());
        const auto static_page = input.rest();
        check(games::assetto_corsa_details(graphics, static_page, kind & 2));
    } else {
        check(games::pcars2_details(input.rest()));
    }
    const games::Snapshot page(data, data + size);
    for (std::size_t offset : {std::size_t{0}, size / 2, size}) {
        (void)games::read_wide_field(page, offset);
        (void)games::read_narrow_field(page, offset);
    }
    return 0;
}
