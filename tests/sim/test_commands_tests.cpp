// The commands that only the simulated executable carries.
#include <gtest/gtest.h>

#include <string>

#include "command/invoke_and_wait.hpp"
#include "sim/test_commands.hpp"

namespace quorvel::sim {
namespace {

using command::Answer;
using command::Json;

class RecordingApp : public command::App {
  public:
    std::vector<std::pair<std::string, Json>> emitted;
    void emit(const std::string& event, const Json& payload) override {
        emitted.emplace_back(event, payload);
    }
    command::Result<void> open_url(const std::string&) override { return {}; }
    command::Result<std::filesystem::path> local_data_dir() const override { return command::fail("none"); }
};

std::string nested(const std::string& open, const std::string& close, int levels,
                   const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += inner;
    for (int i = 0; i < levels; ++i) text += close;
    return text;
}

TEST(TestEmitEvent, EmitsThePayloadOrRefusesItWithoutCrashing) {
    const std::string too_deep = "payload is nested deeper than 128 levels";
    const struct {
        const char* name;
        std::string payload;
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
    for (const auto& c : cases) {
        command::StateRegistry states;
        RecordingApp app;
        command::Runtime runtime(1, 1);
        command::Dispatcher dispatcher(command::Context{states, app, runtime});
        register_test_commands(dispatcher);
        auto answer = command::invoke_and_wait(dispatcher, "test_emit_event",
                                               Json{{"event", "e"}, {"payload", c.payload}});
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

}  // namespace
}  // namespace quorvel::sim
