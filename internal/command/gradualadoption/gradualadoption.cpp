// The gradual adoption profile: its list admissions, the top-level admission,
// the seven nested objects and the report that judges them.
#include <algorithm>
#include <charconv>
#include <iterator>

#include "internal/command/gradualadoption/gradualadoption.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/contractenv/contractenv.h"

namespace corvane::gradualadoption {
namespace {

constexpr std::string_view kInputContext = "tessal gradual adoption input";
constexpr std::string_view kNonBlocking = "non_blocking";

constexpr std::string_view kInputKeys[] = {
    "adoptionId",        "adoptionMode", "agentReport", "budget",   "module",       "nativeWitnesses", "nonClaims",
    "packageVersionRef", "proofBinding", "repository",  "rollback", "rolloutClaim", "schemaVersion",
};

// The admitted top level; the seven objects are held unchecked, as pointers
// into the input document (which outlives the build), so that a long list in
// one of them is not copied before its admission reads it.
struct adoptionInput {
  std::string AdoptionID;
  std::string AdoptionMode;
  const json::Object* AgentReport = nullptr;
  const json::Object* Budget = nullptr;
  const json::Object* Module = nullptr;
  const json::Object* NativeWitnesses = nullptr;
  // The caller's, admitted: merged with the fixed ones once the document is
  // released, which can no longer fail for texts admitted already. For a
  // document released afterwards they are its own values, admitted where they
  // lie (NonClaimValues), else copies (NonClaims).
  std::vector<std::string> NonClaims;
  json::List NonClaimValues;
  std::string PackageVersionRef;
  const json::Object* ProofBinding = nullptr;
  const json::Object* Repository = nullptr;
  const json::Object* Rollback = nullptr;
  bool RolloutClaim = false;
};

std::vector<std::string> fixedTexts(const std::array<std::string_view, 3>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// Throws "%s must be unique" when a text is met twice. The positions are sorted
// by their texts, four bytes a text where a set of them would cost ten times that.
void requireUnique(const std::vector<std::string>& texts, std::string_view context) {
  std::vector<uint32_t> order(texts.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; });
  if (std::adjacent_find(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return texts[a] == texts[b]; }) !=
      order.end()) {
    errors::Fail("%s must be unique", {context});
  }
}

// With `movable` (the document itself, released afterwards), the caller's
// non-claims are admitted where they lie and moved out of it.
adoptionInput admitAdoptionInput(const json::Value& raw, json::Value* movable) {
  if (!raw.IsObject()) errors::Fail("tessal gradual adoption input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in, kInputKeys, kInputContext);
  admit::SchemaVersion(in, 1, "tessal gradual adoption");
  adoptionInput out;
  out.AdoptionID = admit::RuleID(admit::Member(in, "adoptionId"), "tessal gradual adoption adoptionId");
  out.AdoptionMode = admit::NonEmptyText(admit::Member(in, "adoptionMode"), "adoptionMode");
  const json::Value& rollout = admit::Member(in, "rolloutClaim");
  if (!rollout.IsBool()) errors::Fail("rolloutClaim must be boolean");
  out.RolloutClaim = rollout.AsBool();
  out.PackageVersionRef = admit::NonEmptyText(admit::Member(in, "packageVersionRef"), "packageVersionRef");
  if (json::Value* taken = movable != nullptr ? movable->Find("nonClaims") : nullptr; taken != nullptr) {
    // admit::NormalizeSortedTextArray's checks, in its order and with its messages.
    const admit::TextListPolicy policy{.allowEmpty = false, .order = admit::ListOrder::sortedUnique};
    out.NonClaimValues = admit::TextListValues(*taken, "gradual adoption nonClaims", policy);
  } else {
    out.NonClaims =
        admit::NormalizeSortedTextArray(admit::Member(in, "nonClaims"), "gradual adoption nonClaims", false);
  }
  const auto object = [&](std::string_view key) {
    const json::Value& v = admit::Member(in, key);
    if (!v.IsObject()) errors::Fail("%s must be an object", {"tessal gradual adoption " + std::string(key)});
    return &v.AsObject();
  };
  out.AgentReport = object("agentReport");
  out.Budget = object("budget");
  out.Module = object("module");
  out.NativeWitnesses = object("nativeWitnesses");
  out.ProofBinding = object("proofBinding");
  out.Repository = object("repository");
  out.Rollback = object("rollback");
  return out;
}

std::vector<std::string> noTexts() { return {}; }

// Reads a budget integer: number text of a base-10 signed 64-bit integer (not
// necessarily canonical), or an integer the program built itself.
int64_t intFromRaw(const json::Value& raw) {
  if (raw.IsInteger()) return raw.AsInteger();
  if (!raw.IsNumber()) errors::Fail("must be a JSON integer");
  std::string_view text = raw.AsNumber();
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) errors::Fail("must be a JSON integer");
  return value;
}

int64_t nonNegativeInt(const json::Value& raw, std::string_view field, failureList& failures, int64_t minimum) {
  int64_t value = 0;
  try {
    value = intFromRaw(raw);
  } catch (const errors::Error& e) {
    errors::PassEnvironmentFailure(e);
    failures.push_back(errors::Format("%s %s", {field, e.message()}));
    return 0;
  }
  if (value < minimum) {
    failures.push_back(errors::Format("%s must be an integer >= %d", {field, minimum}));
    return 0;
  }
  return value;
}

// A rollback owner or version pin: any text is kept as written unless it is
// secret-like, which is recorded and kept out of the report; a value that is
// not text stands as empty text.
std::string rollbackText(const json::Value& raw, std::string_view context, failureList& failures) {
  if (!raw.IsString()) return "";
  if (admit::ContainsSecretLikeValue(raw.AsString())) {
    failures.push_back(errors::Format("%s must not contain secret-like values", {context}));
    return "";
  }
  return raw.AsString();
}

std::vector<report::RuleResult> adoptionRuleResults(const failureList& failures) {
  return report::NumberedRuleResults(
      "tessal.gradual-adoption",
      {"tessal.gradual-adoption.accepted", "passed", "gradual adoption profile is bounded and non-blocking", {}},
      failures);
}

json::Value pick(const json::Object& object, std::initializer_list<std::string_view> keys) {
  json::Object out;
  for (std::string_view k : keys) out[k] = object.at(k);
  return out;
}

// The same as pick, but the values are moved out of `object`.
json::Value take(json::Object& object, std::initializer_list<std::string_view> keys) {
  json::Object out;
  for (std::string_view k : keys) out[k] = std::move(object.at(k));
  return out;
}

// Returns true when two lists of texts, each sorted bytewise without repeats,
// hold the same texts, comparing them item by item without copies.
template <typename Text>
bool sameSortedTexts(const json::List& left, const std::vector<Text>& right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(),
                    [](const json::Value& a, const Text& b) { return a.IsString() && a.AsString() == b; });
}

