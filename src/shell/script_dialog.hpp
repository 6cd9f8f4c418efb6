// The page's alert() and confirm() as the app's own dialogs: WebKit's stock ones are drawn inside the web
// view and titled "JavaScript - " and the page's address, which reads as a web page, not as the app.
#pragma once

#include <webkit2/webkit2.h>

namespace quorvel::shell {

// Answers the view's alert and confirm requests with a modal GTK message dialog of its own window,
// transient for the view's window and titled as it is; the page waits for the answer while the main loop
// runs on. Escape answers Cancel, Return OK.
void answer_script_dialogs(WebKitWebView* view);

// Whether a dialog of the view's page waits for the user's answer: the page's script is blocked meanwhile,
// which is no sign that the page stopped working.
bool asks_the_user(WebKitWebView* view);

}  // namespace quorvel::shell
