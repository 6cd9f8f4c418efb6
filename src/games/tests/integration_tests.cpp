// The three game commands through the dispatcher, on real OS pieces: shared memory objects under
// the games' names, child processes named like games, a game folder and the XDG data folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/commands.hpp"
#include "command/invoke_and_wait.hpp"
#include "firmware/firmware.hpp"
#include "games/games.hpp"
#include "games/machine_sim.hpp"
#include "games/telemetry/telemetry.hpp"
#include "games/tests/images.hpp"
#include "games/tests/os_fixtures.hpp"
#include "online/online.hpp"
#include "online/tests/fixtures.hpp"
#include "platform/desktop.hpp"

namespace quorvel::games {
namespace {

namespace fs = std::filesystem;
using command::Answer;
using command::Json;
using namespace test;

// The application's data folder and the cache path the picture tests expect are both built from
// this name, so they have to stay the same.
constexpr std::string_view kAppId = "app.quorvel.control-center";

// The application handle as the desktop gives it: the local data folder from XDG.
class XdgApp : public command::NullApp {
  public:
    // Set by a test to make the data folder unavailable.
    bool broken = false;
    command::Result<fs::path> local_data_dir() const override {
        if (broken) return command::fail("no home folder");
        return platform::local_data_dir(kAppId);
    }
};

class GameCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // An object left under one of these names would answer in place of the test's own page, so
        // the names are cleared before each test.
        for (auto name : {kAcGraphicsMapping, kAcStaticMapping, kPcars2Mapping, kIracingMapping})
            remove_shared_object(name);
        app::Platform platform;
        // The real Linux backend, not the simulated one: these tests depend on actual processes
        // and shared memory.
        platform.games = linux_machine();
        app::register_game_commands(dispatcher, platform);
    }

    Answer invoke(const std::string& name, Json args) {
        auto answer = command::invoke_and_wait(dispatcher, name, std::move(args));
        EXPECT_TRUE(answer.has_value()) << name << ": no answer";
        // A missing answer is recorded as a failure above, and a failed answer stands in for it so
        // that the calling test has something to examine.
        return answer.value_or(command::fail("no answer"));
    }

    // For requests that must succeed. No details is a success too and comes back as JSON null,
    // which the tests compare with Json().
    Json details(const std::string& source) { return invoke("game_details", {{"source", source}}).value(); }

    // Declared first, so it is built before the other members and destroyed after them.
    MachineLock machine_lock;
    command::StateRegistry states;
    XdgApp app;
    command::Runtime runtime{2, 2};
    // Built from the three members above, so it has to stay declared after them; being destroyed
    // in reverse order, it also goes before them.
    command::Dispatcher dispatcher{command::Context{states, app, runtime}};
    TempDir dir;
};

// ---- running_games ------------------------------------------------------------------------------

TEST_F(GameCommands, RunningGamesFromTheProcessList) {
    copy_sleep(dir.path() / "a" / "Acs.Exe");
    copy_sleep(dir.path() / "b" / "iRacingSim64DX11.exe");
    copy_sleep(dir.path() / "c" / "Le Mans Ultimate.exe");
    // This is "i" followed by the combining dot U+0307, the lower-case form of the capital U+0130
    // requested below.
    copy_sleep(dir.path() / "d" / "i\u0307qv.exe");
    copy_sleep(dir.path() / "e" / "acs.exe");
    copy_sleep(dir.path() / "f" / "Replaced Game.exe");
    Child ac(dir.path() / "a" / "Acs.Exe");
    Child iracing(dir.path() / "b" / "iRacingSim64DX11.exe");
    Child lmu(dir.path() / "c" / "Le Mans Ultimate.exe");
    Child dotted(dir.path() / "d" / "i\u0307qv.exe");
    Child renamed(dir.path() / "e" / "acs.exe", "C:\\other\\name.exe");  // the executable decides
    Child replaced(dir.path() / "f" / "Replaced Game.exe");
    // Linux then shows the process's executable path with " (deleted)" appended, which must not
    // end up in the reported name.
    fs::remove(dir.path() / "f" / "Replaced Game.exe");  // still runs under its name

    // The first two entries differ only in case and must give one result. The entry with a leading
    // space is not trimmed into a match, "iqv.exe" lacks the dot, and "name.exe" is only the text
    // a process was started with.
    const Json requested = {
        "ACS.EXE",      "acs.exe", "iracingsim64dx11.exe", " acs.exe", "le mans ultimate.exe",
        "\u0130QV.exe", "iqv.exe", "replaced game.exe",    "name.exe", "not running.exe"};
    // The answer is in lower case, without duplicates and in byte order: "ir" comes before "i"
    // with the dot, whose next byte is 0xCC.
    EXPECT_EQ(invoke("running_games", {{"executables", requested}}).value(),
              Json({"acs.exe", "iracingsim64dx11.exe", "i\u0307qv.exe", "le mans ultimate.exe",
                    "replaced game.exe"}));
    EXPECT_EQ(invoke("running_games", {{"executables", Json::array()}}).value(), Json::array());
}