// The same for a list of texts sorted the same way.
bool sameSortedTexts(const json::List& left, const json::List& right) {
  return left.size() == right.size() &&
         std::equal(left.begin(), left.end(), right.begin(), [](const json::Value& a, const json::Value& b) {
           return a.IsString() && b.IsString() && a.AsString() == b.AsString();
         });
}

}  // namespace

// ---------------------------------------------------------------------------
// List admissions

json::Object objectField(const json::Object& record, std::string_view key, std::string_view context) {
  const json::Value& v = admit::Member(record, key);
  if (!v.IsObject()) errors::Fail("%s must be an object", {context});
  return v.AsObject();
}

std::string safePath(const json::Value& raw, std::string_view context) {
  if (!raw.IsString()) errors::Fail("%s must be a repository-relative POSIX path", {context});
  return admit::SafeRepoRelativePath(raw.AsString(), context);
}

std::vector<std::string_view> sortedRuleIDViews(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string_view> ids;
  ids.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    // admit::RuleID throws the first item's error; an admitted id is its own
    // text, which trimming and the secret check of the normalisation keep.
    if (!item.IsString() || !admit::IsRuleID(item.AsString())) admit::RuleID(item, context);
    ids.push_back(item.AsString());
  }
  std::sort(ids.begin(), ids.end());
  if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) errors::Fail("%s must be unique", {context});
  return ids;
}

