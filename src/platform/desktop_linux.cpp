/*
 * Resolves per-user folders from the environment, opens addresses through GIO and manages a login
 * entry on disk. Folder lookups go through one chain: an absolute XDG variable, then an absolute
 * HOME, then the password database. The login entry's path comes from that chain, and its text
 * passes through two layers of escaping, Exec quoting first and string-value escaping second.
 * Failures travel back as Result values, each caller passing on the error of the step before it.
 */
#include <fmt/format.h>
#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <system_error>

#include "platform/desktop.hpp"
#include "platform/gobject.hpp"

namespace quorvel::platform {

namespace fs = std::filesystem;
using command::fail;

namespace {

// An XDG base variable counts only when it holds an absolute path.
std::optional<fs::path> absolute_from(const Environment& env, const char* name) {
    auto value = env(name);
    // Unset, empty and relative values all count as absent, so callers move on to their fallback.
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return fs::path(*value);
}

// The password database is asked only when HOME is unusable. getpwuid_r returns 0 with a null
// result when the user has no record, hence the separate test of found. Its strings live in
// buffer, so the path is copied out before returning.
Result<fs::path> home(const Environment& env) {
    if (auto path = absolute_from(env, "HOME")) return *path;
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return fs::path(found->pw_dir);
    return fail("could not find the home folder");
}

// With XDG_DATA_HOME=data and HOME=/home/u, the relative value is ignored and the result is
// /home/u/.local/share.
Result<fs::path> base_dir(const Environment& env, const char* variable, const char* fallback) {
    if (auto path = absolute_from(env, variable)) return *path;
    auto home_dir = home(env);
    if (!home_dir) return fail(home_dir.error());
    return *home_dir / fallback;
}

// These characters force an argument into quotes. The set must keep containing the four that
// exec_argument() escapes with a backslash, since it does so only inside quotes.
bool is_reserved(unsigned char c) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    return kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}

// The escapes of a desktop entry's string value (applied after the Exec quoting).
std::string escape_string_value(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                // Only a leading space needs the escape, because readers of the format drop blanks
                // after the equals sign; later spaces are kept as they are.
                out += i == 0 ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

Environment process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        // The value is copied at once, since a later change to the environment may invalidate
        // getenv's pointer.
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

Result<fs::path> local_data_dir(std::string_view identifier, const Environment& env) {
    auto base = base_dir(env, "XDG_DATA_HOME", ".local/share");
    if (!base) return fail(base.error());
    // The identifier must be relative: joining an absolute path with / would discard the base.
    return *base / identifier;
}

Result<fs::path> config_home(const Environment& env) {
    return base_dir(env, "XDG_CONFIG_HOME", ".config");
}

Result<void> open_url(const std::string& url) {
    GHandle<GError> error;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()))
        return fail(error ? error->message : "no handler for the address");
    return {};
}

Result<fs::path> current_executable() {
    std::error_code error;
    // The kernel keeps this link pointing at the running program, so neither argv[0] nor PATH is
    // consulted.
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail(fmt::format("could not find the running executable: {}", error.message()));
    return path;
}

// Works in two passes: the first decides whether quotes are needed, the second escapes. An empty
// argument becomes "" so that it is not lost. For a$b the quoting gives "a\$b", and the
// string-value layer then doubles the backslash to give "a\\$b". A percent sign needs no quotes,
// so 50% becomes 50%%.
std::string exec_argument(std::string_view argument) {
    bool quote = argument.empty();
    for (unsigned char c : argument) quote = quote || is_reserved(c);
    std::string quoted;
    if (quote) quoted += '"';
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
        quoted += c;
        if (c == '%') quoted += '%';  // a single % would start a field code
    }
    if (quote) quoted += '"';
    return escape_string_value(quoted);
}

std::string autostart_entry_text(std::string_view name, std::span<const std::string> command) {
    std::string exec;
    // exec_argument() already applies the string-value escapes, so exec goes into the text
    // unchanged while the name is escaped there. Escaping exec again would double its backslashes.
    for (const auto& argument : command) exec += (exec.empty() ? "" : " ") + exec_argument(argument);
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Version=1.0\n"
        "Name={}\n"
        "Exec={}\n"
        "Terminal=false\n",
        escape_string_value(name), exec);
}

AutostartEntry::AutostartEntry(std::string name, std::vector<std::string> arguments, Environment env)
    : name_(std::move(name)), arguments_(std::move(arguments)), env_(std::move(env)) {}

Result<fs::path> AutostartEntry::path() const {
    auto config = config_home(env_);
    if (!config) return fail(config.error());
    return *config / "autostart" / (name_ + ".desktop");
}

Result<bool> AutostartEntry::is_enabled() const {
    auto entry = path();
    if (!entry) return fail(entry.error());
    std::error_code error;
    // Only the file's presence counts; its contents, and so the executable it names, are not
    // compared.
    bool exists = fs::is_regular_file(*entry, error);
    // No folder on the way means no entry.
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
        return fail(fmt::format("could not read the autostart entry: {}", error.message()));
    return exists;
}

Result<void> AutostartEntry::enable() const {
    auto entry = path();
    if (!entry) return fail(entry.error());
    // The path is taken at the time of the call, so an executable that moves later needs another
    // enable().
    auto executable = current_executable();
    if (!executable) return fail(executable.error());
    std::vector<std::string> command{executable->string()};
    command.insert(command.end(), arguments_.begin(), arguments_.end());

    std::error_code error;
    fs::create_directories(entry->parent_path(), error);
    if (error) return fail(fmt::format("could not create the autostart folder: {}", error.message()));
    // Written beside the entry and renamed over it, so a reader never sees half an entry.
    fs::path temporary = *entry;
    // The process id keeps two processes from sharing a temporary file. Staying in the same folder
    // keeps the rename within one filesystem, and the .tmp ending means the name does not end in
    // .desktop.
    temporary += fmt::format(".{}.tmp", getpid());
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << autostart_entry_text(name_, command);
        out.flush();
        // A failed open, write or flush all leave the stream in a failed state, so this one test
        // after the flush covers them.
        if (!out) {
            fs::remove(temporary, error);
            return fail("could not write the autostart entry");
        }
    }
    fs::rename(temporary, *entry, error);
    if (error) {
        // A separate code for the clean-up keeps the rename's own error for the message.
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return fail(fmt::format("could not write the autostart entry: {}", error.message()));
    }
    return {};
}

Result<void> AutostartEntry::disable() const {
    auto entry = path();
    if (!entry) return fail(entry.error());
    std::error_code error;
    // remove() reports a missing file by returning false without setting the error, so disabling
    // twice succeeds.
    fs::remove(*entry, error);
    if (error) return fail(fmt::format("could not remove the autostart entry: {}", error.message()));
    return {};
}

}  // namespace quorvel::platform