// When the executable is one of Wine's loaders, the running program is taken from the Windows path
// given to the process: its last part, after either kind of slash, in lower case. The rows cover
// four loader names, folders with spaces, and a name without a folder.
TEST_F(GameCommands, WindowsProgramsUnderWineGoByTheirOwnNames) {
    const fs::path wine = dir.path() / "wine" / "bin";
    const fs::path proton = dir.path() / "steamapps" / "common" / "Proton 9.0" / "files" / "bin";
    copy_sleep(wine / "wine64-preloader");
    copy_sleep(wine / "wine-preloader");
    copy_sleep(proton / "wine64-preloader");
    copy_sleep(proton / "wine64");
    copy_sleep(proton / "wine");
    copy_sleep(dir.path() / "native" / "acs.exe");
    Child ac(wine / "wine64-preloader",
             "C:\\Program Files (x86)\\Steam\\steamapps\\common\\assettocorsa\\AcS.exe");
    Child lmu(proton / "wine64-preloader", "Z:\\home\\driver\\Le Mans Ultimate\\Le Mans Ultimate.exe");
    Child iracing(wine / "wine-preloader", "C:/Program Files (x86)/iRacing/iRacingSim64DX11.exe");
    Child pcars(proton / "wine64", "C:\\games/pCARS2\\PCARS2AVX.EXE");  // both kinds of slash
    Child bare(proton / "wine", "AMS2AVX.exe");
    Child folder_only(wine / "wine64-preloader", "C:\\games\\");  // no program named: the loader's name
    Child native(dir.path() / "native" / "acs.exe", "C:\\other\\name.exe");  // not a loader: the executable

    // "wine64" is requested although a process runs from that file, and must be missing from the
    // answer, because that process names PCARS2AVX.EXE. "wine64-preloader" is there only through
    // the process whose path ends in a slash.
    const Json requested = {"acs.exe",
                            "le mans ultimate.exe",
                            "iracingsim64dx11.exe",
                            "pcars2avx.exe",
                            "ams2avx.exe",
                            "wine64-preloader",
                            "name.exe",
                            "wine64"};
    EXPECT_EQ(invoke("running_games", {{"executables", requested}}).value(),
              Json({"acs.exe", "ams2avx.exe", "iracingsim64dx11.exe", "le mans ultimate.exe", "pcars2avx.exe",
                    "wine64-preloader"}));
}

