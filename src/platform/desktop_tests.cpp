/*
 * Checks where data, config and autostart files are placed and how a command line is written into
 * a desktop entry. Paths come from an environment built from a map, and tests that touch the disk
 * point it at a temporary folder, so the user's own settings play no part. Quoting is tested
 * twice: against exact expected text, and by reading the entry back with GLib and comparing the
 * words with the original arguments. The autostart tests then take one entry through enable,
 * enable again and disable, where each step depends on the files left by the step before.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <map>

#include "platform/desktop.hpp"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// The returned function owns its map, so a temporary map may be passed in. A name missing from the
// map gives nullopt while one mapped to "" gives an empty string, which keeps "unset" and "empty"
// apart in the cases below.
Environment fake_env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TempDir {
  public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string of its
        // own; the finished name is then copied into path_.
        std::string pattern = (fs::temp_directory_path() / "quorvel-platform-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // Removes the whole tree, including whatever the test created inside the folder.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

TEST(XdgFolders, DataAndConfigHome) {
    struct Case {
        const char* label;
        std::map<std::string, std::string> env;
        const char* data;
        const char* config;
    };
    // The application id is appended to the data folder but not to the config folder. Empty and
    // relative values must give the same result as unset ones: "data" falls back to
    // /home/u/.local/share.
    const Case cases[] = {
        {"set",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}},
         "/d/app.quorvel.control-center",
         "/c"},
        {"unset",
         {{"HOME", "/home/u"}},
         "/home/u/.local/share/app.quorvel.control-center",
         "/home/u/.config"},
        {"empty",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}},
         "/home/u/.local/share/app.quorvel.control-center",
         "/home/u/.config"},
        {"relative is ignored",
         {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "conf"}},
         "/home/u/.local/share/app.quorvel.control-center",
         "/home/u/.config"},
    };
    for (const auto& c : cases) {
        auto env = fake_env(c.env);
        auto data = local_data_dir("app.quorvel.control-center", env);
        auto config = config_home(env);
        // Both results must hold a value before they are dereferenced below.
        ASSERT_TRUE(data && config) << c.label;
        EXPECT_EQ(data->string(), c.data) << c.label;
        EXPECT_EQ(config->string(), c.config) << c.label;
    }
}

TEST(XdgFolders, DataFolderIsNotCreated) {
    TempDir temp;
    // No HOME is given, so XDG_DATA_HOME alone has to be enough. Its folder exists, which leaves
    // the application's own subfolder as the part that must be absent.
    auto data =
        local_data_dir("app.quorvel.control-center", fake_env({{"XDG_DATA_HOME", temp.path().string()}}));
    ASSERT_TRUE(data);
    EXPECT_FALSE(fs::exists(*data));
}

TEST(AutostartEntryText, ExecArgumentQuoting) {
    // Two layers apply in order: quoting puts a backslash before the special character, then the
    // key file's string escape doubles that backslash. So a"b becomes a\"b and then a\\"b. A line
    // feed needs just the second layer and ends up as \n with one backslash. A percent sign is
    // doubled because it would start a field code, and it needs no quotes.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/quorvel", "/usr/bin/quorvel"},
        {"--autostart", "--autostart"},
        {"/opt/Quorvel Control Center/app", R"("/opt/Quorvel Control Center/app")"},
        {R"(/opt/a"b)", R"("/opt/a\\"b")"},
        {R"(/opt/a\b)", R"("/opt/a\\\\b")"},  // four backslashes: quoting, then the string escape
        {"/opt/a$b", R"("/opt/a\\$b")"},
        {"/opt/a`b", R"("/opt/a\\`b")"},
        {"/opt/100%/app", "/opt/100%%/app"},
        {"/opt/a\nb", R"("/opt/a\nb")"},
        {"/opt/it's", R"("/opt/it's")"},
        {"", R"("")"},
    };
    for (const auto& [argument, expected] : cases) EXPECT_EQ(exec_argument(argument), expected) << argument;
}

// What a desktop reads back: the key file's string value, then shell-style word splitting.
std::vector<std::string> read_back_exec(const std::string& entry_text) {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(
        g_key_file_load_from_data(file, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    gchar** argv = nullptr;
    std::vector<std::string> words;
    // If the key is missing or the quoting is broken, the list stays empty and the caller's
    // comparison fails.
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr))
        for (gchar** word = argv; *word; ++word) words.emplace_back(*word);
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(file);
    return words;
}

TEST(AutostartEntryText, ExecReadsBackAsTheSameArguments) {
    // No path here has a percent sign: shell splitting knows no field codes and would leave %%
    // doubled.
    for (std::string path : {"/usr/bin/quorvel", "/opt/Quorvel Control Center/app", "/opt/a\"b\\c$d`e",
                             "/opt/x\ny", "/opt/tab\there", "/opt/it's (1)"}) {
        std::vector<std::string> command{path, "--autostart"};
        EXPECT_EQ(read_back_exec(autostart_entry_text("Quorvel Control Center", command)), command) << path;
    }
}

TEST(AutostartEntry, RoundTripUnderConfigHome) {
    TempDir temp;
    AutostartEntry entry("Quorvel Control Center", {"--autostart"},
                         fake_env({{"XDG_CONFIG_HOME", temp.path().string()}}));
    const fs::path file = temp.path() / "autostart" / "Quorvel Control Center.desktop";
    ASSERT_EQ(entry.path().value(), file);

    // At this point even the autostart folder is missing, and that counts as disabled, not as an
    // error.
    EXPECT_EQ(entry.is_enabled().value(), false);
    ASSERT_TRUE(entry.enable());
    EXPECT_EQ(entry.is_enabled().value(), true);
    auto executable = current_executable().value();
    // The entry puts the running executable in front of the arguments it was constructed with.
    EXPECT_EQ(read_back_exec(read(file)), (std::vector<std::string>{executable.string(), "--autostart"}));
    // The line feeds on both sides make this match a whole line, not part of another key.
    EXPECT_NE(read(file).find("\nName=Quorvel Control Center\n"), std::string::npos);

    ASSERT_TRUE(entry.enable());  // again: rewritten, still one entry
    // A default-constructed directory_iterator is the end, so the distance is the number of files
    // in the folder; a leftover second file would make it 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    ASSERT_TRUE(entry.disable());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(entry.is_enabled().value(), false);
    EXPECT_TRUE(entry.disable());  // nothing to remove is not a failure
}

TEST(AutostartEntry, FolderThatCannotBeCreated) {
    TempDir temp;
    // A regular file stands where the config folder should be, so no subfolder can be made under
    // it. The temporary stream closes at the end of this statement, before enable() runs.
    std::ofstream(temp.path() / "file") << "x";
    AutostartEntry entry("Quorvel Control Center", {"--autostart"},
                         fake_env({{"XDG_CONFIG_HOME", (temp.path() / "file").string()}}));
    auto result = entry.enable();
    ASSERT_FALSE(result);
    // Just the prefix is compared, since the rest of the message is left open here.
    EXPECT_TRUE(result.error().starts_with("could not create the autostart folder: ")) << result.error();
    EXPECT_EQ(entry.is_enabled().value(), false);
}

}  // namespace
}  // namespace quorvel::platform
