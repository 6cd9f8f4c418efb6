// The HTTPS client on libcurl's multi interface, so that this code owns the deadline, decides every
// redirection itself, and can stop after the headers without reading a body.
#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "online/https.hpp"
#include "platform/deadline.hpp"

namespace quorvel::online {

namespace {

using platform::Deadline;

// These are prefixes for a cause, except kHeadersTooLarge, which is itself a cause and follows
// kHeadersUnreadable.
constexpr std::string_view kReadFailed = "error reading a response body: ";
constexpr std::string_view kHeadersUnreadable = "error reading the response headers: ";
constexpr std::string_view kHeadersTooLarge = "they are larger than the client accepts";
constexpr std::string_view kBuildFailed = "could not set up the request: ";

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
// The multi handle is shared by the client and its transfers, so this runs when the last of them
// lets go. A response can therefore outlive the client that sent it.
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::shared_ptr<CURLM>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl's global set-up must not run twice at once; call_once makes concurrent builds wait for
// the first.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Other 3xx codes, such as 304, name no next address to request and are returned as answers.
bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Joins all files into one PEM text. A single missing or empty file fails the whole build, so a
// client never runs with part of its authorities.
Result<std::string> read_pem(const TrustStore& trust) {
    std::string pem;
    for (const auto& path : trust.pem_files) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        if (!file || text.str().empty())
            return std::unexpected(fmt::format("could not read the trust store {}", path.string()));
        pem += text.str();
        // Keeps the last line of one file from running into the first line of the next when a file
        // lacks a final newline.
        pem += '\n';
    }
    return pem;
}

// One request on the wire: from connecting until its body has been read or it was dropped.
class Transfer final : public Response {
  public:
    // The deadline is a copy of the one made for the whole exchange, so a redirected request gets
    // no fresh time.
    Transfer(Multi multi, Deadline deadline) : multi_(std::move(multi)), deadline_(std::move(deadline)) {}

    // Runs before the members are destroyed, while both handles still exist: the easy handle must
    // leave the multi handle before it is cleaned up. Dropping an unread response ends its
    // transfer here.
    ~Transfer() override {
        if (added_) curl_multi_remove_handle(multi_.get(), easy_.get());
    }

