// Admission of a bindings document and its canonical JSON form.
#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>

#include "internal/command/requirementbinding/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/proofvocab/proofvocab.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementbinding {
namespace {

using errors::Fail;

constexpr std::array<std::string_view, 3> kClaimLevels = {"advisory", "blocking", "deferred"};
constexpr std::array<std::string_view, 3> kWitnessKinds = {"contract", "falsification", "technical"};
constexpr std::array<std::string_view, 4> kDefaultNonClaims = {
    "Requirement proof binding reports do not execute native witnesses.",
    "Requirement proof binding reports do not prove command pass evidence.",
    "Evidence graphs and proof slices are lookup projections only.",
    "Consuming repositories own requirement meaning, proof freshness, and rollout policy.",
};

std::vector<std::string> texts(const auto& table) { return std::vector<std::string>(table.begin(), table.end()); }

jsonshape::Shape makeBindingInputShape() {
  using namespace jsonshape;
  Shape strings = Array(String(), 0);
  Shape requirement = Object({
      RequiredProperty("claimLevel", Enum(texts(kClaimLevels))),
      RequiredProperty("nonClaims", strings),
      RequiredProperty("ownerId", String()),
      RequiredProperty("proofState", Enum(texts(proofvocab::requirementProofStates))),
      RequiredProperty("requirementId", String()),
      RequiredProperty("specPath", String()),
  });
  Shape selector = Object({
      RequiredProperty("command", String()),
      RequiredProperty("selector", String()),
  });
  Shape binding = Object({
      RequiredProperty("commandIds", strings),
      RequiredProperty("environmentClasses", strings),
      RequiredProperty("requirementId", String()),
      RequiredProperty("scenarioId", String()),
      RequiredProperty("witnessId", String()),
      RequiredProperty("witnessKind", Enum(texts(kWitnessKinds))),
      RequiredProperty("witnessPath", String()),
      OptionalProperty("witnessSelectors", Nullable(Array(selector, 1))),
  });
  Shape command = ExactlyOne(Object({
                                 RequiredProperty("command", String()),
                                 RequiredProperty("commandId", String()),
                                 OptionalProperty("environmentClass", String()),
                                 OptionalProperty("environmentClasses", Array(String(), 1)),
                             }),
                             {"environmentClass", "environmentClasses"});
  Shape selection = Object({
      OptionalProperty("changedPaths", Nullable(strings)),
      OptionalProperty("ownerIds", Nullable(strings)),
      OptionalProperty("requirementIds", Nullable(strings)),
  });
  return Object({
      RequiredProperty("bindingId", String()),
      RequiredProperty("bindings", Array(binding, 0)),
      RequiredProperty("nonClaims", strings),
      RequiredProperty("requirements", Array(requirement, 0)),
      RequiredProperty("schemaVersion", IntegerLiteral(1)),
      OptionalProperty("selection", Nullable(selection)),
      RequiredProperty("witnessCommands", Array(command, 0)),
  });
}

const json::List& array(const json::Value& raw) {
  static const json::List empty;
  return raw.IsList() ? raw.AsList() : empty;
}

void assertSortedUnique(const std::vector<std::string>& sorted, std::string_view context) {
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) Fail("%s must be sorted and unique", {context});
}

std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context) {
  const json::List& items = array(raw);
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(admit::RuleID(item, context));
  std::sort(out.begin(), out.end());
  assertSortedUnique(out, context);
  return out;
}

std::vector<std::string> sortedPaths(const json::Value& raw, std::string_view context) {
  const json::List& items = array(raw);
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(admit::RepoPathText(item, context));
  std::sort(out.begin(), out.end());
  assertSortedUnique(out, context);
  return out;
}

std::vector<std::string> sortedTextFromAny(const json::List& items, std::string_view context) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (const json::Value& item : items) out.push_back(admit::NonEmptyText(item, context));
  std::sort(out.begin(), out.end());
  assertSortedUnique(out, context);
  return out;
}

// Remembers what a field's admission returned for each text it was given, for
// fields whose few texts repeat from record to record (owners, spec paths). The
// admission depends on the text alone, so a text admitted once admits again to
// the same result; texts it refuses throw and are never remembered. The keys
// view into the document, which outlives the cache.
class admittedTexts {
 public:
  explicit admittedTexts(std::string (*admit)(const json::Value&, std::string_view)) : admit_(admit) {}

