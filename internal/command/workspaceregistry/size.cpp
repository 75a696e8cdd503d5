// Sizes of parts of the report's pretty canonical JSON, worked out from counts
// and text lengths, so that a report too large to write is refused before its
// failures are built.
#include <algorithm>

#include "internal/command/workspaceregistry/internal.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::workspaceregistry {

int64_t QuotedLength(std::string_view text) {
  if (stablejson::PlainRunEnd(text, 0) == text.size()) return static_cast<int64_t>(text.size()) + 2;
  // Escapes are the writer's own: it is asked for the size, less its final line feed.
  return static_cast<int64_t>(stablejson::MarshalledSize(json::Value(text), stablejson::kLayoutCompact)) - 1;
}

int64_t FailureKeyBytes(int64_t count) {
  // "failure." and the position with at least three digits, in quotes: positions
  // 1 to 999 take three digits, each further power of ten one more.
  int64_t total = 0;
  int64_t width = 3;
  for (int64_t low = 1, high = 999; low <= count; low = high + 1, high = high * 10 + 9, ++width) {
    total += (std::min(count, high) - low + 1) * (10 + width);
  }
  return total;
}

int64_t DiagnosticEntriesBytes(int depth, int64_t count, int64_t keyBytes, int64_t valueBytes) {
  // Each entry: its indent, "{", a line each for "key" and "value" one level
  // deeper, and "}" at its own indent.
  return count * (8 * depth + 26) + keyBytes + valueBytes;
}

int64_t ListGrowth(int depth, bool wasEmpty, int64_t count, int64_t elementBytes) {
  if (count == 0) return 0;
  // Each element adds its separator (",\n" or the final "\n"); an empty list "[]"
  // also gains its opening line break and the closing bracket's indent.
  return elementBytes + 2 * count + (wasEmpty ? 2 * depth : 0);
}

}  // namespace corvane::workspaceregistry
