// Admission of a direct inventory document: the wrapper, the structural
// check, then every entry, falsifier, oracle and quality finding in order.
#include <algorithm>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/keytable/keytable.h"
#include "internal/kernel/lazycontext/lazycontext.h"

namespace corvane::testevidenceinventory {

// Tests without throwing, so that ruleIDList can choose between copying the items and
// sortedRuleIDs' error. A value that is no list gives false before AsList is reached, and an empty
// list gives false unless allowEmpty is set.
bool isAscendingRuleIDList(const json::Value& raw, bool allowEmpty) {
  return raw.IsList() && (allowEmpty || !raw.AsList().empty()) && admit::IsAscendingRuleIDs(raw.AsList());
}

namespace {

using admit::Member;

// The three key tables are template arguments of knownMembers, which needs them at namespace
// scope. Each size is written out: a key added without raising it does not compile, while a size
// raised without a key leaves an empty name at the end of the table.
constexpr std::array<std::string_view, 13> entryKeys = {
    "commandRefs",     "evidenceClass",   "falsifier", "nonClaims",  "oracle", "ownerId",    "ownerInvariantRefs",
    "qualityFindings", "requirementRefs", "selector",  "sourcePath", "testId", "witnessRefs"};
constexpr std::array<std::string_view, 6> falsifierKeys = {"dominanceGroup",
                                                           "falsifierId",
                                                           "negativeCaseId",
                                                           "supersedes",
                                                           "supersessionDeclarationRef",
                                                           "wrongImplementationClassId"};
constexpr std::array<std::string_view, 4> oracleKeys = {"assertionSummary", "expectedPublicOutcome", "oracleId",
                                                        "oracleKind"};

// Returns the members of `object` under the table `Keys`; throws KnownKeys'
// error under `context` for a key outside it.
template <const auto& Keys>
keytable::Members<Keys> knownMembers(const json::Object& object, std::string_view context) {
  keytable::Members<Keys> members(object);
  // KnownKeys runs only once an unknown key has been seen, to name it in its error; an object with
  // known keys alone pays for the member table and nothing more.
  if (!members.AllKnown()) admit::KnownKeys(object, Keys, context);
  return members;
}

std::string joined(std::string_view context, std::string_view suffix) {
  std::string out(context);
  out += suffix;
  return out;
}

// A value of the wrong type and a wrong text fail with the same message, because IsString is
// tested first and guards AsString.
std::string literal(const json::Value& raw, std::string_view expected, std::string_view context) {
  if (!raw.IsString() || raw.AsString() != expected) errors::Fail("%s must be %s", {context, expected});
  return raw.AsString();
}

// The text may be empty but not null: null is no string and fails at the first test. The secret
// test reads the text as given, before trimming, and what is returned is the trimmed copy, so a
// text of blanks alone is kept as an empty string.
std::string optionalText(const json::Value& raw, std::string_view context) {
  if (!raw.IsString()) errors::Fail("%s must be text", {context});
  if (admit::ContainsSecretLikeValue(raw.AsString())) errors::Fail("%s must not contain secret-like values", {context});
  return std::string(admit::TrimWhiteSpace(raw.AsString()));
}

// Null is the one way to leave the id out, and it is stored as an empty string. Anything else, an
// empty string included, goes to RuleID under the same context.
std::string optionalRuleID(const json::Value& raw, std::string_view context) {
  if (raw.IsNull()) return "";
  return admit::RuleID(raw, context);
}

// Returns sortedRuleIDs' list. Rule ids already strictly ascending, the usual
// list, are returned as they are after one rule id test each (see
// isAscendingRuleIDList); any other list goes to sortedRuleIDs, which throws
// its exact error.
std::vector<std::string> ruleIDList(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (isAscendingRuleIDList(raw, allowEmpty)) {
    std::vector<std::string> ids;
    ids.reserve(raw.AsList().size());
    // The items need no further admission here: isAscendingRuleIDList has already tested each as a
    // rule id, and AsString relies on that.
    for (const json::Value& item : raw.AsList()) ids.push_back(item.AsString());
    return ids;
  }
  return sortedRuleIDs(raw, context, allowEmpty);
}

// Admitters of a list under its context, for admitField.
auto ruleIDs(bool allowEmpty) {
  // allowEmpty is captured by value because the returned lambda outlives this call.
  return [allowEmpty](const json::Value& raw, std::string_view c) { return ruleIDList(raw, c, allowEmpty); };
}
auto sortedTexts(bool allowEmpty) {
  return [allowEmpty](const json::Value& raw, std::string_view c) { return sortedText(raw, c, allowEmpty); };
}
template <size_t N>
auto enumOf(const std::array<std::string_view, N>& members) {
  // The table is captured by reference, so it must outlive the admitter. Pass a named table such
  // as evidenceClassSet, not a temporary array.
  return [&members](const json::Value& raw, std::string_view c) { return admit::Enum(raw, members, c); };
}

// A witness reference takes one of two forms, told apart by its prefix: text starting with
// "sha256:" must pass SHA256Ref, and other text must pass RuleID. The order of the whole list is
// judged last, on the admitted texts, so both forms share one ordering.
std::vector<std::string> sortedWitnessRefs(const json::Value& raw, std::string_view context) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  // Sized exactly: the list is kept as it is admitted, not copied.
  std::vector<std::string> refs;
  refs.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) {
    // The type is tested before the prefix, since AsString is read to choose the form.
    if (!item.IsString()) errors::Fail("%s must contain text references", {context});
    if (hasPrefix(item.AsString(), "sha256:")) {
      refs.push_back(admit::SHA256Ref(item, context));
    } else {
      refs.push_back(admit::RuleID(item, context));
    }
  }
  return admit::PreserveSortedText(std::move(refs), context, true);
}

