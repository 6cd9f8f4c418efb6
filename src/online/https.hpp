// The HTTPS client of the online commands: one request at a time, redirects decided by the caller's
// rule (never by the library), one total deadline from the start of connecting until the body has
// been read, the body read only when asked for and never beyond a bound.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "command/basics.hpp"
#include "online/url.hpp"

namespace quorvel::online {

using command::Result;

// The client's own texts for a body that was read but does not decode, and for one that was refused
// for its size. The records' decoding detail is never shown after a message prefix.
inline constexpr std::string_view kUndecodableBody = "error decoding response body";
// The client's text for an exchange that ran out of time.
inline constexpr std::string_view kTimedOut = "operation timed out";

struct Header {
    std::string name;
    std::string value;
    bool sensitive = false;  // kept out of every diagnostic output
};

struct Request {
    std::string method;  // "GET" or "POST"
    std::string url;     // requested exactly as given
    std::vector<Header> headers;
    std::optional<std::string> json_body;  // sent with "Content-Type: application/json"
};

// What a redirection rule is shown: where the answer points, and the addresses already requested in
// this exchange, oldest first (the first request's included).
struct RedirectAttempt {
    int status;
    const Url& target;
    std::span<const std::string> previous;
};

enum class Redirect { follow, stop };
using RedirectRule = std::function<Redirect(const RedirectAttempt&)>;

struct ClientSettings {
    std::chrono::milliseconds total_timeout;
    RedirectRule redirects;  // empty: no redirection is followed, a 3xx is the answer
    // Where the total time-out counts from: when the caller asked, which may be before the client was
    // built. A request whose time is up by then is not sent at all.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Why a body was not read.
struct BodyError {
    bool too_large = false;  // more than the caller's bound arrived
    std::string text;        // the client's description
};

// An answer whose status and headers have arrived. The body stays unread until read_body; an answer
// dropped unread is not read at all.
class Response {
  public:
    virtual ~Response() = default;
    virtual int status() const = 0;
    // Reads the body to its end, under the same deadline as the request; more than `limit` bytes
    // stop the reading at once.
    virtual std::expected<std::string, BodyError> read_body(std::size_t limit) = 0;
};

class Client {
  public:
    virtual ~Client() = default;
    // Sends the request (and follows the redirections the rule allows) until the status and headers
    // of the final answer have arrived. An error is the client's description of why no answer came.
    // An answer whose status came but whose headers could not be read (more than the client takes)
    // is answered with that status, and its body cannot be read.
    virtual Result<std::unique_ptr<Response>> send(const Request& request) = 0;
};

// Builds clients; the platform edge that tests and the simulated executable configure.
class Https {
  public:
    virtual ~Https() = default;
    virtual Result<std::unique_ptr<Client>> build(const ClientSettings& settings) = 0;
};

// The certificate authorities a client trusts: PEM files, read whenever a client is built.
struct TrustStore {
    std::vector<std::filesystem::path> pem_files;
};

// The public root authorities of this system (Debian's ca-certificates bundle).
TrustStore system_trust_store();

// The libcurl client. Never reads a trust store, a CA path or anything else from the environment.
std::shared_ptr<Https> curl_https(TrustStore trust);

// A header value the wire can carry: no control character other than tab (a CR or LF would start a
// header of the caller's choosing).
bool is_valid_header_value(std::string_view value);

}  // namespace quorvel::online
