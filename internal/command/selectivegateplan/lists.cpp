// The list admitters shared by the planner input and the plan re-admission.
#include <algorithm>

#include "internal/command/selectivegateplan/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/proofvocab/proofvocab.h"

namespace corvane::selectivegateplan {
namespace {

// Turns JSON lists into sorted, duplicate-free lists of checked texts or patterns, and commands
// into JSON records. Most admitters pass an element check to one routine that reads the list,
// normalizes each text, sorts, and then finds duplicates by comparing neighbours, which works only
// after the sort. The JSON text lists and the compiled patterns repeat those steps on the
// document's own values to save copies. A violation leaves through errors::Fail, so a caller sees
// only the first one.
template <typename Text>
void unique(const std::vector<Text>& sorted, std::string_view context, bool allowEmpty) {
  if (sorted.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1]) errors::Fail("%s must be sorted and unique", {context});
  }
}

// Unsorted input is accepted and sorted; only duplicates fail. They are looked for after `element`
// has run, because it may change a text: "a" and " a " both become "a" under a trimming check and
// are refused.
template <typename F>
std::vector<std::string> sortedEach(const json::Value& raw, std::string_view context, bool allowEmpty, F element) {
  std::vector<std::string> items = textArray(raw, context, allowEmpty);
  // Runs before the sort, so the first bad element in the caller's order is the one reported.
  for (std::string& item : items) item = element(item);
  std::sort(items.begin(), items.end());
  unique(items, context, allowEmpty);
  return items;
}

}  // namespace

const std::vector<std::string>& selectiveGatePlanNonClaims() {
  // Built once, on the first call, and alive until the program ends, so callers may keep the
  // reference.
  static const std::vector<std::string> texts = {
      "Selective gate plans classify caller-owned change and policy facts only.",
      "Selective gate plans do not execute commands, authenticate receipts, approve merge, or prove proof freshness.",
      "Selective gate plans do not decide consumer fallback policy for unknown edges or unbound proof-like paths.",
  };
  return texts;
}

std::vector<std::string> textArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return admit::TextList(raw, context, {.item = nullptr, .allowEmpty = allowEmpty, .empty = "%s must not be empty"});
}

std::vector<std::string> sortedTextArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedEach(raw, context, allowEmpty,
                    [&](const std::string& s) { return admit::NonEmptyText(json::Value(s), context); });
}

namespace {

// textArray's checks, in its order; the texts are made by `take`.
template <class Doc, class Take>
json::List sortedTextListOf(Doc& raw, std::string_view context, bool allowEmpty, size_t room, Take take) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  auto& items = raw.AsList();
  // All types are checked before any text is taken. The moving overload therefore leaves a list
  // with a non-string in it untouched.
  for (const json::Value& item : items) {
    if (!item.IsString()) errors::Fail("%s must be an array", {context});
  }
  if (items.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  json::List out;
  out.reserve(items.size() + room);
  // `auto&` keeps the constness of `Doc`: a const document hands `take` read-only items, a mutable
  // one lets it move them out.
  for (auto& item : items) out.push_back(take(item));
  std::sort(out.begin(), out.end(),
            [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); });
  // Compares the texts as `take` returned them, so two items that differ only in trimmed space
  // count as duplicates.
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i].AsString() == out[i - 1].AsString()) errors::Fail("%s must be sorted and unique", {context});
  }
  return out;
}

}  // namespace

json::List sortedTextList(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedTextListOf(raw, context, allowEmpty, 0,
                          [&](const json::Value& item) { return json::Value(admit::NonEmptyText(item, context)); });
}

// Inside the function `raw` is a mutable lvalue, which is what lets the items be moved. If a later
// item fails, earlier ones may already have been moved out, so `raw` must not be reused after a
// throw.
json::List sortedTextList(json::Value&& raw, std::string_view context, bool allowEmpty, size_t room) {
  return sortedTextListOf(raw, context, allowEmpty, room, [&](json::Value& item) {
    // Admission may throw, so it runs before the item is touched. "x" keeps its length and the
    // original value is moved; " x " shrinks from 3 to 1, and the trimmed copy is used.
    std::string trimmed = admit::NonEmptyText(item, context);
    // Trimming only shortens: a text of the same length is the text as given.
    if (trimmed.size() == item.AsString().size()) return std::move(item);
    return json::Value(std::move(trimmed));
  });
}

std::vector<std::string> sortedDisplayCommandArray(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedEach(raw, context, allowEmpty,
                    [&](const std::string& s) { return admit::DisplayOnlyCommandText(json::Value(s), context); });
}

std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return sortedEach(raw, context, allowEmpty,
                    [&](const std::string& s) { return admit::SafeRepoRelativePath(s, context); });
}

