// Package-private declarations of requirementsourceadmission.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/requirementsourceadmission/requirementsourceadmission.h"
#include "internal/kernel/concurrent/concurrent.h"

namespace corvane::requirementsourceadmission {

// The review digests of one admitted source, computed when first asked for.
// A digest reads source-wide tables (definitions, the boundary, the scenarios
// and derivations covering each requirement), which are built once; one
// requirement's digest is then computed on its own, and all of them at once
// are kept. Every copy of a source shares one instance, which any number of
// threads may read. The model passed in must be the source's own.
class ReviewDigests {
 public:
  ReviewDigests();
  ~ReviewDigests();
  ReviewDigests(const ReviewDigests&) = delete;
  ReviewDigests& operator=(const ReviewDigests&) = delete;

  // Returns the review digest of the requirement at `index` of `m`.
  std::string At(const model::Model& m, int64_t index) const;
  // Returns the review digests of every requirement of `m`, in id order.
  const std::vector<std::string>& All(const model::Model& m) const;

 private:
  const reviewTables& tables(const model::Model& m) const;
  mutable concurrent::Once tablesOnce_, allOnce_;
  mutable std::unique_ptr<reviewTables> tables_;
  mutable std::vector<std::string> all_;
  mutable std::atomic<bool> allReady_{false};
};

struct SourceAccess {
  // The model's references all resolve (normalization refused any that do
  // not), so its review digests can always be computed and are left until a
  // requirement is read.
  static Source make(model::Model m) {
    Source s;
    s.model_ = std::move(m);
    s.reviewDigests_ = std::make_shared<const ReviewDigests>();
    s.admitted_ = true;
    return s;
  }
  static const model::Model& modelOf(const Source& s) { return s.model_; }
};

// Returns Source::NonClaimStatements of a source whose model is `m`.
std::vector<std::string_view> nonClaimStatements(const model::Model& m);

// Writes `text` as a JSON string the way the review digests encode it.
void appendReviewString(std::string& out, std::string_view text);

// Stops the program on a fault in a built-in table.
[[noreturn]] void stopProgram(std::string_view message);

}  // namespace corvane::requirementsourceadmission
