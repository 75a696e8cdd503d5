// Private parts of the package shared by its source files.
#pragma once

#include <string>
#include <string_view>

#include "internal/command/agentintegration/agentintegration.h"

namespace corvane::agentintegration {

inline constexpr int64_t maximumCheckBytes = 8192;
inline constexpr int64_t maximumBaselineBytes = 1024;

// Returns the front matter followed by the unrendered body template.
std::string templateText();
// Returns "tessal/integrations/<tool>.v1.json".
std::string baselinePath(std::string_view tool);

}  // namespace corvane::agentintegration

#include <sys/stat.h>
#include <functional>
#include <optional>

#include "internal/kernel/errors/errors.h"
#include "internal/kernel/rootpath/rootpath.h"

namespace corvane::agentintegration {

// Returns one error holding both texts on one line, "first; second", with the
// first identity either carries. A line feed would make the front door redact
// the whole diagnostic.
errors::Error joinOnOneLine(const errors::Error& first, const errors::Error& second);

// The two lease operations of the check, replaceable by tests.
struct checkDependencies {
  std::function<repositorytransaction::InspectionFile(repositorytransaction::InspectionLease&, std::string_view,
                                                      rootpath::RouteObservation&)>
      openFile;
  std::function<void(repositorytransaction::InspectionLease&)> closeLease;
};

CheckResult checkWithDependencies(const repositorytransaction::Context& ctx, std::string_view root,
                                  const Document& document, const checkDependencies& dependencies);

}  // namespace corvane::agentintegration
