// The command surface: argument decoding, managed state, the worker pools and the dispatcher.
// Plain C++ with no GTK, so that every rule here is unit-tested without a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "command/basics.hpp"

namespace asio {
class thread_pool;
}

namespace quorvel::command {

using Answer = Result<Json>;

// Texts the surface itself answers with.
std::string not_found_message(std::string_view name);
std::string not_allowed_message(std::string_view name);
inline constexpr std::string_view kCallerReplaced = "the page that made this call has been replaced";

// Arguments of an invocation: a JSON value, or raw bytes (which the page never sends).
struct RawBytes {
    std::vector<std::uint8_t> bytes;
};
using Payload = std::variant<Json, RawBytes>;

// ---- Managed state ----------------------------------------------------------------------------

// Managed state keyed by type; each type is registered once for the life of the process.
class StateRegistry {
  public:
    template <class T, class... A>
    T& manage(A&&... args) {
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
        if (!inserted)
            throw std::logic_error(std::string("state for type ") + typeid(T).name() + " is already managed");
        auto value = std::make_shared<T>(std::forward<A>(args)...);
        it->second = value;
        return *value;
    }

    template <class T>
    T& get() const {
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end())
            throw std::logic_error(std::string("state for type ") + typeid(T).name() + " is not managed");
        return *static_cast<T*>(it->second.get());
    }

    template <class T>
    bool has() const {
        return values_.contains(std::type_index(typeid(T)));
    }

  private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

// ---- Application handle -----------------------------------------------------------------------

// What the shell gives the commands that declare `app`. Every member may be called from any thread.
class App {
  public:
    virtual ~App() = default;
    // Emits an event to every page listener; delivered on the main thread.
    virtual void emit(const std::string& event, const Json& payload) = 0;
    // Hands an address to the desktop's default handler, without waiting for it.
    virtual Result<void> open_url(const std::string& url) = 0;
    // The per-user local data folder of the application (not created here).
    virtual Result<std::filesystem::path> local_data_dir() const = 0;
};

// ---- Worker pools -----------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// The kinds of blocking work. Each kind has a lane of its own, so that no kind holds back another: a
// firmware flash waits up to 15 s for a unit and an online request for its peer, while a telemetry
// read or a car picture is over in a moment.
enum class Lane { device, network, files };

class BlockingLane;

// Starts a thread that runs `body`; throws (std::system_error) when the system gives no more threads,
// as under a process or cgroup limit.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

std::thread start_system_thread(std::function<void()> body);

// The asynchronous runtime: tasks on the worker pool, blocking work on its kind's lane, and one
// dedicated thread that runs the serial tasks one at a time in the order they were queued.
class Runtime {
  public:
    // Each lane grows to at most `lane_threads` threads while work waits, and lets a thread go once it
    // has been idle for `lane_keep_alive`: a runtime with nothing to do holds no blocking threads.
    // The lanes start their threads through `start_thread`.
    Runtime(std::size_t workers, std::size_t lane_threads,
            std::chrono::milliseconds lane_keep_alive = std::chrono::seconds(10),
            ThreadStarter start_thread = start_system_thread);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> task);
    // Queues the work for a thread of its lane. When the lane has no thread and cannot start one,
    // answers why and drops the work unrun; a lane that cannot grow queues it for the threads it has.
    [[nodiscard]] Result<void> spawn_blocking(Lane lane, std::function<void()> work);
    // Work that must not start after `deadline`: still queued then, `expired` runs in its place, at the
    // deadline. Exactly one of the two runs, unless the lane turns the work away as above.
    [[nodiscard]] Result<void> spawn_blocking(Lane lane, std::function<void()> work,
                                              Clock::time_point deadline, std::function<void()> expired);
    void spawn_serial(std::function<void()> task);

    // Waits until every queued task and blocking job has finished.
    void join();

  private:
    BlockingLane& lane_for(Lane lane);

    std::unique_ptr<asio::thread_pool> serial_;
    std::unique_ptr<asio::thread_pool> workers_;
    std::vector<std::unique_ptr<BlockingLane>> lanes_;
};

// ---- Argument decoding ------------------------------------------------------------------------

// The reader's description of why a JSON value does not fit the wanted type.
template <class T>
Result<T> from_json(const Json& value);

template <>
Result<std::string> from_json<std::string>(const Json& value);
template <>
Result<std::uint64_t> from_json<std::uint64_t>(const Json& value);
template <>
Result<std::vector<std::uint8_t>> from_json<std::vector<std::uint8_t>>(const Json& value);
template <>
Result<std::vector<std::string>> from_json<std::vector<std::string>>(const Json& value);

// Decodes one argument of a command, with the surface's full failure text.
template <class T>
Result<T> decode_arg(std::string_view command, const Payload& payload, std::string_view key);

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view cause);

// ---- Dispatch ---------------------------------------------------------------------------------

struct Context {
    StateRegistry& states;
    App& app;
    Runtime& runtime;
};

// One command call as a body sees it.
class Call {
  public:
    Call(std::string_view name, const Payload& payload, Context& context,
         Clock::time_point received = Clock::now())
        : name_(name), payload_(payload), context_(context), received_(received) {}

