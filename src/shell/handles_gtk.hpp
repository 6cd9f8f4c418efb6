// The GTK, WebKit and libsoup types the shell owns, and how each gives its reference up: one place, so that
// every file holds them the same way (platform::GHandle) and no type is specialised twice.
#pragma once

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "platform/gobject.hpp"

namespace quorvel::platform {

template <>
struct GRelease<GCancellable> : GObjectRelease {};
template <>
struct GRelease<GdkEvent> : ReleaseWith<gdk_event_free> {};
template <>
struct GRelease<GdkPixbuf> : GObjectRelease {};
template <>
struct GRelease<GtkCssProvider> : GObjectRelease {};
template <>
struct GRelease<WebKitWebView> : GObjectRelease {};
template <>
struct GRelease<WebKitSettings> : GObjectRelease {};
template <>
struct GRelease<WebKitUserContentManager> : GObjectRelease {};
template <>
struct GRelease<WebKitWebContext> : GObjectRelease {};
template <>
struct GRelease<WebKitURISchemeResponse> : GObjectRelease {};
template <>
struct GRelease<WebKitWebsiteDataManager> : GObjectRelease {};
template <>
struct GRelease<WebKitApplicationInfo> : ReleaseWith<webkit_application_info_unref> {};
template <>
struct GRelease<WebKitFeatureList> : ReleaseWith<webkit_feature_list_unref> {};
template <>
struct GRelease<WebKitScriptDialog> : ReleaseWith<webkit_script_dialog_unref> {};
template <>
struct GRelease<WebKitScriptMessageReply> : ReleaseWith<webkit_script_message_reply_unref> {};
template <>
struct GRelease<WebKitUserScript> : ReleaseWith<webkit_user_script_unref> {};
template <>
struct GRelease<SoupMessageHeaders> : ReleaseWith<soup_message_headers_unref> {};

}  // namespace quorvel::platform