    // Sets up the handle and queues it; nothing is sent until drive() runs. libcurl keeps pointers
    // to this object, its error buffer and its header list, so a Transfer must stay at one
    // address.
    Result<void> start(const Request& request, const std::string& url, const std::string& pem) {
        easy_.reset(curl_easy_init());
        if (!easy_) return std::unexpected(std::string(kBuildFailed) + "no handle");
        error_[0] = '\0';
        headers_ = header_list(request);
        // CURL_BLOB_COPY makes libcurl take its own copy, so the transfer does not depend on the
        // client's PEM text afterwards.
        curl_blob blob{const_cast<char*>(pem.data()), pem.size(), CURL_BLOB_COPY};
        bool post = request.method == "POST";
        // The chain stops at the first option that fails, which leaves its code in last_setopt_
        // for the message. For a POST the size must be set before CURLOPT_COPYPOSTFIELDS, which
        // otherwise measures the body up to its first zero byte.
        const bool ok =
            set(CURLOPT_URL, url.c_str()) && set(CURLOPT_PROTOCOLS_STR, "https") &&
            set(CURLOPT_REDIR_PROTOCOLS_STR, "https") && set(CURLOPT_FOLLOWLOCATION, 0L) &&
            set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_ERRORBUFFER, error_) &&
            // Exactly the given authorities: no compiled-in bundle or folder.
            set(CURLOPT_CAINFO, static_cast<char*>(nullptr)) &&
            set(CURLOPT_CAPATH, static_cast<char*>(nullptr)) && set(CURLOPT_CAINFO_BLOB, &blob) &&
            set(CURLOPT_HTTPHEADER, headers_.get()) && set(CURLOPT_HEADERFUNCTION, &Transfer::on_header) &&
            set(CURLOPT_HEADERDATA, this) && set(CURLOPT_WRITEFUNCTION, &Transfer::on_body) &&
            set(CURLOPT_WRITEDATA, this) &&
            (!post || (set(CURLOPT_POST, 1L) &&
                       set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_of(request).size())) &&
                       set(CURLOPT_COPYPOSTFIELDS, body_of(request).c_str()))) &&
            (post || request.method == "GET" || set(CURLOPT_CUSTOMREQUEST, request.method.c_str()));
        if (!ok) return std::unexpected(std::string(kBuildFailed) + curl_easy_strerror(last_setopt_));
        if (CURLMcode code = curl_multi_add_handle(multi_.get(), easy_.get()); code != CURLM_OK)
            return std::unexpected(std::string(kBuildFailed) + curl_multi_strerror(code));
        // Set only after the handle was really added, since the destructor removes it on this
        // flag.
        added_ = true;
        return {};
    }

    // Drives the transfer until the final answer's status and headers have arrived. An answer whose
    // status line came but whose headers could not be read is still an answer: one that cannot be read.
    Result<void> await_headers() {
        // An error from drive() is a time-out or a failure of the multi handle. A failed transfer
        // is not one: it ends the loop and leaves its code in result_.
        if (auto run = drive([this] { return headers_done_; }); !run) return run;
        if (headers_done_) return {};
        // No final status ever came, so there is no answer to return.
        if (status_ == 0) return std::unexpected(failure_text());
        unreadable_ = std::string(kHeadersUnreadable) + header_failure_text();
        return {};
    }

    bool readable() const { return !unreadable_; }

    int status() const override { return status_; }

    // libcurl resolves a relative Location against the requested address, so the result is
    // absolute. The string belongs to the handle and is copied because the transfer is dropped
    // before the next hop.
    std::optional<std::string> redirect_target() const {
        char* location = nullptr;
        if (curl_easy_getinfo(easy_.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
            return std::nullopt;
        return std::string(location);
    }

    std::expected<std::string, BodyError> read_body(std::size_t limit) override {
        if (unreadable_) return std::unexpected(BodyError{false, *unreadable_});
        // Limit and flag must be set before unpausing, because curl_easy_pause can call on_body at
        // once with the data it held back.
        limit_ = limit;
        body_wanted_ = true;
        curl_easy_pause(easy_.get(), CURLPAUSE_CONT);  // delivers what waited since the headers
        // The condition is never met, so this runs until the transfer ends or time is up.
        auto run = drive([] { return false; });
        // Tested first: stopping at the limit also makes libcurl report a write error, which would
        // hide the real cause.
        if (too_large_)
            return std::unexpected(BodyError{true, fmt::format("response body exceeds {} bytes", limit)});
        if (!run) return std::unexpected(BodyError{false, std::string(kReadFailed) + run.error()});
        if (result_ != CURLE_OK)
            return std::unexpected(BodyError{false, std::string(kReadFailed) + failure_text()});
        return std::move(body_);
    }

  private:
    // curl_easy_setopt is variadic and converts nothing, so the argument needs the exact type its
    // option expects: 0L and not 0 for a long, curl_off_t for a large size.
    template <class T>
    bool set(CURLoption option, T value) {
        last_setopt_ = curl_easy_setopt(easy_.get(), option, value);
        return last_setopt_ == CURLE_OK;
    }

    static const std::string& body_of(const Request& request) {
        static const std::string empty;
        return request.json_body ? *request.json_body : empty;
    }

    // Follows libcurl's header syntax: "Name;" sends a header with an empty value, while "Name:"
    // removes one that libcurl would add itself. A POST without a body thus goes out without the
    // default form content type.
    static HeaderList header_list(const Request& request) {
        curl_slist* list = nullptr;
        auto add = [&list](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
        for (const auto& header : request.headers)
            add(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
        if (request.method == "POST")
            add(request.json_body ? "Content-Type: application/json" : "Content-Type:");
        add("Expect:");  // the body goes out at once, without waiting for "100 Continue"
        return HeaderList(list);
    }

    // Runs the multi loop until `done()`, the transfer ends, or the deadline passes.
    template <class Done>
    Result<void> drive(Done done) {
        while (!finished_ && !done()) {
            if (deadline_.passed()) return std::unexpected(std::string(kTimedOut));
            int running = 0;
            if (CURLMcode code = curl_multi_perform(multi_.get(), &running); code != CURLM_OK)
                return std::unexpected(std::string(curl_multi_strerror(code)));
            collect_results();
            if (finished_ || done()) break;
            // Rounding up matters near the end: 0.4 ms left waits 1 ms, where rounding down would
            // give 0 and spin. The wait is capped at one second, after which the deadline is
            // looked at again.
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline_.remaining());
            int timeout = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 1000));
            curl_multi_poll(multi_.get(), nullptr, 0, timeout, nullptr);
        }
        return {};
    }

    // The message belongs to libcurl and is valid only until the next call, so its result is
    // copied out at once.
    void collect_results() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
                finished_ = true;
                result_ = message->data.result;
            }
        }
    }

    // Prefers the detailed text in the error buffer, which libcurl does not fill for every
    // failure, over the general text for the code.
    std::string failure_text() const {
        if (result_ == CURLE_OK) return "the connection closed before an answer arrived";
        return error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(result_));
    }

    // libcurl reports a header line beyond its bound as running out of memory, which it did not.
    std::string header_failure_text() const {
        return result_ == CURLE_OUT_OF_MEMORY ? std::string(kHeadersTooLarge) : failure_text();
    }

    // Called once for each header line; only a status line or the blank line that ends a header
    // block matters. With "100 Continue" first, status_ stays 0 and the wait goes on; the 200 that
    // follows sets status_ at its status line and headers_done_ at its blank line.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        std::string_view line(data, size * count);
        const bool status_line = line.starts_with("HTTP/");
        if (status_line || line == "\r\n" || line == "\n") {
            long code = 0;
            curl_easy_getinfo(self->easy_.get(), CURLINFO_RESPONSE_CODE, &code);
            // Informational answers (100 Continue) are not the answer.
            self->status_ = code >= 200 ? static_cast<int>(code) : 0;
            self->headers_done_ = !status_line && code >= 200;
        }
        return size * count;
    }

    // Returning the full byte count accepts the data. A paused chunk is not lost: libcurl delivers
    // it again after read_body unpauses.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto* self = static_cast<Transfer*>(self_pointer);
        if (!self->body_wanted_) return CURL_WRITEFUNC_PAUSE;  // held back until read_body
        std::size_t bytes = size * count;
        // The check comes before the append, so body_ never grows past the limit. With a limit of
        // 10 and 6 bytes held, a chunk of 4 is kept and a chunk of 5 ends the transfer.
        if (self->body_.size() + bytes > self->limit_) {
            self->too_large_ = true;
            return 0;  // ends the transfer
        }
        self->body_.append(data, bytes);
        return bytes;
    }

    Multi multi_;
    Deadline deadline_;
    Easy easy_;
    // CURLOPT_HTTPHEADER does not copy the list, so it is held here for as long as the transfer.
    HeaderList headers_;
    char error_[CURL_ERROR_SIZE];
    CURLcode last_setopt_ = CURLE_OK;
    bool added_ = false;
    bool headers_done_ = false;
    int status_ = 0;
    bool finished_ = false;
    CURLcode result_ = CURLE_OK;
    bool body_wanted_ = false;
    std::size_t limit_ = 0;
    bool too_large_ = false;
    std::string body_;
    std::optional<std::string> unreadable_;  // why the headers of the answer could not be read
};

