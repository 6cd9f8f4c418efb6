/*
 * Folds the requested and the running names with the same lower_case and keeps the running ones
 * that were requested, so "Game.EXE" answers a request for "game.exe".
 */
#include <algorithm>
#include <unordered_set>

#include "games/games.hpp"

namespace quorvel::games {

std::vector<std::string> scan_running_games(const std::vector<std::string>& requested, Machine& machine) {
    std::unordered_set<std::string> wanted;
    for (const auto& name : requested) wanted.insert(lower_case(name));
    if (wanted.empty()) return {};

    std::vector<std::string> running;
    for (const auto& process_name : machine.process_names()) {
        std::string name = lower_case(process_name);
        if (wanted.contains(name)) running.push_back(std::move(name));
    }
    // Byte order of UTF-8 is code point order.
    std::sort(running.begin(), running.end());
    // std::unique drops only neighbouring equals, so the sort must come first.
    running.erase(std::unique(running.begin(), running.end()), running.end());
    return running;
}

}  // namespace quorvel::games