  const std::string& get(const json::Value& raw, std::string_view context) {
    if (!raw.IsString()) {
      scratch_ = admit_(raw, context);
      return scratch_;
    }
    const std::string_view text = raw.AsString();
    auto it = admitted_.find(text);
    if (it == admitted_.end()) it = admitted_.emplace(text, admit_(raw, context)).first;
    return it->second;
  }

 private:
  std::string (*admit_)(const json::Value&, std::string_view);
  std::unordered_map<std::string_view, std::string, keyedhash::TextHash> admitted_;
  std::string scratch_;
};

std::string ruleIDField(const json::Value& raw, std::string_view context) { return admit::RuleID(raw, context); }

struct requirementFieldCaches {
  admittedTexts owners{ruleIDField};
  admittedTexts specPaths{admit::RepoPathText};
};

// The members of a requirement record, found in one pass over it; an absent
// member is null, as admit::Member gives it.
struct requirementMembers {
  const json::Value* claimLevel = &nullValue;
  const json::Value* nonClaims = &nullValue;
  const json::Value* ownerID = &nullValue;
  const json::Value* proofState = &nullValue;
  const json::Value* requirementID = &nullValue;
  const json::Value* specPath = &nullValue;

  static const json::Value nullValue;

  explicit requirementMembers(const json::Value& raw) {
    if (!raw.IsObject()) return;
    for (const auto& [key, value] : raw.AsObject()) {
      if (key == "claimLevel") {
        claimLevel = &value;
      } else if (key == "nonClaims") {
        nonClaims = &value;
      } else if (key == "ownerId") {
        ownerID = &value;
      } else if (key == "proofState") {
        proofState = &value;
      } else if (key == "requirementId") {
        requirementID = &value;
      } else if (key == "specPath") {
        specPath = &value;
      }
    }
  }
};

const json::Value requirementMembers::nullValue;

Requirement admitRequirement(const json::Value& raw, requirementFieldCaches& caches) {
  const requirementMembers m(raw);
  Requirement r;
  r.RequirementID = admit::RuleID(*m.requirementID, "requirementId");
  r.OwnerID = caches.owners.get(*m.ownerID, "ownerId");
  r.SpecPath = caches.specPaths.get(*m.specPath, "specPath");
  r.ClaimLevel = m.claimLevel->AsString();
  r.ProofState = m.proofState->AsString();
  r.NonClaims = sortedTextFromAny(array(*m.nonClaims), "requirement nonClaims");
  return r;
}

std::vector<WitnessSelector> admitWitnessSelectors(const json::Value& raw) {
  std::vector<WitnessSelector> out;
  std::set<std::string, std::less<>> seen;
  for (const json::Value& item : array(raw)) {
    WitnessSelector s;
    s.Selector = admit::NonEmptyText(admit::Member(item, "selector"), "witness selector selector");
    if (s.Selector.find_first_of(" \t\r\n") != std::string::npos) {
      Fail("witness selector selector must not contain whitespace");
    }
    if (!seen.insert(s.Selector).second) Fail("witness selector selectors must be unique");
    s.Command = admit::DisplayOnlyCommandText(admit::Member(item, "command"), "witness selector command");
    if (s.Command.find(s.Selector) == std::string::npos) Fail("witness selector command must contain its selector");
    out.push_back(std::move(s));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const WitnessSelector& a, const WitnessSelector& b) { return a.Selector < b.Selector; });
  return out;
}

// As sortedRuleIDs, with the items as views of the texts of `raw`: RuleID
// returns its text unchanged, and checks it here in the same order.
std::vector<std::string_view> sortedRuleIDViews(const json::Value& raw, std::string_view context) {
  const json::List& items = array(raw);
  std::vector<std::string_view> out;
  out.reserve(items.size());
  for (const json::Value& item : items) {
    if (!item.IsString() || !admit::IsRuleID(item.AsString())) admit::RuleID(item, context);
    out.push_back(item.AsString());
  }
  std::sort(out.begin(), out.end());
  if (std::adjacent_find(out.begin(), out.end()) != out.end()) Fail("%s must be sorted and unique", {context});
  return out;
}