// Drops the default non-claims from `items` where they lie.
std::vector<std::string> withoutOwnerDefaultNonClaims(std::vector<std::string> items) {
  // erase_if keeps the order of the items that remain, so a sorted list stays sorted. The result
  // may be empty even where the input was not.
  std::erase_if(items, [](const std::string& item) {
    return std::find(defaultNonClaims.begin(), defaultNonClaims.end(), item) != defaultNonClaims.end();
  });
  return items;
}

// Returns admit(raw, context) with the context `l` written only when it fails.
// The contexts of an entry's fields are such labels ("test evidence inventory
// <testId> selector"), so that a passing entry writes none of them.
template <typename Admit>
auto admitField(const lazycontext::Label& l, const json::Value& raw, const Admit& admit) {
  return lazycontext::Labelled(l, [&](std::string_view c) { return admit(raw, c); });
}

// Null means that the entry has no falsifier and gives nullopt, which entries later skips when it
// gathers falsifier ids. The field labels hang directly on the entry, so an error reads "test
// evidence inventory <testId> falsifierId" with no "falsifier" step between. The fields are
// admitted one after the other, and the first bad one decides the error.
std::optional<Falsifier> admitFalsifier(const json::Value& raw, std::string_view testID,
                                        const lazycontext::Label& entry) {
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject()) errors::Fail("test evidence inventory %s falsifier must be an object or null", {testID});
  const auto o = knownMembers<falsifierKeys>(raw.AsObject(), "test evidence inventory falsifier");
  Falsifier f;
  f.FalsifierID = admitField(entry.Member("falsifierId"), o["falsifierId"], admit::RuleID);
  f.NegativeCaseID = admitField(entry.Member("negativeCaseId"), o["negativeCaseId"], admit::RuleID);
  f.WrongImplementationClassID =
      admitField(entry.Member("wrongImplementationClassId"), o["wrongImplementationClassId"], admit::RuleID);
  f.DominanceGroup = admitField(entry.Member("dominanceGroup"), o["dominanceGroup"], admit::RuleID);
  // The list of superseded ids may be empty and the declaration reference below may be null; the
  // four ids above have neither way out.
  f.Supersedes = admitField(entry.Member("supersedes"), o["supersedes"], ruleIDs(true));
  f.SupersessionDeclarationRef =
      admitField(entry.Member("supersessionDeclarationRef"), o["supersessionDeclarationRef"], optionalRuleID);
  return f;
}