json::List takeSortedRuleIDs(json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  json::List& items = raw.AsList();
  // The same checks in the same order as sortedRuleIDViews: every item first,
  // in input order, then uniqueness once sorted.
  for (const json::Value& item : items) {
    if (!item.IsString() || !admit::IsRuleID(item.AsString())) admit::RuleID(item, context);
  }
  std::sort(items.begin(), items.end(),
            [](const json::Value& a, const json::Value& b) { return a.AsString() < b.AsString(); });
  if (std::adjacent_find(items.begin(), items.end(), [](const json::Value& a, const json::Value& b) {
        return a.AsString() == b.AsString();
      }) != items.end()) {
    errors::Fail("%s must be unique", {context});
  }
  json::List out = std::move(items);
  return out;
}

json::List sharedSortedRuleIDs(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  // The same checks in the same order as sortedRuleIDViews: every item first.
  const json::List& items = raw.AsList();
  bool ascending = true;
  for (size_t i = 0; i < items.size(); ++i) {
    const json::Value& item = items[i];
    if (!item.IsString() || !admit::IsRuleID(item.AsString())) admit::RuleID(item, context);
    if (i > 0 && !(items[i - 1].AsString() < item.AsString())) ascending = false;
  }
  json::List out;
  out.reserve(items.size());
  if (ascending) {
    // Sorted and unique already: referred to in their order, with nothing beside.
    for (const json::Value& item : items) out.push_back(json::Value::Shared(item.AsString()));
    return out;
  }
  // Else sorted through pointers to the texts that the values refer to.
  for (const std::string* id : sortedUniqueTexts(items, context)) out.push_back(json::Value::Shared(*id));
  return out;
}

std::vector<std::string> sortedRuleIDArray(const json::Value& raw, std::string_view context) {
  std::vector<std::string_view> ids = sortedRuleIDViews(raw, context);
  return std::vector<std::string>(ids.begin(), ids.end());
}

json::List textList(const std::vector<std::string_view>& items) {
  json::List out;
  out.reserve(items.size());
  for (std::string_view s : items) out.emplace_back(s);
  return out;
}

std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> paths;
  paths.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) paths.push_back(safePath(item, context));
  return admit::NormalizeSortedText(std::move(paths), context, true);
}

std::vector<std::string> preserveText(const json::Value& raw, std::string_view context, bool allowEmpty) {
  std::vector<std::string> texts = admit::TextArray(raw, context, allowEmpty);
  requireUnique(texts, context);
  return texts;
}

std::vector<std::string> preserveDisplayCommands(const json::Value& raw, std::string_view context, bool allowEmpty) {
  std::vector<std::string> texts = admit::TextArray(raw, context, allowEmpty);
  for (std::string& t : texts) t = admit::DisplayOnlyCommandText(json::Value(t), context);
  requireUnique(texts, context);
  return texts;
}

// ---------------------------------------------------------------------------
// Profile objects

json::Object admitRepository(const json::Object& in, failureList& failures) {
  recordKnownKeys(in,
                  {"customRuleBoundary", "primaryLanguages", "profilePath", "repositoryClass", "repositoryId",
                   "verifierCodeCopied"},
                  "gradual adoption repository", failures);
  json::Object out;
  out["repositoryId"] = recordFailure(failures, std::string(), [&] {
    return admit::RuleID(admit::Member(in, "repositoryId"), "gradual adoption repositoryId");
  });
  out["repositoryClass"] = recordFailure(failures, std::string(), [&] {
    return admit::NonEmptyText(admit::Member(in, "repositoryClass"), "repositoryClass");
  });
  out["profilePath"] = recordFailure(
      failures, std::string(), [&] { return safePath(admit::Member(in, "profilePath"), "repository profilePath"); });
  // Admitted for its failures only: no report shows the languages.
  recordFailure(failures, noTexts(), [&] {
    return admit::NormalizeSortedTextArray(admit::Member(in, "primaryLanguages"), "repository primaryLanguages", false);
  });
  const json::Value& copied = admit::Member(in, "verifierCodeCopied");
  if (!copied.IsBool() || copied.AsBool()) failures.push_back("gradual adoption must not copy verifier source code");
  out["verifierCodeCopied"] = false;
  const json::Value& boundary = admit::Member(in, "customRuleBoundary");
  if (!boundary.IsString() || boundary.AsString() != "profile_only") {
    failures.push_back("custom rule boundary must be profile_only");
  }
  out["customRuleBoundary"] = "profile_only";
  return out;
}

