// The commands that only the simulated executable carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/commands.hpp"
#include "command/invoke_and_wait.hpp"
#include "sim/sim_platform.hpp"
#include "sim/test_commands.hpp"

namespace quorvel::sim {
namespace {

using command::Answer;
using command::Json;

// Runs the test commands through a dispatcher and checks both the answer and the effect behind it.
// One test sends event payloads of varied depth and looks at what was collected here: an accepted
// payload is emitted once, a refused one leaves the list empty. The list needs no lock, as the
// command emits before it answers and the test reads after invoke_and_wait returns. The other test
// writes a game's page and starts a process on the shared simulated machine, then asks the game
// commands about them, so both groups of commands must work on the same machine.
class RecordingApp : public command::NullApp {
  public:
    std::vector<std::pair<std::string, Json>> emitted;
    void emit(const std::string& event, const Json& payload) override {
        emitted.emplace_back(event, payload);
    }
};

// Gives an exact number of levels: "[", "]" and 2 make "[[]]". Objects need an inner value, since
// {"a":} is not JSON.
std::string nested(const std::string& open, const std::string& close, int levels,
                   const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

TEST(TestEmitEvent, EmitsThePayloadOrRefusesItWithoutCrashing) {
    // The bound is written out, so a change to kMaxEventPayloadDepth has to be repeated in this
    // text and in the level counts below.
    const std::string too_deep = "payload is nested deeper than 128 levels";
    const struct {
        const char* name;
        std::string payload;
        // Empty when the payload is to be emitted, else the exact error text.
        std::optional<std::string> refused;
    } cases[] = {
        {"an object", R"({"stage":"writing","done":1,"total":34})", std::nullopt},
        {"a scalar", "7", std::nullopt},
        {"arrays at the bound", nested("[", "]", 128), std::nullopt},
        {"objects at the bound", nested("{\"a\":", "}", 128, "0"), std::nullopt},
        {"arrays one past the bound", nested("[", "]", 129), too_deep},
        {"arrays 100,000 deep", nested("[", "]", 100000), too_deep},
        {"objects 100,000 deep", nested("{\"a\":", "}", 100000, "0"), too_deep},
        {"not JSON", "{", "payload is not JSON"},
    };
    // With 128 levels the innermost container opens inside 127 others and passes; with 129 it
    // opens inside 128 and is refused.
    for (const auto& c : cases) {
        command::StateRegistry states;
        RecordingApp app;
        command::Runtime runtime(1, 1);
        command::Dispatcher dispatcher(command::Context{states, app, runtime});
        register_test_commands(dispatcher);
        auto answer = command::invoke_and_wait(dispatcher, "test_emit_event",
                                               Json{{"event", "e"}, {"payload", c.payload}});
        // The outer result tells whether an answer came at all; the inner one holds the value or
        // the error.
        ASSERT_TRUE(answer) << c.name;
        if (c.refused) {
            EXPECT_EQ(*answer, command::fail(*c.refused)) << c.name;
            EXPECT_TRUE(app.emitted.empty()) << c.name;
        } else {
            EXPECT_EQ(*answer, Answer(Json(nullptr))) << c.name;
            ASSERT_EQ(app.emitted.size(), 1u) << c.name;
            EXPECT_EQ(app.emitted[0].second, Json::parse(c.payload)) << c.name;
        }
    }
}

// A game played through the test commands reaches the game commands of the simulated platform.
TEST(TestSimGame, ProcessAndPageReachTheGameCommands) {
    command::StateRegistry states;
    command::NullApp app;
    command::Runtime runtime(1, 1);
    command::Dispatcher dispatcher(command::Context{states, app, runtime});
    register_test_commands(dispatcher);
    app::Platform platform;
    platform.games = shared_sim_machine();  // the simulated executable's machine
    app::register_game_commands(dispatcher, platform);
    // A missing answer becomes an ordinary error, so the comparisons below fail instead of reading
    // an empty result.
    auto invoke = [&](const std::string& name, Json args) {
        return command::invoke_and_wait(dispatcher, name, std::move(args))
            .value_or(command::fail("no answer"));
    };
    const Json request = {{"executables", {"pcars2avx.exe"}}};

    // The vector starts zeroed, so the names copied in end at a zero byte, and the layout, left
    // unwritten, is expected as null.
    std::vector<std::uint8_t> page(6704);
    page[8] = 2;  // driving
    for (auto [offset, text] : {std::pair{6444, "GT3"}, {6576, "Spa"}})
        std::copy_n(text, 3, page.begin() + offset);
    EXPECT_EQ(invoke("test_sim_shared_memory", {{"mapping", "$pcars2$"}, {"bytes", page}}), Answer(nullptr));
    // The name differs in case from the one in the request: the match ignores case, and
    // running_games answers with the request's spelling.
    const Answer started = invoke("test_sim_start_process", {{"name", "PCARS2AVX.exe"}});
    // The id is needed to stop the process below, so the test ends here without one.
    ASSERT_TRUE(started && started->is_number_unsigned()) << started.value_or(Json()).dump();

    EXPECT_EQ(invoke("running_games", request), Answer(Json({"pcars2avx.exe"})));
    EXPECT_EQ(invoke("game_details", {{"source", "pcars2"}}),
              Answer(Json::parse(R"({"car":"GT3","track":"Spa","layout":null,"driving":true})")));
    EXPECT_EQ(invoke("test_sim_stop_process", {{"id", *started}}), Answer(nullptr));
    EXPECT_EQ(invoke("running_games", request), Answer(Json::array()));
    // An argument of the wrong type is refused before the machine is touched.
    EXPECT_EQ(invoke("test_sim_shared_memory", {{"mapping", "$pcars2$"}, {"bytes", 5}}).error(),
              "invalid args `bytes` for command `test_sim_shared_memory`: invalid type: integer `5`, "
              "expected a sequence");
}

}  // namespace
}  // namespace quorvel::sim
