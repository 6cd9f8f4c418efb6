// The update procedure against the simulated updater, in virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/commands.hpp"
#include "command/invoke_and_wait.hpp"
#include "sim/updater_sim.hpp"

namespace quorvel::sim {
namespace {

using namespace std::chrono_literals;
using firmware::FirmwareProgress;
using Bytes = std::vector<std::uint8_t>;

// Expected wherever the acknowledgement of a block stays away, whatever else the unit sends.
constexpr const char* kSilent =
    "The unit stopped answering during the update. Unplug it, plug it back in and try again.";

// A valid image of `size` bytes (cut short below 8); the body is a pattern without 0xFF so that
// padding shows.
Bytes valid_image(std::size_t size) {
    Bytes image(size);
    // The remainder is at most 250, so 0xFF can only come from padding.
    for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i % 251);
    // Two little-endian words, 0x20005000 and 0x0800133D: a stack pointer in RAM and a reset
    // address in flash, which an STM32 image starts with.
    const Bytes vectors{0x00, 0x50, 0x00, 0x20, 0x3D, 0x13, 0x00, 0x08};
    std::copy_n(vectors.begin(), std::min(size, vectors.size()), image.begin());
    return image;
}

Bytes shipped_image(const char* model) {
    // Three steps up from tests/sim/updater_tests.cpp give the repository root. A missing file
    // yields empty bytes rather than an error, so the caller has to notice.
    const auto root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
    std::ifstream file(root / "ui" / "firmware" / (std::string(model) + ".bin"), std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(file), {}};
}

Bytes padded(Bytes image) {
    // Fills up to whole blocks: 2600 bytes become 3 x 1024 = 3072, with 472 bytes of 0xFF at the
    // end.
    image.resize(firmware::block_count(image.size()) * firmware::kBlockSize, 0xFF);
    return image;
}

// An output report on the wire: report id 0, the tag and the kind, zeros to 65 bytes.
Bytes command_report(std::uint8_t kind) {
    // Built by hand instead of with the simulator's own helper, so a mistake there cannot hide
    // itself. The report id takes index 0 and the tag 1 to 7, which puts the kind at 8.
    Bytes report(firmware::kOutputReportSize, 0);
    const std::string tag = "BTLDCMD";
    std::copy(tag.begin(), tag.end(), report.begin() + 1);
    report[8] = kind;
    return report;
}

// The flag stands for the "restarting" event, not for the unit having taken FINISH; the two differ
// when the FINISH write fails. A full run of 3 blocks gives 1 + 3 + 1 = 5 events.
std::vector<FirmwareProgress> run_events(std::size_t blocks, std::size_t acknowledged, bool finished) {
    std::vector<FirmwareProgress> events{{"waiting", 0, blocks}};
    for (std::size_t k = 1; k <= acknowledged; ++k) events.push_back({"writing", k, blocks});
    if (finished) events.push_back({"restarting", blocks, blocks});
    return events;
}

class Procedure : public ::testing::Test {
  protected:
    // A unit restarts into its updater with these faults.
    void enter(const UpdaterFaults& faults = {}) {
        // The faults go first, because unit_entered() works out the time of appearance from the
        // delay set at that moment.
        updater.set_faults(faults);
        updater.unit_entered(0);
    }

    firmware::Result<void> run(const Bytes& image) {
        // The procedure and the simulator share one clock, so a read that times out in the device
        // also moves the procedure's deadlines.
        return firmware::flash(
            image, updater, [this](const FirmwareProgress& p) { events.push_back(p); }, clock.timing());
    }

    // Everything the run set up was released.
    void expect_released() const {
        EXPECT_EQ(updater.open_devices(), 0u);
        EXPECT_EQ(updater.open_contexts(), 0u);
    }