// Follows admitFalsifier: null gives nullopt, an unknown key fails, and the fields are admitted in
// turn under the entry's label. The two texts at the end go through optionalText, so they may be
// empty but not null.
std::optional<Oracle> admitOracle(const json::Value& raw, std::string_view testID, const lazycontext::Label& entry) {
  if (raw.IsNull()) return std::nullopt;
  if (!raw.IsObject()) errors::Fail("test evidence inventory %s oracle must be an object or null", {testID});
  const auto o = knownMembers<oracleKeys>(raw.AsObject(), "test evidence inventory oracle");
  Oracle oracle;
  oracle.OracleID = admitField(entry.Member("oracleId"), o["oracleId"], admit::RuleID);
  oracle.OracleKind = admitField(entry.Member("oracleKind"), o["oracleKind"], admit::RuleID);
  oracle.AssertionSummary = admitField(entry.Member("assertionSummary"), o["assertionSummary"], optionalText);
  oracle.ExpectedPublicOutcome =
      admitField(entry.Member("expectedPublicOutcome"), o["expectedPublicOutcome"], optionalText);
  return oracle;
}

// `finding` labels quality finding #n ("test evidence inventory <testId>
// qualityFinding #n").
QualityFinding admitQualityFinding(const json::Value& raw, const lazycontext::Label& finding) {
  if (!raw.IsObject()) errors::Fail("%s must be an object", {finding.str()});
  const json::Object& o = raw.AsObject();
  lazycontext::Labelled(finding, [&](std::string_view c) {
    admit::KnownKeys(o, {"class", "evidenceRefs", "findingId", "nonClaims", "ownerReviewState", "severity"}, c);
  });
  // Binds the object and the finding's label, so that the key used for the lookup and the key
  // named in an error cannot drift apart.
  const auto member = [&](std::string_view key, const auto& admit) {
    return admitField(finding.Member(key), Member(o, key), admit);
  };
  QualityFinding f;
  f.FindingID = member("findingId", admit::RuleID);
  f.Class = member("class", enumOf(qualityFindingClassSet));
  f.Severity = member("severity", enumOf(qualityFindingSeveritySet));
  f.OwnerReviewState = member("ownerReviewState", enumOf(qualityFindingReviewStateSet));
  // Both lists must hold at least one item, unlike the reference lists of an entry, which may be
  // empty.
  f.EvidenceRefs = member("evidenceRefs", ruleIDs(false));
  f.NonClaims = member("nonClaims", sortedTexts(false));
  return f;
}

// Null counts as no findings. The caller may list findings in any order: they come back sorted by
// finding id, and an id used twice within the entry fails. The same finding id in two different
// entries is not compared here.
std::vector<QualityFinding> admitQualityFindings(const json::Value& raw, std::string_view testID,
                                                 const lazycontext::Label& entry) {
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("test evidence inventory %s qualityFindings must be an array", {testID});
  std::vector<QualityFinding> findings;
  const json::List& items = raw.AsList();
  findings.reserve(items.size());
  const lazycontext::Label numbered = entry.Member("qualityFinding #");
  // Findings are numbered from 1 in the caller's order: items[0] is labelled "qualityFinding #1".
  // The sort comes afterwards, so an error points at the position in the input.
  for (size_t i = 0; i < items.size(); ++i) findings.push_back(admitQualityFinding(items[i], numbered.Number(i + 1)));
  std::sort(findings.begin(), findings.end(),
            [](const QualityFinding& a, const QualityFinding& b) { return a.FindingID < b.FindingID; });
  std::vector<std::string> ids;
  ids.reserve(findings.size());
  // The ids are copied after the sort, so they are already in order when PreserveSortedText looks
  // at them, and a repeated id stands beside its twin.
  for (const QualityFinding& f : findings) ids.push_back(f.FindingID);
  lazycontext::Labelled(entry.Member("qualityFindingIds"),
                        [&](std::string_view c) { admit::PreserveSortedText(ids, c, true); });
  return findings;
}

