/*
 * Checks the command surface from the outside: argument texts, dispatch by name and kind, lanes
 * with their bounds, deadlines and thread limits, and managed state. The threaded tests avoid
 * guessing at timing by holding jobs at a gate, making the call under test while threads are known
 * to be occupied, and then opening the gate. Answers from whatever thread are collected under a
 * label and waited for with a time limit, so a lost answer fails a test instead of hanging it.
 * Helpers opened at scope end let held jobs finish before the runtime goes, also when an assertion
 * ends the test early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <thread>

#include "command.hpp"
#include "invoke_and_wait.hpp"

namespace quorvel::command {
namespace {

struct DecodeCase {
    const char* label;
    Payload payload;
    std::string expected;  // decoded value as JSON text, or the whole failure message
};

// Fixes the command and the key, which is why the failure texts in the table name connect_serial
// and portName throughout.
Result<std::string> decode_text(const Payload& payload) {
    return decode_arg<std::string>("connect_serial", payload, "portName");
}

// Pins the complete texts, since callers see them as they are. A missing key, a key spelled
// differently and a payload that is no object read the same, while a key holding null is found and
// fails on its type.
TEST(ArgumentDecoding, StringArgument) {
    const DecodeCase cases[] = {
        {"present", Json{{"portName", "/dev/ttyACM0"}}, "/dev/ttyACM0"},
        {"empty string", Json{{"portName", ""}}, ""},
        {"extra members ignored", Json{{"x", 1}, {"portName", "COM4"}}, "COM4"},
        {"missing", Json::object(),
         "invalid args `portName` for command `connect_serial`: command connect_serial missing required key "
         "portName"},
        {"snake case key", Json{{"port_name", "COM4"}},
         "invalid args `portName` for command `connect_serial`: command connect_serial missing required key "
         "portName"},
        {"not an object", Json::array({"COM4"}),
         "invalid args `portName` for command `connect_serial`: command connect_serial missing required key "
         "portName"},
        {"null", Json{{"portName", nullptr}},
         "invalid args `portName` for command `connect_serial`: invalid type: null, expected a string"},
        {"number", Json{{"portName", 4}},
         "invalid args `portName` for command `connect_serial`: invalid type: integer `4`, expected a "
         "string"},
        {"raw bytes", RawBytes{{1, 2}},
         "invalid args `portName` for command `connect_serial`: command connect_serial expected a value for "
         "key "
         "portName but the IPC call used a bytes payload"},
    };
    for (const auto& c : cases) {
        auto result = decode_text(c.payload);
        // One comparison covers both outcomes: a case also fails when decoding succeeds where a
        // failure message was due.
        EXPECT_EQ(result ? *result : result.error(), c.expected) << c.label;
    }
}

// Elements are checked one by one against 0 to 255. 256 and -1 are whole numbers out of range and
// read invalid value; 1.5 and "1" are of another kind and read invalid type. An empty array is
// accepted as an empty image.
TEST(ArgumentDecoding, ImageBytes) {
    struct Case {
        Json image;
        bool ok;
        // Just the last part of the message; the part that is the same for each failure is added
        // in the comparison.
        std::string cause;
    } cases[] = {
        {Json::array({0, 255, 7}), true, ""},
        {Json::array(), true, ""},
        {Json::array({256}), false, "invalid value: integer `256`, expected u8"},
        {Json::array({-1}), false, "invalid value: integer `-1`, expected u8"},
        {Json::array({1.5}), false, "invalid type: floating point `1.5`, expected u8"},
        {Json::array({"1"}), false, "invalid type: string \"1\", expected u8"},
        {Json("abc"), false, "invalid type: string \"abc\", expected a sequence"},
    };
    for (const auto& c : cases) {
        auto result =
            decode_arg<std::vector<std::uint8_t>>("flash_firmware", Json{{"image", c.image}}, "image");
        // An assertion that ends the test, because what follows reads the value or the error
        // according to c.ok.
        ASSERT_EQ(result.has_value(), c.ok) << c.image.dump();
        if (c.ok)
            EXPECT_EQ(result->size(), c.image.size());
        else
            EXPECT_EQ(result.error(), "invalid args `image` for command `flash_firmware`: " + c.cause);
    }
}

// Goes to the edge of 64 bits: 18446744073709551615 is accepted, while one more no longer fits an
// integer, is parsed as a float and fails as 2.5 does. In a list, one bad element fails the whole
// list.
TEST(ArgumentDecoding, UnsignedAndTextLists) {
    auto big = decode_arg<std::uint64_t>("poll_device_authorization",
                                         Json::parse(R"({"retryAfterSeconds":18446744073709551615})"),
                                         "retryAfterSeconds");
    ASSERT_TRUE(big);
    EXPECT_EQ(*big, UINT64_MAX);
    for (const char* bad :
         {R"({"retryAfterSeconds":-5})", R"({"retryAfterSeconds":2.5})", R"({"retryAfterSeconds":"5"})",
          R"({"retryAfterSeconds":18446744073709551616})"}) {
        EXPECT_FALSE(
            decode_arg<std::uint64_t>("poll_device_authorization", Json::parse(bad), "retryAfterSeconds"))
            << bad;
    }
    EXPECT_TRUE(decode_arg<std::vector<std::string>>(
        "running_games", Json::parse(R"({"executables":["a.exe"]})"), "executables"));
    EXPECT_EQ(decode_arg<std::vector<std::string>>("running_games", Json::parse(R"({"executables":["a",1]})"),
                                                   "executables")
                  .error(),
              "invalid args `executables` for command `running_games`: invalid type: integer `1`, expected a "
              "string");
}

// Both arguments are bad here: portName is missing and command is a number. Decoding stops at the
// first failure in the order the keys are given, so the message is about portName and says nothing
// of command.
TEST(ArgumentDecoding, FirstBadArgumentInOrderWins) {
    StateRegistry states;
    NullApp app;
    Runtime runtime(1, 1);
    Context context{states, app, runtime};
    Payload payload = Json{{"command", 5}};
    Call call("send_serial_command", payload, context);
    auto args = call.args<std::string, std::string>("portName", "command");
    ASSERT_FALSE(args);
    EXPECT_EQ(
        args.error(),
        "invalid args `portName` for command `send_serial_command`: command send_serial_command missing "
        "required key portName");

    // A Call keeps a reference to its payload, so the payload needs a variable that lives as long
    // as the call.
    Payload good = Json{{"portName", "p"}, {"command", "V"}};
    Call ok("send_serial_command", good, context);
    auto both = ok.args<std::string, std::string>("portName", "command");
    ASSERT_TRUE(both);
    EXPECT_EQ(std::get<0>(*both), "p");
    EXPECT_EQ(std::get<1>(*both), "V");
}

// Answers collected from any thread, waited for with a generous bound.
class Answers {
  public:
    // The label travels with the callback, so many calls can share one collector. The callback
    // refers to this object, which has to outlive the threads that may still answer.
    Reply reply(std::string label) {
        return [this, label = std::move(label)](Answer answer) {
            std::lock_guard lock(mutex_);
            // The first answer under a label is kept and a later one is dropped, so a test about
            // the number of answers counts them itself.
            answers_.emplace(label, std::move(answer));
            changed_.notify_all();
        };
    }
    bool wait_for(const std::string& label) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answers_.contains(label); });
    }
    bool has(const std::string& label) {
        std::lock_guard lock(mutex_);
        return answers_.contains(label);
    }
    // Throws when the answer is not in yet, so wait_for has to succeed first.
    Answer get(const std::string& label) {
        std::lock_guard lock(mutex_);
        return answers_.at(label);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Answer> answers_;
};

// Opened once; every waiter passes from then on.
class Gate {
  public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    // Has no time limit, so a test that ends early must still open the gate or the held threads
    // could not be joined.
    void pass() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Opens the gate and lets the runtime finish when a test ends, also when it ends early.
struct OpenAtEnd {
    Gate& gate;
    Runtime& runtime;
    // The order matters: join waits for the jobs, and those held at the gate finish only once it
    // is open. An object declared after its gate and runtime does this before either of them is
    // destroyed.
    ~OpenAtEnd() {
        gate.open();
        runtime.join();
    }
};

// Members are destroyed from the bottom up, so the runtime has joined its threads while app,
// states and answers still exist.
class DispatcherTest : public ::testing::Test {
  protected:
    Answers answers;  // outlives the runtime, whose threads may still answer
    StateRegistry states;
    NullApp app;
    // Two workers, and up to two threads in each lane.
    Runtime runtime{2, 2};
    Dispatcher dispatcher{Context{states, app, runtime}};
};

// Differences in case, added spaces, a prefix and a longer name must all miss. Just the exact name
// reaches the body, which the counter confirms.
TEST_F(DispatcherTest, MatchesNamesByteForByte) {
    int ran = 0;
    dispatcher.add("list_serial_devices", Kind::sync, [&](const Call&) -> Answer {
        ++ran;
        return Json::array();
    });
    for (const char* name : {"List_serial_devices", "list_serial_devices ", " list_serial_devices",
                             "list_serial", "list_serial_devices2", "LIST_SERIAL_DEVICES"}) {
        bool answered = false;
        Invocation inv{name, Json::object(), [&](Answer) { answered = true; }};
        // An unknown name must leave the reply uncalled, so that the caller can answer it with a
        // text of its own.
        EXPECT_FALSE(dispatcher.invoke_handler(inv)) << name;
        EXPECT_FALSE(answered);
    }
    EXPECT_EQ(ran, 0);
    std::optional<Answer> answer;
    Invocation inv{"list_serial_devices", Json::object(), [&](Answer a) { answer = std::move(a); }};
    EXPECT_TRUE(dispatcher.invoke_handler(inv));
    // Asks first whether a reply came, then whether it holds a value and not a failure.
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, Json::array());
    // The name is quoted unchanged, so its trailing space makes two spaces in the message.
    EXPECT_EQ(not_found_message("list_serial_devices "), "Command list_serial_devices  not found");
    EXPECT_EQ(not_allowed_message("plugin:opener|open_url"),
              "Command plugin:opener|open_url not allowed by ACL");
}

// The body runs on a worker and passes its work to the files lane, so the answer comes from a lane
// thread while the caller's thread just gets true back.
TEST_F(DispatcherTest, AsyncCommandsAnswerOnceFromAWorker) {
    auto caller = std::this_thread::get_id();
    std::mutex m;
    std::condition_variable cv;
    std::optional<Answer> answer;
    std::thread::id answered_on;
    int replies = 0;
    dispatcher.add("game_details", Kind::async, [&](const Call& call) -> Outcome {
        auto source = call.arg<std::string>("source");
        if (!source) return fail(source.error());
        // Copies the text out, as the Call and its payload may be gone when the lane runs this.
        return Outcome::blocking(Lane::files, [source = *source]() -> Answer { return Json(source + "!"); });
    });
    Invocation inv{"game_details", Json{{"source", "ac"}}, [&](Answer a) {
                       std::lock_guard lock(m);
                       answer = std::move(a);
                       answered_on = std::this_thread::get_id();
                       ++replies;
                       cv.notify_all();
                   }};
    ASSERT_TRUE(dispatcher.invoke_handler(inv));
    std::unique_lock lock(m);
    // The condition is tested before sleeping, so an answer that came ahead of the wait is not
    // missed.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
    EXPECT_EQ(**answer, Json("ac!"));
    EXPECT_NE(answered_on, caller);
    // A second reply would need this mutex, so joining with the lock held could hang instead of
    // exposing it.
    lock.unlock();
    // After the join no further answer can come, which makes the count final.
    runtime.join();
    EXPECT_EQ(replies, 1);
}

// The exception's own text becomes the answer, and the call still returns true without throwing at
// its caller. Registering the name a second time must throw, not replace the first body.
TEST_F(DispatcherTest, ThrowingBodyStillAnswersOnce) {
    dispatcher.add("boom", Kind::sync, [](const Call&) -> Answer { throw std::runtime_error("broken"); });
    int replies = 0;
    std::string message;
    Invocation inv{"boom", Json::object(), [&](Answer a) {
                       ++replies;
                       message = a.error();
                   }};
    EXPECT_TRUE(dispatcher.invoke_handler(inv));
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(message, "broken");
    EXPECT_THROW(dispatcher.add("boom", Kind::sync, [](const Call&) -> Answer { return Json(); }),
                 std::logic_error);
}

// Calls finish() directly on the test's thread, without a lane. The same exception meets three
// kinds of recovery: none, which passes the text on; one that rewrites the text; and one that
// turns the failure into a successful empty array.
TEST(BlockingWork, ExceptionAnswersThroughRecover) {
    const auto thrower = []() -> Answer { throw std::runtime_error("worker died"); };
    EXPECT_EQ(Outcome::blocking(Lane::files, thrower).finish().error(), "worker died");
    EXPECT_EQ(Outcome::blocking(Lane::files, thrower,
                                [](const Message& m) -> Answer { return fail("stopped: " + m); })
                  .finish()
                  .error(),
              "stopped: worker died");
    EXPECT_EQ(Outcome::blocking(Lane::files, thrower, [](const Message&) -> Answer { return Json::array(); })
                  .finish()
                  .value(),
              Json::array());
    EXPECT_EQ(Outcome::blocking(Lane::files, []() -> Answer { return Json(7); }).finish().value(), Json(7));
    EXPECT_FALSE(Outcome(Json(7)).pending());
}

// Two threads send 200 serial calls each, numbered from 0 and from 1000, with another kind of call
// after each one. Three command names share the serial thread, so the order has to hold across
// names and not just within one.
TEST_F(DispatcherTest, SerialCommandsRunOneAtATimeInArrivalOrder) {
    std::mutex m;
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    std::set<std::thread::id> threads;
    auto serial_body = [&](const Call& call) -> Answer {
        int now = ++inside;
        // A second body running at the same time would see 2 here, so a final value of 1 shows
        // that no two overlapped.
        most_inside = std::max(most_inside.load(), now);
        auto seq = call.arg<std::uint64_t>("seq");
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // long enough to overlap if allowed
        {
            std::lock_guard lock(m);
            order.push_back(static_cast<int>(*seq));
            threads.insert(std::this_thread::get_id());
        }
        --inside;
        return Json(*seq);
    };
    for (auto name : {"read_serial_lines", "send_serial_command", "connect_serial"})
        dispatcher.add(name, Kind::serial, serial_body);
    dispatcher.add("plugin_like", Kind::sync, [](const Call&) -> Answer { return Json("sync"); });
    dispatcher.add("running_games", Kind::async, [](const Call&) -> Answer { return Json::array(); });

    // A burst as the page makes it: serial calls mixed with others, from two threads at once.
    std::vector<int> sent;
    std::mutex send_mutex;
    // Returns nothing because ASSERT_TRUE leaves the function it stands in with a plain return.
    auto burst = [&](int first) {
        const char* names[] = {"read_serial_lines", "send_serial_command", "connect_serial"};
        for (int i = first; i < first + 200; ++i) {
            std::lock_guard lock(send_mutex);  // the page's one thread: invocations arrive one by one
            // A Json built from an int is stored signed; the decoder still takes it as unsigned
            // because it is not negative.
            Invocation serial{names[i % 3], Json{{"seq", i}}, answers.reply("serial " + std::to_string(i))};
            ASSERT_TRUE(dispatcher.invoke_handler(serial));
            // Still under send_mutex, so the list has the numbers in the order in which the
            // dispatcher received them.
            sent.push_back(i);
            // Odd numbers go to the synchronous command and even ones to the worker pool, so the
            // serial calls are mixed with traffic on both other paths.
            Invocation other{i % 2 ? "plugin_like" : "running_games", Json::object(),
                             answers.reply("other " + std::to_string(i))};
            ASSERT_TRUE(dispatcher.invoke_handler(other));
        }
    };
    std::thread a(burst, 0), b(burst, 1000);
    a.join();
    b.join();
    // Waits for all 800 answers before the order is compared. A serial body records its number
    // before it answers, so the list is complete by then.
    for (int i : sent) {
        ASSERT_TRUE(answers.wait_for("serial " + std::to_string(i)));
        EXPECT_EQ(answers.get("serial " + std::to_string(i)).value(), Json(i));
        ASSERT_TRUE(answers.wait_for("other " + std::to_string(i)));
    }
    std::lock_guard lock(m);
    EXPECT_EQ(order, sent);
    EXPECT_EQ(most_inside.load(), 1);
    EXPECT_EQ(threads.size(), 1u);
    // The one thread must be the runtime's own, not the one this test runs on.
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// The serial body stands at the gate during the middle part, so a synchronous command that needed
// the serial thread could not answer.
TEST_F(DispatcherTest, SynchronousCommandAnswersWhileASerialReadWaits) {
    Gate unit_sends;
    OpenAtEnd end{unit_sends, runtime};
    dispatcher.add("read_serial_lines", Kind::serial, [&](const Call&) -> Answer {
        unit_sends.pass();
        return Json::array({"line"});
    });
    dispatcher.add("is_enabled", Kind::sync, [](const Call&) -> Answer { return Json(false); });
    Invocation read{"read_serial_lines", Json::object(), answers.reply("read")};
    ASSERT_TRUE(dispatcher.invoke_handler(read));
    Invocation sync{"is_enabled", Json::object(), answers.reply("sync")};
    ASSERT_TRUE(dispatcher.invoke_handler(sync));  // answered on this thread, before it returns
    EXPECT_TRUE(answers.has("sync"));
    // Certain whatever the timing, because the gate is still closed.
    EXPECT_FALSE(answers.has("read"));
    unit_sends.open();
    ASSERT_TRUE(answers.wait_for("read"));
    EXPECT_EQ(answers.get("read").value(), Json::array({"line"}));
}

// Eight held jobs against two workers: if a worker waited for the job it handed out, two calls
// would use up the pool and the scans would run into their time limit.
TEST_F(DispatcherTest, LongBlockingCallsLeaveTheWorkersFree) {
    // More long calls than workers: each hands its wait to its lane and frees its worker.
    Gate flashes_end;
    // Takes the place of the fixture's runtime to give a lane room for all eight jobs. The
    // dispatcher below is bound to this one.
    Runtime runtime(2, 8);
    OpenAtEnd end{flashes_end, runtime};
    Dispatcher dispatcher(Context{states, app, runtime});
    dispatcher.add("flash_firmware", Kind::async, [&](const Call&) -> Outcome {
        return Outcome::blocking(Lane::device, [&]() -> Answer {
            flashes_end.pass();
            return Json(nullptr);
        });
    });
    dispatcher.add("running_games", Kind::async, [](const Call&) -> Answer { return Json::array(); });
    for (int i = 0; i < 8; ++i) {
        Invocation flash{"flash_firmware", Json::object(), answers.reply("flash " + std::to_string(i))};
        ASSERT_TRUE(dispatcher.invoke_handler(flash));
    }
    // One scan after another, each answered before the next is sent, while the flashes are still
    // held.
    for (int i = 0; i < 3; ++i) {
        Invocation scan{"running_games", Json::object(), answers.reply("scan " + std::to_string(i))};
        ASSERT_TRUE(dispatcher.invoke_handler(scan));
        ASSERT_TRUE(answers.wait_for("scan " + std::to_string(i)));
    }
    for (int i = 0; i < 8; ++i) EXPECT_FALSE(answers.has("flash " + std::to_string(i)));
    flashes_end.open();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(answers.wait_for("flash " + std::to_string(i)));
}

// A reload's old page keeps running a while: once it is replaced, nothing it asked for starts, on
// whichever thread its turn comes; work already running goes on to its end (a flash is never cut off
// half-written).
TEST(ReplacedCaller, NothingStartsOnAnyThreadOnceItsPageIsReplaced) {
    // Which threads are held before the call is made, and so where the call has to queue.
    enum class Busy { nothing, serial_thread, workers, device_lane };
    // When the page is replaced, told by how far the call has come: not made yet, waiting for its
    // body, waiting for its work, or with its work running.
    enum class Replaced { never, before_the_call, while_queued, while_its_work_waits, while_its_work_runs };
    struct Case {
        const char* what;
        Kind kind;
        Busy busy;
        Replaced replaced;
        bool body_runs;
        bool work_runs;  // asynchronous calls only
        Callers callers = Callers::current_page;
    };
    // The page is asked about before the body starts and again before the work starts. A
    // replacement therefore stops the next of these steps, but not one already begun; for a
    // command serving any page it stops neither.
    const Case cases[] = {
        {"a synchronous call on the main thread", Kind::sync, Busy::nothing, Replaced::before_the_call, false,
         false},
        {"a serial call waiting for its turn", Kind::serial, Busy::serial_thread, Replaced::while_queued,
         false, false},
        {"an asynchronous call waiting for a worker", Kind::async, Busy::workers, Replaced::while_queued,
         false, false},
        {"blocking work waiting for its lane", Kind::async, Busy::device_lane, Replaced::while_its_work_waits,
         true, false},
        {"blocking work that has begun", Kind::async, Busy::nothing, Replaced::while_its_work_runs, true,
         true},
        {"a serial call of the current page", Kind::serial, Busy::serial_thread, Replaced::never, true,
         false},
        {"blocking work of the current page", Kind::async, Busy::device_lane, Replaced::never, true, true},
        {"a command serving any page, asked for by a replaced one", Kind::async, Busy::device_lane,
         Replaced::before_the_call, true, true, Callers::any_page},
        {"a command serving any page, replaced while its work waits", Kind::async, Busy::workers,
         Replaced::while_queued, true, true, Callers::any_page},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answers answers;
        StateRegistry states;
        NullApp app;
        Gate busy_ends, body_began, work_began, work_may_end;
        Runtime runtime(2, 2);
        // Threads can be held at two gates here, so both are opened before the join.
        struct OpenBothAtEnd {
            Gate& busy_ends;
            Gate& work_may_end;
            Runtime& runtime;
            ~OpenBothAtEnd() {
                busy_ends.open();
                work_may_end.open();
                runtime.join();
            }
        } end{busy_ends, work_may_end, runtime};
        Dispatcher dispatcher(Context{states, app, runtime});
        // The page counts as replaced from the outset in the cases where that happens before the
        // call.
        std::atomic<bool> body_ran{false}, work_ran{false}, current{c.replaced != Replaced::before_the_call};
        dispatcher.add(
            "call", c.kind,
            [&](const Call&) -> Outcome {
                body_ran = true;
                body_began.open();
                // Synchronous and serial calls answer from the body, so work_ran stays false for
                // them.
                if (c.kind != Kind::async) return Answer(Json("done"));
                return Outcome::blocking(Lane::device, [&]() -> Answer {
                    work_ran = true;
                    work_began.open();
                    work_may_end.pass();
                    return Json("done");
                });
            },
            c.callers);

        // Holds every thread the call could take until the page is replaced.
        Gate occupied;
        std::atomic<int> holding{0};
        // Makes a job that keeps its thread until busy_ends opens. The last of the expected jobs
        // to arrive opens occupied, which shows that they all sit on threads and none is still
        // queued.
        auto hold = [&](int count) {
            return [&, count] {
                if (++holding == count) occupied.open();
                busy_ends.pass();
            };
        };
        switch (c.busy) {
            case Busy::nothing:
                occupied.open();
                break;
            case Busy::serial_thread:
                runtime.spawn_serial(hold(1));
                break;
            case Busy::workers:
                // Two jobs, the size of the worker pool, so that the call's task has to queue.
                for (int i = 0; i < 2; ++i) runtime.spawn(hold(2));
                break;
            case Busy::device_lane:
                // Two is also the bound of the lane, so the work of the call cannot get a thread
                // of its own.
                for (int i = 0; i < 2; ++i) ASSERT_TRUE(runtime.spawn_blocking(Lane::device, hold(2)));
                break;
        }
        // A call made earlier could slip onto a thread that was meant to be held.
        occupied.pass();

        Invocation call{"call", Json::object(), answers.reply("call"), [&] { return current.load(); }};
        ASSERT_TRUE(dispatcher.invoke_handler(call));
        // The body cannot have begun yet, as the thread it needs is held until busy_ends opens.
        if (c.replaced == Replaced::while_queued) current = false;
        if (c.replaced == Replaced::while_its_work_waits) {
            // A body that has begun is past the first check. Its work cannot start while the lane
            // is held, so the second check is the one that sees the change.
            body_began.pass();
            current = false;
        }
        if (c.replaced == Replaced::while_its_work_runs) {
            // The work is past both checks now and held at work_may_end, so the page is replaced
            // in the middle of it.
            work_began.pass();
            current = false;
        }
        // Has to come after the replacement, so that the freed threads find the new state when
        // they reach the call.
        busy_ends.open();
        work_may_end.open();

        ASSERT_TRUE(answers.wait_for("call"));
        // Lets the last steps on the runtime's threads end, so the flags read below are final.
        runtime.join();
        EXPECT_EQ(body_ran.load(), c.body_runs);
        EXPECT_EQ(work_ran.load(), c.work_runs);
        // Work waiting for its lane has body_runs true and work_runs false, so an asynchronous
        // call expects the replaced-page failure. For a serial call of the current page the body
        // alone is enough to expect its own answer.
        bool answered = c.body_runs && (c.kind != Kind::async || c.work_runs);
        if (answered)
            EXPECT_EQ(answers.get("call"), Answer(Json("done")));
        else
            EXPECT_EQ(answers.get("call"), Answer(fail(std::string(kCallerReplaced))));
    }
}

// Counts the jobs inside a gate: how many are in now, and the most that ever were at once.
class Occupancy {
  public:
    void enter() {
        std::lock_guard lock(mutex_);
        ++inside_;
        // The highest count is kept, so an overlap still shows after the jobs have left.
        most_ = std::max(most_, inside_);
        changed_.notify_all();
    }
    // Gives no notice, because wait_for_inside waits for a rise and leaving cannot bring one.
    void leave() {
        std::lock_guard lock(mutex_);
        --inside_;
    }
    bool wait_for_inside(int count) {
        std::unique_lock lock(mutex_);
        // Tests for at least the count, since more jobs may have entered before the waiter gets
        // the lock.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return inside_ >= count; });
    }
    int most() {
        std::lock_guard lock(mutex_);
        return most_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;
    int most_ = 0;
};

// Linux lists one entry for each live thread here. An ended thread drops out even before it is
// joined, which matters because a lane joins its ended threads later.
std::size_t threads_of_this_process() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// Each lane takes a turn as the free one. In the other two, four jobs meet a bound of two threads,
// so two stand at the gate and two stay queued. If lanes shared threads or a queue, the free
// lane's job would be stuck behind them until the time limit.
TEST(Lanes, NoKindOfBlockingWorkHoldsBackAnother) {
    for (Lane free : {Lane::device, Lane::network, Lane::files}) {
        Gate gate;
        Runtime runtime(1, 2);
        OpenAtEnd end{gate, runtime};
        // The other two lanes full, with more waiting behind their threads.
        for (Lane busy : {Lane::device, Lane::network, Lane::files}) {
            if (busy == free) continue;
            for (int i = 0; i < 4; ++i) ASSERT_TRUE(runtime.spawn_blocking(busy, [&] { gate.pass(); }));
        }
        Answers answers;
        ASSERT_TRUE(runtime.spawn_blocking(free, [reply = answers.reply("free")] { reply(Json(nullptr)); }));
        EXPECT_TRUE(answers.wait_for("free")) << static_cast<int>(free);
    }
}

// Six jobs against a bound of four. Each of the first four posts finds more jobs queued than
// threads idle or starting, and starts one; the fifth and sixth find the bound reached and wait in
// the queue.
TEST(Lanes, ALaneGrowsWithWaitingWorkUpToItsBound) {
    Gate gate;
    Occupancy occupancy;
    Answers answers;
    {
        // The end of this block opens the gate and joins the runtime, so all six answers are in
        // before they are read below.
        Runtime runtime(1, 4);
        OpenAtEnd end{gate, runtime};
        for (int i = 0; i < 6; ++i)
            ASSERT_TRUE(
                runtime.spawn_blocking(Lane::device, [&, i, reply = answers.reply(std::to_string(i))] {
                    occupancy.enter();
                    gate.pass();
                    occupancy.leave();
                    reply(Json(i));
                }));
        ASSERT_TRUE(occupancy.wait_for_inside(4));  // four at once, none of them waiting for another
        EXPECT_FALSE(answers.has("0"));
    }
    EXPECT_EQ(occupancy.most(), 4);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(answers.get(std::to_string(i)), Answer(Json(i)));
}

// One worker, one thread per lane and a budget of 300 ms. The work of the first call takes the
// thread and is held; the second finds none free, so the lane's watcher answers it when its 300 ms
// are over.
TEST_F(DispatcherTest, QueuedWorkAnswersAtItsDeadlineWithoutStarting) {
    Gate gate;
    Runtime runtime(1, 1);
    OpenAtEnd end{gate, runtime};
    Dispatcher dispatcher(Context{states, app, runtime});
    std::atomic<int> started = 0;
    const auto budget = std::chrono::milliseconds(300);
    dispatcher.add("fetch_update_manifest", Kind::async, [&](const Call& call) -> Outcome {
        return Outcome::blocking(Lane::network,
                                 [&]() -> Answer {
                                     // Counted ahead of the gate, so work that had merely begun
                                     // would show too.
                                     ++started;
                                     gate.pass();
                                     return Json("answered");
                                 })
            .until(call.received() + budget, fail("Could not reach the update service."));
    });
    // The first holds the lane's one thread; the second waits behind it past its deadline.
    const auto asked = Clock::now();
    for (const char* label : {"first", "second"}) {
        Invocation fetch{"fetch_update_manifest", Json::object(), answers.reply(label)};
        ASSERT_TRUE(dispatcher.invoke_handler(fetch));
    }
    ASSERT_TRUE(answers.wait_for("second"));
    // Each call counts its budget from its own arrival, which is not before the moment noted
    // above, so an answer earlier than 300 ms would have come ahead of its deadline.
    EXPECT_GE(Clock::now() - asked, budget);
    EXPECT_EQ(answers.get("second"), fail("Could not reach the update service."));
    EXPECT_FALSE(answers.has("first"));
    EXPECT_EQ(started, 1);

    // Work that gets a thread before its deadline runs as usual, however long it then takes.
    gate.open();
    // The first got its thread in time. The gate kept it beyond 300 ms, and it still gives its own
    // answer.
    ASSERT_TRUE(answers.wait_for("first"));
    EXPECT_EQ(answers.get("first"), Answer(Json("answered")));
    // Has a fresh budget, counted from its own arrival.
    Invocation third{"fetch_update_manifest", Json::object(), answers.reply("third")};
    ASSERT_TRUE(dispatcher.invoke_handler(third));
    ASSERT_TRUE(answers.wait_for("third"));
    EXPECT_EQ(answers.get("third"), Answer(Json("answered")));
    EXPECT_EQ(started, 2);
}

// Counts the threads of the whole process, as a lane does not tell how many it has. The first
// count is taken before the runtime exists, so threads that belong to the test program cancel out.
TEST(Lanes, IdleThreadsLeaveAfterTheirKeepAlive) {
    const std::size_t before = threads_of_this_process();
    Gate gate;
    Runtime runtime(1, 4, std::chrono::milliseconds(50));
    // Measured before the first post, when the lanes have no threads yet.
    const std::size_t pools = threads_of_this_process() - before;  // the serial thread and the worker
    Answers answers;
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(runtime.spawn_blocking(i % 2 ? Lane::device : Lane::files,
                                           [&, reply = answers.reply(std::to_string(i))] {
                                               gate.pass();
                                               reply(Json(nullptr));
                                           }));
    gate.open();
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(answers.wait_for(std::to_string(i)));
    // A quiet runtime keeps its worker pools and no blocking thread.
    for (int i = 0; i < 200 && threads_of_this_process() > before + pools; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above allows up to 200 times 50 ms, which is 10 s, and leaves as soon as the count
    // is down.
    EXPECT_EQ(threads_of_this_process(), before + pools);
    // Work that comes later finds a new thread.
    ASSERT_TRUE(
        runtime.spawn_blocking(Lane::files, [reply = answers.reply("later")] { reply(Json(nullptr)); }));
    EXPECT_TRUE(answers.wait_for("later"));
}

// Starts threads until the limit is reached, then fails as a process at its thread limit does.
class ThreadLimit {
  public:
    ThreadStarter starter() {
        // The lanes keep copies of this function, which refers to the limit object, so that object
        // has to outlive the runtime.
        return [this](std::function<void()> body) {
            std::lock_guard lock(mutex_);
            if (reached_) {
                // Counted and announced before the throw, so a test can wait until a start has
                // been tried and refused.
                ++refusals_;
                changed_.notify_all();
                // The same kind of error that std::thread throws when the system has no thread to
                // give. Its text becomes part of the answer a refused call gets.
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            }
            return std::thread(std::move(body));
        };
    }
    // Works both ways: false lets threads start again, and the count of refusals stays as it is.
    void reach(bool reached) {
        std::lock_guard lock(mutex_);
        reached_ = reached;
    }
    int refusals() {
        std::lock_guard lock(mutex_);
        return refusals_;
    }
    bool wait_for_refusals(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return refusals_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    int refusals_ = 0;
};

// Two blocking commands on a lane of up to four threads whose starts fail once the limit is reached:
// one plain, and one with a deadline, whose call also wants a thread to watch that deadline when it
// has to wait. Neither recovers, so a refusal answers as it is; how the application's commands answer
// one is their table's test.
struct LimitedCommand {
    const char* name;
    // How many starts fail for one call that has to queue behind a running thread; the tests work
    // out their totals from it.
    int starts_per_waiting_call;
};
// The plain call tries for a lane thread, which makes 1. The other goes on to try for a watcher,
// which makes 2.
constexpr LimitedCommand kLimitedCommands[] = {{"plain_work", 1}, {"work_with_deadline", 2}};

struct LimitedLane {
    LimitedLane() {
        for (const auto& command : kLimitedCommands)
            dispatcher.add(command.name, Kind::async,
                           [this, name = std::string_view(command.name)](const Call& call) -> Outcome {
                               auto id = call.arg<std::uint64_t>("id");
                               if (!id) return fail(id.error());
                               // The id is copied because the Call may be gone when the lane runs
                               // this. It is also the answer, so a mix-up between calls would
                               // show.
                               auto outcome = Outcome::blocking(Lane::device, [this, id = *id]() -> Answer {
                                   occupancy.enter();
                                   gate.pass();
                                   occupancy.leave();
                                   return Json(id);
                               });
                               // 60 s is well beyond the 20 s that a single wait allows, so the
                               // deadline asks for a watcher without being meant to pass.
                               if (name == "work_with_deadline")
                                   return std::move(outcome).until(call.received() + std::chrono::seconds(60),
                                                                   fail("late"));
                               return outcome;
                           });
    }

    // Calls `name` and waits until its work is queued, or turned away, after `refusals` failed starts.
    void call(const char* name, std::uint64_t id, int refusals) {
        Invocation invocation{name, Json{{"id", id}}, answers.reply(std::to_string(id))};
        ASSERT_TRUE(dispatcher.invoke_handler(invocation));
        // The number is the total since this lane was made, not that of this call. Starts are
        // tried on the worker thread, so without the wait the test could move on before the work
        // is queued. With 0 it returns at once.
        ASSERT_TRUE(limit.wait_for_refusals(refusals));
    }

    Answers answers;  // outlives the runtime, whose threads may still answer
    ThreadLimit limit;
    Gate gate;
    Occupancy occupancy;
    StateRegistry states;
    NullApp app;
    // One worker, so calls reach the lane in the order they were made. The lanes start their
    // threads through the limit; the serial and worker pools do not.
    Runtime runtime{1, 4, std::chrono::seconds(10), limit.starter()};
    OpenAtEnd end{gate, runtime};
    Dispatcher dispatcher{Context{states, app, runtime}};
};

// The lane's own prefix, followed by the system's text for the error that ThreadLimit throws.
const Answer kNoThread = fail("Could not start a worker thread: Resource temporarily unavailable");

// The limit comes into force when the lane already has one thread. Later jobs stay queued despite
// the failed starts, because that thread comes to them after its own job.
TEST(ThreadLimit, ACallWaitsForTheLanesRunningThreadWhenNoOtherStarts) {
    for (const auto& [name, starts] : kLimitedCommands) {
        SCOPED_TRACE(name);
        LimitedLane lane;
        lane.call(name, 1, 0);
        // The first job has to be inside before the limit is set, or its own thread might be the
        // one refused.
        ASSERT_TRUE(lane.occupancy.wait_for_inside(1));
        lane.limit.reach(true);
        lane.call(name, 2, starts);
        // The totals waited for go 0, 1, 2 for the plain command and 0, 2, 4 for the one with a
        // deadline.
        lane.call(name, 3, 2 * starts);
        lane.gate.open();
        for (std::uint64_t id : {1, 2, 3}) {
            ASSERT_TRUE(lane.answers.wait_for(std::to_string(id)));
            EXPECT_EQ(lane.answers.get(std::to_string(id)), Answer(Json(id)));
        }
        EXPECT_EQ(lane.occupancy.most(), 1);  // the one thread ran them all
    }
}

// Without a single thread a queued job would have nobody to take it, so the lane hands it back and
// the command answers with the reason.
TEST(ThreadLimit, ALaneWithoutThreadsAnswersTheCallItCannotStartOneFor) {
    for (const auto& [name, starts] : kLimitedCommands) {
        SCOPED_TRACE(name);
        LimitedLane lane;
        // Nothing needs holding here, so work goes straight through once it gets a thread.
        lane.gate.open();
        lane.limit.reach(true);
        // The total is 1 for the command with a deadline as well, because a job that was turned
        // away needs no watcher.
        lane.call(name, 1, 1);  // turned away at the first failed start
        ASSERT_TRUE(lane.answers.wait_for("1"));
        EXPECT_EQ(lane.answers.get("1"), kNoThread);
        EXPECT_EQ(lane.occupancy.most(), 0);  // its work never ran
        // Once threads start again, so do the lane's calls.
        lane.limit.reach(false);
        for (std::uint64_t id : {2, 3}) {
            // The total is still 1 from before, so this does not wait; the answer checked next is
            // what shows that the call was served.
            lane.call(name, id, 1);
            ASSERT_TRUE(lane.answers.wait_for(std::to_string(id)));
            EXPECT_EQ(lane.answers.get(std::to_string(id)), Answer(Json(id)));
        }
        EXPECT_EQ(lane.limit.refusals(), 1);
    }
}

// Managing a type a second time throws and keeps the first value. Asking for a type that was not
// managed throws as well, instead of creating it.
TEST(ManagedState, EachTypeOnce) {
    struct A {
        int v = 1;
    };
    StateRegistry states;
    // manage() returns a reference to the stored object, so the change made here is what get()
    // sees.
    states.manage<A>().v = 5;
    EXPECT_EQ(states.get<A>().v, 5);
    EXPECT_THROW(states.manage<A>(), std::logic_error);
    struct B {};
    EXPECT_THROW(states.get<B>(), std::logic_error);
}

// An exception out of with() reaches the caller and leaves the value unusable: here an element had
// already been pushed when the holder failed. Later calls get the text given to the constructor as
// their failure.
TEST(ManagedState, LockUnusableAfterAHolderFails) {
    Guarded<std::vector<int>> guarded("Serial connection state is unavailable");
    EXPECT_EQ(guarded.with([](auto& v) { return v.size(); }).value(), 0u);
    EXPECT_THROW(guarded.with([](auto& v) -> int {
        v.push_back(1);
        throw std::runtime_error("holder failed");
    }),
                 std::runtime_error);
    EXPECT_FALSE(guarded.usable());
    for (int i = 0; i < 2; ++i) {  // for the rest of the run
        auto again = guarded.with([](auto& v) { return v.size(); });
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error(), "Serial connection state is unavailable");
    }
    // A body's own Result is flattened, not nested.
    Guarded<int> counter("x");
    Result<int> flat = counter.with([](int&) -> Result<int> { return fail("body message"); });
    EXPECT_EQ(flat.error(), "body message");
}

// A void result and an empty optional both become null, an empty list stays an empty array, and a
// failure keeps its text.
TEST(Answers, ValuesBecomeJson) {
    EXPECT_EQ(to_answer(Result<void>{}).value(), Json(nullptr));
    EXPECT_EQ(to_answer(Result<std::optional<std::string>>{std::nullopt}).value(), Json(nullptr));
    EXPECT_EQ(to_answer(Result<std::vector<std::string>>{std::vector<std::string>{}}).value(), Json::array());
    EXPECT_EQ(to_answer(Result<int>(fail("nope"))).error(), "nope");
    // Text that is not UTF-8 cannot be written: the writer's message answers instead.
    auto bad = to_answer(Result<std::string>(std::string("\xff\xfe")));
    ASSERT_FALSE(bad);
    // Looks for one word only, because the rest of the message is the JSON library's own wording.
    EXPECT_NE(bad.error().find("UTF-8"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::command
