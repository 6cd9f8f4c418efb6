#include "app/commands.hpp"
#include "games/games.hpp"

namespace quorvel::app {

namespace {

using command::Answer;
using command::Call;
using command::Json;
using command::Kind;

// The game commands never fail towards the page once their arguments decode: a failed
// worker, or anything else that goes wrong, answers the empty value instead.
template <class Work>
Answer answer_or(const Json& empty, Work&& work) {
    try {
        auto answer = command::to_answer(command::Result<std::invoke_result_t<Work&>>(work()));
        return answer ? std::move(answer) : Answer(empty);
    } catch (...) {
        return empty;
    }
}

// File and telemetry reads, on their own lane, that answer the empty value on any failure.
template <class Work>
command::Outcome blocking_or(Json empty, Work work) {
    return command::Outcome::blocking(
        command::Lane::files, [empty, work = std::move(work)] { return answer_or(empty, work); },
        [empty](const command::Message&) -> Answer { return empty; });
}

using Machine = std::shared_ptr<games::Machine>;

// A platform built without a machine runs no games.
class NoMachine final : public games::Machine {
  public:
    std::vector<std::string> process_names() override { return {}; }
    std::vector<games::ProcessInfo> processes() override { return {}; }
    std::optional<games::Snapshot> read_shared_memory(std::string_view, std::uint64_t) override {
        return std::nullopt;
    }
};

// A scan of /proc is short work that waits on nothing, so it runs on the worker that decoded it:
// one hop from the window's thread and back.
Answer running_games(const Machine& machine, const Call& call) {
    auto executables = call.arg<std::vector<std::string>>("executables");
    if (!executables) return command::fail(executables.error());
    return answer_or(Json::array(), [&] { return games::scan_running_games(*executables, *machine); });
}

command::Outcome game_details(const Machine& machine, const Call& call) {
    auto source = call.arg<std::string>("source");
    if (!source) return command::fail(source.error());
    return blocking_or(nullptr, [machine, source = std::move(*source)] {
        return games::serialize_game_details(games::read_game_details(source, *machine));
    });
}

command::Outcome car_image(const Machine& machine, const Call& call) {
    auto args = call.args<std::string, std::string>("source", "car");
    if (!args) return command::fail(args.error());
    auto data_dir = call.app().local_data_dir();
    if (!data_dir) return Answer(nullptr);
    auto& [source, car] = *args;
    return blocking_or(
        nullptr, [machine, cache = *data_dir / games::kCarImagesFolder, source = std::move(source),
                  car = std::move(car)] { return games::load_car_image(cache, source, car, *machine); });
}

}  // namespace

void register_game_commands(command::Dispatcher& dispatcher, const Platform& platform) {
    Machine machine = platform.games ? platform.games : std::make_shared<NoMachine>();
    dispatcher.add("running_games", Kind::async,
                   [machine](const Call& call) { return running_games(machine, call); });
    dispatcher.add("game_details", Kind::async,
                   [machine](const Call& call) { return game_details(machine, call); });
    dispatcher.add("car_image", Kind::async,
                   [machine](const Call& call) { return car_image(machine, call); });
}

}  // namespace quorvel::app
