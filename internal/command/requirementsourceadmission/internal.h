// Package-private declarations of requirementsourceadmission.
#pragma once

#include <map>
#include <string>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"

namespace corvane::requirementsourceadmission {

struct SourceAccess {
  static Source make(model::Model m, std::map<std::string, std::string, std::less<>> digests) {
    Source s;
    s.model_ = std::move(m);
    s.reviewDigests_ = std::move(digests);
    s.admitted_ = true;
    return s;
  }
  static const model::Model& modelOf(const Source& s) { return s.model_; }
};

// Returns the review digest of every requirement of `m`, keyed by requirement id.
std::map<std::string, std::string, std::less<>> reviewDependencyDigests(const model::Model& m);

// Writes `text` as a JSON string the way the review digests encode it.
void appendReviewString(std::string& out, std::string_view text);

// Stops the program on a fault in a built-in table.
[[noreturn]] void stopProgram(std::string_view message);

}  // namespace corvane::requirementsourceadmission