json::Object admitModule(const json::Object& in, failureList& failures, std::string_view prefix, json::Object* movable,
                         const json::List** inPlace) {
  const std::string p(prefix);
  recordKnownKeys(in, {"moduleId", "requirementIds", "specPath"}, p + " module", failures);
  json::Object out;
  const std::string context = p + " module requirementIds";
  if (inPlace != nullptr) *inPlace = nullptr;
  json::List ids = recordFailure(failures, json::List(), [&] {
    if (inPlace != nullptr) {
      const json::Value& raw = admit::Member(in, "requirementIds");
      // Ascending ids pass every check and are their own sorted list.
      if (raw.IsList() && admit::IsAscendingRuleIDs(raw.AsList())) {
        *inPlace = &raw.AsList();
        return json::List();
      }
      return sharedSortedRuleIDs(raw, context);
    }
    if (movable == nullptr) return textList(sortedRuleIDViews(admit::Member(in, "requirementIds"), context));
    auto raw = movable->find("requirementIds");
    if (raw == movable->end()) return textList(sortedRuleIDViews(json::Value(), context));
    return takeSortedRuleIDs(raw->second, context);
  });
  const size_t count = inPlace != nullptr && *inPlace != nullptr ? (*inPlace)->size() : ids.size();
  if (count == 0) failures.push_back("module must declare at least one requirement");
  if (count > 15) failures.push_back("gradual adoption module must stay bounded to at most 15 requirements");
  if (inPlace == nullptr || *inPlace == nullptr) out["requirementIds"] = std::move(ids);
  out["moduleId"] = recordFailure(failures, std::string(),
                                  [&] { return admit::RuleID(admit::Member(in, "moduleId"), p + " moduleId"); });
  out["specPath"] = recordFailure(failures, std::string(),
                                  [&] { return safePath(admit::Member(in, "specPath"), "module specPath"); });
  return out;
}

json::Object admitProofBinding(const json::Object& in, failureList& failures,
                               std::vector<std::string_view>& requirementIDs, json::Object* movable,
                               const json::List** sortedAlready) {
  recordKnownKeys(in, {"bindingFormat", "bindingPath", "requirementIds", "witnessCommandIds"},
                  "gradual adoption proofBinding", failures);
  json::Object out;
  const json::Value& format = admit::Member(in, "bindingFormat");
  if (!format.IsString() || format.AsString() != "requirement_to_witness") {
    failures.push_back("proofBinding bindingFormat must be requirement_to_witness");
  }
  out["bindingFormat"] = "requirement_to_witness";
  const json::Value& rawIDs = admit::Member(in, "requirementIds");
  // A list of ids in strictly ascending order passes every check, and is its
  // own sorted list: it is read where it lies, without a view of each id.
  const auto ascendingIDs = [](const json::List& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (!items[i].IsString() || !admit::IsRuleID(items[i].AsString())) return false;
      if (i > 0 && !(items[i - 1].AsString() < items[i].AsString())) return false;
    }
    return true;
  };
  if (sortedAlready != nullptr && rawIDs.IsList() && ascendingIDs(rawIDs.AsList())) {
    *sortedAlready = &rawIDs.AsList();
    requirementIDs.clear();
  } else {
    requirementIDs = recordFailure(failures, std::vector<std::string_view>(),
                                   [&] { return sortedRuleIDViews(rawIDs, "proofBinding requirementIds"); });
  }
  constexpr std::string_view witnessContext = "proofBinding witnessCommandIds";
  json::List witnessIds = recordFailure(failures, json::List(), [&] {
    if (movable == nullptr) return textList(sortedRuleIDViews(admit::Member(in, "witnessCommandIds"), witnessContext));
    auto raw = movable->find("witnessCommandIds");
    if (raw == movable->end()) return textList(sortedRuleIDViews(json::Value(), witnessContext));
    return takeSortedRuleIDs(raw->second, witnessContext);
  });
  if (witnessIds.empty()) failures.push_back("proofBinding must declare at least one witness command");
  out["witnessCommandIds"] = std::move(witnessIds);
  out["bindingPath"] = recordFailure(
      failures, std::string(), [&] { return safePath(admit::Member(in, "bindingPath"), "proofBinding bindingPath"); });
  return out;
}

