/*
 * Builds the byte images of shared-memory pages that the telemetry tests feed to the decoders or
 * write into real objects. The put functions write little-endian values whatever the host's byte
 * order, into pages that start as zeros, so text needs no terminator of its own. The page builders
 * place fields at fixed offsets, while IracingImage derives its size and contents from its
 * members.
 */
#include "games/tests/images.hpp"

#include <algorithm>

namespace quorvel::games::test {

// Lowest byte first: 0x01020304 is stored as 04 03 02 01. The at() call throws when the value does
// not fit the page.
void put_u32(Snapshot& page, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) page.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_utf16(Snapshot& page, std::size_t offset, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        page.at(offset + 2 * i) = static_cast<std::uint8_t>(text[i]);
        page.at(offset + 2 * i + 1) = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

void put_bytes(Snapshot& page, std::size_t offset, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) page.at(offset + i) = static_cast<std::uint8_t>(bytes[i]);
}

Snapshot ac_graphics(std::int32_t status) {
    Snapshot page(8);
    put_u32(page, 4, static_cast<std::uint32_t>(status));
    return page;
}

// Built at 590 bytes or more so that all three texts can be written, then cut to the wanted
// length. Each field takes 66 bytes: the track ends at 134 + 66 = 200, the layout at 524 + 66 =
// 590. A page cut to 200 keeps car and track and loses the layout.
Snapshot ac_static(std::size_t length, std::u16string_view car, std::u16string_view track,
                   std::u16string_view layout) {
    Snapshot page(std::max<std::size_t>(length, 590));
    put_utf16(page, 68, car);
    put_utf16(page, 134, track);
    put_utf16(page, 524, layout);
    page.resize(length);
    return page;
}

// The layout's 64 bytes, from 6640, end exactly at the page length of 6704.
Snapshot pcars2_page(std::uint32_t state, std::string_view car, std::string_view track,
                     std::string_view layout) {
    Snapshot page(kPcars2Length);
    put_u32(page, 8, state);
    put_bytes(page, 6444, car);
    put_bytes(page, 6576, track);
    put_bytes(page, 6640, layout);
    return page;
}

// Cut from the full image, so header and full copy agree; a shorter image stays shorter.
Snapshot IracingImage::header() const {
    Snapshot page = build();
    page.resize(std::min(page.size(), kIracingHeaderLength));
    return page;
}

Snapshot IracingImage::build() const {
    // The extra byte leaves a zero after the session text. The default image ends at 8704 + 256 =
    // 8960, where its last used buffer ends.
    std::size_t end = static_cast<std::size_t>(std::max(session_offset, 0)) + session.size() + 1;
    end = std::max<std::size_t>(end, kIracingHeaderLength);
    for (int i = 0; i < std::clamp(buffer_count, 0, 4); ++i)
        if (buffers[i].offset >= 0)
            end = std::max<std::size_t>(end, static_cast<std::size_t>(buffers[i].offset) +
                                                 static_cast<std::size_t>(std::max(buffer_length, 0)));
    Snapshot page(size.value_or(end));
    // Pieces that do not fit a deliberately short image are left out.
    auto fits = [&](std::size_t offset, std::size_t length) {
        // Comparing the offset first keeps the subtraction from wrapping around below zero.
        return offset <= page.size() && length <= page.size() - offset;
    };
    auto u32 = [&](std::size_t offset, std::uint32_t value) {
        if (fits(offset, 4)) put_u32(page, offset, value);
    };
    u32(4, status);
    u32(16, static_cast<std::uint32_t>(session_length));
    u32(20, static_cast<std::uint32_t>(session_offset));
    u32(24, static_cast<std::uint32_t>(variable_count.value_or(static_cast<std::int32_t>(variables.size()))));
    u32(28, static_cast<std::uint32_t>(variable_header_offset));
    u32(32, static_cast<std::uint32_t>(buffer_count));
    u32(36, static_cast<std::uint32_t>(buffer_length));
    // All four records are written whatever buffer_count says, so a test can place misleading data
    // in an unused one.
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        u32(48 + 16 * i, static_cast<std::uint32_t>(buffers[i].tick));
        u32(52 + 16 * i, static_cast<std::uint32_t>(buffers[i].offset));
    }
    for (std::size_t i = 0; i < variables.size(); ++i) {
        const std::size_t record = static_cast<std::size_t>(variable_header_offset) + 144 * i;
        u32(record + 4, static_cast<std::uint32_t>(variables[i].offset));
        if (fits(record + 16, variables[i].name.size())) put_bytes(page, record + 16, variables[i].name);
    }
    if (session_offset >= 0 && fits(static_cast<std::size_t>(session_offset), session.size()))
        put_bytes(page, static_cast<std::size_t>(session_offset), session);
    // Goes into all buffers with a usable offset. A test that needs them to differ can overwrite
    // single bytes through the list applied at the end.
    if (on_track) {
        for (const auto& variable : variables) {
            if (variable.name != "IsOnTrack" || variable.offset < 0) continue;
            for (const auto& buffer : buffers) {
                const std::size_t at = static_cast<std::size_t>(buffer.offset) + variable.offset;
                if (buffer.offset >= 0 && fits(at, 1)) page[at] = *on_track;
            }
        }
    }
    for (const auto& [offset, value] : bytes)
        if (fits(offset, 1)) page[offset] = value;
    return page;
}

}  // namespace quorvel::games::test