// A HID library that takes until the test lets it go to start, as a search for a unit does.
class SlowHid final : public firmware::HidBackend {
  public:
    // Holds the calling thread until release() and then fails, so no unit is ever opened. A start
    // that comes after the release does not wait, because the condition is checked before
    // sleeping.
    firmware::Result<std::unique_ptr<firmware::HidContext>> start() override {
        std::unique_lock lock(mutex_);
        // Counted up and never down: waiting() tells how many starts have been made so far, not
        // how many are still blocked.
        ++waiting_;
        released_.wait(lock, [&] { return released; });
        return command::fail("released");
    }
    void release() {
        std::lock_guard lock(mutex_);
        released = true;
        // All of them, since several flashes may be blocked on the one backend.
        released_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    // Guards both the released flag and the count.
    std::mutex mutex_;
    std::condition_variable released_;
    bool released = false;
    int waiting_ = 0;
};

// Eight flashes and eight web requests are started and kept from finishing; the game commands must
// still be answered meanwhile. The counters prove at the end that the slow work really was pending
// during those answers.
TEST_F(GameCommands, GameCommandsAnswerWhileEightFlashesAndEightOnlineRequestsWait) {
    auto hid = std::make_shared<SlowHid>();
    // Runs when the test ends, also after a failed ASSERT. It has to release the backend before
    // joining, since the join would otherwise wait for flashes that are still blocked. It is
    // declared before the server and the counters, so those are destroyed first.
    struct ReleaseAtEnd {
        SlowHid& hid;
        command::Runtime& runtime;
        ~ReleaseAtEnd() {
            hid.release();
            runtime.join();
        }
    } release_at_end{*hid, runtime};
    // Destroyed first: the requests waiting on it then fail at once.
    online::testing::HttpsServer peer({{"/api/releases/desktop", {Json{{"hang", true}}}}});
    app::Platform platform;
    platform.hid = hid;
    platform.https = online::curl_https(online::testing::test_trust());
    app::register_firmware_commands(dispatcher, platform);
    app::register_online_commands(dispatcher, platform);

    // Shared, because the callbacks may run during the final join, when these local pointers are
    // already gone; each callback keeps its own copy.
    auto flashed = std::make_shared<std::atomic<int>>(0);
    auto fetched = std::make_shared<std::atomic<int>>(0);
    // Two little-endian words, 0x20000000 and 0x08001001, placed at the start of an image
    // otherwise filled with 0xFF.
    const std::uint8_t vectors[] = {0x00, 0x00, 0x00, 0x20,
                                    0x01, 0x10, 0x00, 0x08};  // stack in SRAM, reset above the updater
    std::vector<std::uint8_t> image(1024, 0xFF);
    std::copy(std::begin(vectors), std::end(vectors), image.begin());
    for (int i = 0; i < 8; ++i) {
        // The command is only handed over here. Waiting for its answer would block the test, as
        // the backend is released only at the end.
        command::Invocation flash{"flash_firmware", Json{{"image", image}},
                                  [flashed](Answer) { ++*flashed; }};
        ASSERT_TRUE(dispatcher.invoke_handler(flash));
        command::Invocation check{"fetch_update_manifest",
                                  Json{{"url", peer.origin() + "/api/releases/desktop"}},
                                  [fetched](Answer) { ++*fetched; }};
        ASSERT_TRUE(dispatcher.invoke_handler(check));
    }

    SharedObject graphics(kAcGraphicsMapping);
    SharedObject page(kAcStaticMapping);
    graphics.write(ac_graphics(2));
    page.write(ac_static(kAcStaticLength, u"ks_porsche_911_gt3_r", u"monza", u""));
    copy_sleep(dir.path() / "a" / "acs.exe");
    Child ac(dir.path() / "a" / "acs.exe");
    // Repeated, so that one early answer is not taken as proof.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(details("ac"), Json::parse(R"({"car":"ks_porsche_911_gt3_r","track":"monza","layout":null,
                                                 "driving":true})"));
        EXPECT_EQ(invoke("running_games", {{"executables", {"acs.exe"}}}).value(), Json({"acs.exe"}));
    }
    // Both still zero: none of the sixteen requests had been answered while the game commands
    // were.
    EXPECT_EQ(flashed->load(), 0);
    EXPECT_EQ(fetched->load(), 0);
    // At least one flash reached the backend, so the waiting was real. Eight is not demanded,
    // because the others may still be queued.
    EXPECT_GE(hid->waiting(), 1);
}

