// The pilot's failure texts, each held as what it adds to the one before it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/command/pilotadmission/pilotadmission.h"

namespace corvane::pilotadmission {
namespace {

void appendVarint(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

size_t readVarint(std::string_view in, size_t& at) {
  size_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    n |= static_cast<size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return n;
  }
}

// Returns the length of the longest common head of `a` and `b`.
size_t sharedHead(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
                             a.begin());
}

// The longest head a text shares with the one before it: texts that share
// more are rare, and the last text's head is all that is kept to compare.
constexpr size_t kMaxShared = 1024;

// A text longer than this is kept whole, as it was handed over.
constexpr size_t kLongText = 4096;

}  // namespace

void FailureLog::setLast(std::string_view head, std::string_view tail, size_t shared) {
  // The last text's head, as far as a later one may share it.
  last_.resize(shared);
  const size_t kept = std::min(kMaxShared, head.size() + tail.size());
  while (last_.size() < kept) {
    const size_t at = last_.size();
    if (at < head.size()) {
      last_.append(head.substr(at, kept - at));
    } else {
      last_.append(tail.substr(at - head.size(), kept - at));
    }
  }
  ++count_;
}

void FailureLog::push_back(std::string_view head, std::string_view tail) {
  // The head is compared with the last text in two parts, so that the text is
  // never joined only to be compared.
  size_t shared = sharedHead(last_, head);
  if (shared == head.size()) shared += sharedHead(std::string_view(last_).substr(shared), tail);
  appendVarint(bytes_, shared * 2);
  appendVarint(bytes_, head.size() + tail.size() - shared);
  if (shared < head.size()) {
    bytes_.append(head.substr(shared));
    bytes_.append(tail);
  } else {
    bytes_.append(tail.substr(shared - head.size()));
  }
  setLast(head, tail, shared);
}

void FailureLog::Take(std::vector<std::string>&& parts) {
  size_t total = 0;
  for (const std::string& part : parts) total += part.size();
  if (total <= kLongText) {
    std::string text;
    text.reserve(total);
    for (const std::string& part : parts) text += part;
    push_back(text);
    return;
  }
  // The head of the text, as far as it may be shared.
  std::string head;
  for (size_t i = 0; i < parts.size() && head.size() < kMaxShared; ++i) {
    head.append(parts[i], 0, kMaxShared - head.size());
  }
  const size_t shared = sharedHead(last_, head);
  appendVarint(bytes_, shared * 2 + 1);
  appendVarint(bytes_, long_.size());
  setLast(head, {}, shared);
  long_.push_back(std::move(parts));
}

void FailureLog::ForEach(const std::function<void(std::string_view)>& each) const {
  // `text` holds the last short text whole, or the head of a long one.
  std::string text;
  std::string joined;
  size_t at = 0;
  for (size_t i = 0; i < count_; ++i) {
    const size_t shared = readVarint(bytes_, at);
    if (shared % 2 == 1) {
      const std::vector<std::string>& parts = long_[readVarint(bytes_, at)];
      joined.clear();
      for (const std::string& part : parts) joined += part;
      text.assign(joined, 0, kMaxShared);
      each(joined);
      continue;
    }
    const size_t rest = readVarint(bytes_, at);
    text.resize(shared / 2);
    text.append(bytes_, at, rest);
    at += rest;
    each(text);
  }
}

void FailureLog::Rewind(const Mark& mark) {
  bytes_.resize(mark.Bytes);
  count_ = mark.Count;
  long_.resize(mark.Long);
  last_ = mark.Last;
}

}  // namespace corvane::pilotadmission