// The checks of sortedPaths, in its order, made on views of the document's
// texts, which an admitted path keeps unchanged: the patterns compile from
// there, with no copy of each held beside its compiled form (of one glob of 30
// MB, a tenth of the command's peak memory).
std::vector<pathpattern::Pattern> compiledPatterns(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  // Views into `raw`, which must stay unchanged until the patterns are compiled. Sorting them
  // swaps views, not the texts.
  std::vector<std::string_view> texts;
  texts.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsString()) errors::Fail("%s must be an array", {context});
    texts.push_back(item.AsString());
  }
  if (texts.empty() && !allowEmpty) errors::Fail("%s must not be empty", {context});
  for (std::string_view text : texts) admit::SafeRepoRelativePath(text, context);
  std::sort(texts.begin(), texts.end());
  unique(texts, context, allowEmpty);
  std::vector<pathpattern::Pattern> out;
  out.reserve(texts.size());
  // Compiling starts only once every path is admitted and the list is known to be unique, since
  // CompileAdmitted takes admitted text.
  for (std::string_view text : texts) out.push_back(pathpattern::CompileAdmitted(text));
  return out;
}

std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context) {
  return sortedEach(raw, context, false, [&](const std::string& s) { return admit::RuleID(json::Value(s), context); });
}

std::vector<std::string> sortedEdgeClasses(const json::Value& raw, std::string_view context) {
  return sortedEach(raw, context, true, [&](const std::string& s) {
    return admit::Enum(json::Value(s), proofvocab::selectiveEdgeClasses, context);
  });
}

std::string safePath(const json::Value& raw, std::string_view context) { return admit::RepoPathText(raw, context); }

std::vector<std::string> sortedPrefixes(const json::Value& raw) {
  constexpr std::string_view context = "private path prefix";
  return sortedEach(raw, context, true, [&](const std::string& s) {
    std::string prefix = admit::NonEmptyPathText(json::Value(s), context);
    // "src/" passes and "src" fails. The empty test comes first because back() on an empty string
    // is undefined.
    if (prefix.empty() || prefix.back() != '/') {
      errors::Fail("private path prefix must identify a repository-relative directory prefix: %s", {prefix});
    }
    // The path check runs without the slash and must give back the same text, so a prefix it would
    // rewrite is refused. The slash stays in the result: "src/" does not begin "srcx/a", while
    // "src" would.
    const std::string dir = prefix.substr(0, prefix.size() - 1);
    if (admit::SafeRepoRelativePath(dir, context) != dir)
      errors::Fail("private path prefix must not escape the repository root");
    return prefix;
  });
}

void validateScanObligation(std::string_view ownership, std::string_view commandID, std::string_view reason,
                            std::string_view context) {
  // Each Tessal ownership fixes both id and reason. A caller-owned scan fixes only the reason and
  // may use any id except the two reserved here.
  if (ownership == "tessal_secret_scan") {
    if (commandID != "secret-scan" || reason != "secret_scan") {
      errors::Fail("%s tessal_secret_scan requires commandId secret-scan and reason secret_scan", {context});
    }
  } else if (ownership == "tessal_text_policy") {
    if (commandID != "text-policy" || reason != "text_policy") {
      errors::Fail("%s tessal_text_policy requires commandId text-policy and reason text_policy", {context});
    }
  } else if (ownership == "caller_owned_external") {
    if (reason != "external_secret_scan")
      errors::Fail("%s caller_owned_external requires reason external_secret_scan", {context});
    if (commandID == "secret-scan" || commandID == "text-policy") {
      errors::Fail("%s caller_owned_external must not reuse Tessal-owned commandId %s", {context, commandID});
    }
  } else {
    errors::Fail("%s commandOwnership is unsupported", {context});
  }
}

json::Value commandValue(const command& c) {
  // An absent optional leaves its key out instead of writing null.
  json::Object o{{"command", c.Command}, {"id", c.ID}, {"reason", c.Reason}};
  if (c.CommandOwnership) o["commandOwnership"] = *c.CommandOwnership;
  if (c.SourcePath) o["sourcePath"] = *c.SourcePath;
  return o;
}

namespace {

// The ids and reasons of the commands the planner adds itself: a plan may hold
// one such command per changed path, and each refers to the one copy of its words.
const json::Vocabulary& plannerWords() {
  // Allocated once and never deleted, so records that refer to its words stay valid even while
  // static objects are destroyed at exit.
  static const json::Vocabulary& words = *new json::Vocabulary({
      "artifact-integrity",
      "changed_requirement_or_proof_surface",
      "changed_requirement_witness",
      "dependency-freshness",
      "generated-artifact",
      "generated_artifact_generated_artifact_changed",
      "generated_artifact_source_changed",
      "public-api",
      "public_api_contract_surface_changed",
      "requirement-impact",
      "requirement-witness",
      "workspace_dependency_surface_changed",
  });
  return words;
}

}  // namespace

json::Value commandValue(command&& c) {
  json::Object o;
  // Exact key count, from 3 to 5: a command with an ownership but no source path reserves 4.
  o.reserve(3 + (c.CommandOwnership ? 1 : 0) + (c.SourcePath ? 1 : 0));
  o.emplace("command", std::move(c.Command));
  if (c.CommandOwnership) o.emplace("commandOwnership", std::move(*c.CommandOwnership));
  o.emplace("id", plannerWords().Word(c.ID));
  o.emplace("reason", plannerWords().Word(c.Reason));
  if (c.SourcePath) o.emplace("sourcePath", std::move(*c.SourcePath));
  return o;
}

}  // namespace corvane::selectivegateplan
