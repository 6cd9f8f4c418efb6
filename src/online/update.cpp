// The release manifest fetch and the download page of the update check.
#include <fmt/format.h>

#include "online/online.hpp"

namespace quorvel::online {

using command::fail;

std::string update_status_message(int status) {
    return fmt::format("Update service returned {}.", status);
}

Result<void> parse_download_url(std::string_view text) {
    auto url = parse_url(text);
    if (!url) return fail(std::string(kInvalidDownloadAddress));
    if (url->scheme != "https" || !url->username.empty() || !url->password.empty())
        return fail(std::string(kDownloadNotHttps));
    return {};
}

Redirect update_redirect_policy(const RedirectAttempt& attempt) {
    if (attempt.previous.size() > 2) return Redirect::stop;
    return attempt.target.scheme == "https" ? Redirect::follow : Redirect::stop;
}

Result<Json> read_manifest_body(std::string_view body) {
    if (body.size() > kManifestLimit) return fail(std::string(kUpdateUnexpected));
    // One JSON text and nothing else; the strict check also refuses a byte order mark, which the
    // JSON library would skip.
    if (!check_json_text(body)) return fail(std::string(kUpdateUnexpected));
    Json value = Json::parse(body, nullptr, false);
    if (value.is_discarded()) return fail(std::string(kUpdateUnexpected));
    return value;
}

Result<Json> fetch_update_manifest(Https& https, const std::string& url, std::chrono::milliseconds timeout,
                                   Clock::time_point requested_at) {
    if (!parse_download_url(url)) return fail(std::string(kUpdateAddressNotHttps));
    auto client = https.build({timeout, update_redirect_policy, requested_at});
    if (!client) return fail(std::string(kUpdateClientFailed) + client.error());
    auto response = (*client)->send({"GET", url, {{"Cache-Control", "no-cache"}}, std::nullopt});
    if (!response) return fail(std::string(kUpdateUnreachable));
    int status = (*response)->status();
    if (status < 200 || status > 299) return fail(update_status_message(status));
    auto body = (*response)->read_body(kManifestLimit);
    if (!body) return fail(std::string(body.error().too_large ? kUpdateUnexpected : kUpdateUnreadable));
    return read_manifest_body(*body);
}

Result<void> open_download_page(const std::string& url, const Opener& open) {
    // Only a text that the parser takes as written, so that what is opened is what was tested.
    if (!parses_as_written(url)) return fail(std::string(kInvalidDownloadAddress));
    if (auto accepted = parse_download_url(url); !accepted) return accepted;
    return open(url);
}

}  // namespace quorvel::online
