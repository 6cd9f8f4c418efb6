#include "command.hpp"

#include <fmt/format.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace quorvel::command {

std::string not_found_message(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

std::string not_allowed_message(std::string_view name) {
    return fmt::format("Command {} not allowed by ACL", name);
}

// ---- Worker pools -----------------------------------------------------------------------------

Runtime::Runtime(std::size_t workers, std::size_t blocking_threads)
    : serial_(std::make_unique<asio::thread_pool>(1)),  // one thread: queue order is run order
      workers_(std::make_unique<asio::thread_pool>(workers)),
      blocking_(std::make_unique<asio::thread_pool>(blocking_threads)) {}

Runtime::~Runtime() {
    join();
}

void Runtime::spawn(std::function<void()> task) {
    asio::post(*workers_, std::move(task));
}

void Runtime::spawn_blocking(std::function<void()> work) {
    asio::post(*blocking_, std::move(work));
}

void Runtime::spawn_serial(std::function<void()> task) {
    asio::post(*serial_, std::move(task));
}

void Runtime::join() {
    // Serial and worker tasks may hand work to the blocking pool, so that pool finishes last.
    serial_->wait();
    workers_->wait();
    blocking_->wait();
}

// ---- Argument decoding ------------------------------------------------------------------------

namespace {

// Describes a JSON value the way a reader reports an unexpected one.
std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", value.dump());
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

std::string invalid_value(const Json& value, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

// A whole number that fits [0, max], or the reader's complaint.
Result<std::uint64_t> unsigned_in_range(const Json& value, std::uint64_t max, std::string_view expected) {
    if (value.is_number_integer()) {  // signed or unsigned storage
        if (value.is_number_unsigned() || value.get<std::int64_t>() >= 0) {
            auto n = value.get<std::uint64_t>();
            if (n <= max) return n;
        }
        return fail(invalid_value(value, expected));
    }
    return fail(invalid_type(value, expected));
}

}  // namespace

template <>
Result<std::string> from_json<std::string>(const Json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
}

template <>
Result<std::uint64_t> from_json<std::uint64_t>(const Json& value) {
    return unsigned_in_range(value, UINT64_MAX, "u64");
}

template <>
Result<std::vector<std::uint8_t>> from_json<std::vector<std::uint8_t>>(const Json& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(value.size());
    for (const auto& element : value) {
        auto byte = unsigned_in_range(element, 255, "u8");
        if (!byte) return fail(byte.error());
        bytes.push_back(static_cast<std::uint8_t>(*byte));
    }
    return bytes;
}

template <>
Result<std::vector<std::string>> from_json<std::vector<std::string>>(const Json& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
        auto text = from_json<std::string>(element);
        if (!text) return fail(text.error());
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view cause) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

template <class T>
Result<T> decode_arg(std::string_view command, const Payload& payload, std::string_view key) {
    if (std::holds_alternative<RawBytes>(payload)) {
        return fail(invalid_args_message(
            command, key,
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                        command, key)));
    }
    const Json& object = std::get<Json>(payload);
    const Json* member = nullptr;
    if (object.is_object()) {
        auto it = object.find(std::string(key));
        if (it != object.end()) member = &*it;
    }
    if (!member)
        return fail(invalid_args_message(command, key,
                                         fmt::format("command {} missing required key {}", command, key)));
    auto value = from_json<T>(*member);
    if (!value) return fail(invalid_args_message(command, key, value.error()));
    return value;
}

template Result<std::string> decode_arg<std::string>(std::string_view, const Payload&, std::string_view);
template Result<std::uint64_t> decode_arg<std::uint64_t>(std::string_view, const Payload&, std::string_view);
template Result<std::vector<std::uint8_t>> decode_arg<std::vector<std::uint8_t>>(std::string_view,
                                                                                 const Payload&,
                                                                                 std::string_view);
template Result<std::vector<std::string>> decode_arg<std::vector<std::string>>(std::string_view,
                                                                               const Payload&,
                                                                               std::string_view);

// ---- Dispatch ---------------------------------------------------------------------------------

void Dispatcher::add(std::string name, Kind kind, Body body) {
    auto [it, inserted] = commands_.try_emplace(std::move(name), Entry{kind, std::move(body)});
    if (!inserted) throw std::logic_error("command " + it->first + " is already registered");
}

bool Dispatcher::contains(std::string_view name) const {
    return commands_.find(name) != commands_.end();
}

Outcome Outcome::blocking(Work work, Recover recover) {
    Outcome outcome;
    outcome.work_ = std::move(work);
    outcome.recover_ = std::move(recover);
    return outcome;
}

Answer Outcome::finish() const {
    Message failure;
    try {
        return work_();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    return recover_ ? recover_(failure) : fail(std::move(failure));
}

namespace {

Outcome run_body(const Body& body, const Call& call) {
    try {
        return body(call);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown failure");
    }
}

// Runs the body and answers, now or from the blocking pool once its work is done.
void run_and_answer(const Body& body, const Call& call, Reply reply) {
    Outcome outcome = run_body(body, call);
    if (!outcome.pending()) {
        reply(std::move(outcome.answer()));
        return;
    }
    call.runtime().spawn_blocking(
        [outcome = std::move(outcome), reply = std::move(reply)] { reply(outcome.finish()); });
}

}  // namespace

bool Dispatcher::invoke_handler(Invocation& invocation) {
    auto it = commands_.find(invocation.name);  // byte-exact, whole name
    if (it == commands_.end()) return false;
    const Entry& entry = it->second;
    if (entry.kind == Kind::sync) {
        Call call(invocation.name, invocation.payload, context_);
        run_and_answer(entry.body, call, std::move(invocation.reply));
        return true;
    }
    auto task = [context = context_, body = entry.body, name = std::move(invocation.name),
                 payload = std::move(invocation.payload), reply = std::move(invocation.reply)]() mutable {
        Call call(name, payload, context);
        run_and_answer(body, call, std::move(reply));
    };
    if (entry.kind == Kind::serial)
        context_.runtime.spawn_serial(std::move(task));
    else
        context_.runtime.spawn(std::move(task));
    return true;
}

}  // namespace quorvel::command