    // Must be declared before the updater, whose timing functions point into it.
    VirtualClock clock;
    SimUpdater updater{clock.timing()};
    // Grows from run to run; a test with a second run has to clear it first.
    std::vector<FirmwareProgress> events;
};

TEST_F(Procedure, FullRunWritesEveryBlockBehindStartAndEndsWithFinish) {
    enter();
    const Bytes image = valid_image(2600);  // three blocks, the last one 552 bytes
    ASSERT_TRUE(run(image));
    EXPECT_EQ(events, run_events(3, 3, true));
    EXPECT_EQ(updater.image(), padded(image));
    EXPECT_TRUE(updater.finished());

    const auto reports = updater.reports();
    // START, 3 blocks of 16 reports and FINISH make 50, so a repeated or dropped report shows
    // here.
    ASSERT_EQ(reports.size(), 1 + 3 * 16 + 1u);
    EXPECT_EQ(reports.front().bytes, command_report(0x00));
    EXPECT_EQ(reports.back().bytes, command_report(0x01));
    const Bytes blocks = padded(image);
    for (std::size_t r = 0; r < 48; ++r) {
        const Bytes& wire = reports[1 + r].bytes;
        ASSERT_EQ(wire.size(), 65u);
        EXPECT_EQ(wire[0], 0x00) << "report id of data report " << r;
        // Data report r carries the 64 bytes from r * 64 on, behind the report id. Reports 41 to
        // 47 are padding alone, since the image ends at byte 2600.
        EXPECT_TRUE(std::equal(wire.begin() + 1, wire.end(), blocks.begin() + r * 64)) << "data report " << r;
    }
    expect_released();
}

TEST_F(Procedure, ShippedImageTakesThirtyFourBlocksAndAnnouncesItsVersion) {
    enter();
    const Bytes image = shipped_image("shifter-kessa");
    // Also catches a file that was not found. 33 blocks hold 33792 bytes, so the last 196 need a
    // 34th.
    ASSERT_EQ(image.size(), 33988u);
    ASSERT_TRUE(run(image));
    EXPECT_EQ(events, run_events(34, 34, true));
    EXPECT_EQ(updater.image(), padded(image));
    EXPECT_EQ(announced_version(updater.image()), "0.6");
}

TEST(PacedUpdater, OneReportAFrame) {
    // START, 50 ms of draining, then 34 blocks of 16 writes and an acknowledgement each, and FINISH, one a
    // frame.
    VirtualClock clock;
    // The frame time is given here; the Procedure tests leave it at zero, so their writes take no
    // time.
    SimUpdater updater(clock.timing(), 1ms);
    updater.unit_entered(0);
    ASSERT_TRUE(firmware::flash(
        shipped_image("shifter-kessa"), updater, [](const FirmwareProgress&) {}, clock.timing()));
    EXPECT_EQ(updater.reports().size(), 2 + 34 * 16u);
    // The first data report goes out at 50 ms without waiting, as its frame is long free. After it
    // come 33 x 17 + 16 frames for the remaining reports and acknowledgements and one for FINISH:
    // 578 in all, which ends at 628 ms.
    EXPECT_EQ(clock.elapsed(), 50ms + 34 * 17ms);

    // Sleeps that overshoot (a busy machine) cost no frames: the grid does not drift.
    VirtualClock busy;
    firmware::Timing oversleeping = busy.timing();
    // Only the simulator oversleeps; the procedure itself gets the exact clock.
    oversleeping.sleep = [&busy](std::chrono::milliseconds pause) { busy.advance(pause + 1ms); };
    SimUpdater late(oversleeping, 1ms);
    late.unit_entered(0);
    ASSERT_TRUE(firmware::flash(
        valid_image(4 * 1024), late, [](const FirmwareProgress&) {}, busy.timing()));
    // The limit is 120 ms. If each overshoot pushed the grid back, the 68 frames would take about
    // 2 ms each and break it.
    EXPECT_LE(busy.elapsed(), 51ms + 4 * 17ms + 1ms) << "one frame per report, whatever the sleeps overshot";
}

TEST_F(Procedure, UnitThatFallsSilentAfterBlockThreeStopsTheRunThreeSecondsLater) {
    enter({.silent_after_block = 3});
    ASSERT_EQ(run(valid_image(5 * 1024)).error(), kSilent);
    EXPECT_EQ(events, run_events(5, 3, false));
    const auto reports = updater.reports();
    // Block 4 is sent in full before its acknowledgement is missed, hence four blocks of reports
    // but three "writing" events.
    ASSERT_EQ(reports.size(), 1 + 4 * 16u) << "block 5 is never sent";
    EXPECT_NE(reports.back().bytes, command_report(0x01)) << "no FINISH after a failure";
    // Writes take no time here, so the last report's time is also when the wait for the
    // acknowledgement began.
    const auto waited = clock.now() - reports.back().at;
    EXPECT_GE(waited, 3000ms);
    EXPECT_LE(waited, 3100ms) << "the deadline is looked at after every 100 ms read";
    EXPECT_FALSE(updater.finished());
    expect_released();
}

TEST_F(Procedure, NoUnitWithinFifteenSecondsOfSearching) {
    enter({.never_appears = true});
    ASSERT_EQ(run(valid_image(1024)).error(),
              "The unit did not appear in update mode. Unplug it, plug it back in and try again.");
    EXPECT_EQ(events, run_events(1, 0, false));
    // Exact because only the pauses of the search move the clock; 15000 / 200 = 75 pauses lie
    // between the 76 scans.
    EXPECT_EQ(clock.elapsed(), 15000ms);
    EXPECT_EQ(updater.enumerations(), 76u) << "a scan at once, then one every 200 ms up to the deadline";
    EXPECT_EQ(updater.write_attempts(), 0u);
    expect_released();
}

TEST_F(Procedure, UnitThatAppearsDuringTheSearchIsFoundOnTheNextScan) {
    enter({.appear_delay = 1050ms});
    ASSERT_TRUE(run(valid_image(1024)));
    EXPECT_EQ(updater.enumerations(), 7u);  // at 0, 200, ... 1200 ms
    // The virtual clock starts at the zero time point, so the difference is the time since the
    // start of the test. START goes out in the same instant as the scan that finds the unit.
    EXPECT_EQ(updater.reports().front().at - firmware::Clock::time_point{}, 1200ms);
}

TEST_F(Procedure, TwoUnitsInUpdateModeAreRefusedAtOnce) {
    // The phantom turns up in the same scan as the real unit, so the refusal needs neither a
    // second scan nor any waiting.
    enter({.two_units = true});
    ASSERT_EQ(run(valid_image(1024)).error(),
              "More than one unit is in update mode. Unplug the others and try again.");
    EXPECT_EQ(clock.elapsed(), 0ms);
    EXPECT_EQ(updater.enumerations(), 1u);
    EXPECT_EQ(updater.write_attempts(), 0u);
    EXPECT_EQ(events, run_events(1, 0, false));
    expect_released();
}

TEST_F(Procedure, ShortReportsAndOtherStatusesAreNoAcknowledgement) {
    // Each block is followed by a report of another tag, a 7-byte report and a status 0x01.
    enter({.noise_before_ack = true});
    ASSERT_TRUE(run(valid_image(3 * 1024)));
    EXPECT_EQ(events, run_events(3, 3, true));

    // With only the noise and no acknowledgement, block 1 is never taken as done.
    events.clear();
    // The unit left the waiting list with the first run's FINISH, so it has to enter again or the
    // search would find nothing.
    enter({.silent_after_block = 0, .noise_before_ack = true});
    ASSERT_EQ(run(valid_image(3 * 1024)).error(), kSilent);
    EXPECT_EQ(events, run_events(3, 0, false));
}

TEST_F(Procedure, ReportsQueuedBeforeStartAreDrained) {
    // Old acknowledgements wait in the unit; they must not count for block 1.
    enter({.silent_after_block = 0, .stale_reports = 3});
    ASSERT_EQ(run(valid_image(2048)).error(), kSilent);
    EXPECT_EQ(events, run_events(2, 0, false));
}

TEST_F(Procedure, UnitThatKeepsSendingAfterStartIsGivenUpAfterASecond) {
    struct Case {
        std::chrono::milliseconds babble;
        std::optional<std::string> error;
    } cases[] = {
        {300ms, std::nullopt},  // quiet again in time: drained, then written as usual
        {60s, "The unit kept sending and did not take the update. Unplug it, plug it back in and try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.babble.count());
        events.clear();
        // The clock runs on from one case to the next, so times are compared as differences.
        const auto started = clock.elapsed();
        enter({.babble = c.babble});
        auto result = run(valid_image(2048));
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
            EXPECT_EQ(events, run_events(2, 0, false));
            EXPECT_EQ(updater.reports().size(), 1u) << "START only: no data for a unit that is not listening";
            EXPECT_GE(clock.elapsed() - started, 1000ms);
            // The noise comes every 5 ms, so the one-second limit may be noticed a little late;
            // the slack is two such reports.
            EXPECT_LE(clock.elapsed() - started, 1010ms);
        } else {
            EXPECT_TRUE(result) << result.error();
            EXPECT_EQ(events, run_events(2, 2, true));
            EXPECT_TRUE(updater.finished());
        }
        expect_released();
    }
}

// One row of the retry table: which write attempts fail, and what the run and the unit must look
// like afterwards.
struct WriteCase {
    const char* name;
    std::size_t first_failing_write;  // START is write 1, block 1 writes 2 to 17, FINISH write 18
    std::size_t failing_writes;
    std::optional<std::string> error;
    std::size_t acknowledged;
    bool finished;
    std::chrono::milliseconds elapsed;  // the pauses after failed attempts, and 50 ms of draining after START
    std::size_t attempts;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteRule : public Procedure, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteRule, RetriesAFailedWriteNineteenTimes) {
    const auto& c = GetParam();
    enter({.first_failing_write = c.first_failing_write, .failing_writes = c.failing_writes});
    auto result = run(valid_image(1024));
    if (c.error) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), *c.error);
    } else {
        EXPECT_TRUE(result) << result.error();
    }
    // The last event depends on the error and not on finished: a run whose FINISH never got
    // through still reports "restarting", as all blocks were acknowledged.
    EXPECT_EQ(events, run_events(1, c.acknowledged, !c.error));
    EXPECT_EQ(updater.finished(), c.finished);
    EXPECT_EQ(clock.elapsed(), c.elapsed);
    EXPECT_EQ(updater.write_attempts(), c.attempts);
    expect_released();
}