TEST_F(GameCommands, RunningGamesArgumentMustBeAListOfTexts) {
    // The three rows are a missing key, a value that is no list, and a list with an element that
    // is no text. The cause has to name the type found, and for a text its value as well.
    const struct {
        Json args;
        std::string cause;
    } cases[] = {
        {Json::object(), "command running_games missing required key executables"},
        {{{"executables", "acs.exe"}}, "invalid type: string \"acs.exe\", expected a sequence"},
        {{{"executables", {"acs.exe", nullptr}}}, "invalid type: null, expected a string"},
    };
    for (const auto& c : cases) {
        auto answer = invoke("running_games", c.args);
        ASSERT_FALSE(answer) << c.args.dump();
        EXPECT_EQ(answer.error(), command::invalid_args_message("running_games", "executables", c.cause));
    }
}

// ---- game_details -------------------------------------------------------------------------------

TEST_F(GameCommands, AssettoCorsaFromSharedMemory) {
    // Both objects are written before the first request, since one page without the other gives no
    // details.
    SharedObject graphics(kAcGraphicsMapping);
    SharedObject page(kAcStaticMapping);
    graphics.write(ac_graphics(2));
    // Blanks and quotation marks around the track are stripped, so the answers below say monza.
    page.write(ac_static(kAcStaticLength, u"ks_porsche_911_gt3_r", u"  \"monza\" ", u"junior"));

    EXPECT_EQ(details("ac"), Json::parse(R"({"car":"ks_porsche_911_gt3_r","track":"monza","layout":"junior",
                                             "driving":true})"));
    // The same two pages serve both sources, but for "acc" the layout is null even though the page
    // holds one.
    EXPECT_EQ(details("acc"), Json::parse(R"({"car":"ks_porsche_911_gt3_r","track":"monza","layout":null,
                                              "driving":true})"));
    // Sources are matched exactly: another case, a leading space or an unknown name gives null,
    // not an error.
    for (const char* source : {"AC", " ac", "ACC", "pcars", ""}) EXPECT_EQ(details(source), Json()) << source;

    // Status 0 means no details at all, while the negative status below still gives them, only
    // with driving false.
    graphics.write(ac_graphics(0));
    EXPECT_EQ(details("ac"), Json());
    graphics.write(ac_graphics(-3));
    EXPECT_EQ(details("ac")["driving"], false);

    // A page that ends where ACC's fields end serves ACC only.
    graphics.write(ac_graphics(2));
    // 200 bytes end right after the track field (134 + 66). The layout at 524 is gone, so "ac"
    // finds nothing while "acc" is still served.
    page.write(ac_static(kAccStaticLength, u"bmw_m4_gt3", u"spa", u""));
    EXPECT_EQ(details("ac"), Json());
    EXPECT_EQ(details("acc")["car"], "bmw_m4_gt3");
    // One byte less cuts into the track field, and now "acc" has no details either.
    page.resize(kAccStaticLength - 1);
    EXPECT_EQ(details("acc"), Json());
}

TEST_F(GameCommands, AssettoCorsaNeedsBothPages) {
    {
        // The inner braces end this object's life before the static page is tried alone below.
        SharedObject graphics(kAcGraphicsMapping);
        graphics.write(ac_graphics(2));
        EXPECT_EQ(details("ac"), Json());
    }
    SharedObject page(kAcStaticMapping);
    page.write(ac_static(kAcStaticLength, u"car", u"track", u""));
    EXPECT_EQ(details("ac"), Json());
    SharedObject graphics(kAcGraphicsMapping);
    // The status takes bytes 4 to 7, so a page of seven bytes ends inside it.
    graphics.write(Snapshot(7));
    EXPECT_EQ(details("ac"), Json());
}

