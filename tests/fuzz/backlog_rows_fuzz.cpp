// Fuzzes the backlog Markdown row parser: no crash, rows sorted by id and
// unique, every line number within the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/command/readinesscloseout/readinesscloseout.h"

namespace rc = corvane::readinesscloseout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const rc::ParsedRows parsed = rc::ParseRows(text);
  const int64_t lines = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  for (size_t i = 0; i < parsed.Rows.size(); ++i) {
    if (parsed.Rows[i].LineNumber < 1 || parsed.Rows[i].LineNumber > lines) std::abort();
    if (i > 0 && !(parsed.Rows[i - 1].RowID < parsed.Rows[i].RowID)) std::abort();
  }
  return 0;
}