// Admits one entry field by field; the first bad field throws and the entry is dropped.
Entry admitEntry(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("test evidence inventory entry must be an object");
  const auto o = knownMembers<entryKeys>(raw.AsObject(), "test evidence inventory entry");
  Entry e;
  // The test id comes first because the label of each later field is built from it. Its own
  // context can name no test, as no id is known yet.
  e.TestID = admit::RuleID(o["testId"], "test evidence inventory testId");
  const std::string& id = e.TestID;
  const lazycontext::Label inventory("test evidence inventory ");
  const lazycontext::Label entry = inventory.Append(id);
  const lazycontext::Label selector = entry.Member("selector"), path = entry.Member("sourcePath");
  e.Selector = admitField(selector, o["selector"], admit::DisplayOnlySelectorText);
  e.SourcePath = admitField(path, o["sourcePath"],
                            [](const json::Value& raw, std::string_view c) { return admit::RepoPathText(raw, c); });
  // The pair is checked only after both halves have been admitted alone, since it compares the
  // admitted texts rather than the raw values. A mismatch is reported under the selector's label.
  lazycontext::Labelled(selector,
                        [&](std::string_view c) { admit::StructuredSelectorSourcePath(e.Selector, e.SourcePath, c); });
  e.OwnerID = admitField(entry.Member("ownerId"), o["ownerId"], admit::RuleID);
  e.EvidenceClass = admitField(entry.Member("evidenceClass"), o["evidenceClass"], enumOf(evidenceClassSet));
  e.RequirementRefs = admitField(entry.Member("requirementRefs"), o["requirementRefs"], ruleIDs(true));
  e.OwnerInvariantRefs = admitField(entry.Member("ownerInvariantRefs"), o["ownerInvariantRefs"], ruleIDs(true));
  e.CommandRefs = admitField(entry.Member("commandRefs"), o["commandRefs"], ruleIDs(true));
  e.WitnessRefs = admitField(entry.Member("witnessRefs"), o["witnessRefs"], sortedWitnessRefs);
  e.Falsifier = admitFalsifier(o["falsifier"], id, entry);
  e.Oracle = admitOracle(o["oracle"], id, entry);
  e.NonClaims = admitField(entry.Member("nonClaims"), o["nonClaims"], sortedTexts(true));
  e.QualityFindings = admitQualityFindings(o["qualityFindings"], id, entry);
  return e;
}

// Where `owned` is given, it is `raw` itself, handed over: each item is
// released once admitted, so the admitted entries do not stand beside all of
// their values.
std::vector<Entry> entries(const json::Value& raw, json::Value* owned = nullptr) {
  if (!raw.IsList()) errors::Fail("test evidence inventory entries must be an array");
  std::vector<Entry> out;
  const size_t count = raw.AsList().size();
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(admitEntry(raw.AsList()[i]));
    // The slot is overwritten, not erased, so count and the later indices stay valid. It must
    // follow admitEntry, because raw and owned are the same value. If a later entry throws, the
    // handed-over document is left with its earlier entries null.
    if (owned != nullptr) owned->AsList()[i] = json::Value();
  }
  // Entries already in order are left where they are: sorting moves every one.
  // Equal test ids fail below whatever their order.
  const auto byTestID = [](const Entry& a, const Entry& b) { return a.TestID < b.TestID; };
  if (!std::is_sorted(out.begin(), out.end(), byTestID)) std::sort(out.begin(), out.end(), byTestID);
  // Test ids and falsifier ids are rule ids, which PreserveSortedText finds
  // canonical, so it fails exactly when an id repeats; it runs only then, to
  // throw its message.
  const auto repeats = [](std::vector<std::string_view> ids) {
    // Falsifier ids arrive in test id order, not their own, and adjacent_find sees only
    // neighbours, so the views are sorted first.
    std::sort(ids.begin(), ids.end());
    return std::adjacent_find(ids.begin(), ids.end()) != ids.end();
  };
  // The views point into the strings of out. They are taken after the sort, which moves those
  // strings, and out is not changed while they are in use.
  std::vector<std::string_view> testIDs, falsifiers;
  testIDs.reserve(out.size());
  for (const Entry& e : out) {
    testIDs.push_back(e.TestID);
    if (e.Falsifier) falsifiers.push_back(e.Falsifier->FalsifierID);
  }
  if (repeats(std::move(testIDs))) admit::PreserveSortedText(entryIDs(out), "test evidence inventory testIds", true);
  if (repeats(std::move(falsifiers))) {
    admit::PreserveSortedText(falsifierIDs(out), "test evidence inventory falsifierIds", true);
  }
  return out;
}

}  // namespace