TEST_F(GameCommands, Pcars2FromSharedMemory) {
    SharedObject page(kPcars2Mapping);
    // State 4 gives details with driving true; state 7, with the same texts, gives none.
    page.write(pcars2_page(4, "Ginetta G55 GT4", "Brands Hatch", "Indy"));
    EXPECT_EQ(
        details("pcars2"),
        Json::parse(R"({"car":"Ginetta G55 GT4","track":"Brands Hatch","layout":"Indy","driving":true})"));
    page.write(pcars2_page(7, "Ginetta G55 GT4", "Brands Hatch", "Indy"));
    EXPECT_EQ(details("pcars2"), Json());
    page.write(pcars2_page(3, "Ginetta G55 GT4", "Brands Hatch", "Indy"));
    // Now one byte short of the whole page, the last of the 64 bytes for the layout. The reader
    // needs the full length and returns nothing instead of a partial answer.
    page.resize(kPcars2Length - 1);
    EXPECT_EQ(details("pcars2"), Json());
}

TEST_F(GameCommands, IracingFullAndFallbackCopies) {
    SharedObject mapping(kIracingMapping);
    const Json on_track =
        Json::parse(R"({"car":"Car B","track":"Spa-Francorchamps","layout":"Grand Prix","driving":true})");
    // The two expected answers differ only in the driving flag, because the names come from the
    // session text, which both kinds of copy contain.
    Json off_track = on_track;
    off_track["driving"] = false;

    // With the defaults the full copy is 8960 bytes. The newest buffer has tick 12 and starts at
    // 8704, so the flag is read at 8704 + 16 = 8720.
    IracingImage full;
    mapping.write(full.build());
    EXPECT_EQ(details("iracing"), on_track);

    // The mapping ends before the buffers: header and session info only, so not driving.
    IracingImage cut;
    // 5120 bytes is exactly where the session info ends. The copy of 8960 fails, the one of 5120
    // succeeds, and the flag's place at 8720 lies beyond it.
    cut.size = 1024 + 4096;
    mapping.write(cut.build());
    EXPECT_EQ(details("iracing"), off_track);

    // A buffer offset near 2^31 asks for more than the copy bound: the fallback copy answers.
    IracingImage far;
    far.buffers[0].offset = INT32_MAX - 100;
    // The size is set by hand because the image would otherwise stretch to the far buffer, about 2
    // GiB.
    far.size = 1024 + 4096;
    mapping.write(far.build());
    EXPECT_EQ(details("iracing"), off_track);

    // The newest buffer lies inside the fallback copy: its byte still says driving.
    IracingImage cut_with_buffer = cut;
    // The newest buffer's flag now lies at 600 + 16 = 616, between the variable records and the
    // session text. The second buffer still ends at 8704, past the mapping, so it remains the
    // fallback copy that is read.
    cut_with_buffer.buffers[2].offset = 600;
    mapping.write(cut_with_buffer.build());
    EXPECT_EQ(details("iracing"), on_track);

    // The copy bound itself: a full copy of exactly the bound is taken, one byte more is not.
    for (const auto& [newest_offset, expected] :
         {std::pair{kIracingMaxCopy - 256, on_track}, std::pair{kIracingMaxCopy - 255, off_track}}) {
        IracingImage large;
        // The buffer is 256 bytes long: starting at the bound minus 256 it ends exactly on the
        // bound, and starting one byte later it ends one past it. The mapping is that large in
        // both rounds, so only the bound can cause the different answers.
        large.buffers[2].offset = static_cast<std::int32_t>(newest_offset);
        mapping.write(large.build());
        EXPECT_EQ(details("iracing"), expected) << newest_offset;
    }

    // Not even the session info fits.
    IracingImage short_session;
    // One byte short of 5120, so the fallback copy fails like the full one.
    short_session.size = 1024 + 4095;
    mapping.write(short_session.build());
    EXPECT_EQ(details("iracing"), Json());

    IracingImage stopped;
    // The lowest status bit is clear, which ends the read at the header even though the session
    // text is all there.
    stopped.status = 0;
    mapping.write(stopped.build());
    EXPECT_EQ(details("iracing"), Json());
}

