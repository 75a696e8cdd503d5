// The tree of directory components: a text filed into it, its tails split
// where the texts part, and its table of children.
#include <algorithm>
#include <cstring>

#include "internal/kernel/pathpattern/setindex.h"

namespace corvane::pathpattern::internal {

uint32_t DirTree::tagOf(uint32_t parent, std::string_view component) {
  // The parent's 4 bytes and the component, hashed together from a buffer
  // on the stack; a longer component is hashed first and its hash stands
  // for it (two children collide only where the keyed hashes do).
  constexpr size_t inlineBytes = 56;
  char buffer[sizeof parent + inlineBytes];
  std::memcpy(buffer, &parent, sizeof parent);
  size_t size = sizeof parent;
  if (component.size() <= inlineBytes) {
    if (!component.empty()) std::memcpy(buffer + size, component.data(), component.size());
    size += component.size();
  } else {
    const uint64_t hash = keyedhash::Hash(component);
    std::memcpy(buffer + size, &hash, sizeof hash);
    size += sizeof hash;
  }
  return static_cast<uint32_t>(keyedhash::Hash(std::string_view(buffer, size)) >> 32);
}

uint32_t DirTree::newNode(uint32_t parent, const char* text, size_t componentSize, size_t size) {
  Node node;
  node.text = text;
  node.parent = parent;
  node.componentSize = static_cast<uint32_t>(componentSize);
  node.size = static_cast<uint32_t>(size);
  nodes.push_back(node);
  return static_cast<uint32_t>(nodes.size() - 1);
}

uint32_t DirTree::NodeOf(std::string_view dir) {
  // Room for the two nodes a filing may add, before any slot is found: a
  // slot found stays where it is until the filing ends.
  slots_.Reserve(nodes.size());
  // The walk starts from the deepest node the last dir reached within the
  // bytes the two share, where dir's component ends too.
  uint32_t at = 0;
  size_t begin = 0;
  {
    const size_t reach = reachedCount_ == 0 ? 0 : reached_[reachedCount_ - 1].end;
    const size_t most = std::min({reach, dir.size(), lastDir_.size()});
    size_t shared = 0;
    while (shared + 8 <= most && std::memcmp(dir.data() + shared, lastDir_.data() + shared, 8) == 0) shared += 8;
    while (shared < most && dir[shared] == lastDir_[shared]) ++shared;
    size_t kept = reachedCount_;
    while (kept > 0 && !(reached_[kept - 1].end <= shared &&
                         (reached_[kept - 1].end == dir.size() || dir[reached_[kept - 1].end] == '/'))) {
      --kept;
    }
    reachedCount_ = kept;
    lastDir_ = dir;
    if (kept > 0) {
      const reachedAt& from = reached_[kept - 1];
      if (from.end == dir.size()) return from.node;
      at = from.node;
      begin = from.end + 1;
    }
  }
  auto reachedBy = [&](size_t end, uint32_t node) {
    reached_[std::min(reachedCount_, remembered - 1)] = {static_cast<uint32_t>(end), node};
    reachedCount_ = std::min(reachedCount_ + 1, remembered);
    return node;
  };
  for (;;) {
    const size_t end = ByteAfter(dir, begin, '/');
    const std::string_view component = dir.substr(begin, end - begin);
    const uint32_t tag = tagOf(at, component);
    TagSlots::Slot& found = slots_[slotOf(at, component, tag)];
    const bool more = end < dir.size();
    if (found.record == 0) {
      // A new leaf stands for the whole rest of dir.
      found = {tag, newNode(at, dir.data() + begin, end - begin, dir.size() - begin)};
      return reachedBy(dir.size(), found.record);
    }
    const uint32_t reached = found.record;
    if (!nodes[reached].HasTail()) {
      if (!more) return reachedBy(dir.size(), reached);
      at = reachedBy(end, reached);
      begin = end + 1;
      continue;
    }
    // Dir's components after this one beside the node's tail: the count
    // both hold, and where each goes on after them.
    const std::string_view tail = nodes[reached].Tail();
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
      if (!dirMore) return reachedBy(dir.size(), reached);
      at = reachedBy(dirAt - 1, reached);
      begin = dirAt;
      continue;
    }
    // Split the tail after its shared components: a node of its own stands
    // for the reached node's component and them, in the reached node's
    // slot, and the reached node hangs below it by its next component, with
    // what is left of its tail.
    const Node was = nodes[reached];
    const uint32_t split =
        newNode(at, was.text, was.componentSize, shared > 0 ? size_t(was.componentSize) + tailAt : was.componentSize);
    found.record = split;
    const size_t nextEnd = ByteAfter(tail, tailAt, '/');
    const std::string_view next = tail.substr(tailAt, nextEnd - tailAt);
    Node& moved = nodes[reached];
    moved.parent = split;
    moved.text = next.data();
    moved.componentSize = static_cast<uint32_t>(next.size());
    moved.size = static_cast<uint32_t>(tail.size() - tailAt);
    const uint32_t nextTag = tagOf(split, next);
    slots_[slotOf(split, next, nextTag)] = {nextTag, reached};
    if (!dirMore) return reachedBy(dir.size(), split);
    at = reachedBy(dirAt - 1, split);
    begin = dirAt;
  }
}
}  // namespace corvane::pathpattern::internal
