/*
 * Takes a named call, decodes its arguments and answers it through a reply callback. The
 * dispatcher looks the name up and runs the body on the calling thread, on a worker or on the one
 * serial thread. A body either answers at once or hands back blocking work, which queues on the
 * lane of its kind so that the thread which ran the body is free again. A lane starts threads as
 * jobs wait, lets idle ones end, and has a watcher answer queued jobs whose deadline passes.
 * Joining goes from the serial thread to the workers to the lanes, because work is handed on in
 * that direction.
 */
#include "command.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <condition_variable>
#include <deque>
#include <thread>

namespace quorvel::command {

std::string not_found_message(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

std::string not_allowed_message(std::string_view name) {
    return fmt::format("Command {} not allowed by ACL", name);
}

// ---- Worker pools -----------------------------------------------------------------------------

constexpr const char* kNoLaneThread = "Could not start a worker thread: ";

std::thread start_system_thread(std::function<void()> body) {
    return std::thread(std::move(body));
}

// One lane of blocking work: a queue served by threads that are started as work waits (up to a bound)
// and end after a while without work. An idle thread waits for work with no time-out but the
// keep-alive, so a quiet lane wakes nobody.
class BlockingLane {
  public:
    // A bound of 0 would leave jobs queued with no thread to be started for them, so it is raised
    // to 1.
    BlockingLane(std::size_t max_threads, std::chrono::milliseconds keep_alive, ThreadStarter start_thread)
        : max_threads_(std::max<std::size_t>(1, max_threads)),
          keep_alive_(keep_alive),
          start_thread_(std::move(start_thread)) {}

    // Jobs still queued are run, or answered as expired, before the lane goes: a serving thread
    // ends only when it finds the queue empty. Nothing may call post once this has begun.
    ~BlockingLane() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        work_ready_.notify_all();
        deadlines_changed_.notify_all();
        // Waiting releases the lock, which the threads need to take the remaining jobs and to move
        // their handles from threads_ to exited_.
        all_exited_.wait(lock, [&] { return threads_.empty(); });
        auto exited = std::move(exited_);
        // The watcher needs the mutex to see stopping_, so joining it with the lock held would
        // hang.
        lock.unlock();
        for (auto& thread : exited) thread.join();
        if (watcher_.joinable()) watcher_.join();
    }

    // Queues one job and sees that a thread will come for it: an idle one, one just starting, a
    // new one, or a busy one when its present job is done. An error means the job was taken back
    // and neither of its functions runs. A job with a deadline must bring an expired function too.
    Result<void> post(std::function<void()> work, std::optional<Clock::time_point> deadline = std::nullopt,
                      std::function<void()> expired = {}) {
        std::vector<std::thread> exited;
        std::optional<Job> refused;  // released outside the lock, as a finished job is
        std::string refusal;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(Job{std::move(work), deadline, std::move(expired)});
            // Jobs queued earlier have a claim on the idle and starting threads as well, so the
            // whole queue is compared with them. With one idle thread and none starting, a first
            // job gives 1 <= 1 and is served; a second, posted before that thread wakes, makes the
            // queue 2 and asks for a new thread.
            bool served = queue_.size() <= idle_threads_ + starting_;
            if (!served && threads_.size() < max_threads_) {
                try {
                    // The new thread blocks on mutex_ in serve() until this post lets go, so it is
                    // counted in starting_ and entered in threads_ before it touches either.
                    std::thread thread = start_thread_([this] { serve(); });
                    ++starting_;
                    threads_.emplace(thread.get_id(), std::move(thread));
                    served = true;
                } catch (const std::exception& e) {
                    // A thread of the lane takes the job once it is done with its own; a lane without
                    // one would leave it queued for good.
                    if (threads_.empty()) {
                        // The lock has been held since push_back, so the last job is still this
                        // one.
                        refused = std::move(queue_.back());
                        queue_.pop_back();
                        refusal = kNoLaneThread + std::string(e.what());
                    }
                }
            }
            if (deadline && !served && !refused) {
                // No thread is free for it: the watcher answers it if its deadline comes first.
                if (!watcher_.joinable()) {
                    try {
                        watcher_ = start_thread_([this] { watch_deadlines(); });
                    } catch (const std::exception&) {
                        // The job still runs, or answers as expired, when a thread takes it; the next
                        // job with a deadline tries again.
                    }
                }
                // The watcher may be asleep until a later deadline, or without one, and has to
                // look at the queue again.
                deadlines_changed_.notify_one();
            }
            // A thread puts its handle in exited_ as it leaves, still holding the lock, so those
            // taken here are past their last job and joining them is short.
            exited.swap(exited_);
        }
        // If no thread is waiting the notice is lost, which does no harm: serve() looks at the
        // queue before it sleeps.
        work_ready_.notify_one();
        for (auto& thread : exited) thread.join();
        if (refused) return fail(std::move(refusal));
        return {};
    }