// The procedure's prefix followed by the text the simulator gives a failing write.
const std::string kWriteFailed = "USB write failed: Input/output error";

// Each failed attempt costs 100 ms, the last one included, so 20 failures take 2000 ms and 19 take
// 1900. The 50 ms of draining is added once START got through. In the third row attempts 1 to 4
// are START and three data reports, and 5 to 24 fail.
INSTANTIATE_TEST_SUITE_P(
    Table, WriteRule,
    ::testing::Values(WriteCase{"StartSucceedsOnTheTwentiethAttempt", 1, 19, std::nullopt, 1, true, 1950ms,
                                18 + 19},
                      WriteCase{"StartFailsTwentyTimes", 1, 20, kWriteFailed, 0, false, 2000ms, 20},
                      WriteCase{"DataReportFailsTwentyTimes", 5, 20, kWriteFailed, 0, false, 2050ms, 4 + 20},
                      WriteCase{"FinishFailureIsIgnored", 18, 20, std::nullopt, 1, false, 2050ms, 17 + 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Procedure, ShortWriteFailsAtOnceWithoutRetrying) {
    // The simulator records the report and returns the count without acting on it, so the run ends
    // on START. One attempt and no elapsed time show that a wrong count is not retried like an
    // error.
    enter({.written_count = 64});
    ASSERT_EQ(run(valid_image(1024)).error(), "USB write sent 64 of 65 bytes.");
    EXPECT_EQ(updater.write_attempts(), 1u);
    EXPECT_EQ(clock.elapsed(), 0ms);
    EXPECT_EQ(events, run_events(1, 0, false));
    expect_released();
}

// Each row sets a single error, so the expected text shows which step failed and that the
// library's own words are kept.
struct LibraryCase {
    const char* name;
    UpdaterFaults faults;
    std::string error;
};

void PrintTo(const LibraryCase& c, std::ostream* os) {
    *os << c.name;
}

class LibraryFailure : public Procedure, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(LibraryFailure, EndsTheRunAfterTheWaitingEventWithTheLibrarysText) {
    const auto& c = GetParam();
    enter(c.faults);
    ASSERT_EQ(run(valid_image(1024)).error(), c.error);
    // The "waiting" event comes before the library is started, so even a failed start leaves
    // exactly that one.
    EXPECT_EQ(events, run_events(1, 0, false));
    EXPECT_FALSE(updater.finished());
    expect_released();
}

// The rows follow the order of the procedure: start, scan, open, read. The read error takes effect
// only after START, so that row does write to the device.
INSTANTIATE_TEST_SUITE_P(
    Table, LibraryFailure,
    ::testing::Values(LibraryCase{"CannotStart", {.start_error = "no udev"}, "USB is unavailable: no udev"},
                      LibraryCase{"CannotScan",
                                  {.scan_error = "Couldn't create udev context"},
                                  "Could not scan USB: Couldn't create udev context"},
                      LibraryCase{"CannotOpen",
                                  {.open_error = "Permission denied"},
                                  "Found the updater but could not open it: Permission denied"},
                      LibraryCase{"ReadFails",
                                  {.read_error = "Input/output error"},
                                  "USB read failed: Input/output error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Procedure, RejectedImageTouchesNoUsbAndEmitsNothing) {
    enter();
    // Seven bytes are one short of the two words at the start of an image, and are reported like
    // no content at all.
    ASSERT_EQ(run(valid_image(7)).error(), "The firmware file is empty.");
    EXPECT_TRUE(events.empty());
    // Zero starts show that the image is checked before the USB library is touched.
    EXPECT_EQ(updater.starts(), 0u);
}

TEST_F(Procedure, ProgressThatCannotBeDeliveredDoesNotStopTheRun) {
    enter();
    // Throws on every event, the first included, so a single uncaught one would end the run before
    // FINISH.
    auto failing = [](const FirmwareProgress&) { throw std::runtime_error("page gone"); };
    EXPECT_TRUE(firmware::flash(valid_image(2048), updater, failing, clock.timing()));
    EXPECT_TRUE(updater.finished());
}

struct VersionCase {
    const char* name;
    std::string text;
    std::optional<std::string> version;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.name;
}

class AnnouncedVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(AnnouncedVersion, IsTheTokenAfterTheFirmwareName) {
    const auto& c = GetParam();
    // The text lands in the middle of 0xFF bytes, which are neither a space nor a NUL, so it has
    // to bring its own end mark. That is why a name alone gives no version.
    Bytes image(100, 0xFF);
    image.insert(image.begin() + 40, c.text.begin(), c.text.end());
    EXPECT_EQ(announced_version(image), c.version);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnnouncedVersion,
    ::testing::Values(VersionCase{"FollowedByKeys", "V QuorvelShifterDorva 0.7 proto=1", "0.7"},
                      VersionCase{"EndedByNul", std::string("V QuorvelShifterKessa 1.2.3\0", 28), "1.2.3"},
                      VersionCase{"NoIdentity", "QuorvelShifterKessa 0.6 ", std::nullopt},
                      VersionCase{"NameOnly", "V QuorvelShifterKessa", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The command ----------------------------------------------------------------------------------

class RecordingApp final : public command::NullApp {
  public:
    // Takes the lock because the procedure may emit from a worker thread while the test reads;
    // events() returns a copy for the same reason.
    void emit(const std::string& event, const command::Json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(event, payload);
    }

    std::vector<std::pair<std::string, command::Json>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, command::Json>> events_;
};

// A backend whose worker dies, as a crashed library call would end it.
class CrashingHid final : public firmware::HidBackend {
  public:
    // Throws instead of returning an error, which takes a different way out of the command than
    // the library failures above.
    firmware::Result<std::unique_ptr<firmware::HidContext>> start() override {
        throw std::runtime_error("hidraw worker crashed");
    }
};

class FlashCommand : public ::testing::Test {
  protected:
    command::Answer invoke(std::shared_ptr<firmware::HidBackend> hid, command::Json args) {
        app::Platform platform;
        platform.hid = std::move(hid);
        command::Dispatcher dispatcher({states, recorder, runtime});
        app::register_firmware_commands(dispatcher, platform);
        auto answer = command::invoke_and_wait(dispatcher, "flash_firmware", std::move(args), 60s);
        // Not an ASSERT, which cannot be used in a function that returns a value. The fallback
        // below gives the test an error answer to go on with.
        EXPECT_TRUE(answer.has_value()) << "no answer";
        return answer.value_or(command::fail("no answer"));
    }

    static command::Json image_args(const Bytes& image) { return {{"image", image}}; }

    command::StateRegistry states;
    RecordingApp recorder;
    // Declared last and so destroyed first, while the recorder and the registry still exist.
    command::Runtime runtime{2, 2};
};

TEST_F(FlashCommand, RunsOnTheBlockingPoolEmittingProgressAndAnswersNull) {
    // Real time, unlike the Procedure tests, but with no frame time, so the run is held up mainly
    // by the draining after START.
    auto updater = std::make_shared<SimUpdater>(firmware::system_timing());
    updater->unit_entered(0);
    // One byte over two blocks gives a third, which is the total of 3 in every event.
    auto answer = invoke(updater, image_args(valid_image(2 * 1024 + 1)));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, command::Json(nullptr));
    std::vector<std::string> seen;
    for (const auto& [event, payload] : recorder.events()) {
        EXPECT_EQ(event, "firmware-progress");
        // Compared as text, so the names, order and number format of the fields are fixed as well.
        seen.push_back(payload.dump());
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{
                  R"({"stage":"waiting","done":0,"total":3})", R"({"stage":"writing","done":1,"total":3})",
                  R"({"stage":"writing","done":2,"total":3})", R"({"stage":"writing","done":3,"total":3})",
                  R"({"stage":"restarting","done":3,"total":3})"}));
    EXPECT_TRUE(updater->finished());
}

TEST_F(FlashCommand, PassesTheProcedureMessageUnchanged) {
    auto updater = std::make_shared<SimUpdater>(firmware::system_timing());
    Bytes foreign = valid_image(1024);
    // Turns the first word from 0x20005000 into 0x08005000. No unit has entered, so an image that
    // got through would end in the search's message instead.
    foreign[3] = 0x08;  // a stack pointer in flash
    auto answer = invoke(updater, image_args(foreign));
    EXPECT_EQ(answer.error(), "This file is not STM32 firmware.");
    EXPECT_TRUE(recorder.events().empty());
}

TEST_F(FlashCommand, ImageWithAByteOutOfRangeIsRefusedBeforeUsb) {
    auto updater = std::make_shared<SimUpdater>(firmware::system_timing());
    updater->unit_entered(0);
    command::Json image = valid_image(1024);
    // One more than a byte can hold; cut down to 8 bits it would turn into 0 and be flashed
    // unnoticed.
    image[9] = 256;
    auto answer = invoke(updater, {{"image", image}});
    ASSERT_FALSE(answer);
    // Only the beginning is compared, as the rest is the detail of the conversion error.
    EXPECT_TRUE(answer.error().starts_with("invalid args `image` for command `flash_firmware`: "))
        << answer.error();
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_EQ(updater->starts(), 0u);
}

TEST_F(FlashCommand, WorkerThatDiesIsReportedAsStopped) {
    auto answer = invoke(std::make_shared<CrashingHid>(), image_args(valid_image(1024)));
    // The exception's text follows a prefix of the command's own, so the caller gets an answer
    // instead of waiting out the 60 seconds.
    EXPECT_EQ(answer.error(), "Firmware update stopped: hidraw worker crashed");
}

}  // namespace
}  // namespace quorvel::sim