namespace {

// The commands admitted under `vocab` (a Vocabulary, or a VocabularyView into
// `in`), in input order.
template <typename AnyVocabulary>
witnessAdmission admitCommandsWith(const json::Object& in, failureList& failures, const AnyVocabulary& vocab) {
  const json::Value& commands = admit::Member(in, "commands");
  if (!commands.IsList()) errors::Fail("gradual adoption nativeWitnesses.commands must be an array");
  witnessAdmission out;
  out.Commands.reserve(commands.AsList().size());
  for (const json::Value& item : commands.AsList()) {
    out.Commands.push_back(witnesscommand::AdmitWithVocabulary(item, vocab));
  }
  if (out.Commands.empty()) failures.push_back("gradual adoption must declare at least one native witness command");
  return out;
}

}  // namespace

witnessAdmission admitWitnessCommands(const json::Object& in, failureList& failures) {
  witnessAdmission out = admitWitnessCommandList(in, failures, false);
  out.Plan = witnesscommand::PlanCommands(out.Commands).JSONValue();
  return out;
}

witnessAdmission admitWitnessCommandList(const json::Object& in, failureList& failures, bool inPlace) {
  recordKnownKeys(in, {"commands", "vocabulary"}, "gradual adoption nativeWitnesses", failures);
  const json::Value& raw = admit::Member(in, "vocabulary");
  // In place, the vocabulary's lists are read where they lie in `in`, which
  // outlives the admission; only the admitted commands are kept.
  if (inPlace) return admitCommandsWith(in, failures, witnesscommand::CheckedVocabularyView(raw));
  // The admitted copy is made and dropped here, before the copies that a kept
  // document's payloads make: measured, they reuse its storage, where reading
  // the vocabulary in place leaves them none and the peak grows.
  return admitCommandsWith(in, failures, witnesscommand::AdmitVocabularySnapshot(raw).Vocab);
}

json::Object admitAgentReport(const json::Object& in, failureList& failures, std::vector<std::string>* questionsOut) {
  recordKnownKeys(in, {"artifactPath", "outputMode", "reportKind", "routeQuestions", "schemaId"},
                  "gradual adoption agentReport", failures);
  json::Object out;
  const json::Value& kind = admit::Member(in, "reportKind");
  if (!kind.IsString() || kind.AsString() != ReportKind) {
    failures.push_back("agentReport reportKind must be tessal.gradual-adoption");
  }
  out["reportKind"] = ReportKind;
  const json::Value& mode = admit::Member(in, "outputMode");
  if (!mode.IsString() || mode.AsString() != kNonBlocking) {
    failures.push_back("agentReport outputMode must be non_blocking");
  }
  out["outputMode"] = kNonBlocking;
  std::vector<std::string> questions = recordFailure(failures, noTexts(), [&] {
    return admit::NormalizeSortedTextArray(admit::Member(in, "routeQuestions"), "agentReport routeQuestions", false);
  });
  for (std::string_view q : standardQuestions) {
    if (std::find(questions.begin(), questions.end(), q) == questions.end()) {
      failures.push_back(errors::Format("agentReport routeQuestions must include %s", {q}));
    }
  }
  if (questionsOut != nullptr) {
    *questionsOut = std::move(questions);
  } else {
    out["routeQuestions"] = textList(questions);
  }
  out["artifactPath"] = recordFailure(
      failures, std::string(), [&] { return safePath(admit::Member(in, "artifactPath"), "agentReport artifactPath"); });
  out["schemaId"] = recordFailure(failures, std::string(),
                                  [&] { return admit::RuleID(admit::Member(in, "schemaId"), "agentReport schemaId"); });
  return out;
}

