// The documents the window has shown, told apart by a token each one's internals make at its start,
// announce at once and send with every message. A reload's old document keeps running a while after
// the new one commits, on the same message channel; once a new document commits, every token seen
// before it is retired, so nothing the old document asks for starts any more. Plain C++: the main
// thread notes tokens and commits; the checks it hands out are asked on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "command/command.hpp"

namespace quorvel::shell {

class PageDocuments {
  public:
    // Whether the document of `token` is the window's current one, now and whenever asked later. A
    // token first seen now belongs to the current document.
    command::StillCurrent note(const std::string& token);
    // A new document has committed: every token seen so far is retired.
    void replaced();

  private:
    std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unordered_map<std::string, std::uint64_t> seen_;  // token -> the generation it was first seen in
};

}  // namespace quorvel::shell
