// Texts laid end to end in one block, each found by where it ends.
//
// A list of short texts kept as std::string each costs 32 bytes a text and an
// allocator block for any past the small-string buffer; a TextList costs the
// texts' bytes and four more each. Used where a command keeps millions of
// short texts (changed paths, child ids) after the decoded document is gone.
//
//   packedtext::TextList ids;
//   ids.reserve(count, bytes);
//   ids.push_back("a1");
//   std::string_view first = ids[0];
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::packedtext {

class TextList {
 public:
  // Sets aside room for `count` texts of `bytes` in all.
  void reserve(size_t count, size_t bytes) {
    ends_.reserve(count);
    bytes_.reserve(bytes);
  }
  // Appends `text`; the texts of a list hold fewer than 4 GiB in all.
  void push_back(std::string_view text) {
    bytes_.append(text);
    ends_.push_back(static_cast<uint32_t>(bytes_.size()));
  }
  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Returns text i, valid until the next push_back.
  std::string_view operator[](size_t i) const {
    const uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(bytes_).substr(begin, ends_[i] - begin);
  }
  // Returns copies of the texts, in order.
  std::vector<std::string> Strings() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (size_t i = 0; i < size(); ++i) out.emplace_back((*this)[i]);
    return out;
  }

 private:
  std::string bytes_;
  std::vector<uint32_t> ends_;
};

}  // namespace corvane::packedtext