json::Object admitBudget(const json::Object& in, failureList& failures) {
  recordKnownKeys(in,
                  {"copiedVerifierFileCount", "customRuleCount", "maxAddedSeconds", "maxCustomRuleCount",
                   "maxProfileLines", "maxSetupMinutes", "profileLines"},
                  "gradual adoption budget", failures);
  const auto read = [&](std::string_view field, int64_t minimum) {
    return nonNegativeInt(admit::Member(in, field), field, failures, minimum);
  };
  int64_t profileLines = read("profileLines", 1);
  int64_t maxProfileLines = read("maxProfileLines", 1);
  int64_t customRuleCount = read("customRuleCount", 0);
  int64_t maxCustomRuleCount = read("maxCustomRuleCount", 0);
  int64_t copied = read("copiedVerifierFileCount", 0);
  if (copied != 0) failures.push_back("copiedVerifierFileCount must be 0");
  if (maxProfileLines < profileLines) failures.push_back("profileLines must not exceed maxProfileLines");
  if (maxCustomRuleCount < customRuleCount) failures.push_back("customRuleCount must not exceed maxCustomRuleCount");
  int64_t maxAddedSeconds = read("maxAddedSeconds", 0);
  int64_t maxSetupMinutes = read("maxSetupMinutes", 1);
  json::Object out;
  out["copiedVerifierFileCount"] = int64_t{0};
  out["customRuleCount"] = customRuleCount;
  out["maxAddedSeconds"] = maxAddedSeconds;
  out["maxCustomRuleCount"] = maxCustomRuleCount;
  out["maxProfileLines"] = maxProfileLines;
  out["maxSetupMinutes"] = maxSetupMinutes;
  out["profileLines"] = profileLines;
  return out;
}

json::Object admitRollback(const json::Object& in, failureList& failures) {
  recordKnownKeys(in, {"disableCommand", "owner", "versionPin"}, "gradual adoption rollback", failures);
  json::Object out;
  out["disableCommand"] = recordFailure(failures, std::string(), [&] {
    return admit::DisplayOnlyCommandText(admit::Member(in, "disableCommand"),
                                         "gradual adoption rollback disableCommand");
  });
  out["owner"] = rollbackText(admit::Member(in, "owner"), "gradual adoption rollback owner", failures);
  out["versionPin"] = rollbackText(admit::Member(in, "versionPin"), "gradual adoption rollback versionPin", failures);
  return out;
}

