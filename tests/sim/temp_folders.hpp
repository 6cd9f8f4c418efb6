// Private folders under the temporary directory that must not outlive the process: removed by their
// owner, and, once remove_temp_folders_at_exit() was called, at exit and on SIGTERM or SIGINT (the way
// the journeys and a user at a terminal stop the simulated executable). Only SIGKILL leaves them.
#pragma once

#include <filesystem>
#include <string_view>

namespace quorvel::sim {

// Creates a fresh folder named prefix + six random characters under the temporary directory
// ($TMPDIR, else /tmp) and registers it for removal.
std::filesystem::path make_temp_folder(std::string_view prefix);

// Removes the folder with everything in it, and forgets it.
void remove_temp_folder(const std::filesystem::path& folder);

// Registered folders are removed when the process exits, and on SIGTERM or SIGINT, after which the
// process ends as that signal ends it. Call once, early in main.
void remove_temp_folders_at_exit();

}  // namespace quorvel::sim
