// The shell's core on GTK 3 and WebKitGTK 4.1: the runtime it sets up, the builder and the event loop.
// The window, the asset scheme, the page channel and automation each have their own file.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/desktop.hpp"
#include "shell/core_gtk.hpp"

namespace quorvel::shell {

namespace {

constexpr const char* kAutomationArgument = "--automation";

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(101);
}

}  // namespace

command::Result<void> HostApp::open_url(const std::string& url) {
    if (!core_.opener) return command::fail(std::string(kNoOpener));
    return platform::open_url(url);
}

command::Result<std::filesystem::path> HostApp::local_data_dir() const {
    return platform::local_data_dir(hosting::kIdentifier);
}

Application::Core::Core(std::vector<std::string> arguments)
    : args_(std::move(arguments)),
      runtime(std::max(2u, std::thread::hardware_concurrency()), 8),
      app(*this),
      automation(std::ranges::find(args_, kAutomationArgument) != args_.end()) {}

std::expected<void, Error> Application::Core::set_up_runtime() {
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected("failed to initialize GTK: cannot open display");

    auto data_dir = platform::local_data_dir(context->identifier);
    if (!data_dir) return std::unexpected(data_dir.error());
    std::string cache_dir = (std::filesystem::path(g_get_user_cache_dir()) / context->identifier).string();
    GHandle<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
        "base-data-directory", data_dir->c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    web_context.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));

    register_asset_scheme();
    if (automation) allow_automation();
    if (auto channel = open_page_channel(); !channel) return channel;

    std::optional<platform::AutostartEntry> entry;
    if (autostart) entry.emplace(context->product_name, autostart->args);
    plugins =
        std::make_unique<PluginCommands>(command::Context{states, app, runtime}, listeners, std::move(entry));
    return {};
}

void Application::Core::ready() {
    if (auto created = create_main_window(); !created) fatal("Failed to setup app: " + created.error());
    if (setup) (void)setup(*this);  // the hook reports its own outcome; nothing follows from it
    // Shown after the hook: a window minimized there is mapped minimized, without showing first.
    gtk_widget_show_all(window);
}

// ---- Builder and Application --------------------------------------------------------------------

Builder::Builder(std::vector<std::string> args)
    : core_(std::make_unique<Application::Core>(std::move(args))) {}
Builder::~Builder() = default;

command::StateRegistry& Builder::states() {
    return core_->states;
}

Builder& Builder::plugin(OpenerPlugin) {
    core_->opener = true;
    return *this;
}

Builder& Builder::plugin(AutostartPlugin plugin) {
    core_->autostart = std::move(plugin);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    core_->setup = std::move(hook);
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    core_->handler = std::move(handler);
    return *this;
}

Builder& Builder::on_new_document(DocumentHook hook) {
    core_->new_document = std::move(hook);
    return *this;
}

command::Context Builder::command_context() {
    return command::Context{core_->states, core_->app, core_->runtime};
}

std::expected<Application, Error> Builder::build(Context context) {
    core_->context = std::move(context);
    if (auto ready = core_->set_up_runtime(); !ready) return std::unexpected(ready.error());
    return Application(std::move(core_));
}

Application::Application(std::unique_ptr<Core> core) : core_(std::move(core)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() {
    // Tasks may still hold the state and the app handle when the loop has ended; they stay valid
    // until the process exits.
    (void)core_.release();
}

void Application::run() {
    // The window is created as soon as the loop runs, before anything else it delivers.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            static_cast<Core*>(data)->ready();
            return G_SOURCE_REMOVE;
        },
        core_.get(), nullptr);
    gtk_main();
}

}  // namespace quorvel::shell
