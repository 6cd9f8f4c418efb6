/*
 * Checks the serial line protocol without a device, by handing strings to the framing functions as
 * if they had been received. Commands are tested for what is accepted and for the exact bytes to
 * send. For input, append_chunk adds bytes to a pending string owned by the test and take_lines
 * removes the complete lines from it, so that string carries partial lines from one call to the
 * next. The remaining tests cover the size bound on that string and the replacement of invalid
 * UTF-8.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/serial.hpp"

namespace quorvel::serial {
namespace {

// The span points into the string and copies nothing. A temporary argument lasts until the end of
// the full expression, long enough for the calls below.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(CommandBytes, OneCheckedLineWithOneLineFeed) {
    // The longest command accepted; one more character in the 257-byte case must be refused.
    const std::string longest(256, 'A');
    struct Case {
        const char* label;
        // A std::string rather than a C string, so that the NUL case can hold its zero byte.
        std::string command;
        std::string sent;  // empty: refused
    } cases[] = {
        {"identity", "V", "V\n"},
        {"with spaces and digits", "S 0 11 1 32", "S 0 11 1 32\n"},
        {"a single space is printable", " ", " \n"},
        {"tilde is the last printable byte", "~", "~\n"},
        {"256 bytes", longest, longest + "\n"},
        {"257 bytes", longest + "A", ""},
        {"empty", "", ""},
        {"tab", "S\t1", ""},
        {"line feed", "V\n", ""},
        {"carriage return", "V\r", ""},
        {"delete", "V\x7F", ""},
        {"NUL", std::string("V\0", 2), ""},
        {"non-ASCII", "V \xC3\xA9", ""},
    };
    for (const auto& c : cases) {
        auto bytes = command_bytes(c.command);
        // An accepted command has at least its line feed to send, so an empty string is free to
        // mean refusal.
        if (c.sent.empty()) {
            ASSERT_FALSE(bytes) << c.label;
            EXPECT_EQ(bytes.error(), "A serial command must be one nonempty ASCII line of at most 256 bytes")
                << c.label;
        } else {
            ASSERT_TRUE(bytes) << c.label;
            EXPECT_EQ(*bytes, c.sent) << c.label;
        }
    }
}

// Chunks as they arrive, the lines taken after each, and what stays pending at the end.
TEST(LineFraming, SplitsTrimsAndKeepsPartialLines) {
    struct Case {
        const char* label;
        std::vector<std::string> chunks;
        // One list of lines for each chunk, in the same order; the size check in the loop keeps
        // the two tables in step.
        std::vector<std::vector<std::string>> lines;
        std::string pending;
    } cases[] = {
        {"CRLF lines and a partial third",
         {"OK\r\nG 0 0 1 8\r\nQ 1", " 1 0\r\n"},
         {{"OK", "G 0 0 1 8"}, {"Q 1 1 0"}},
         ""},
        {"line feed alone", {"V Quorvel 0.6\n"}, {{"V Quorvel 0.6"}}, ""},
        {"spaces around the text", {"   L 3FF  \n"}, {{"L 3FF"}}, ""},
        {"only spaces and carriage returns", {" \r \r\n\r\n\n"}, {{}}, ""},
        {"tabs stay", {"\tERR cmd\t\n"}, {{"\tERR cmd\t"}}, ""},
        {"inner carriage return stays", {"a\rb\r\n"}, {{"a\rb"}}, ""},
        {"0xFF becomes U+FFFD",
         {"L \xFF"
          "1\n"},
         {{"L \xEF\xBF\xBD"
           "1"}},
         ""},
        {"nothing complete", {"G 3 1", "1 0 0"}, {{}, {}}, "G 3 11 0 0"},
        {"carriage return before the line feed arrives later", {"OK\r", "\n"}, {{}, {"OK"}}, ""},
        {"rest after the last line feed", {"A\nB\nC"}, {{"A", "B"}}, "C"},
    };
    for (const auto& c : cases) {
        // Lives across all chunks of a case. In the first one "Q 1" stays behind and the next
        // chunk adds " 1 0\r\n", giving "Q 1 1 0": the space is kept because trimming waits until
        // the line is complete.
        std::string pending;
        ASSERT_EQ(c.chunks.size(), c.lines.size()) << c.label;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(append_chunk(pending, bytes_of(c.chunks[i])), AfterChunk::read_more) << c.label;
            // Taken after each chunk, not once at the end, so a line that comes out too early or
            // too late is caught.
            EXPECT_EQ(take_lines(pending), c.lines[i]) << c.label << " after chunk " << i;
        }
        EXPECT_EQ(pending, c.pending) << c.label;
    }
}

TEST(LineFraming, PendingBoundOf16384Bytes) {
    // A sixteenth of the bound, so that whole chunks land exactly on it: 15 make 15360 bytes and
    // the 16th makes 16384.
    const std::string chunk(1024, 'x');
    {
        SCOPED_TRACE("no line feed: the 16th full chunk overflows and empties the buffer");
        std::string pending;
        for (int i = 0; i < 15; ++i) ASSERT_EQ(append_chunk(pending, bytes_of(chunk)), AfterChunk::read_more);
        EXPECT_EQ(pending.size(), 15360u);
        // Reaching the bound is enough, it need not be passed.
        EXPECT_EQ(append_chunk(pending, bytes_of(chunk)), AfterChunk::overflow);
        EXPECT_TRUE(pending.empty());
        // The next call starts from new bytes.
        EXPECT_EQ(append_chunk(pending, bytes_of("OK\n")), AfterChunk::read_more);
        EXPECT_EQ(take_lines(pending), std::vector<std::string>{"OK"});
    }
    {
        SCOPED_TRACE("one byte short of the bound keeps reading");
        // Adding "y" makes 16383 bytes, the largest size that still reads on, and "z" then makes
        // 16384.
        std::string pending(16382, 'x');
        EXPECT_EQ(append_chunk(pending, bytes_of("y")), AfterChunk::read_more);
        EXPECT_EQ(append_chunk(pending, bytes_of("z")), AfterChunk::overflow);
        EXPECT_TRUE(pending.empty());
    }
    {
        SCOPED_TRACE("a line feed anywhere stops reading at the bound and keeps the rest");
        std::string pending;
        // Six bytes for "first" and its line feed plus 1018 more fill one chunk of 1024, so the
        // count works out as in the first block.
        ASSERT_EQ(append_chunk(pending, bytes_of("first\n" + std::string(1018, 'y'))), AfterChunk::read_more);
        for (int i = 0; i < 14; ++i) ASSERT_EQ(append_chunk(pending, bytes_of(chunk)), AfterChunk::read_more);
        EXPECT_EQ(append_chunk(pending, bytes_of(chunk)), AfterChunk::stop);
        EXPECT_EQ(take_lines(pending), std::vector<std::string>{"first"});
        // Just the six bytes of the first line are gone; the unfinished line after it is kept
        // whole.
        EXPECT_EQ(pending.size(), 16384u - 6u);
    }
    {
        SCOPED_TRACE("the bound is tested after every chunk, so one chunk can pass it");
        // 16001 bytes with the line feed is still below the bound, and a chunk of 1023 takes it to
        // 17024 at once. Nothing is cut off to fit.
        std::string pending(16000, 'x');
        pending += "\n";
        EXPECT_EQ(append_chunk(pending, bytes_of(std::string(1023, 'z'))), AfterChunk::stop);
        EXPECT_EQ(pending.size(), 16001u + 1023u);
    }
}

// The full decoding table is platform/text's; here, that a line's bytes go through it.
TEST(LineFraming, InvalidUtf8BecomesReplacementCharacters) {
    const std::string r = "\xEF\xBF\xBD";
    // Filled directly, since take_lines looks at the string alone and not at how the bytes got
    // there.
    std::string pending =
        "G \xC3\xA9\xFF 3\n"
        "x\xF0\x9F\x98\n"
        "\xED\xA0\x80\r\n";
    // The cut-off four-byte sequence gives one replacement, because the line feed ends it, and the
    // surrogate gives one for each of its three bytes. The carriage return on the last line is
    // trimmed before decoding.
    EXPECT_EQ(take_lines(pending), (std::vector<std::string>{"G \xC3\xA9" + r + " 3", "x" + r, r + r + r}));
}

}  // namespace
}  // namespace quorvel::serial
