/*
 * Gives the online tests real counterparts: child processes, certificates on disk and libsecret.
 * The first call to TestAuthority::get has a shell script write the certificates; HttpsServer
 * hands them to a Python child, while test_trust gives clients the matching authority. Server and
 * test then talk through a temporary folder and one pipe: routes go in as a file, the port comes
 * back on the child's stdout, and requests are read from its log. The keyring functions stand
 * apart and ask the Secret Service directly.
 */
#include "fixtures.hpp"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace quorvel::online::testing {

namespace fs = std::filesystem;

namespace {

fs::path make_temp_dir(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

pid_t spawn(const std::vector<std::string>& argv, int stdout_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copy on stdout without close-on-exec, so a pipe opened with O_CLOEXEC
    // reaches the child as its stdout and nowhere else. A negative descriptor keeps the parent's
    // stdout.
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    std::vector<char*> args;
    // The pointers borrow the strings in argv, which outlive the call. posix_spawn does not search
    // PATH, so the first entry has to be a path to the program.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("could not start " + argv[0]);
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

const TestAuthority& TestAuthority::get() {
    // Made on first use; its folder goes when the process ends.
    struct Owned {
        TestAuthority authority;
        ~Owned() {
            std::error_code ignored;
            fs::remove_all(authority.ca_pem.parent_path(), ignored);
        }
    };
    // A throw from the lambda leaves the static uninitialised, and the next call tries again. The
    // returned value is built straight into owned; a temporary copy would delete the folder in its
    // destructor.
    static const Owned owned = [] {
        fs::path dir = make_temp_dir("quorvel-test-ca-");
        int status =
            wait_for(spawn({"/bin/sh", QUORVEL_ONLINE_TESTS "/make_test_authority.sh", dir.string()}, -1));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("make_test_authority.sh failed");
        return Owned{TestAuthority{dir / "ca.pem", dir / "server.pem", dir / "server.key"}};
    }();
    return owned.authority;
}

TrustStore test_trust() {
    return TrustStore{{TestAuthority::get().ca_pem}};
}

HttpsServer::HttpsServer(const Routes& routes) : dir_(make_temp_dir("quorvel-https-")) {
    const auto& authority = TestAuthority::get();
    // The temporary stream closes at the end of this statement, so the routes are complete on disk
    // before the child starts.
    std::ofstream(dir_ / "routes.json") << Json(routes).dump();
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ =
        spawn({QUORVEL_PYTHON3, QUORVEL_ONLINE_TESTS "/https_server.py", authority.server_pem.string(),
               authority.server_key.string(), (dir_ / "routes.json").string(), (dir_ / "log.jsonl").string()},
              pipe_fds[1]);
    // While the parent holds a write end, a child that dies early would never show up as end of
    // file below.
    close(pipe_fds[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd fd{pipe_fds[0], POLLIN, 0};
        // Waits in 200 ms slices so that the 30 second deadline is checked even when the child
        // prints nothing.
        if (poll(&fd, 1, 200) <= 0) continue;
        char buffer[64];
        ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    // A line such as 43210 gives that port; text without a leading number, or no text at all,
    // gives 0 and ends in the throw.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) throw std::runtime_error("the test HTTPS server did not start");
}

HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Reaping the child also makes sure it no longer writes into the folder removed next.
        wait_for(pid_);
    }
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

std::string HttpsServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<Json> HttpsServer::requests() const {
    std::vector<Json> out;
    // A log that cannot be opened reads as no requests.
    std::ifstream log(dir_ / "log.jsonl");
    for (std::string line; std::getline(log, line);)
        if (!line.empty()) out.push_back(Json::parse(line));
    return out;
}

std::string header_of(const Json& request, const std::string& name) {
    for (const auto& header : request["headers"]) {
        std::string key = header[0];
        // Sizes are compared first because std::equal would otherwise read past the end of a
        // shorter name. The first matching header wins.
        if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(),
                                                    [](char a, char b) { return tolower(a) == tolower(b); }))
            return header[1];
    }
    return "";
}

// ---- Secret Service -------------------------------------------------------------------------

bool keyring_available() {
    return std::getenv("QUORVEL_TEST_KEYRING") != nullptr;
}

bool lock_default_keyring() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return false;
    }
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    bool locked = false;
    if (collection) {
        // The list borrows the collection, so freeing the list and dropping the reference are
        // separate steps.
        GList* objects = g_list_append(nullptr, collection);
        locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error) > 0;
        g_list_free(objects);
        g_object_unref(collection);
    }
    g_clear_error(&error);
    g_object_unref(service);
    return locked;
}

std::vector<std::string> stored_secrets(const std::string& account) {
    std::vector<std::string> out;
    GError* error = nullptr;
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup("quorvel.control-center"));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(account.c_str()));
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (service) {
        // Without SECRET_SEARCH_ALL one match at most would come back, hiding duplicates. Nothing
        // here unlocks, so a locked item has no loaded value and is left out.
        GList* items = secret_service_search_sync(
            service, nullptr, attributes,
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
        for (GList* node = items; node; node = node->next) {
            if (SecretValue* value = secret_item_get_secret(static_cast<SecretItem*>(node->data))) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(value, &length);
                out.emplace_back(bytes, length);
                secret_value_unref(value);
            }
        }
        g_list_free_full(items, g_object_unref);
        g_object_unref(service);
    }
    g_clear_error(&error);
    g_hash_table_unref(attributes);
    return out;
}

}  // namespace quorvel::online::testing
