// The subset of WHATWG URL parsing that the online commands test addresses with: absolute URLs only
// (no base), every scheme, hosts as the standard serialises them (domains through IDNA, IPv4, IPv6,
// opaque hosts). What is requested or opened is always the caller's text, never href().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::online {

struct Url {
    std::string scheme;    // lower-case, without ":"
    std::string username;  // percent-encoded, as serialised
    std::string password;
    std::optional<std::string> host;    // serialised; null for "mailto:x", empty for "file:///x"
    std::optional<std::uint16_t> port;  // null when absent or the scheme's default
    bool opaque_path = false;           // "mailto:x": the path is one text, not segments
    std::vector<std::string> path;      // segments (one element holding the text when opaque)
    std::optional<std::string> query;   // null when there is no "?", empty for a bare "?"
    std::optional<std::string> fragment;

    bool special() const;
    std::optional<std::uint16_t> effective_port() const;  // the port, else the scheme's default
    std::string pathname() const;
    std::string href() const;
};

// Parses `text` as an absolute URL; null when it does not parse.
std::optional<Url> parse_url(std::string_view text);

// The standard's "parse" forgives text around and inside an address: C0 controls and spaces at
// both ends are stripped and tabs, CRs and LFs anywhere are removed. True when it forgives nothing,
// so that the text handed on is the text that was tested.
bool parses_as_written(std::string_view text);

}  // namespace quorvel::online