// The document must already be known to be an object. The result is a reference into it, or the
// document itself when there is no "schema" key, and admitInventory compares addresses to learn
// which of the two it got.
const json::Value& unwrapInventory(const json::Value& document, std::string_view context) {
  const json::Object& object = document.AsObject();
  if (object.find("schema") == object.end()) return document;
  // Once "schema" is present the object is held to be a wrapper, so inventory fields lying beside
  // it are unknown keys and fail.
  admit::KnownKeys(object, {"inventory", "schema"}, context);
  const json::Value& schema = Member(object, "schema");
  if (!schema.IsString() || schema.AsString() != inventoryWrapperSchema) {
    errors::Fail("%s schema must be %s", {context, inventoryWrapperSchema});
  }
  const json::Value& inventory = Member(object, "inventory");
  if (!inventory.IsObject()) errors::Fail("%s inventory must be an object", {context});
  return inventory;
}

// Where owned is given it must be the same value as document, because its entries are released
// while they are read. The structural check runs first, before any member is looked up.
Inventory admitDirectInventory(const json::Value& document, std::string_view context, json::Value* owned) {
  DirectInventoryShape().Check(document, context);
  const json::Object& o = document.AsObject();
  admit::SchemaVersion(o, 1, context, admit::VersionForm::numberText);
  Inventory inv;
  inv.Authority = literal(Member(o, "authority"), directAuthority, joined(context, " authority"));
  inv.InventoryID = admit::RuleID(Member(o, "inventoryId"), joined(context, " inventoryId"));
  // The found position is dereferenced without a test, and before entries runs, so the "entries"
  // key must be known to be present by this line. Only the items inside that list are released;
  // the members read below are untouched.
  inv.Entries = entries(Member(o, "entries"), owned == nullptr ? nullptr : &owned->AsObject().find("entries")->second);
  // At least one non-claim must be given, but the default ones count towards that: a list holding
  // nothing but defaults passes and leaves NonClaims empty.
  inv.NonClaims =
      withoutOwnerDefaultNonClaims(sortedText(Member(o, "nonClaims"), joined(context, " nonClaims"), false));
  inv.OwnerID = optionalRuleID(Member(o, "ownerId"), joined(context, " ownerId"));
  inv.SourceID = optionalRuleID(Member(o, "sourceId"), joined(context, " sourceId"));
  return inv;
}

// Chooses the admission path by the authority text. Only sourceSetAuthority leads to the source
// set path; any other text goes on to admitDirectInventory, where literal accepts directAuthority
// alone.
Inventory admitInventory(const json::Value& raw, json::Value* owned) {
  if (!raw.IsObject()) errors::Fail("test evidence inventory input must be an object");
  const json::Value& document = unwrapInventory(raw, inputContext);
  const json::Value& authority = Member(document, "authority");
  if (!authority.IsString()) {
    errors::Fail("test evidence inventory authority must be %s or %s", {directAuthority, sourceSetAuthority});
  }
  // The source set path does not receive owned, so the handed-over value is not released there.
  if (authority.AsString() == sourceSetAuthority) return admitSourceSetInventory(document.AsObject());
  // The handed-over document, where given, at the inventory read.
  json::Value* ownedDocument = owned;
  // When a wrapper was taken off, the inventory lies one level down, and the writable pointer has
  // to follow to that same value. The key is known to exist, as unwrapInventory has just returned
  // its value.
  if (owned != nullptr && &document != &raw) ownedDocument = &owned->AsObject().find("inventory")->second;
  return admitDirectInventory(document, inputContext, ownedDocument);
}

}  // namespace corvane::testevidenceinventory
