// Bounded encoding of a workspace page: rows are added one at a time while the
// whole answer stays within the byte limit. The size after each row is computed
// from sizes already known (the envelope with its lists emptied, plus the rows
// and shared arrays), and checked against the real encoding of every answer.
#include <limits>

#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbrowser::internal {
namespace {

// Encode grows an answer row by row. For each candidate count it asks the page for a fresh
// projection, because the counts and the state inside it change the length, then predicts the size
// and compares it with the limit. The last projection that fitted is kept together with its rows
// and size, and these are what finally gets encoded. Sizes are int64_t, and this maximum guards
// the additions.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

json::Object Envelope(json::Object projection, const std::string& state, const std::string& requestID,
                      const std::string& snapshotID) {
  return json::Object{{"projection", std::move(projection)},
                      {"requestId", requestID},
                      {"schemaVersion", kWorkspaceProjectionSchemaVersion},
                      {"snapshotId", snapshotID},
                      {"state", state}};
}

// The exact compact length of the answer for `p` holding `rows` rows of
// `rowBytes` bytes together.
int64_t EncodedSize(const WorkspacePage& page, const WorkspaceProjection& p, int64_t rows, int64_t rowBytes,
                    const std::string& requestID, const std::string& snapshotID) {
  json::Object copy = p.value;
  auto it = copy.find(page.rowsKey);
  // The rows list must be present and empty, otherwise its contents would be counted in the base
  // as well as in rowBytes.
  if (it == copy.end() || !it->second.IsList() || !it->second.AsList().empty()) {
    throw errors::Error("browser lookup projection does not retain its rows");
  }
  // Rows are separated by single commas: 3 rows of 10 bytes each add 30 + 2 = 32.
  int64_t extra = rowBytes + (rows >= 2 ? rows - 1 : 0);
  // Each recorded size covers the whole array with its brackets. The emptied list still encodes as
  // two bytes in the base, so an array of 50 bytes adds 48 here.
  for (const auto& [key, size] : p.encodedArrayBytes) {
    auto shared = copy.find(key);
    if (shared == copy.end() || !shared->second.IsList() || key == page.rowsKey || size < 2 ||
        extra > kMax - (size - 2)) {
      throw errors::Error("browser lookup shared array size is invalid");
    }
    shared->second = json::List{};
    extra += size - 2;
  }
  int64_t base = static_cast<int64_t>(
      stablejson::MarshalLayout(Envelope(std::move(copy), p.state, requestID, snapshotID), stablejson::kLayoutCompact)
          .size());
  // Tested by subtraction before adding, since signed overflow is undefined behaviour.
  if (base > kMax - extra) throw errors::Error("browser lookup encoded size overflows");
  return base + extra;
}

std::string EncodeChecked(const WorkspacePage& page, const WorkspaceProjection& p, const json::List& rows,
                          int64_t expected, const std::string& requestID, const std::string& snapshotID) {
  json::Object value = p.value;
  value[page.rowsKey] = rows;
  std::string bytes =
      stablejson::MarshalLayout(Envelope(std::move(value), p.state, requestID, snapshotID), stablejson::kLayoutCompact);
  if (static_cast<int64_t>(bytes.size()) != expected) {
    throw errors::Error("browser lookup encoded size disagrees with canonical bytes");
  }
  return bytes;
}

}  // namespace

std::string Encode(const WorkspacePage& page, const std::string& requestID, const std::string& snapshotID,
                   int64_t limitBytes) {
  // The envelope without rows must fit by itself. It is also the answer when the range below is
  // empty.
  WorkspaceProjection accepted = page.projection(0);
  int64_t acceptedSize = EncodedSize(page, accepted, 0, 0, requestID, snapshotID);
  std::string bytes = EncodeChecked(page, accepted, json::List{}, acceptedSize, requestID, snapshotID);
  if (acceptedSize > limitBytes) throw errors::Error("browser lookup metadata exceeds response capacity");
  // An offset past the end gives an empty range, not an error. Taking the minimum of the remainder
  // keeps start + limit from overflowing: count 5, offset 3 and limit 128 give 3 to 5.
  int64_t start = std::min(page.count, page.offset);
  int64_t end = start + std::min(page.count - start, page.limit);
  json::List rows;
  int64_t rowBytes = 0;
  for (int64_t at = start; at < end; ++at) {
    json::Value row = page.row(at);
    // A row encoded alone is one byte longer than inside the list, so that byte is taken off. The
    // envelope's own is already in the base.
    int64_t size = static_cast<int64_t>(stablejson::MarshalLayout(row, stablejson::kLayoutCompact).size()) - 1;
    int64_t taken = static_cast<int64_t>(rows.size()) + 1;
    WorkspaceProjection next = page.projection(taken);
    int64_t nextSize = EncodedSize(page, next, taken, rowBytes + size, requestID, snapshotID);
    // The row that does not fit is encoded once anyway, to confirm the predicted size that rejects
    // it, and then removed. With earlier rows accepted the page simply ends here; a first row that
    // is too large is an error, so the caller does not get an empty page in its place.
    if (nextSize > limitBytes) {
      rows.push_back(std::move(row));
      EncodeChecked(page, next, rows, nextSize, requestID, snapshotID);
      rows.pop_back();
      if (!rows.empty()) break;
      throw errors::Error("browser lookup record exceeds response capacity");
    }
    rows.push_back(std::move(row));
    rowBytes += size;
    // Rows, rowBytes, projection and size must advance together, or the check after the loop would
    // fail.
    accepted = std::move(next);
    acceptedSize = nextSize;
  }
  bytes = EncodeChecked(page, accepted, rows, acceptedSize, requestID, snapshotID);
  if (static_cast<int64_t>(bytes.size()) > limitBytes) {
    throw errors::Error("browser lookup metadata exceeds response capacity");
  }
  return bytes;
}

}  // namespace corvane::requirementbrowser::internal
