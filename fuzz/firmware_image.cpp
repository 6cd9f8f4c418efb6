// Firmware images of any length and content: checked, and when accepted, split into padded blocks.
#include "firmware/firmware.hpp"
#include "input.hpp"

using namespace quorvel;

// A refusal must carry a message, and ends the run there; the splitting checks apply to accepted
// images only.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> image(data, size);
    if (auto problem = firmware::check_image(image)) {
        FUZZ_CHECK(!problem->empty());
        return 0;
    }
    FUZZ_CHECK(size >= firmware::kSmallestImage && size <= firmware::kLargestImage);
    const auto blocks = firmware::split_blocks(image);
    FUZZ_CHECK(blocks.size() == firmware::block_count(size));
    // Walks every byte of all blocks, past the image's end, so that both the copied data and the
    // 0xFF filling of the last block are compared.
    for (std::size_t i = 0; i < blocks.size() * firmware::kBlockSize; ++i) {
        const auto byte = blocks[i / firmware::kBlockSize][i % firmware::kBlockSize];
        FUZZ_CHECK(byte == (i < size ? data[i] : 0xFF));
    }
    return 0;
}