// Keeps one multi handle for all its requests, so a later hop to the same host can reuse an open
// connection.
class CurlClient final : public Client {
  public:
    CurlClient(Multi multi, std::string pem, ClientSettings settings)
        : multi_(std::move(multi)), pem_(std::move(pem)), settings_(std::move(settings)) {}

    // Checks header values before connecting, and the message names the header but not its value.
    // Then it requests one hop per round until an answer is final, the rule stops or something
    // fails.
    Result<std::unique_ptr<Response>> send(const Request& original) override {
        for (const auto& header : original.headers)
            if (!is_valid_header_value(header.value))
                return std::unexpected(std::string(kBuildFailed) + "the value of header " + header.name +
                                       " holds a control character");
        // Takes off the time used since the caller asked: with a time-out of 10 s and 3 s gone, 7
        // s remain for all hops and the body. A second send through the same client counts from
        // the same start.
        const Deadline deadline(platform::system_timing(),
                                settings_.started + settings_.total_timeout - platform::Clock::now());
        if (deadline.passed()) return std::unexpected(std::string(kTimedOut));
        Request request = original;
        std::vector<std::string> requested;
        for (;;) {
            // Added before the rule is asked, so the rule also sees the address that has just
            // answered and can detect loops or count hops.
            requested.push_back(request.url);
            auto transfer = std::make_unique<Transfer>(multi_, deadline);
            if (auto started = transfer->start(request, request.url, pem_); !started)
                return std::unexpected(started.error());
            if (auto answered = transfer->await_headers(); !answered)
                return std::unexpected(answered.error());
            if (!settings_.redirects || !transfer->readable() || !is_redirect_status(transfer->status()))
                return transfer;
            auto location = transfer->redirect_target();
            auto target = location ? parse_url(*location) : std::nullopt;
            // A redirection without a usable address is handed back as the answer, with its 3xx
            // status.
            if (!target) return transfer;
            if (settings_.redirects({transfer->status(), *target, requested}) == Redirect::stop)
                return transfer;
            request = redirected(std::move(request), transfer->status(), *location);
        }
    }

