// Model and assessment accessors, the validation error and small helpers.
#include <algorithm>

#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

ValidationError::ValidationError(std::string code, std::string path)
    : errors::Error(code + ": " + path), code_(std::move(code)), path_(std::move(path)) {}

std::string ErrorCode(const std::exception& error) {
  if (const auto* v = dynamic_cast<const ValidationError*>(&error)) return v->Code();
  return "";
}

std::vector<std::string> Model::ResolvedSourceNonClaims() const {
  std::vector<std::string> out = atomic_.SourceNonClaims;
  for (const std::string& ref : atomic_.SourceNonClaimRefs) {
    auto it = std::lower_bound(atomic_.NonClaimDefinitions.begin(), atomic_.NonClaimDefinitions.end(), ref,
                               [](const NonClaimDefinition& d, const std::string& id) { return d.NonClaimID < id; });
    if (it != atomic_.NonClaimDefinitions.end() && it->NonClaimID == ref) out.push_back(it->Statement);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::pair<Model, bool> Assessment::Model() const& {
  if (admitted_ && violations_.empty()) return {model_, true};
  return {requirementsourcemodel::Model(), false};
}

std::pair<Model, bool> Assessment::Model() && {
  if (admitted_ && violations_.empty()) return {std::move(model_), true};
  return {requirementsourcemodel::Model(), false};
}

std::pair<AssessmentSummary, bool> Assessment::Summary() const {
  if (admitted_) return {summary_, true};
  return {AssessmentSummary(), false};
}

std::vector<std::string> LifecycleStates() { return {"active", "deprecated", "removed", "superseded"}; }

namespace detail {

Model Builder::makeModel(AtomicProjection atomic, LayoutProjection layout, ReferenceProjection references) {
  Model m;
  m.atomic_ = std::move(atomic);
  m.layout_ = std::move(layout);
  m.references_ = std::move(references);
  return m;
}

Assessment Builder::makeAssessment(Model model, AssessmentSummary summary, std::vector<PolicyViolation> violations,
                                   bool keepModel) {
  Assessment a;
  if (keepModel) a.model_ = std::move(model);
  a.summary_ = std::move(summary);
  a.violations_ = std::move(violations);
  a.admitted_ = true;
  return a;
}

}  // namespace detail

}  // namespace corvane::requirementsourcemodel