std::vector<std::string> witnessIDs(const std::vector<witnesscommand::Command>& commands) {
  std::vector<std::string> ids;
  ids.reserve(commands.size());
  for (const witnesscommand::Command& c : commands) ids.push_back(c.ID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

witnesscommand::Plan planOfIDsAndGroups(const std::vector<witnesscommand::Command>& commands) {
  std::vector<witnesscommand::Command> slim(commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    slim[i].ID = commands[i].ID;
    slim[i].ParallelGroup = commands[i].ParallelGroup;
  }
  return witnesscommand::PlanCommands(slim);
}

std::vector<std::string> commandIDsFromPlan(const json::Value& plan) {
  std::vector<std::string> ids;
  const json::Value& commands = admit::Member(plan, "commands");
  if (!commands.IsList()) return ids;
  for (const json::Value& c : commands.AsList()) {
    const json::Value& id = admit::Member(c, "id");
    if (id.IsString()) ids.push_back(id.AsString());
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// ---------------------------------------------------------------------------
// The report

json::Object InputFromContractEnvelope(const json::Value& raw) {
  json::Object envelope = contractenv::Object(raw, ProfileSchema, "gradual adoption", {"input"});
  return contractenv::ObjectField(envelope, "input", "gradual adoption contract envelope");
}

namespace {

// The report of the document, which `release`, when given, is: it is released
// once every part of it has been admitted and compared. With `kept` (a document
// the caller keeps while the record lives), the document is read in place, the
// record's module ids refer to its texts or, where they stand admitted already,
// are left out of the record and `*kept` is set to their list in the document;
// the WitnessPlan stays null.
AdoptionReportResult buildReport(const json::Value& raw, json::Value* release, const json::List** kept = nullptr) {
  // Either way the caller reads only the record.
  const bool recordOnly = release != nullptr || kept != nullptr;
  adoptionInput in = admitAdoptionInput(raw, release);
  // A document that is released afterwards gives up its id lists: they are
  // checked and sorted where they lie and moved into the report.
  const auto movable = [&](std::string_view key) -> json::Object* {
    return release != nullptr ? &release->AsObject().at(key).AsObject() : nullptr;
  };
  failureList failures;
  json::Object repository = admitRepository(*in.Repository, failures);
  json::Object module = admitModule(*in.Module, failures, "gradual adoption", movable("module"), kept);
  const bool moduleIDsInPlace = kept != nullptr && *kept != nullptr;
  std::vector<std::string_view> bindingRequirementIDs;
  // Kept, the binding's ids are read in place when they are in order already.
  const json::List* bindingIDsInPlace = nullptr;
  json::Object binding = admitProofBinding(*in.ProofBinding, failures, bindingRequirementIDs, movable("proofBinding"),
                                           kept != nullptr ? &bindingIDsInPlace : nullptr);
  // The plan is made once the document is released: nothing admitted after
  // the commands throws, so its error, if any, is still the one thrown.
  witnessAdmission witnesses = admitWitnessCommandList(*in.NativeWitnesses, failures, recordOnly);
  // The route questions become the report's list only once the document is
  // released, so the list is not held beside both the document and the texts.
  std::vector<std::string> routeQuestions;
  json::Object agentReport = admitAgentReport(*in.AgentReport, failures, &routeQuestions);
  json::Object budget = admitBudget(*in.Budget, failures);
  json::Object rollback = admitRollback(*in.Rollback, failures);

  // The admitted id lists are sorted without repeats (or empty where their
  // admission failed), and so are the witness ids: they compare item by item.
  const json::List& moduleIds = moduleIDsInPlace ? **kept : module.at("requirementIds").AsList();
  if (in.AdoptionMode != kNonBlocking) failures.push_back("adoptionMode must be non_blocking");
  if (in.RolloutClaim) failures.push_back("rolloutClaim must be false for gradual adoption");
  const bool idsMatch = bindingIDsInPlace != nullptr ? sameSortedTexts(moduleIds, *bindingIDsInPlace)
                                                     : sameSortedTexts(moduleIds, bindingRequirementIDs);
  if (!idsMatch) {
    failures.push_back("module requirementIds must match proofBinding requirementIds");
  }
  if (!sameSortedTexts(binding.at("witnessCommandIds").AsList(), witnessIDs(witnesses.Commands))) {
    failures.push_back("proofBinding witnessCommandIds must match native witness command ids");
  }

  // The binding's ids were views into the document, which nothing reads now.
  std::vector<std::string_view>().swap(bindingRequirementIDs);
  in.AgentReport = in.Budget = in.Module = in.NativeWitnesses = in.ProofBinding = in.Repository = in.Rollback = nullptr;
  if (release != nullptr) *release = json::Value();
  // A caller that reads only the record sees the plan's ids and groups: the
  // plan is made of those, not of a copy of every command.
  witnesses.Plan = recordOnly ? planOfIDsAndGroups(witnesses.Commands).JSONValue()
                              : witnesscommand::PlanCommands(witnesses.Commands).JSONValue();
  // Only their count is read from here on.
  const size_t witnessCount = witnesses.Commands.size();
  std::vector<witnesscommand::Command>().swap(witnesses.Commands);
  agentReport["routeQuestions"] = admit::StringSliceToAny(std::move(routeQuestions));
  std::vector<std::string>().swap(routeQuestions);

  AdoptionReportResult result;
  report::Record& r = result.Record;
  r.SchemaVersion = 1;
  r.ReportKind = ReportKind;
  r.ReportID = in.AdoptionID;
  r.State = report::PassedOrFailed(failures.empty());
  r.Summary["addedSecondsBudget"] = budget.at("maxAddedSeconds");
  r.Summary["copiedVerifierFileCount"] = budget.at("copiedVerifierFileCount");
  r.Summary["customRuleCount"] = budget.at("customRuleCount");
  r.Summary["moduleId"] = module.at("moduleId");
  r.Summary["outputMode"] = agentReport.at("outputMode");
  r.Summary["profileLineCount"] = budget.at("profileLines");
  r.Summary["repositoryClass"] = repository.at("repositoryClass");
  r.Summary["requirementCount"] = static_cast<int64_t>(moduleIds.size());
  r.Summary["rolloutClaim"] = in.RolloutClaim;
  r.Summary["setupMinutesBudget"] = budget.at("maxSetupMinutes");
  r.Summary["witnessCommandCount"] = static_cast<int64_t>(witnessCount);

  json::Object witnessPlan;
  witnessPlan["commandIds"] = textList(commandIDsFromPlan(witnesses.Plan));
  // Build's caller reads only the record: the plan's groups are moved into it.
  if (json::Value* groups = witnesses.Plan.Find("parallelGroups"); recordOnly && groups != nullptr) {
    witnessPlan["parallelGroups"] = std::move(*groups);
  } else {
    witnessPlan["parallelGroups"] = admit::Member(witnesses.Plan, "parallelGroups");
  }
  // Added one by one: an initializer list would copy each value once more.
  r.Diagnostics.reserve(6);
  r.Diagnostics.push_back({"agentReport", take(agentReport, {"artifactPath", "routeQuestions", "schemaId"})});
  r.Diagnostics.push_back({"module", moduleIDsInPlace ? take(module, {"moduleId", "specPath"})
                                                      : take(module, {"moduleId", "requirementIds", "specPath"})});
  r.Diagnostics.push_back({"packageVersionRef", in.PackageVersionRef});
  r.Diagnostics.push_back({"proofBinding", take(binding, {"bindingPath", "witnessCommandIds"})});
  r.Diagnostics.push_back({"rollback", pick(rollback, {"disableCommand", "owner", "versionPin"})});
  r.Diagnostics.push_back({"witnessPlan", std::move(witnessPlan)});
  r.RuleResults = adoptionRuleResults(failures);
  r.NonClaims = release != nullptr
                    ? admit::MergeAdmittedNonClaimValues(fixedTexts(gradualAdoptionNonClaims),
                                                         std::move(in.NonClaimValues), "gradual adoption")
                    : admit::MergeAdmittedNonClaims(fixedTexts(gradualAdoptionNonClaims), std::move(in.NonClaims),
                                                    "gradual adoption");
  if (!recordOnly) result.WitnessPlan = std::move(witnesses.Plan);
  return result;
}

}  // namespace

AdoptionReportResult BuildReport(const json::Value& raw) { return buildReport(raw, nullptr); }

AdoptionReportResult buildReleasingReport(json::Value&& raw) { return buildReport(raw, &raw); }

AdoptionReportResult buildKeptReport(const json::Value& raw, const json::List** moduleIDs) {
  return buildReport(raw, nullptr, moduleIDs);
}

report::Output Build(json::Value raw) {
  AdoptionReportResult result = buildReport(raw, &raw);
  const int exitCode = result.Record.State == report::RecordState::passed ? 0 : 1;
  return {std::move(result.Record).JSONValue(), exitCode};
}

report::Output BuildFromContractEnvelope(json::Value raw) {
  // The input section is checked in place and moved out of the envelope, which
  // is released: InputFromContractEnvelope's copy is for callers that keep it.
  const json::Object& envelope = contractenv::ObjectView(raw, ProfileSchema, "gradual adoption", {"input"});
  contractenv::ObjectFieldView(envelope, "input", "gradual adoption contract envelope");
  json::Value section = std::move(raw.AsObject().at("input"));
  raw = json::Value();
  return Build(std::move(section));
}

}  // namespace corvane::gradualadoption
