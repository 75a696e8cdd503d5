// The admitted close-out input and the phrase machinery shared by admission and
// the report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace re2 {
class RE2;
}

namespace corvane::readinesscloseout {

struct frontierPolicy {
  std::vector<std::string> ClosedRequiredText;
  std::vector<std::string> ClosedRowRequiredText;
  std::string ClosedStatus;
  std::vector<std::string> OpenRequiredText;
  std::string OpenStatus;
  std::string RowID;
};

struct inputDefinition {
  std::string Classification;
  std::string EvidenceClass;
  std::string ExpectedStatus;
  std::vector<std::string> ForbiddenText;
  std::string Reason;
  std::vector<std::string> RequiredText;
  std::string RowID;
};

// The phrase lists are texts, each the document's own list.
struct phraseRule {
  json::List DirectClaimPhrases;
  json::List EvidencePhrases;
  std::string FailureMessage;
  json::List PredicatePhrases;
  std::string RuleID;
  json::List SubjectPhrases;
};

struct closeoutInput {
  json::List EnvironmentPreconditions;  // texts, sorted; the document's own list
  std::string ExactCommand;
  frontierPolicy Frontier;
  std::vector<inputDefinition> InputDefinitions;  // by row id
  std::string MarkdownText;                       // trimmed
  std::vector<std::string> NegatedNonClaimPhrases;
  std::vector<std::string> NonClaims;   // the caller's, sorted, unique
  std::vector<phraseRule> PhraseRules;  // by rule id
  std::vector<std::string> ReadinessRowPrefixes;
  std::vector<std::string> ReadinessSections;
  std::string ReportID;
  std::string RunIdentity;
};

// Returns the admitted input; throws the first failing check's error. The
// environment preconditions and the phrase rules' lists are taken out of
// `raw`, which keeps the rest.
closeoutInput admitInput(json::Value& raw);

// Returns the caller's non-claims (sorted, unique) and the required ones,
// sorted, without repeats; the caller's texts are moved into the list.
json::List mergedNonClaims(std::vector<std::string>&& caller);

// Returns true when the segment names a subject and evidence of the rule and
// either a predicate or a direct claim.
bool matchesPhraseRule(std::string_view segment, const phraseRule& rule);

// A phrase rule with the phrase forms of its phrases computed once: each list
// holds the forms in the place of the rule's texts.
struct compiledPhraseRule {
  json::List Subject, Evidence, Predicate, DirectClaim;
  const phraseRule* Rule;
};

// Returns the phrase forms of `phrases`, in order.
std::vector<std::string> phraseForms(const std::vector<std::string>& phrases);

// Returns the rule with its phrase forms, made from the rule's own lists, which
// are left empty: a list of millions of short phrases so costs no second list.
compiledPhraseRule compilePhraseRule(phraseRule& rule);

// Returns true when the segment contains one of the phrase forms.
bool includesAnyForm(std::string_view segment, const std::vector<std::string>& forms);
bool includesAnyForm(std::string_view segment, const json::List& forms);

// Returns matchesPhraseRule's answer from the precomputed forms.
bool matchesCompiledRule(std::string_view segment, const compiledPhraseRule& rule);

// Returns true when a negated non-claim phrase is scoped (blocked on something
// specific, or a negation of an action such as "does not prove").
bool isScopedNonClaimSuppressor(std::string_view value);

// Returns the values without repeats, sorted bytewise.
std::vector<std::string> uniqueSorted(std::vector<std::string> values);

// Returns true when `a` orders before `b`: simple lower case compared bytewise,
// ties by the unchanged bytes.
bool jsLocaleLess(std::string_view a, std::string_view b);

// The pattern of a backlog row id ("ABC-12", "AB-CD-3A").
const re2::RE2& rowIDPattern();

}  // namespace corvane::readinesscloseout
