#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shell/documents.hpp"

namespace quorvel::shell {
namespace {

// A step is "commit" (a new document commits) or a token with what noting it must answer: "A+" current,
// "A-" refused. At the end, every check handed out answers as `current_at_end` says for its token.
struct DocumentsCase {
    const char* what;
    std::vector<std::string> steps;
    std::string current_at_end;  // the one token still current, or empty
};

TEST(PageDocuments, ACommitRetiresEveryDocumentSeenBeforeIt) {
    const DocumentsCase cases[] = {
        {"the first document, from its announcement on", {"commit", "A+", "A+"}, "A"},
        {"a reload: the old document is refused from the commit on, the new one admitted",
         {"commit", "A+", "A+", "commit", "A-", "B+", "A-", "B+"},
         "B"},
        {"the new document heard from before the old one's late call",
         {"commit", "A+", "commit", "B+", "A-"},
         "B"},
        {"reloads in a row retire every document before the last",
         {"commit", "A+", "commit", "B+", "commit", "A-", "B-", "C+"},
         "C"},
        {"a reload cut short by another before its document spoke",
         {"commit", "A+", "commit", "commit", "B+", "A-"},
         "B"},
        {"a document that lost the window before the next one spoke", {"commit", "A+", "commit"}, ""},
    };
    for (const auto& c : cases) {
        PageDocuments documents;
        std::multimap<std::string, command::StillCurrent> handed_out;
        for (const auto& step : c.steps) {
            if (step == "commit") {
                documents.replaced();
                continue;
            }
            std::string token = step.substr(0, step.size() - 1);
            auto check = documents.note(token);
            EXPECT_EQ(check(), step.back() == '+') << c.what << ": " << step;
            handed_out.emplace(token, check);
        }
        for (const auto& [token, check] : handed_out)
            EXPECT_EQ(check(), token == c.current_at_end) << c.what << ": the end, " << token;
    }
}

}  // namespace
}  // namespace quorvel::shell
