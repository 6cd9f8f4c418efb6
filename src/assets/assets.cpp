/*
 * Turns a request path into a complete answer from a table of Brotli streams. serve finds an
 * entry, decompresses it, and derives the MIME type from the entry's own path, not from the
 * request. A missing script that falls back to the page is therefore labelled as HTML and carries
 * the policy. Failures come back as messages, and nothing is cached: each request decompresses
 * again.
 */
#include "assets/assets.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <array>
#include <utility>

#include "hosting/hosting.hpp"

namespace quorvel::assets {

namespace {

// Compares bytes, so case matters, and the first of two equal paths wins. The result points into
// the table's files and lives no longer than they do.
const Asset* exact(const AssetTable& table, std::string_view path) {
    for (const Asset& asset : table.files)
        if (asset.path == path) return &asset;
    return nullptr;
}

// Only the text is folded to lower case, so the suffix must already be lower case. Folding covers
// A to Z alone and does not depend on the locale.
bool ends_with_ci(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

}  // namespace

const Asset* find(const AssetTable& table, std::string_view path) {
    // Order is priority: "/guide" tries "/guide", "/guide.html" and "/guide/index.html" before the
    // page. Nothing is normalised, so "/guide/" tries "/guide//index.html" and ends at the page.
    const std::string candidates[] = {
        std::string(path),
        std::string(path) + ".html",
        std::string(path) + "/index.html",
        std::string(kIndexPath),
    };
    for (const auto& candidate : candidates)
        if (const Asset* asset = exact(table, candidate)) return asset;
    return nullptr;
}

std::string mime_type_for(std::string_view path) {
    // The order of the rows does not matter: each extension starts with its only dot, so no row is
    // a suffix of another (".mjs" does not end in ".js").
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes = {{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain"},
    }};
    for (const auto& [extension, type] : kTypes)
        if (ends_with_ci(path, extension)) return std::string(type);
    return "application/octet-stream";
}

std::string content_security_policy(std::span<const std::string_view> script_hashes,
                                    std::span<const std::string> nonces) {
    // Each origin brings its own leading space, so an empty list leaves no gap in connect-src.
    std::string analytics;
    for (auto origin : hosting::kAnalyticsCaptureOrigins) analytics += fmt::format(" {}", origin);
    std::string script_sources = "'self'";
    // CSP wants hashes and nonces in single quotes; they are added here, so callers must pass both
    // bare.
    for (auto hash : script_hashes) script_sources += fmt::format(" '{}'", hash);
    for (const auto& nonce : nonces) script_sources += fmt::format(" 'nonce-{}'", nonce);
    return fmt::format(
        "default-src 'self'; "
        "img-src 'self' {scheme}: data: {art}; "
        "style-src 'self' 'unsafe-inline'; "
        "connect-src 'self' https://{maker} https://*.{maker}{analytics}; "
        "script-src {scripts}",
        fmt::arg("scheme", hosting::kAssetScheme), fmt::arg("art", hosting::kGameArtOrigin),
        fmt::arg("maker", hosting::kMakerDomain), fmt::arg("analytics", analytics),
        fmt::arg("scripts", script_sources));
}

std::expected<std::string, std::string> decompress(const Asset& asset) {
    // One spare byte shows a stream that is longer than recorded.
    std::string out(asset.size + 1, '\0');
    // Holds the buffer's capacity going in and the decoded length coming out. With a recorded size
    // of 10 the buffer has 11 bytes: a stream of 9 or 11 decodes but fails the length check, and a
    // longer one runs out of room and fails in the decoder.
    std::size_t written = out.size();
    auto result = BrotliDecoderDecompress(asset.brotli_size, asset.brotli, &written,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || written != asset.size)
        return std::unexpected(fmt::format("embedded file {} is damaged", asset.path));
    // Drops the spare byte, which would otherwise be served as a trailing NUL.
    out.resize(written);
    return out;
}

std::expected<Served, std::string> serve(const AssetTable& table, std::string_view path) {
    const Asset* asset = find(table, path);
    if (!asset) return std::unexpected(fmt::format("no embedded file answers {}", path));
    auto body = decompress(*asset);
    if (!body) return std::unexpected(body.error());
    Served served{std::string(asset->path), mime_type_for(asset->path), std::move(*body), std::nullopt};
    // Compares the type, not the path, so ".htm" entries get the policy as well.
    if (served.mime_type == "text/html")
        served.content_security_policy = content_security_policy(table.script_hashes);
    return served;
}

}  // namespace quorvel::assets