  private:
    // The next hop's request: 303, and 301/302 after a POST, continue as a body-less GET; headers that
    // carry credentials are not taken along.
    static Request redirected(Request request, int status, std::string location) {
        // Example: a POST answered with 302 continues as a GET without a body, while 307 or 308
        // repeats the POST with its body.
        request.url = std::move(location);
        if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
            request.method = "GET";
            request.json_body.reset();
        }
        // Applies even when the next address is on the same host. The result is the base for later
        // hops, so the credentials do not come back.
        std::erase_if(request.headers, [](const Header& header) { return header.sensitive; });
        return request;
    }

    Multi multi_;
    std::string pem_;
    ClientSettings settings_;
};

class CurlHttps final : public Https {
  public:
    explicit CurlHttps(TrustStore trust) : trust_(std::move(trust)) {}

    Result<std::unique_ptr<Client>> build(const ClientSettings& settings) override {
        global_init();
        auto pem = read_pem(trust_);
        if (!pem) return std::unexpected(pem.error());
        // A shared_ptr calls its deleter even for a null pointer; curl_multi_cleanup just returns
        // an error code for that.
        Multi multi(curl_multi_init(), MultiDeleter{});
        if (!multi) return std::unexpected(std::string("could not create a connection pool"));
        return std::make_unique<CurlClient>(std::move(multi), std::move(*pem), settings);
    }

  private:
    TrustStore trust_;
};

}  // namespace

TrustStore system_trust_store() {
    return TrustStore{{"/etc/ssl/certs/ca-certificates.crt"}};
}

std::shared_ptr<Https> curl_https(TrustStore trust) {
    return std::make_shared<CurlHttps>(std::move(trust));
}

// The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 text, would be negative
// and fail the 0x20 test. An empty value passes; 0x7F is refused as a control character.
bool is_valid_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

}  // namespace quorvel::online
