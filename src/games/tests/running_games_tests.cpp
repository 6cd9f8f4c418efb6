/*
 * Pins down how running programs are recognised: the name a process goes by, the file a Wine
 * loader mapped for its Windows program, and which requested names are running. The first two are
 * checked as plain functions over strings, with no machine behind them. The scans run against a
 * simulated machine filled with named processes. That machine also counts its snapshots, so the
 * cost of a scan can be asserted as well as its answer.
 */
#include <gtest/gtest.h>

#include "games/games.hpp"
#include "games/machine_sim.hpp"

namespace quorvel::games {
namespace {

// The last path component of the executable wins, then that of argv[0], then comm, and an empty
// component passes the turn on. comm comes last because Linux cuts it to 15 characters, as in
// iRacingSim64DX1.
TEST(ProcessName, ExecutableThenArgvZeroThenComm) {
    // In argv[0] both slash and backslash separate components. A known Wine loader puts argv[0]
    // first, but falls back to its own name when argv[0] gives nothing: "C:\Games\" ends in a
    // separator, so the answer is wine64-preloader.
    const struct {
        std::string_view exe, argv0, comm, expected;
    } cases[] = {
        {"/opt/games/ac/acs.exe", "whatever", "acs.exe", "acs.exe"},
        {"/opt/games/Le Mans Ultimate.exe", "", "Le Mans Ultim", "Le Mans Ultimate.exe"},
        {"", "/usr/bin/python3", "python3", "python3"},
        {"", "C:\\Games\\AC\\acs_x86.exe", "acs_x86.exe", "acs_x86.exe"},
        {"", "Z:\\games/mixed\\iRacingSim64DX11.exe", "iRacingSim64DX1", "iRacingSim64DX11.exe"},
        {"", "plain-name", "plain-name", "plain-name"},
        {"", "/trailing/slash/", "comm-name", "comm-name"},
        {"", "", "kworker/0:1", "kworker/0:1"},  // kernel threads have neither
        {"/", "argv", "comm", "argv"},
        {"", "", "", ""},
        // A Wine loader runs a Windows program that only argv[0] names.
        {"/usr/lib/wine/wine64-preloader", "C:\\Games\\AC\\AcS.exe", "AcS.exe", "AcS.exe"},
        {"/usr/lib/wine/wine-preloader", "Z:\\home/u\\iRacingSim64DX11.exe", "iRacingSim64DX1",
         "iRacingSim64DX11.exe"},
        {"/opt/Proton 9.0/files/bin/wine64", "C:/games/PCARS2AVX.EXE", "PCARS2AVX.EXE", "PCARS2AVX.EXE"},
        {"/usr/bin/wine", "acs.exe", "acs.exe", "acs.exe"},
        {"/usr/lib/wine/wine64-preloader", "", "wine64-preloade", "wine64-preloader"},
        {"/usr/lib/wine/wine64-preloader", "C:\\Games\\", "comm", "wine64-preloader"},
        {"/usr/bin/wine-server", "C:\\x.exe", "comm", "wine-server"},  // not a loader
        {"/usr/bin/Wine64", "C:\\x.exe", "comm", "Wine64"},            // loaders by their exact names
        {"/usr/bin/python3", "C:\\x.exe", "comm", "python3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(process_name(c.exe, c.argv0, c.comm), c.expected) << c.exe << c.argv0;
}

// Each name starts a process of its own, so a repeated name gives several processes. The caller
// owns the machine and can read its counters after a scan.
std::unique_ptr<SimMachine> running(const std::vector<std::string>& names) {
    auto machine = std::make_unique<SimMachine>();
    for (const auto& name : names) machine->start(name);
    return machine;
}

// Where a Wine loader loaded the Windows program from: the program's image among the mapped files.
TEST(MappedImagePath, TheProgramsImageAmongTheMappings) {
    // Text in the format of /proc/<pid>/maps, where the path follows the inode and may hold
    // blanks. The image appears twice, as loaders map a file in several pieces, and the .bak file,
    // the heap and the anonymous line are there to be passed over.
    const std::string maps =
        "55d0a0000000-55d0a0002000 r--p 00000000 fd:01 1835 /usr/lib/wine/wine64-preloader\n"
        "7f1000000000-7f1000001000 r--p 00000000 fd:01 99   /home/u/.steam/steamapps/common/"
        "assettocorsa/AcS.EXE\n"
        "7f1000001000-7f1000400000 r-xp 00001000 fd:01 99   /home/u/.steam/steamapps/common/"
        "assettocorsa/AcS.EXE\n"
        "7f2000000000-7f2000100000 r--p 00000000 fd:01 200  /games/My Games/acs.exe.bak\n"
        "7f3000000000-7f3000021000 rw-p 00000000 00:00 0    [heap]\n"
        "7f4000000000-7f4000021000 rw-p 00000000 00:00 0 \n";
    struct Case {
        std::string_view label, maps, program;
        std::optional<std::filesystem::path> expected;
    };
    // The whole file name must match once case is folded: acs.exe finds AcS.EXE, while acs.exe.ba
    // does not find acs.exe.bak. The answer keeps the spelling of the mapping, since it has to
    // work as a path on a case-sensitive file system.
    const Case cases[] = {
        {"first mapping, names folded", maps, "acs.exe",
         "/home/u/.steam/steamapps/common/assettocorsa/AcS.EXE"},
        {"a path with spaces", "7f2000000000-7f2000100000 r--p 00000000 fd:01 200  /games/My Games/acs.exe\n",
         "acs.exe", "/games/My Games/acs.exe"},
        {"no last newline", "1-2 r--p 0 fd:01 7 /x/acs.exe", "acs.exe", "/x/acs.exe"},
        {"not mapped", maps, "iRacingSim64DX11.exe", std::nullopt},
        {"a longer name is another", maps, "acs.exe.ba", std::nullopt},
        {"pseudo paths and anonymous mappings", maps, "[heap]", std::nullopt},
        {"empty", "", "acs.exe", std::nullopt},
        {"a cut line", "7f1000000000-7f1000001000 r--p 00000000", "acs.exe", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mapped_image_path(c.maps, c.program), c.expected) << c.label;
}

TEST(RunningGames, MatchesLowerCasedNamesSortedOnce) {
    using Names = std::vector<std::string>;
    // Both sides are lower-cased but not trimmed, and answers come back in lower case. In the last
    // sorting row the byte FF turns into U+FFFD and sorts before U+1F3CE; comparing UTF-16 units
    // would reverse them, because the surrogate D83C is below FFFD.
    const struct {
        const char* label;
        Names requested;
        Names running;
        Names expected;
    } cases[] = {
        {"capitals requested", {"ACS.EXE"}, {"acs.exe"}, {"acs.exe"}},
        {"capital initials running", {"acs.exe"}, {"Acs.Exe"}, {"acs.exe"}},
        {"requested twice in two cases", {"acs.exe", "ACS.exe"}, {"acs.exe"}, {"acs.exe"}},
        {"three processes", {"acs.exe"}, {"acs.exe", "acs.exe", "ACS.EXE"}, {"acs.exe"}},
        {"sorted whatever the order",
         {"iracingsim64dx11.exe", "acs.exe"},
         {"iRacingSim64DX11.exe", "bash", "acs.exe"},
         {"acs.exe", "iracingsim64dx11.exe"}},
        {"leading blank never matches", {" acs.exe"}, {"acs.exe"}, {}},
        {"inner blanks match exactly",
         {"le mans ultimate.exe"},
         {"Le Mans Ultimate.exe"},
         {"le mans ultimate.exe"}},
        {"empty name, nothing empty runs", {""}, {"acs.exe", "sleep"}, {}},
        {"empty name, an empty name runs", {""}, {""}, {""}},
        {"dotted capital I", {"\u0130.exe"}, {"i\u0307.exe", "i.exe"}, {"i\u0307.exe"}},
        {"plain i does not match", {"\u0130.exe"}, {"i.exe"}, {}},
        {"sharp s is not ss", {"STRASSE.exe"}, {"stra\u00DFe.exe"}, {}},
        {"code point order",
         {"\u00E9.exe", "z.exe", "Z.exe", "a.exe", "\U0001F3CE.exe", "\uFFFD.exe"},
         {"\U0001F3CE.exe", "\u00C9.EXE", "z.exe", "a.exe", "\xFF.exe"},
         {"a.exe", "z.exe", "\u00E9.exe", "\uFFFD.exe", "\U0001F3CE.exe"}},
        {"not requested never answered", {"acs.exe"}, {"bash", "sleep", "ACS.EXE.bak"}, {}},
        {"nothing runs", {"acs.exe"}, {}, {}},
    };
    for (const auto& c : cases) {
        // The temporary machine lives until the end of the full expression, so it outlasts the
        // scan that borrows it.
        EXPECT_EQ(scan_running_games(c.requested, *running(c.running)), c.expected) << c.label;
    }
}

// Only a list without elements skips the snapshot; the content of the names plays no part in that.
TEST(RunningGames, EmptyRequestTakesNoSnapshot) {
    auto machine = running({"acs.exe"});
    EXPECT_TRUE(scan_running_games({}, *machine).empty());
    EXPECT_EQ(machine->snapshots(), 0);
    // One empty name still makes a list of one, so this scan pays for a snapshot and then finds no
    // process with an empty name.
    EXPECT_TRUE(scan_running_games({""}, *machine).empty());
    EXPECT_EQ(machine->snapshots(), 1);
}

}  // namespace
}  // namespace quorvel::games
