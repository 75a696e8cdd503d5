// The arena of the graph records' own texts: a text that a record views and
// that lives neither in the caller's input nor in the vocabulary (a node id
// joined from a prefix and an input id, an admitted copy of an input text) is
// copied into it once and viewed from then on.
//
//   textArena texts;
//   std::string_view id = texts.add("spec:", nodeID);  // valid while `texts` lives
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace corvane::requirementgraph {

// Texts copied once into blocks that never move, so views of them stay valid
// for the arena's life.
class textArena {
 public:
  // Returns a view of a stored copy of `a` followed by `b`.
  std::string_view add(std::string_view a, std::string_view b = {});

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  size_t left_ = 0;
};

}  // namespace corvane::requirementgraph