    // Jobs posted meanwhile prolong the wait. A job of this lane must not call it, since that job
    // is itself counted in running_.
    void wait() {
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
    }

  private:
    struct Job {
        std::function<void()> work;
        std::optional<Clock::time_point> deadline;
        std::function<void()> expired;

        // A deadline equal to now has passed. Without a deadline this is false, so an empty
        // expired function is not called.
        bool expired_at(Clock::time_point now) const { return deadline && *deadline <= now; }
    };

    // Body of a lane thread: takes jobs from the front until the lane stops or keep_alive_ passes
    // without one. The lock is held except while waiting and while a job runs, so queue and
    // counters change together.
    void serve() {
        std::unique_lock lock(mutex_);
        --starting_;
        for (;;) {
            // The thread counts as idle until it has the lock again. A job it was woken for is
            // still in the queue for just as long, so the two cancel out in the comparison made by
            // post.
            ++idle_threads_;
            const bool woken =
                work_ready_.wait_for(lock, keep_alive_, [&] { return stopping_ || !queue_.empty(); });
            --idle_threads_;
            // The queue is looked at before stopping_, so a stopping lane still works off what is
            // queued.
            if (queue_.empty()) {
                if (stopping_ || !woken) break;
                continue;
            }
            Job job = std::move(queue_.front());
            queue_.pop_front();
            // Raised in the same locked step as the pop; otherwise wait() could see an empty queue
            // and nothing running while this job is in hand.
            ++running_;
            lock.unlock();
            // The watcher may not exist or not be awake yet, so the deadline is tested again just
            // before the job would start.
            if (job.expired_at(Clock::now()))
                job.expired();
            else
                job.work();
            job = {};  // what the work holds is released outside the lock
            lock.lock();
            finished(1);
        }
        // A thread cannot join itself: the next post, or the destructor, joins it.
        exited_.push_back(std::move(threads_.extract(std::this_thread::get_id()).mapped()));
        if (threads_.empty()) all_exited_.notify_all();
    }

    // Answers the queued jobs whose deadline comes before a thread is free for them.
    void watch_deadlines() {
        // Sleeps until the nearest deadline in the queue, then takes out whatever is due and
        // answers it in one go. Jobs without a deadline stay queued for the serving threads.
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            std::optional<Clock::time_point> next;
            for (const auto& job : queue_)
                if (job.deadline && (!next || *job.deadline < *next)) next = job.deadline;
            if (!next) {
                deadlines_changed_.wait(lock);
                continue;
            }
            // Ends early when a post brings a new deadline. Asleep until 300 ms when a job due at
            // 100 ms arrives, the watcher wakes, finds nothing due, and sleeps again until 100 ms.
            deadlines_changed_.wait_until(lock, *next);
            std::vector<Job> due;
            const auto now = Clock::now();
            for (auto it = queue_.begin(); it != queue_.end();) {
                if (it->expired_at(now)) {
                    due.push_back(std::move(*it));
                    it = queue_.erase(it);
                } else {
                    ++it;
                }
            }
            if (due.empty()) continue;
            // Out of the queue but not yet answered, these jobs count as running so that wait()
            // covers their answers too.
            running_ += due.size();
            lock.unlock();
            for (auto& job : due) job.expired();
            const std::size_t answered = due.size();
            // Frees what the jobs hold while the lock is open; their number was kept above for
            // finished().
            due.clear();
            lock.lock();
            finished(answered);
        }
    }

    // Call with mutex_ held. wait() depends on the notice given here, so whatever raises running_
    // has to end in this method.
    void finished(std::size_t jobs) {
        running_ -= jobs;
        if (queue_.empty() && running_ == 0) drained_.notify_all();
    }

    const std::size_t max_threads_;
    const std::chrono::milliseconds keep_alive_;
    const ThreadStarter start_thread_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable deadlines_changed_;
    std::condition_variable drained_;
    std::condition_variable all_exited_;
    std::deque<Job> queue_;
    // Serving threads by id, so that a leaving thread can find its own handle. The size is what
    // the bound is compared with; the watcher is not among them.
    std::map<std::thread::id, std::thread> threads_;
    std::vector<std::thread> exited_;
    // Threads started that have not yet had the lock in serve(). A busy thread may take the job
    // one of them was started for, which leaves it free for the next post.
    std::size_t starting_ = 0;
    std::size_t idle_threads_ = 0;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::thread watcher_;
};

