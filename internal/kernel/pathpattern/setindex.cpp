// The tree of directory components: a text filed into it, its tails split
// where the texts part.
#include "internal/kernel/pathpattern/setindex.h"

namespace corvane::pathpattern::internal {

uint32_t DirTree::NodeOf(std::string_view dir) {
  uint32_t at = 0;
  std::string key;
  for (size_t begin = 0;;) {
    const size_t end = ByteAfter(dir, begin, '/');
    const std::string_view component = dir.substr(begin, end - begin);
    childKey(key, at, component);
    auto it = children.find(key);
    const bool more = end < dir.size();
    if (it == children.end()) {
      // A new leaf stands for the whole rest of dir.
      const uint32_t leaf = newNode(more ? dir.substr(end + 1) : std::string_view(), more);
      children.emplace(key, leaf);
      return leaf;
    }
    const uint32_t reached = it->second;
    if (!nodes[reached].hasTail) {
      if (!more) return reached;
      at = reached;
      begin = end + 1;
      continue;
    }
    // Dir's components after this one beside the node's tail: the count
    // both hold, and where each goes on after them.
    const std::string_view tail = TailOf(nodes[reached]);
    size_t tailAt = 0, dirAt = end + 1, shared = 0;
    bool tailMore = true, dirMore = more;
    while (tailMore && dirMore) {
      const size_t tailEnd = ByteAfter(tail, tailAt, '/'), dirEnd = ByteAfter(dir, dirAt, '/');
      if (tail.substr(tailAt, tailEnd - tailAt) != dir.substr(dirAt, dirEnd - dirAt)) break;
      ++shared;
      tailMore = tailEnd < tail.size();
      dirMore = dirEnd < dir.size();
      tailAt = tailEnd + 1;
      dirAt = dirEnd + 1;
    }
    if (!tailMore) {
      // The whole tail is dir's too.
      if (!dirMore) return reached;
      at = reached;
      begin = dirAt;
      continue;
    }
    // Split the tail after its shared components: a node of its own stands
    // for them, and the reached node hangs below it by its next component,
    // with what is left of its tail.
    const uint32_t tailBegin = nodes[reached].tailBegin;
    const uint32_t split = newNode({}, false);
    if (shared > 0) {
      nodes[split].hasTail = true;
      nodes[split].tailBegin = tailBegin;
      nodes[split].tailSize = static_cast<uint32_t>(tailAt - 1);
    }
    it->second = split;
    const size_t nextEnd = ByteAfter(tail, tailAt, '/');
    childKey(key, split, tail.substr(tailAt, nextEnd - tailAt));
    Node& moved = nodes[reached];
    moved.hasTail = nextEnd < tail.size();
    moved.tailBegin = moved.hasTail ? tailBegin + static_cast<uint32_t>(nextEnd + 1) : 0;
    moved.tailSize = moved.hasTail ? static_cast<uint32_t>(tail.size() - nextEnd - 1) : 0;
    children.emplace(key, reached);
    if (!dirMore) return split;
    at = split;
    begin = dirAt;
  }
}
}  // namespace corvane::pathpattern::internal
