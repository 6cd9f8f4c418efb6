/*
 * Stamps tokens with a commit count, which checks compare later.
 */
#include "shell/documents.hpp"

namespace quorvel::shell {

command::StillCurrent PageDocuments::note(const std::string& token) {
    // A token seen before keeps its first stamp.
    std::uint64_t own = seen_.try_emplace(token, generation_->load()).first->second;
    return [generation = generation_, own] { return generation->load() == own; };
}

void PageDocuments::replaced() {
    generation_->fetch_add(1);
}

}  // namespace quorvel::shell
