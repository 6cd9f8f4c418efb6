// Our web-view desktop shell on GTK 3 and WebKitGTK 4.1. This header holds no GTK type, so start-up
// and tests include it freely; everything that touches GTK or WebKit stays in shell_gtk.cpp.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/assets.hpp"
#include "command/command.hpp"

namespace quorvel::shell {

using Error = std::string;

// A window as the setup hook may use it.
class Window {
  public:
    virtual ~Window() = default;
    virtual std::expected<void, Error> minimize() = 0;
};

// The running application as the setup hook sees it.
class AppHandle {
  public:
    virtual ~AppHandle() = default;
    virtual const std::vector<std::string>& args() const = 0;
    // The webview window with that label, or null.
    virtual Window* webview_window(std::string_view label) = 0;
};

using SetupHook = std::function<std::expected<void, Error>(AppHandle&)>;
using InvokeHandler = std::function<bool(command::Invocation&)>;
// Runs on the main thread each time a new document commits in the window, the first one included: what
// the old document held through its commands ends with it.
using DocumentHook = std::function<void()>;

// Hands addresses to the desktop's default handler; backs App::open_url. Its page commands are not granted.
struct OpenerPlugin {};

// The per-user login entry, named by the product name, that starts the running executable with `args`.
struct AutostartPlugin {
    std::vector<std::string> args;
};

// The window of the hosting configuration.
struct WindowConfig {
    std::string label;
    std::string title;
    int width;
    int height;
    int min_width;
    int min_height;
    unsigned background_rgb;  // 0xRRGGBB, opaque
};

// The application context: the hosting configuration and the embedded front end.
struct Context {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowConfig window;
    const assets::AssetTable* assets;
};

// The hosting configuration of this build, with the embedded asset table.
Context generate_context();

class Application {
  public:
    Application(Application&&) noexcept;
    ~Application();
    // Starts the event loop: creates the windows when it is ready, calls the setup hook, then delivers
    // window events and commands until the last window closes.
    void run();

    struct Core;

  private:
    friend class Builder;
    explicit Application(std::unique_ptr<Core> core);
    std::unique_ptr<Core> core_;
};

class Builder {
  public:
    explicit Builder(std::vector<std::string> args);
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    template <class T, class... A>
    T& manage(A&&... args) {
        return states().manage<T>(std::forward<A>(args)...);
    }
    Builder& plugin(OpenerPlugin plugin);
    Builder& plugin(AutostartPlugin plugin);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& on_new_document(DocumentHook hook);

    // What a command dispatcher needs of the shell: managed state, the app handle and the runtime.
    command::Context command_context();

    // Sets up the shell's runtime (display, web context, asset scheme). Fails without a display.
    std::expected<Application, Error> build(Context context);

  private:
    command::StateRegistry& states();
    std::unique_ptr<Application::Core> core_;
};

}  // namespace quorvel::shell