TEST_F(GameCommands, OnlyOurOwnRegularObjectsAreRead) {
    // A valid page, so that each refusal below is due to the kind or owner of the object and not
    // to its content.
    const Snapshot page = pcars2_page(2, "car", "track", "");
    // The object name starts with a slash. It is dropped because joining an absolute path would
    // replace /dev/shm instead of extending it.
    const fs::path file = fs::path("/dev/shm") / shm_object_name(kPcars2Mapping)->substr(1);

    {  // A FIFO under the name neither blocks nor answers.
        // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
        // does here. The generous time limit tells an answer from a hang even on a slow machine.
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(details("pcars2"), Json());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // Frees the name for the next case.
        remove_shared_object(kPcars2Mapping);
    }
    {  // A link to our own valid object is not followed.
        SharedObject target("quorvel-games-test-target");
        target.write(page);
        // The target is a regular object of our own with a valid page, so only the link itself can
        // be the reason for the refusal.
        fs::create_symlink(target.file(), file);
        EXPECT_EQ(details("pcars2"), Json());
        remove_shared_object(kPcars2Mapping);
    }
    SharedObject object(kPcars2Mapping);
    object.write(page);
    // Shows that the object is read while it is ours, so the null after the change of owner has
    // only that one cause.
    ASSERT_EQ(details("pcars2")["car"], "car");
    if (::geteuid() != 0) GTEST_SKIP() << "giving the object to another user needs root";
    ASSERT_EQ(::chown(object.file().c_str(), 65534, 65534), 0);
    EXPECT_EQ(details("pcars2"), Json());
}

// The simulated executable's games read their pages as the Linux backend does: a copy of exactly the
// bytes asked for, none from a page too small, and the same mapping names standing for one object.
TEST_F(GameCommands, TheSimulatedMachineCopiesAsTheLinuxBackendDoes) {
    Snapshot page(16);
    // The bytes are 1 to 16, all different and none zero, so a shifted or zero-filled copy would
    // be noticed.
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i + 1);
    SharedObject object(kAcStaticMapping);
    object.write(page);
    SimMachine simulated;
    simulated.write_shared_memory(kAcStaticMapping, page);
    const auto real = linux_machine();
    // The rows ask for the exact size, a part, one byte too many, the name in other spellings, a
    // mapping that was not written in this test, and a name with a slash at the end.
    const struct {
        std::string_view mapping;
        std::uint64_t n;
    } cases[] = {{kAcStaticMapping, 16},     {kAcStaticMapping, 5},        {kAcStaticMapping, 17},
                 {"acpmf_static", 16},       {"Global\\acpmf_static", 16}, {kAcGraphicsMapping, 1},
                 {"Local\\acpmf_static/", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(simulated.read_shared_memory(c.mapping, c.n), real->read_shared_memory(c.mapping, c.n))
            << c.mapping << " " << c.n;
    // The loop only compares the two machines with each other and would pass if both refused
    // everything; this pins down the actual bytes.
    EXPECT_EQ(simulated.read_shared_memory(kAcStaticMapping, 5), Snapshot({1, 2, 3, 4, 5}));
}

// ---- car_image ----------------------------------------------------------------------------------

class CarImages : public GameCommands {
  protected:
    void SetUp() override {
        // Clears the shared objects and registers the commands; without it no car_image command
        // would be there to call.
        GameCommands::SetUp();
        // Copied into a string at once, as the pointer from getenv may no longer be valid after
        // the setenv below.
        saved_ = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME"))
                                              : std::nullopt;
        ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
        // Only the file is placed here. Tests start the process themselves, so each decides when
        // the game runs.
        copy_sleep(game / "ACS.EXE");
    }
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was not set before is removed, not set to empty.
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }

    void skin(const std::string& car, const std::string& name, const std::vector<std::uint8_t>& bytes) {
        write_file(game / "content" / "cars" / car / "skins" / name / "preview.jpg", bytes);
    }
    // A refused or missing picture is a successful answer of JSON null; only bad arguments make
    // the command fail.
    Json picture(const std::string& car) {
        return invoke("car_image", {{"source", "ac"}, {"car", car}}).value();
    }
    // Has to follow the command's own cache naming, since tests both look for files here and plant
    // stale ones.
    fs::path cache(const std::string& car) const {
        return dir.path() / "data" / kAppId / "car-images" / ("ac-" + car + ".jpg");
    }
    static Json data_address(const std::vector<std::uint8_t>& bytes) {
        return std::string(kJpegDataPrefix) + base64_encode(bytes);
    }

    // Uses the temporary folder of the base class, which is already built when this initializer
    // runs.
    const fs::path game = dir.path() / "steamapps" / "common" / "assettocorsa";

  private:
    std::optional<std::string> saved_;
};

