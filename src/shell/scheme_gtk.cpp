// The asset scheme: the page's files served from the embedded table under quorvel://localhost/.
#include <string>

#include "shell/core_gtk.hpp"

namespace quorvel::shell {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
    // The literal variant takes the message as it is, so a percent sign in it is not read as a
    // format.
    GHandle<GError> error(g_error_new_literal(G_IO_ERROR, code, message.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

// Handles one request for the scheme: checks the host, decodes the path, looks the asset up and
// finishes the request with either an error or a response. Each early exit finishes the request
// first, as WebKit would otherwise keep waiting for it.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* core = static_cast<Application::Core*>(data);
    // The path is kept encoded here so that it is decoded just once, below: "%2520" becomes "%20"
    // and not a space.
    GHandle<GUri> uri(
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr));
    if (!uri || g_strcmp0(g_uri_get_host(uri.get()), hosting::kAssetHost.data()) != 0) {
        finish_with_error(request, G_IO_ERROR_NOT_FOUND, "unknown host");
        return;
    }
    // Unescaping yields null for a malformed escape or an encoded NUL; the lookup then uses the
    // raw path.
    GHandle<char> decoded(g_uri_unescape_string(g_uri_get_path(uri.get()), nullptr));
    std::string path = decoded ? decoded.get() : g_uri_get_path(uri.get());

    auto served = assets::serve(*core->context->assets, path);
    if (!served) {
        finish_with_error(request, G_IO_ERROR_FAILED, served.error());
        return;
    }
    // The body moves to the heap because WebKit reads the stream after this function has returned.
    // The bytes object points into the string without copying it, and its free function deletes
    // the string when the last reference is dropped.
    auto* body = new std::string(std::move(served->body));
    GHandle<GBytes> bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body));
    GHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GHandle<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), served->mime_type.c_str());
    GHandle<SoupMessageHeaders> headers(soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Content-Type", served->mime_type.c_str());
    if (served->content_security_policy)
        soup_message_headers_append(headers.get(), "Content-Security-Policy",
                                    served->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void Application::Core::register_asset_scheme() {
    std::string scheme(hosting::kAssetScheme);
    // The core is passed as a bare pointer with no destroy callback, so it must stay alive and at
    // the same address while requests can arrive.
    webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), serve_asset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context.get());
    // Marking the scheme secure keeps its pages from being treated as insecure content; the CORS
    // mark lets cross-origin requests to it go through the usual CORS checks.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace quorvel::shell
