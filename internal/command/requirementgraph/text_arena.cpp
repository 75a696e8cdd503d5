// The arena the graph records' copied texts live in.
#include <algorithm>
#include <cstring>

#include "internal/command/requirementgraph/text_arena.h"

namespace corvane::requirementgraph {

std::string_view textArena::add(std::string_view a, std::string_view b) {
  // Blocks of 64 KiB hold many small texts each; a longer text gets a block of its own.
  constexpr size_t blockSize = size_t{64} << 10;
  const size_t n = a.size() + b.size();
  if (n > left_) {
    const size_t size = std::max(n, blockSize);
    blocks_.emplace_back(new char[size]);
    at_ = blocks_.back().get();
    left_ = size;
  }
  char* out = at_;
  if (!a.empty()) std::memcpy(out, a.data(), a.size());
  if (!b.empty()) std::memcpy(out + a.size(), b.data(), b.size());
  at_ += n;
  left_ -= n;
  return {out, n};
}

}  // namespace corvane::requirementgraph
