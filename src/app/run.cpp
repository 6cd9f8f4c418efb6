/*
 * Assembles the application in a builder, then builds and runs it. State and plugins go in first,
 * then the command table is filled and shared with the invoke handler. The context is generated on
 * a separate thread and moved into the build. A failure to start that thread, to generate the
 * context or to build the application prints a message and exits with code 101.
 */
#include "app/run.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "app/commands.hpp"
#include "online/online.hpp"
#include "serial/serial.hpp"

namespace quorvel::app {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::exit(101);
}

// The hosting configuration and the embedded front end, built on a thread of its own with a large stack.
shell::Context build_context_on_thread() {
    // The result slot lives in this function's frame; the join below keeps it alive for as long as
    // the thread writes to it.
    struct Job {
        std::optional<shell::Context> context;
    } job;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread;
    int error = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            // An exception leaving a thread's start function would end in std::terminate, so it is
            // turned into exit code 101 here. _Exit skips exit handlers and static destructors,
            // which would otherwise run while the calling thread still waits in the join.
            try {
                static_cast<Job*>(data)->context = shell::generate_context();
            } catch (...) {
                std::fputs("failed to build the application context during creation\n", stderr);
                std::_Exit(101);
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    // pthread_create returns its error number and does not promise to set errno, hence
    // strerror(error).
    if (error != 0) fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)));
    pthread_join(thread, nullptr);
    // The optional is filled whenever the join returns, because a throwing generate_context has
    // already ended the process.
    return std::move(*job.context);
}

}  // namespace

bool launched_by_autostart(std::span<const std::string> args) {
    return std::ranges::find(args, kAutostartArgument) != args.end();
}

std::expected<void, shell::Error> setup_hook(shell::AppHandle& app) {
    if (!launched_by_autostart(app.args())) return {};
    if (shell::Window* window = app.webview_window("main"))
        (void)window->minimize();  // a failure changes nothing
    return {};
}

int run(int argc, char** argv, const Platform& platform, const ExtraCommands& extra) {
    shell::Builder builder(std::vector<std::string>(argv, argv + argc));
    builder.manage<serial::SerialState>();
    builder.manage<online::AuthState>();
    builder.plugin(shell::OpenerPlugin{});
    builder.plugin(shell::AutostartPlugin{{kAutostartArgument}});
    builder.setup(setup_hook);

    // Shared ownership: the handler's lambda keeps its own reference to the dispatcher for later
    // invocations.
    auto dispatcher = std::make_shared<command::Dispatcher>(builder.command_context());
    register_commands(*dispatcher, platform);
    // An empty std::function would throw when called, and the default argument is empty.
    if (extra) extra(*dispatcher);
    builder.invoke_handler(
        [dispatcher](command::Invocation& invocation) { return dispatcher->invoke_handler(invocation); });
    // A reload leaves the units free for the new page's discovery.
    builder.on_new_document([context = builder.command_context()] { release_serial_ports(context); });

    shell::Context context = build_context_on_thread();

    auto app = builder.build(std::move(context));
    if (!app) fatal("error while running Quorvel Desktop: " + app.error());
    app->run();
    return 0;
}

}  // namespace quorvel::app
