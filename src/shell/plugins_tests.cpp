/*
 * Checks the plugin commands at three levels: the name checks alone, the listener table alone, and
 * whole invocations sent through PluginCommands. The last group uses a fixture whose autostart
 * entry is written under a temporary directory, so enabling and disabling act on real files there.
 * Its call() helper turns an invocation into a returned answer and checks that exactly one reply
 * came.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "command/invoke_and_wait.hpp"
#include "shell/plugins.hpp"

namespace quorvel::shell {
namespace {

using command::Answer;
using command::Json;
namespace fs = std::filesystem;

// Being a plugin command and being granted are separate questions: the opener names pass the
// prefix check and are still refused. The near misses, a capital letter and a trailing space, pin
// down that grants match the exact name.
TEST(Capability, GrantsEventAndAutostartCommandsOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"plugin:event|listen", true},           {"plugin:event|unlisten", true},
        {"plugin:autostart|is_enabled", true},   {"plugin:autostart|enable", true},
        {"plugin:autostart|disable", true},      {"plugin:opener|open_url", false},
        {"plugin:opener|open_path", false},      {"plugin:opener|reveal_item_in_dir", false},
        {"plugin:autostart|Enable", false},      {"plugin:autostart|enable ", false},
        {"plugin:event|emit_everywhere", false}, {"plugin:shell|execute", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_TRUE(is_plugin_command(name)) << name;
        EXPECT_EQ(granted(name), expected) << name;
    }
    // The prefix has to stand at the very start and in lower case, so a leading space or "Plugin:"
    // makes it an ordinary name.
    for (const char* name : {"connect_serial", "Plugin:event|listen", "event|listen", " plugin:event|listen"})
        EXPECT_FALSE(is_plugin_command(name)) << name;
}

// Two listeners share one event and a third has another, which shows that deliveries filter by
// event, keep registration order and give each listener an id of its own.
TEST(EventListeners, DeliversToListenersOfThatEventUntilUnlistened) {
    EventListeners listeners;
    auto progress_a = listeners.listen("firmware-progress", 7);
    auto other = listeners.listen("other", 8);
    auto progress_b = listeners.listen("firmware-progress", 9);
    EXPECT_NE(progress_a, progress_b);
    EXPECT_NE(progress_a, other);

    Json payload{{"stage", "writing"}, {"done", 1}, {"total", 34}};
    auto deliveries = listeners.deliveries("firmware-progress", payload);
    ASSERT_EQ(deliveries.size(), 2u);
    EXPECT_EQ(deliveries[0].handler, 7u);
    // The event JSON carries the listener's id, while the callback number 7 travels beside it in
    // handler.
    EXPECT_EQ(deliveries[0].event,
              (Json{{"event", "firmware-progress"}, {"id", progress_a}, {"payload", payload}}));
    EXPECT_EQ(deliveries[1].handler, 9u);

    listeners.unlisten("other", progress_a);  // id of another event's listener: nothing changes
    EXPECT_EQ(listeners.deliveries("firmware-progress", payload).size(), 2u);
    listeners.unlisten("firmware-progress", progress_a);
    deliveries = listeners.deliveries("firmware-progress", payload);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].handler, 9u);
    // Event names are case-sensitive: the listener with handler 9 is still registered, yet the
    // capitalised name finds nothing.
    EXPECT_TRUE(listeners.deliveries("Firmware-progress", payload).empty());

    listeners.clear();
    EXPECT_TRUE(listeners.deliveries("firmware-progress", payload).empty());
    EXPECT_TRUE(listeners.deliveries("other", payload).empty());
}

// The plugin commands use neither the app handle nor the pools.

class PluginCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and
        // not a literal.
        std::string pattern = (fs::temp_directory_path() / "quorvel-plugins-XXXXXX").string();
        config_ = mkdtemp(pattern.data());
        std::string home = config_.string();
        // Only XDG_CONFIG_HOME is answered, which sends the entry to the temporary directory
        // instead of the user's own configuration. The path is captured by value because the
        // function may be called after SetUp returns.
        platform::Environment env = [home](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_CONFIG_HOME") return home;
            return std::nullopt;
        };
        // Built in place because PluginCommands can be neither copied nor moved: its registered
        // lambdas hold its address.
        plugins_.emplace(command::Context{states_, app_, runtime_}, listeners_,
                         platform::AutostartEntry("Quorvel Control Center", {"--autostart"}, env));
    }
    void TearDown() override { fs::remove_all(config_); }

    // The reply writes to locals through references, which works because these commands are
    // registered as sync and reply before handle() returns. If no reply came, the count check
    // fails and an error answer is returned, so the caller never reads an empty optional.
    Answer call(const std::string& name, Json args = Json::object()) {
        std::optional<Answer> answer;
        int answers = 0;
        command::Invocation invocation{name, std::move(args), [&](Answer a) {
                                           answer = std::move(a);
                                           ++answers;
                                       }};
        plugins_->handle(invocation);
        EXPECT_EQ(answers, 1) << name;
        return answer.value_or(command::fail("no answer"));
    }

    // Members are destroyed in reverse order, so plugins_ stays last: it goes before the
    // listeners, states and runtime that it was given.
    fs::path config_;
    command::StateRegistry states_;
    command::NullApp app_{"/nonexistent"};
    command::Runtime runtime_{1, 1};
    EventListeners listeners_;
    std::optional<PluginCommands> plugins_;
};

TEST_F(PluginCommandsTest, AutostartRoundTrip) {
    // The file is named after the product name given in SetUp, spaces included.
    const fs::path entry = config_ / "autostart" / "Quorvel Control Center.desktop";
    // The state is read before enabling, after enabling and after disabling, so the answers are
    // compared with the file's presence at each step.
    EXPECT_EQ(call("plugin:autostart|is_enabled").value(), Json(false));
    EXPECT_EQ(call("plugin:autostart|enable").value(), Json(nullptr));
    EXPECT_TRUE(fs::is_regular_file(entry));
    EXPECT_EQ(call("plugin:autostart|is_enabled").value(), Json(true));
    EXPECT_EQ(call("plugin:autostart|disable").value(), Json(nullptr));
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(call("plugin:autostart|is_enabled").value(), Json(false));
}

TEST_F(PluginCommandsTest, ListenAndUnlisten) {
    // The extra "target" key is not among the arguments the command reads, and the call succeeds
    // with it present.
    Json id = call("plugin:event|listen",
                   {{"event", "firmware-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 42}})
                  .value();
    ASSERT_TRUE(id.is_number_unsigned());
    auto deliveries = listeners_.deliveries("firmware-progress", nullptr);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].handler, 42u);
    EXPECT_EQ(deliveries[0].event["id"], id);

    // The id goes back exactly as listen returned it, so the round trip also shows that its JSON
    // form is accepted as eventId.
    EXPECT_EQ(call("plugin:event|unlisten", {{"event", "firmware-progress"}, {"eventId", id}}).value(),
              Json(nullptr));
    EXPECT_TRUE(listeners_.deliveries("firmware-progress", nullptr).empty());
}

// The messages use the short command name, "listen" and not "plugin:event|listen". The cases cover
// a missing key, a negative number where an unsigned one is needed, and the string "1", which is
// refused rather than converted.
TEST_F(PluginCommandsTest, BadArguments) {
    const std::pair<std::pair<const char*, Json>, const char*> cases[] = {
        {{"plugin:event|listen", Json{{"handler", 1}}},
         "invalid args `event` for command `listen`: command listen missing required key event"},
        {{"plugin:event|listen", Json{{"event", "x"}, {"handler", -1}}},
         "invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u64"},
        {{"plugin:event|unlisten", Json{{"event", "x"}, {"eventId", "1"}}},
         "invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u64"},
    };
    for (const auto& [invocation, message] : cases) {
        auto answer = call(invocation.first, invocation.second);
        ASSERT_FALSE(answer) << message;
        EXPECT_EQ(answer.error(), message);
    }
    // The second case had a valid event "x" and a bad handler; no listener for it may remain,
    // since arguments are checked before anything is registered.
    EXPECT_TRUE(listeners_.deliveries("x", nullptr).empty());
}

}  // namespace
}  // namespace quorvel::shell
