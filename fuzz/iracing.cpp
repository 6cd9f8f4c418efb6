// iRacing's shared memory as any bytes: the header's offsets and lengths, and the session text.
#include "games/games.hpp"
#include "games/telemetry/telemetry.hpp"
#include "input.hpp"

using namespace quorvel;

// Runs the planning step on the header alone, then the readers on the whole input, with offsets
// the plan need not have given.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const games::Snapshot full(data, data + size);
    // Input shorter than a header is passed on as it is, so truncated headers are covered too.
    const games::Snapshot header(data, data + std::min(size, games::kIracingHeaderLength));
    auto plan = games::iracing_plan(header);
    (void)games::iracing_needed_length(header);
    if (plan)
        FUZZ_CHECK(plan->session_offset < plan->fallback_length &&
                   plan->fallback_length <= plan->full_length);
    (void)games::iracing_is_on_track(full);
    // Besides the planned offset, tries the header's end, the end of the data and the largest
    // 64-bit value, where adding a length would wrap.
    for (std::uint64_t offset : {plan ? plan->session_offset : 0, std::uint64_t{games::kIracingHeaderLength},
                                 std::uint64_t{size}, ~std::uint64_t{0}}) {
        if (auto details = games::iracing_details(full, offset))
            (void)games::serialize_game_details(details).dump();
    }
    const auto text = games::decode_latin1(full);
    if (auto info = games::parse_session_info(text)) {
        // dump throws on invalid UTF-8, so a badly decoded label would end the run.
        for (const auto& label : {info->car, info->track, info->layout})
            if (label) (void)nlohmann::json(*label).dump();
    }
    (void)games::find_session_value(fuzz::as_text(data, size), "TrackName:");
    return 0;
}