Runtime::Runtime(std::size_t workers, std::size_t lane_threads, std::chrono::milliseconds lane_keep_alive,
                 ThreadStarter start_thread)
    : serial_(std::make_unique<asio::thread_pool>(1)),  // one thread: queue order is run order
      workers_(std::make_unique<asio::thread_pool>(workers)) {
    // The order must match the values of the enum, because lane_for() uses the value as an index.
    // A new lane kind has to be added here in its place.
    for ([[maybe_unused]] Lane lane : {Lane::device, Lane::network, Lane::files})
        lanes_.push_back(std::make_unique<BlockingLane>(lane_threads, lane_keep_alive, start_thread));
}

// Joins while the pools and lanes all still exist, since a running task may still hand work to a
// lane.
Runtime::~Runtime() {
    join();
}

BlockingLane& Runtime::lane_for(Lane lane) {
    return *lanes_.at(static_cast<std::size_t>(lane));
}

void Runtime::spawn(std::function<void()> task) {
    asio::post(*workers_, std::move(task));
}

Result<void> Runtime::spawn_blocking(Lane lane, std::function<void()> work) {
    return lane_for(lane).post(std::move(work));
}

Result<void> Runtime::spawn_blocking(Lane lane, std::function<void()> work, Clock::time_point deadline,
                                     std::function<void()> expired) {
    return lane_for(lane).post(std::move(work), deadline, std::move(expired));
}

void Runtime::spawn_serial(std::function<void()> task) {
    asio::post(*serial_, std::move(task));
}