    std::string_view name() const { return name_; }
    // When the call came in: the deadlines the caller was promised count from here, not from when a
    // worker got to it.
    Clock::time_point received() const { return received_; }

    // The same call under another name, for argument messages that name the command as its owner knows it.
    Call renamed(std::string_view name) const { return Call(name, payload_, context_, received_); }

    template <class T>
    Result<T> arg(std::string_view key) const {
        return decode_arg<T>(name_, payload_, key);
    }

    // Decodes several arguments in order; the first failure ends decoding.
    template <class... T, class... K>
    requires(sizeof...(T) == sizeof...(K)) Result<std::tuple<T...>> args(K... keys)
    const {
        std::tuple<std::optional<T>...> slots;
        std::optional<Message> error;
        decode_into<0, T...>(slots, error, std::string_view(keys)...);
        if (error) return fail(*error);
        return std::apply([](auto&... s) { return std::tuple<T...>(std::move(*s)...); }, slots);
    }

    template <class S>
    S& state() const {
        return context_.states.get<S>();
    }
    App& app() const { return context_.app; }
    Runtime& runtime() const { return context_.runtime; }

  private:
    template <std::size_t I, class Head, class... Tail, class Slots, class... K>
    void decode_into(Slots& slots, std::optional<Message>& error, std::string_view key, K... rest) const {
        if (error) return;
        auto value = decode_arg<Head>(name_, payload_, key);
        if (!value) {
            error = value.error();
            return;
        }
        std::get<I>(slots).emplace(std::move(*value));
        if constexpr (sizeof...(Tail) > 0) decode_into<I + 1, Tail...>(slots, error, rest...);
    }

    std::string_view name_;
    const Payload& payload_;
    Context& context_;
    Clock::time_point received_;
};

// Where a command's body runs: on the caller's thread; as a task on the worker pool; or on the
// serial thread, one at a time in arrival order, never overlapping another serial command.
enum class Kind { sync, async, serial };

// What a body gives back: its answer now, or blocking work whose result answers the call when it
// completes. The thread that ran the body never waits for that work.
class Outcome {
  public:
    using Work = std::function<Answer()>;
    using Recover = std::function<Answer(const Message&)>;

    Outcome(Answer answer) : answer_(std::move(answer)) {}
    Outcome(std::unexpected<Message> failure) : answer_(std::move(failure)) {}

    // Work for its kind's lane. What an exception out of it says answers through recover, which by
    // default answers that message as the failure.
    static Outcome blocking(Lane lane, Work work, Recover recover = {});
    // The same for work that must not start after `deadline`: a call whose work is still queued then
    // answers `expired`, at the deadline.
    Outcome until(Clock::time_point deadline, Answer expired) &&;

    bool pending() const { return static_cast<bool>(work_); }
    Answer& answer() { return answer_; }
    Lane lane() const { return lane_; }
    const std::optional<Clock::time_point>& deadline() const { return deadline_; }
    const Answer& expired() const { return expired_; }
    // Runs the work (on its lane) and gives its answer.
    Answer finish() const;
    // How a failure of the work answers: through recover. A lane that turns the work away answers so too.
    Answer failed(Message failure) const;

  private:
    Outcome() = default;
    Answer answer_;
    Work work_;
    Recover recover_;
    Lane lane_ = Lane::files;
    std::optional<Clock::time_point> deadline_;
    Answer expired_;
};

using Body = std::function<Outcome(const Call&)>;
using Reply = std::function<void(Answer)>;
// Whether the page that made a call is still the one the window shows; asked on any thread. A replaced
// page keeps running a while, and nothing it asked for may start after that.
using StillCurrent = std::function<bool()>;

struct Invocation {
    std::string name;
    Payload payload;
    Reply reply;                      // called exactly once for a recognised name
    StillCurrent still_current = {};  // empty: the caller never goes away
};

// Whose calls a command serves: only those of the page the window shows, or also those of a page replaced
// since, for work that must run once asked for.
enum class Callers { current_page, any_page };

class Dispatcher {
  public:
    explicit Dispatcher(Context context) : context_(context) {}

    void add(std::string name, Kind kind, Body body, Callers callers = Callers::current_page);
    bool contains(std::string_view name) const;

    // For a recognised name, takes the invocation and answers it exactly once (at once for a
    // synchronous command unless it handed work on, otherwise from the thread that finished it),
    // and returns true. Otherwise leaves the invocation unanswered and returns false.
    // Once its caller is no longer current, neither its body nor its blocking work starts (each
    // answers kCallerReplaced instead), unless the command serves any page; work already running goes
    // on to its end.
    bool invoke_handler(Invocation& invocation);

  private:
    struct Entry {
        Kind kind;
        Body body;
        Callers callers;
    };
    Context context_;
    std::map<std::string, Entry, std::less<>> commands_;
};

// Turns a body's value into the answer; a value that cannot be written becomes the writer's message.
template <class T>
Answer to_answer(Result<T> result) {
    if (!result) return fail(result.error());
    if constexpr (std::is_void_v<T>) {
        return Json(nullptr);
    } else {
        try {
            Json json = *result;
            (void)json.dump();  // surfaces invalid UTF-8 now, not in the shell
            return json;
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }
}

}  // namespace quorvel::command
