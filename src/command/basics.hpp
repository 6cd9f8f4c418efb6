// The values every module's face shares with the command surface: results whose error is a message,
// JSON, and one lock around a value. Kept apart from the dispatcher so that the modules do not
// include it.
#pragma once

#include <expected>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

// Absent optional values are written as JSON null.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <class T>
struct adl_serializer<std::optional<T>> {
    template <class J>
    static void to_json(J& j, const std::optional<T>& value) {
        if (value)
            j = *value;
        else
            j = nullptr;
    }
};
NLOHMANN_JSON_NAMESPACE_END

namespace quorvel::command {

using Json = nlohmann::ordered_json;
using Message = std::string;
template <class T>
using Result = std::expected<T, Message>;

inline std::unexpected<Message> fail(Message message) {
    return std::unexpected(std::move(message));
}

// One lock around a value. A holder that throws while holding the lock leaves it unusable for the
// rest of the run (std::mutex does not poison by itself, so we record it).
template <class T>
class Guarded {
  public:
    explicit Guarded(std::string unusable_message, T value = T{})
        : unusable_message_(std::move(unusable_message)), value_(std::move(value)) {}

    // Runs fn(T&) under the lock. A fn that returns Result<X> is flattened into Result<X>.
    template <class F>
    auto with(F&& fn) {
        using R = std::invoke_result_t<F, T&>;
        using Out = std::conditional_t<is_result<R>::value, R, Result<R>>;
        std::lock_guard lock(mutex_);
        if (poisoned_) return Out(std::unexpect, unusable_message_);
        try {
            if constexpr (std::is_void_v<R>) {
                fn(value_);
                return Out();
            } else {
                return Out(fn(value_));
            }
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    bool usable() const {
        std::lock_guard lock(mutex_);
        return !poisoned_;
    }
    const std::string& unusable_message() const { return unusable_message_; }

  private:
    template <class R>
    struct is_result : std::false_type {};
    template <class X>
    struct is_result<std::expected<X, Message>> : std::true_type {};

    std::string unusable_message_;
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace quorvel::command