// Admits one binding. With `commandIDs`, its command ids are set there as
// views of `raw` and its CommandIDs stay empty.
Binding admitBinding(const json::Value& raw, std::vector<std::string_view>* commandIDs = nullptr) {
  Binding b;
  b.RequirementID = admit::RuleID(admit::Member(raw, "requirementId"), "binding requirementId");
  b.ScenarioID = admit::RuleID(admit::Member(raw, "scenarioId"), "scenarioId");
  b.WitnessID = admit::RuleID(admit::Member(raw, "witnessId"), "witnessId");
  b.WitnessKind = admit::Member(raw, "witnessKind").AsString();
  b.WitnessPath = admit::RepoPathText(admit::Member(raw, "witnessPath"), "witnessPath");
  if (commandIDs) {
    *commandIDs = sortedRuleIDViews(admit::Member(raw, "commandIds"), "commandIds");
  } else {
    b.CommandIDs = sortedRuleIDs(admit::Member(raw, "commandIds"), "commandIds");
  }
  b.EnvironmentClasses = sortedRuleIDs(admit::Member(raw, "environmentClasses"), "environmentClasses");
  b.WitnessSelectors = admitWitnessSelectors(admit::Member(raw, "witnessSelectors"));
  return b;
}

WitnessCommand admitWitnessCommand(const json::Value& raw) {
  WitnessCommand c;
  c.CommandID = admit::RuleID(admit::Member(raw, "commandId"), "commandId");
  c.Command = admit::DisplayOnlyCommandText(admit::Member(raw, "command"), "command");
  if (const json::Value* many = raw.Find("environmentClasses")) {
    c.EnvironmentClasses = sortedRuleIDs(*many, "environmentClasses");
  } else {
    c.EnvironmentClasses = {admit::RuleID(admit::Member(raw, "environmentClass"), "environmentClass")};
  }
  return c;
}

Selection admitSelection(const json::Value& raw) {
  Selection s;
  if (raw.IsNull()) return s;
  s.ChangedPaths = sortedPaths(admit::Member(raw, "changedPaths"), "selection changedPaths");
  s.OwnerIDs = sortedRuleIDs(admit::Member(raw, "ownerIds"), "selection ownerIds");
  s.RequirementIDs = sortedRuleIDs(admit::Member(raw, "requirementIds"), "selection requirementIds");
  return s;
}

// Adds "duplicate <label>: <key>" for each item of a sorted list equal to the
// one before it. The key text is built only for a duplicate, so a list of
// tens of thousands of bindings is checked without a second copy of its ids.
template <typename T, typename Same, typename Key>
void collectDuplicateFailures(const std::vector<T>& sorted, std::string_view label, const Same& same, const Key& key,
                              std::vector<std::string>& failures) {
  for (size_t i = 1; i < sorted.size(); ++i) {
    if (same(sorted[i], sorted[i - 1])) failures.push_back(errors::Format("duplicate %s: %s", {label, key(sorted[i])}));
  }
}

// Sorts stably; a list already in order, as canonical documents are, is only
// checked.
template <typename T, typename Less>
void sortStable(std::vector<T>& items, Less less) {
  if (!std::is_sorted(items.begin(), items.end(), less)) std::stable_sort(items.begin(), items.end(), less);
}

// The document's own non-claims: the defaults are left out.
std::vector<std::string> ownNonClaims(const Input& input) {
  std::vector<std::string> own;
  for (const std::string& n : input.NonClaims) {
    if (std::find(kDefaultNonClaims.begin(), kDefaultNonClaims.end(), n) == kDefaultNonClaims.end()) own.push_back(n);
  }
  return own;
}

json::Value bindingValue(const Binding& b) {
  json::Object o = BindingWitnessFields(b);
  o.emplace("requirementId", b.RequirementID);
  return json::Value(std::move(o));
}

// Returns textList(items), or with `referring` a list of values that refer to
// the texts of `items`, which must outlive it: one that is only checked and
// written costs a value of each text, not a copy of it too.
json::Value textListOf(const std::vector<std::string>& items, bool referring) {
  if (!referring) return textList(items);
  json::List out;
  out.reserve(items.size());
  for (const std::string& text : items) out.push_back(json::Value::Shared(text));
  return json::Value(std::move(out));
}

json::Value witnessCommandValue(const WitnessCommand& c, bool referring = false) {
  json::Object o;
  o.reserve(3);
  o.emplace_hint(o.end(), "command", c.Command);
  o.emplace_hint(o.end(), "commandId", c.CommandID);
  o.emplace_hint(o.end(), "environmentClasses", textListOf(c.EnvironmentClasses, referring));
  return json::Value(std::move(o));
}

