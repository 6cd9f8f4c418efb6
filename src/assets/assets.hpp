// The front end's files, embedded as raw Brotli streams, and how the page asks for them.
// Plain C++ (no GTK): the shell only copies a served answer into its response.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::assets {

struct Asset {
    std::string_view path;  // URL path, starting with "/"
    const std::uint8_t* brotli;
    std::size_t brotli_size;
    std::size_t size;  // decompressed
};

struct AssetTable {
    std::span<const Asset> files;
    // Base64 SHA-256 of each embedded script, as CSP hash sources without quotes ("sha256-...").
    std::span<const std::string_view> script_hashes;
};

// The table generated from the front end's build output.
const AssetTable& embedded_assets();

struct Served {
    std::string path;  // the table entry that answered
    std::string mime_type;
    std::string body;
    std::optional<std::string> content_security_policy;  // set for every HTML answer
};

inline constexpr std::string_view kIndexPath = "/index.html";

// The entry for path, falling back to path + ".html", path + "/index.html", then the page itself.
const Asset* find(const AssetTable& table, std::string_view path);

// Looks up, decompresses and describes the answer for a request path. Fails only when not even the
// page is in the table, or when an entry does not decompress to its recorded size.
std::expected<Served, std::string> serve(const AssetTable& table, std::string_view path);

std::string mime_type_for(std::string_view path);

// The page's policy with the script hashes (and nonces of scripts the shell adds itself).
std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string> nonces = {});

std::expected<std::string, std::string> decompress(const Asset& asset);

}  // namespace quorvel::assets
