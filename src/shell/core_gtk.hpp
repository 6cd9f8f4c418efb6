// The shell's running core, shared by its GTK/WebKit parts (window, asset scheme, page channel,
// automation). Private to the shell: nothing outside src/shell includes it.
#pragma once

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "hosting/hosting.hpp"
#include "platform/gobject.hpp"
#include "shell/documents.hpp"
#include "shell/handles_gtk.hpp"
#include "shell/page_keeper.hpp"
#include "shell/plugins.hpp"
#include "shell/shell.hpp"

namespace quorvel::shell {

using platform::GHandle;

// The page's own address: everything under it is the app's page.
std::string page_uri_prefix();

// What open_url answers when the builder was given no opener plugin.
inline constexpr std::string_view kNoOpener = "no opener plugin to hand the address to";

class HostApp : public command::App {
  public:
    explicit HostApp(Application::Core& core) : core_(core) {}
    void emit(const std::string& event, const command::Json& payload) override;
    command::Result<void> open_url(const std::string& url) override;
    command::Result<std::filesystem::path> local_data_dir() const override;

  private:
    Application::Core& core_;
};

class MainWindow : public Window {
  public:
    explicit MainWindow(GtkWindow* window) : window_(window) {}
    std::expected<void, Error> minimize() override {
        gtk_window_iconify(window_);
        return {};
    }

  private:
    GtkWindow* window_;
};

// Lives from the builder to the end of the process: tasks may hold its state and app handle after the
// loop has ended.
struct Application::Core : AppHandle {
    explicit Core(std::vector<std::string> arguments);

    const std::vector<std::string>& args() const override { return args_; }
    Window* webview_window(std::string_view label) override {
        auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : it->second.get();
    }

    // Setting up (window_gtk.cpp)
    std::expected<void, Error> set_up_runtime();
    std::expected<void, Error> create_main_window();
    void ready();

    // The asset scheme (scheme_gtk.cpp)
    void register_asset_scheme();

    // The page channel (page_channel_gtk.cpp)
    std::expected<void, Error> open_page_channel();
    void watch_page_loads();
    void dispatch(command::Invocation& invocation);
    void deliver(const std::string& event, const command::Json& payload);
    bool page_is_ours() const;
    // The window's page is gone or replaced: what it held through its commands ends with it.
    void page_replaced();

    // WebDriver automation (automation_gtk.cpp)
    void allow_automation();

    std::vector<std::string> args_;
    command::StateRegistry states;
    command::Runtime runtime;
    HostApp app;
    bool opener = false;  // open_url hands addresses on only with the opener plugin
    std::optional<AutostartPlugin> autostart;
    SetupHook setup;
    InvokeHandler handler;
    DocumentHook new_document;
    std::optional<Context> context;
    bool automation;

    EventListeners listeners;
    PageDocuments documents;
    std::unique_ptr<PluginCommands> plugins;
    GHandle<WebKitWebContext> web_context;
    GHandle<WebKitUserContentManager> content;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    std::unique_ptr<PageKeeper> keeper;
    std::map<std::string, std::unique_ptr<MainWindow>> windows;
};

}  // namespace quorvel::shell