// Writes the canonical pretty layout: two blanks of indentation per depth, one
// member or element per line, "[]" for an empty list. Keys are plain ASCII and
// given in ascending order by the caller.
class prettyWriter {
 public:
  std::string text;

  void openObject() { text.append("{\n"); }
  void member(int depth, std::string_view key) {
    indent(depth + 1);
    text.push_back('"');
    text.append(key);
    text.append("\": ");
  }
  void next() { text.append(",\n"); }
  void closeObject(int depth) {
    text.push_back('\n');
    indent(depth);
    text.push_back('}');
  }
  void quoted(std::string_view s) { stablejson::AppendQuoted(text, s); }
  void texts(const std::vector<std::string>& items, int depth) {
    list(items.size(), depth, [&](size_t i) { quoted(items[i]); });
  }
  // Writes a built value as it stands at `depth`.
  void value(const json::Value& v, int depth) {
    stablejson::WritePrettyAt(v, depth, [&](std::string_view piece) { text.append(piece); });
  }
  // Writes a list of `count` elements at `depth`; element(i) writes element i.
  template <typename Element>
  void list(size_t count, int depth, Element element) {
    if (count == 0) {
      text.append("[]");
      return;
    }
    text.append("[\n");
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) next();
      indent(depth + 1);
      element(i);
    }
    text.push_back('\n');
    indent(depth);
    text.push_back(']');
  }

 private:
  void indent(int depth) { text.append(static_cast<size_t>(depth) * 2, ' '); }
};

}  // namespace

const jsonshape::Shape& bindingInputShape() {
  static const jsonshape::Shape shape = makeBindingInputShape();
  return shape;
}

const jsonshape::Shape& InputShape() { return bindingInputShape(); }

std::vector<std::string> DefaultNonClaims() { return texts(kDefaultNonClaims); }

std::string bindingKey(const Binding& b) {
  std::string key = b.RequirementID;
  key.push_back('\0');
  key.append(b.ScenarioID);
  key.push_back('\0');
  key.append(b.WitnessID);
  return key;
}