// Call it from outside the runtime's own threads, where it would wait for itself. Waiting on an
// asio pool ends the threads of that pool, so tasks have to be spawned before.
void Runtime::join() {
    // Serial and worker tasks may hand work to the lanes, so those finish last.
    serial_->wait();
    workers_->wait();
    for (auto& lane : lanes_) lane->wait();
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
            // dump() keeps the value recognisable as a float: 2.0 reads 2.0, where fmt alone would
            // write 2.
            return fmt::format("floating point `{}`", value.dump());
        case Json::value_t::string:
            // dump() adds quotes and escapes, so the text "1" cannot be taken for the number 1.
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
    // Parsed text gives unsigned storage for numbers that are not negative, while a Json built
    // from a C++ int is signed, so 4 may come either way. With max 255, both 256 and -1 are whole
    // numbers and fail as invalid value; 1.5 fails as invalid type, as does a number too big for
    // 64 bits, which the parser stores as a float.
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

// A JSON payload that is not an object counts as a missing key. A key that holds null is found,
// and from_json judges the null.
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

// The template's body is in this file, so other files can link against just the types instantiated
// here. A further type needs a from_json specialisation and a line here.
template Result<std::string> decode_arg<std::string>(std::string_view, const Payload&, std::string_view);
template Result<std::uint64_t> decode_arg<std::uint64_t>(std::string_view, const Payload&, std::string_view);
template Result<std::vector<std::uint8_t>> decode_arg<std::vector<std::uint8_t>>(std::string_view,
                                                                                 const Payload&,
                                                                                 std::string_view);
template Result<std::vector<std::string>> decode_arg<std::vector<std::string>>(std::string_view,
                                                                               const Payload&,
                                                                               std::string_view);

// ---- Dispatch ---------------------------------------------------------------------------------

void Dispatcher::add(std::string name, Kind kind, Body body, Callers callers) {
    // An existing entry stays as it was, so a second registration throws and the first goes on
    // serving. The map has no lock: finish registering before other threads look names up.
    auto [it, inserted] = commands_.try_emplace(std::move(name), Entry{kind, std::move(body), callers});
    if (!inserted) throw std::logic_error("command " + it->first + " is already registered");
}

bool Dispatcher::contains(std::string_view name) const {
    return commands_.find(name) != commands_.end();
}

Outcome Outcome::blocking(Lane lane, Work work, Recover recover) {
    Outcome outcome;
    outcome.work_ = std::move(work);
    outcome.recover_ = std::move(recover);
    outcome.lane_ = lane;
    return outcome;
}

// Moves the whole outcome out, so a named outcome has to be passed with std::move.
Outcome Outcome::until(Clock::time_point deadline, Answer expired) && {
    deadline_ = deadline;
    expired_ = std::move(expired);
    return std::move(*this);
}

// Just an exception goes through recover; a failure that the work returns is the answer as it
// stands. The text is kept outside the handlers, so recover runs after the exception has been
// dealt with.
Answer Outcome::finish() const {
    Message failure;
    try {
        return work_();
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    return failed(std::move(failure));
}

Answer Outcome::failed(Message failure) const {
    return recover_ ? recover_(failure) : fail(std::move(failure));
}

namespace {

// An exception becomes a finished failure, so the caller is answered and the thread that ran the
// body carries on.
Outcome run_body(const Body& body, const Call& call) {
    try {
        return body(call);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown failure");
    }
}

bool stands(const StillCurrent& still_current) {
    return !still_current || still_current();
}

Answer caller_replaced() {
    return fail(std::string(kCallerReplaced));
}

// Runs the body and answers, now or from its lane once its work is done; nothing starts for a caller
// that is gone.
void run_and_answer(const Body& body, const Call& call, Reply reply, StillCurrent still_current) {
    if (!stands(still_current)) {
        reply(caller_replaced());
        return;
    }
    Outcome outcome = run_body(body, call);
    if (!outcome.pending()) {
        reply(std::move(outcome.answer()));
        return;
    }
    // Shared because both functions of the job and the refusal below need the same outcome, and
    // std::function asks for captures that can be copied.
    auto pending = std::make_shared<const Outcome>(std::move(outcome));
    auto expired = [pending, reply] { reply(pending->expired()); };
    // The page is asked about again because it may have been replaced while the work was queued.
    auto work = [pending, reply, still_current = std::move(still_current)] {
        reply(stands(still_current) ? pending->finish() : caller_replaced());
    };
    auto queued = pending->deadline()
                      ? call.runtime().spawn_blocking(pending->lane(), std::move(work), *pending->deadline(),
                                                      std::move(expired))
                      : call.runtime().spawn_blocking(pending->lane(), std::move(work));
    // Work the lane turned away unrun fails as the command's work fails, not past its own handling.
    if (!queued) reply(pending->failed(queued.error()));
}

}  // namespace

// Fields are moved out only after the name was found, so on false the caller still has a whole
// invocation to answer.
bool Dispatcher::invoke_handler(Invocation& invocation) {
    auto it = commands_.find(invocation.name);  // byte-exact, whole name
    if (it == commands_.end()) return false;
    const Entry& entry = it->second;
    if (entry.callers == Callers::any_page) invocation.still_current = {};
    const auto received = Clock::now();
    if (entry.kind == Kind::sync) {
        Call call(invocation.name, invocation.payload, context_, received);
        run_and_answer(entry.body, call, std::move(invocation.reply), std::move(invocation.still_current));
        return true;
    }
    // The task owns name and payload because Call merely refers to them and the invocation may be
    // gone by then. The Call in turn ends with run_and_answer, so blocking work must copy what it
    // needs from it.
    auto task = [context = context_, body = entry.body, name = std::move(invocation.name),
                 payload = std::move(invocation.payload), reply = std::move(invocation.reply),
                 still_current = std::move(invocation.still_current), received]() mutable {
        Call call(name, payload, context, received);
        run_and_answer(body, call, std::move(reply), std::move(still_current));
    };
    // Bodies alone are kept in line: blocking work handed over by a serial command runs on a lane
    // and can overlap the next serial command.
    if (entry.kind == Kind::serial)
        context_.runtime.spawn_serial(std::move(task));
    else
        context_.runtime.spawn(std::move(task));
    return true;
}

}  // namespace quorvel::command