TEST_F(CarImages, FirstSkinByNameThenTheCacheWithoutTheGame) {
    // Different lengths and fill bytes, so that the answer shows which skin was chosen. "B" (0x42)
    // sorts before "a" (0x61), so the capital one comes first although it is written second.
    const auto capital = jpeg_bytes(300, 0xB0);
    skin("ks_audi_r8", "a_small", jpeg_bytes(200, 0xA0));
    skin("ks_audi_r8", "B_capital", capital);
    {
        // The process lives only within these braces; the requests after them run without the
        // game.
        Child running(game / "ACS.EXE");
        EXPECT_EQ(picture("ks_audi_r8"), data_address(capital));
    }
    EXPECT_EQ(read_jpeg(cache("ks_audi_r8")), capital);
    // With the skins deleted as well, only the cache file can supply the picture. The second car
    // was never cached and gets null.
    fs::remove_all(game / "content");
    EXPECT_EQ(picture("ks_audi_r8"), data_address(capital));  // game gone, cache answers
    EXPECT_EQ(picture("ks_bmw_m3"), Json());
}

// A game run by Wine: the process's executable is the loader, and the game's folder is that of the
// program image mapped into it (here Python maps the file, standing in for the loader).
TEST_F(CarImages, GameUnderWineFromItsMappedImage) {
    const auto picture_bytes = jpeg_bytes(300, 0xC4);
    skin("ks_audi_r8", "a", picture_bytes);
    // Two bytes are enough, as only the mapping of the file matters, but it must not be empty:
    // Python refuses to map an empty file.
    write_file(game / "acs.exe", {'M', 'Z'});
    const fs::path loader = dir.path() / "wine" / "bin" / "wine64-preloader";
    fs::create_directories(loader.parent_path());
    fs::copy_file("/usr/bin/python3", loader);
    std::string argv0 = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\assettocorsa\\acs.exe";
    std::string flag = "-c";
    // Maps the file given as the first argument and then sleeps, so that the mapping stays in
    // place while the command looks for it. The sleep also ends the process by itself after a
    // minute.
    std::string script =
        "import mmap, sys, time\n"
        "image = open(sys.argv[1], 'rb')\n"
        "view = mmap.mmap(image.fileno(), 0, access=mmap.ACCESS_READ)\n"
        "time.sleep(60)\n";
    std::string image = (game / "acs.exe").native();
    // With -c, Python takes the image path as sys.argv[1]. The strings above are not const because
    // posix_spawn wants pointers to writable characters, and the null pointer marks the end of the
    // list.
    char* argv[] = {argv0.data(), flag.data(), script.data(), image.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, loader.c_str(), nullptr, nullptr, argv, environ), 0);
    // Reads the process's mappings afresh on each call and looks for the image's full path.
    const auto mapped = [&] {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        std::string text((std::istreambuf_iterator<char>(maps)), {});
        return text.find(image) != std::string::npos;
    };
    // The spawn returns before Python has mapped the file, so this asks up to 200 times at 50 ms,
    // ten seconds in all.
    for (int i = 0; i < 200 && !mapped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Not an ASSERT, which would leave the test before the process is killed and collected below.
    EXPECT_TRUE(mapped());

    EXPECT_EQ(picture("ks_audi_r8"), data_address(picture_bytes));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST_F(CarImages, SizeBoundAndMarker) {
    const auto largest = jpeg_bytes(kMaxPictureBytes, 0x33);
    skin("largest", "skin", largest);
    // The first skin's preview is one byte over the limit while the second one is fine. The car
    // must still get no picture, because the choice of skin is made before the file is checked.
    skin("too_large", "1_first", jpeg_bytes(kMaxPictureBytes + 1));
    skin("too_large", "2_second", jpeg_bytes(10));
    skin("no_marker", "skin", {0xFF, 0xD9, 0x01});
    skin("first_without_preview", "2_second", jpeg_bytes(20, 0x55));
    // By contrast, a first skin that has no preview.jpg at all is passed over, and the second one
    // is used.
    fs::create_directories(game / "content" / "cars" / "first_without_preview" / "skins" / "1_first");
    // Three dots are a valid car name, unlike one or two, which would mean a folder itself or its
    // parent.
    skin("...", "skin", jpeg_bytes(30, 0x66));
    Child running(game / "ACS.EXE");

    const Json answer = picture("largest");
    // Stops here on null, since get<std::string>() would throw.
    ASSERT_TRUE(answer.is_string());
    // 23 characters of "data:image/jpeg;base64," and 5,592,408 for the 4 MiB picture.
    EXPECT_EQ(answer.get<std::string>().size(), 23u + 5'592'408u);
    EXPECT_EQ(answer, data_address(largest));
    EXPECT_EQ(picture("too_large"), Json());  // the later skins are not tried
    // A refused picture must not reach the cache, where it would be looked up first the next time.
    EXPECT_FALSE(fs::exists(cache("too_large")));
    EXPECT_EQ(picture("no_marker"), Json());
    EXPECT_FALSE(fs::exists(cache("no_marker")));
    EXPECT_EQ(picture("first_without_preview"), data_address(jpeg_bytes(20, 0x55)));
    EXPECT_EQ(picture("..."), data_address(jpeg_bytes(30, 0x66)));
    for (const char* car : {"..", ".", "", "../largest", "a\\b", "c:d"})
        EXPECT_EQ(picture(car), Json()) << car;
}

TEST_F(CarImages, UnusableCacheIsReplaced) {
    const auto fresh = jpeg_bytes(40, 0x77);
    skin("car", "skin", fresh);
    // One stale file lacks the JPEG marker, the other is one byte over the size limit. Both must
    // count as no cache, so the game is asked again.
    for (const auto& stale : {std::vector<std::uint8_t>{'G', 'I', 'F'}, jpeg_bytes(kMaxPictureBytes + 1)}) {
        write_file(cache("car"), stale);
        Child running(game / "ACS.EXE");
        EXPECT_EQ(picture("car"), data_address(fresh));
        // The new picture has also taken the stale file's place on disk.
        EXPECT_EQ(read_jpeg(cache("car")), fresh);
        fs::remove(cache("car"));
    }
}

TEST_F(CarImages, NoDataFolderOrBadArguments) {
    skin("car", "skin", jpeg_bytes(40));
    Child running(game / "ACS.EXE");
    // Even with the game running and a good picture there, the answer is null and not an error
    // when no data folder can be named.
    app.broken = true;
    EXPECT_EQ(picture("car"), Json());
    // Put back, so that the failures below can come only from the arguments.
    app.broken = false;
    auto missing = invoke("car_image", {{"source", "ac"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), command::invalid_args_message("car_image", "car",
                                                             "command car_image missing required key car"));
    // Both arguments are wrong; the error names source, which shows that it is checked before car.
    auto wrong = invoke("car_image", {{"source", nullptr}, {"car", 5}});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(),
              command::invalid_args_message("car_image", "source", "invalid type: null, expected a string"));
}

}  // namespace
}  // namespace quorvel::games