namespace {

// Admits the document into `in`. With `visit`, the witness commands are
// admitted before the bindings, so that each binding can be checked against
// them as it is admitted, and a violation among the commands is held back
// until every binding has been admitted: the first violation in document order
// is thrown either way.
void admitInto(const json::Value& raw, Input& in, std::vector<std::string>& failures, const bindingVisitor* visit) {
  // An admitted copy would equal the input, which holds only declared fields
  // once it passes: check it and read the input itself.
  bindingInputShape().Check(raw, "requirement proof binding input");
  const json::Value& doc = raw;
  std::vector<std::string> found;

  in.BindingID = admit::RuleID(admit::Member(doc, "bindingId"), "requirement proof bindingId");

  const json::List& requirements = array(admit::Member(doc, "requirements"));
  in.Requirements.reserve(requirements.size());
  requirementFieldCaches caches;
  for (const json::Value& item : requirements) in.Requirements.push_back(admitRequirement(item, caches));
  sortStable(in.Requirements,
             [](const Requirement& a, const Requirement& b) { return a.RequirementID < b.RequirementID; });

  const auto admitCommands = [&] {
    const json::List& commands = array(admit::Member(doc, "witnessCommands"));
    in.WitnessCommands.reserve(commands.size());
    for (const json::Value& item : commands) in.WitnessCommands.push_back(admitWitnessCommand(item));
    sortStable(in.WitnessCommands,
               [](const WitnessCommand& a, const WitnessCommand& b) { return a.CommandID < b.CommandID; });
  };
  const json::List& bindings = array(admit::Member(doc, "bindings"));
  if (visit) {
    std::exception_ptr commandViolation;
    try {
      admitCommands();
    } catch (...) {
      commandViolation = std::current_exception();
    }
    std::vector<std::string_view> commandIDs;
    for (const json::Value& item : bindings) {
      const Binding b = admitBinding(item, &commandIDs);
      if (!commandViolation) (*visit)(b, commandIDs);
    }
    if (commandViolation) std::rethrow_exception(commandViolation);
  } else {
    in.Bindings.reserve(bindings.size());
    for (const json::Value& item : bindings) in.Bindings.push_back(admitBinding(item));
    // Rule ids hold no NUL, so comparing the three ids in turn orders as their
    // bindingKey does, without building two keys per comparison.
    sortStable(in.Bindings, [](const Binding& a, const Binding& b) {
      return std::tie(a.RequirementID, a.ScenarioID, a.WitnessID) <
             std::tie(b.RequirementID, b.ScenarioID, b.WitnessID);
    });
    admitCommands();
  }

  collectDuplicateFailures(
      in.Requirements, "requirementId",
      [](const Requirement& a, const Requirement& b) { return a.RequirementID == b.RequirementID; },
      [](const Requirement& r) { return r.RequirementID; }, found);
  // Sorted by the three ids in turn, equal bindingKeys are neighbours.
  collectDuplicateFailures(
      in.Bindings, "binding scenario/witness",
      [](const Binding& a, const Binding& b) {
        return a.RequirementID == b.RequirementID && a.ScenarioID == b.ScenarioID && a.WitnessID == b.WitnessID;
      },
      bindingKey, found);
  collectDuplicateFailures(
      in.WitnessCommands, "commandId",
      [](const WitnessCommand& a, const WitnessCommand& b) { return a.CommandID == b.CommandID; },
      [](const WitnessCommand& c) { return c.CommandID; }, found);

  in.Selection = admitSelection(admit::Member(doc, "selection"));

  // The defaults and the caller's texts are admitted straight into one list:
  // copying the caller's values first cost a value and a text per item.
  const json::List& callerNonClaims = array(admit::Member(doc, "nonClaims"));
  std::vector<std::string> nonClaims;
  nonClaims.reserve(kDefaultNonClaims.size() + callerNonClaims.size());
  for (std::string_view text : kDefaultNonClaims)
    nonClaims.push_back(admit::NonEmptyText(json::Value(text), "nonClaims"));
  for (const json::Value& item : callerNonClaims) nonClaims.push_back(admit::NonEmptyText(item, "nonClaims"));
  std::sort(nonClaims.begin(), nonClaims.end());
  assertSortedUnique(nonClaims, "nonClaims");
  in.NonClaims = std::move(nonClaims);

  failures.insert(failures.end(), found.begin(), found.end());
}

}  // namespace

std::vector<std::string> duplicateBindingFailures(const json::Value& raw) {
  std::vector<std::string> keys;
  for (const json::Value& item : array(admit::Member(raw, "bindings"))) {
    Binding b;
    b.RequirementID = admit::Member(item, "requirementId").AsString();
    b.ScenarioID = admit::Member(item, "scenarioId").AsString();
    b.WitnessID = admit::Member(item, "witnessId").AsString();
    keys.push_back(bindingKey(b));
  }
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> failures;
  collectDuplicateFailures(
      keys, "binding scenario/witness", std::equal_to<>(), [](const std::string& key) { return key; }, failures);
  return failures;
}

Input admitInput(const json::Value& raw, std::vector<std::string>& failures) {
  Input in;
  admitInto(raw, in, failures, nullptr);
  return in;
}

void admitInputVisitingBindings(const json::Value& raw, Input& in, std::vector<std::string>& failures,
                                const bindingVisitor& visit) {
  admitInto(raw, in, failures, &visit);
}

