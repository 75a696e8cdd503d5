// The report written as it is made: one rule result at a time, so a report of
// many failures is never held whole as a tree of values beside its rules.
#include <functional>
#include <string_view>
#include <utility>

#include "internal/command/selectivegateevidence/selectivegateevidence.h"
#include "internal/kernel/report/report.h"

namespace corvane::selectivegateevidence {

void WriteReport(Result&& result, std::string_view layout, const std::function<void(std::string_view)>& write) {
  report::WriteRecord(std::move(result.Report), layout, write);
}

}  // namespace corvane::selectivegateevidence