namespace {

// InputValue, with an empty bindings list unless `withBindings`.
// With `referring`, the value's lists of texts refer to the texts of `input`
// (see textListOf), which must outlive it.
json::Value inputValue(const Input& input, bool withBindings, bool referring = false) {
  // The members of each record come in key order and are placed at the end
  // without a search.
  json::List requirements;
  requirements.reserve(input.Requirements.size());
  for (const Requirement& r : input.Requirements) {
    json::Object o;
    o.reserve(6);
    o.emplace_hint(o.end(), "claimLevel", r.ClaimLevel);
    o.emplace_hint(o.end(), "nonClaims", textListOf(r.NonClaims, referring));
    o.emplace_hint(o.end(), "ownerId", r.OwnerID);
    o.emplace_hint(o.end(), "proofState", r.ProofState);
    o.emplace_hint(o.end(), "requirementId", r.RequirementID);
    o.emplace_hint(o.end(), "specPath", r.SpecPath);
    requirements.emplace_back(std::move(o));
  }
  json::List bindings;
  if (withBindings) {
    bindings.reserve(input.Bindings.size());
    for (const Binding& b : input.Bindings) bindings.push_back(bindingValue(b));
  }
  json::List commands;
  commands.reserve(input.WitnessCommands.size());
  for (const WitnessCommand& c : input.WitnessCommands) commands.push_back(witnessCommandValue(c, referring));
  json::Object selection;
  selection.emplace("changedPaths", textListOf(input.Selection.ChangedPaths, referring));
  selection.emplace("ownerIds", textListOf(input.Selection.OwnerIDs, referring));
  selection.emplace("requirementIds", textListOf(input.Selection.RequirementIDs, referring));

  json::Object out;
  out.emplace("bindingId", input.BindingID);
  out.emplace("bindings", std::move(bindings));
  out.emplace("nonClaims", textList(ownNonClaims(input)));
  out.emplace("requirements", std::move(requirements));
  out.emplace("schemaVersion", numberValue(1));
  out.emplace("selection", std::move(selection));
  out.emplace("witnessCommands", std::move(commands));
  return json::Value(std::move(out));
}

}  // namespace

json::Value InputValue(const Input& input) { return inputValue(input, true); }

namespace {

// WriteInputPrettyAt; with `bindingClasses`, binding i's classes are those of
// the document's list (*bindingClasses)[i] rather than its own.
void writeInputPrettyAt(const Input& input, const std::vector<const json::Value*>* bindingClasses, int depth,
                        const std::function<void(std::string_view)>& write,
                        const std::function<void(size_t, const json::Value&)>& check) {
  stablejson::PieceBuffer out(write);
  auto indent = [&](int d) { out.append(std::string(static_cast<size_t>(2 * d), ' ')); };
  // Writes an object value at `d` but for its opening "{\n": the members that
  // follow the ones already written before it.
  auto membersAfter = [&](const json::Value& v, int d) {
    size_t skip = 2;
    stablejson::WritePrettyAt(v, d, [&](std::string_view piece) {
      const size_t dropped = std::min(skip, piece.size());
      skip -= dropped;
      out.append(piece.substr(dropped));
    });
  };
  // A list of texts at `d`, each quoted in place.
  auto texts = [&](const auto& items, int d) {
    if (items.empty()) {
      out.append("[]");
      return;
    }
    out.append("[\n");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out.append(",\n");
      indent(d + 1);
      stablejson::AppendQuoted(out, items[i]);
    }
    out.push_back('\n');
    indent(d);
    out.push_back(']');
  };
  out.append("{\n");
  indent(depth + 1);
  out.append("\"bindingId\": ");
  stablejson::AppendQuoted(out, input.BindingID);
  out.append(",\n");
  indent(depth + 1);
  out.append("\"bindings\": ");
  if (input.Bindings.empty()) {
    out.append("[]");
  } else {
    out.append("[\n");
    for (size_t i = 0; i < input.Bindings.size(); ++i) {
      const Binding& b = input.Bindings[i];
      if (i > 0) out.append(",\n");
      indent(depth + 2);
      // The binding's value is built without its two id lists, its first two
      // members, which are written in place: a value of each id would cost
      // more than the id's own text. The lists are checked as empty lists:
      // the shape of each (a list of texts of any length, makeBindingInputShape)
      // accepts every list of texts, which these are.
      Binding head;
      head.RequirementID = b.RequirementID;
      head.ScenarioID = b.ScenarioID;
      head.WitnessID = b.WitnessID;
      head.WitnessKind = b.WitnessKind;
      head.WitnessPath = b.WitnessPath;
      head.WitnessSelectors = b.WitnessSelectors;
      json::Value rest = bindingValue(head);
      check(i, rest);
      out.append("{\n");
      indent(depth + 3);
      out.append("\"commandIds\": ");
      texts(b.CommandIDs, depth + 3);
      out.append(",\n");
      indent(depth + 3);
      out.append("\"environmentClasses\": ");
      if (bindingClasses == nullptr) {
        texts(b.EnvironmentClasses, depth + 3);
      } else {
        // Admitted rule ids, unique: sorted as admission sorts them, where the
        // document does not list them so already.
        const json::List& items = (*bindingClasses)[i]->AsList();
        std::vector<std::string_view> classes;
        classes.reserve(items.size());
        for (const json::Value& item : items) classes.push_back(item.AsString());
        if (!std::is_sorted(classes.begin(), classes.end())) std::sort(classes.begin(), classes.end());
        texts(classes, depth + 3);
      }
      out.append(",\n");
      rest.AsObject().erase("commandIds");
      rest.AsObject().erase("environmentClasses");
      membersAfter(rest, depth + 2);  // never empty: requirementId
    }
    out.push_back('\n');
    indent(depth + 1);
    out.push_back(']');
  }
  out.append(",\n");
  // The other members are written as the canonical writer writes the input
  // without its first two members; their lists of texts refer to the input's.
  json::Value rest = inputValue(input, false, true);
  check(std::string::npos, rest);
  rest.AsObject().erase("bindingId");
  rest.AsObject().erase("bindings");
  membersAfter(rest, depth);  // never empty: schemaVersion
  out.Flush();
}

}  // namespace

void WriteInputPrettyAt(const Input& input, int depth, const std::function<void(std::string_view)>& write,
                        const std::function<void(size_t, const json::Value&)>& check) {
  writeInputPrettyAt(input, nullptr, depth, write, check);
}

void WriteInputPrettyAt(const Input& input, const std::vector<const json::Value*>& bindingClasses, int depth,
                        const std::function<void(std::string_view)>& write,
                        const std::function<void(size_t, const json::Value&)>& check) {
  writeInputPrettyAt(input, &bindingClasses, depth, write, check);
}

std::string InputText(const Input& input) {
  // The members in InputValue's key order. The requirements, the bulk of most
  // documents, are written member by member; the rarer records are built one
  // at a time and written by the canonical writer.
  prettyWriter w;
  // Room for the text as it comes out for most documents, so that it is not
  // copied as it grows: the layout of each requirement and its texts.
  size_t room = 4096 + input.BindingID.size() + 512 * (input.Bindings.size() + input.WitnessCommands.size());
  for (const Requirement& r : input.Requirements) {
    room +=
        160 + r.ClaimLevel.size() + r.OwnerID.size() + r.ProofState.size() + r.RequirementID.size() + r.SpecPath.size();
    for (const std::string& n : r.NonClaims) room += 16 + n.size();
  }
  w.text.reserve(room);
  w.openObject();
  w.member(0, "bindingId");
  w.quoted(input.BindingID);
  w.next();
  w.member(0, "bindings");
  w.list(input.Bindings.size(), 1, [&](size_t i) { w.value(bindingValue(input.Bindings[i]), 2); });
  w.next();
  w.member(0, "nonClaims");
  w.texts(ownNonClaims(input), 1);
  w.next();
  w.member(0, "requirements");
  w.list(input.Requirements.size(), 1, [&](size_t i) {
    // Each piece of layout between two values is one constant: the object at
    // depth 2, its members at depth 3.
    const Requirement& r = input.Requirements[i];
    w.text.append("{\n      \"claimLevel\": ");
    w.quoted(r.ClaimLevel);
    w.text.append(",\n      \"nonClaims\": ");
    w.texts(r.NonClaims, 3);
    w.text.append(",\n      \"ownerId\": ");
    w.quoted(r.OwnerID);
    w.text.append(",\n      \"proofState\": ");
    w.quoted(r.ProofState);
    w.text.append(",\n      \"requirementId\": ");
    w.quoted(r.RequirementID);
    w.text.append(",\n      \"specPath\": ");
    w.quoted(r.SpecPath);
    w.text.append("\n    }");
  });
  w.next();
  w.member(0, "schemaVersion");
  w.text.push_back('1');
  w.next();
  w.member(0, "selection");
  w.openObject();
  w.member(1, "changedPaths");
  w.texts(input.Selection.ChangedPaths, 2);
  w.next();
  w.member(1, "ownerIds");
  w.texts(input.Selection.OwnerIDs, 2);
  w.next();
  w.member(1, "requirementIds");
  w.texts(input.Selection.RequirementIDs, 2);
  w.closeObject(1);
  w.next();
  w.member(0, "witnessCommands");
  w.list(input.WitnessCommands.size(), 1, [&](size_t i) { w.value(witnessCommandValue(input.WitnessCommands[i]), 2); });
  w.closeObject(0);
  w.text.push_back('\n');
  return std::move(w.text);
}

}  // namespace corvane::requirementbinding
