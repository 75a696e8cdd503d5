// The vocabulary tables, shapes and the small list helpers of the package.
#include <algorithm>
#include <array>
#include <functional>
#include <iterator>

#include "internal/command/testevidenceinventory/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::testevidenceinventory {

namespace js = jsonshape;

// Copies the half-open range [begin, end) into owned strings, so the caller may edit or keep the
// result without touching the constant table behind it. Equal pointers give an empty list.
std::vector<std::string> tableTexts(const std::string_view* begin, const std::string_view* end) {
  return std::vector<std::string>(begin, end);
}

json::List textList(const std::vector<std::string>& items) { return admit::StringSliceToAny(items); }

// A text shorter than the prefix is no error: substr cuts the count to what is there, and the
// shorter piece then compares unequal. "RE" against "REQ-" is false, and an empty prefix matches
// any text.
bool hasPrefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The sort has to come first, because std::unique drops a repeat only when it stands next to its
// equal. The list is taken by value, so a caller that passes an lvalue keeps its own order.
std::vector<std::string> sortedUnique(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
  return items;
}

json::List withDefaultNonClaims(const std::vector<std::string>& nonClaims) {
  // The admitted non-claims come sorted and unique: the defaults are merged in
  // at their places, each kept text copied once, into a list of its exact size
  // (no sorted views of all the texts beside it).
  std::array<std::string_view, defaultNonClaims.size()> defaults = defaultNonClaims;
  // Sorts a local copy of the views. The constant table keeps its own order, which
  // DefaultNonClaims hands out.
  std::sort(defaults.begin(), defaults.end());
  // Looks for a neighbouring pair whose left text is greater than or equal to the right one, so a
  // descent and a repeat both send the list to the slower path. An empty list or one text has no
  // pair and counts as sorted.
  const bool sortedUnique =
      std::adjacent_find(nonClaims.begin(), nonClaims.end(), std::greater_equal<>()) == nonClaims.end();
  // The path for a list that breaks the order: views of the defaults and the given texts are
  // sorted together and repeats dropped. Strings are made only for the survivors, so both paths
  // return the same list for the same set of texts.
  if (!sortedUnique) {
    std::vector<std::string_view> all(defaults.begin(), defaults.end());
    all.insert(all.end(), nonClaims.begin(), nonClaims.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    json::List out;
    out.reserve(all.size());
    for (std::string_view text : all) out.emplace_back(text);
    return out;
  }
  // Counts the defaults the caller already holds, so that reserve gets the exact final size: three
  // given texts, one of them a default, and six defaults make 3 + 6 - 1 = 8. The binary search
  // relies on the order established above.
  size_t shared = 0;
  for (std::string_view d : defaults) shared += std::binary_search(nonClaims.begin(), nonClaims.end(), d) ? 1 : 0;
  json::List out;
  out.reserve(nonClaims.size() + defaults.size() - shared);
  auto d = defaults.begin();
  for (const std::string& text : nonClaims) {
    // Writes the defaults that sort before this text, leaving `d` at the first one that is equal
    // or greater.
    for (; d != defaults.end() && *d < text; ++d) out.emplace_back(*d);
    // A default equal to the given text is stepped over here, so that the text is written once, by
    // the next line.
    if (d != defaults.end() && *d == text) ++d;
    out.emplace_back(std::string_view(text));
  }
  // Writes the defaults that sort after the last given text. For an empty `nonClaims` this loop
  // writes the whole result.
  for (; d != defaults.end(); ++d) out.emplace_back(*d);
  return out;
}

// The returned views point into the strings of `nonClaims` and into the constant table, so the
// caller must keep `nonClaims` alive and unchanged while it uses them. The local array holds
// views, not texts, and may go out of scope.
std::vector<std::string_view> withDefaultNonClaimViews(const std::vector<std::string>& nonClaims) {
  std::array<std::string_view, defaultNonClaims.size()> defaults = defaultNonClaims;
  std::sort(defaults.begin(), defaults.end());
  std::vector<std::string_view> out;
  out.reserve(nonClaims.size() + defaults.size());
  // Repeats are tolerated here, unlike in withDefaultNonClaims: a sorted list with repeats can
  // still be merged in one pass, and the final erase removes them.
  if (std::is_sorted(nonClaims.begin(), nonClaims.end())) {
    std::merge(nonClaims.begin(), nonClaims.end(), defaults.begin(), defaults.end(), std::back_inserter(out));
  } else {
    out.assign(nonClaims.begin(), nonClaims.end());
    out.insert(out.end(), defaults.begin(), defaults.end());
    std::sort(out.begin(), out.end());
  }
  // Serves both branches: it drops texts repeated in the input as well as those shared with the
  // defaults.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Admits the items from first to last before looking at the order, so a malformed id is reported
// ahead of an unsorted list. Every error carries `context` as its subject.
std::vector<std::string> sortedRuleIDs(const json::Value& raw, std::string_view context, bool allowEmpty) {
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  std::vector<std::string> ids;
  ids.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) ids.push_back(admit::RuleID(item, context));
  return admit::PreserveSortedText(std::move(ids), context, allowEmpty);
}

std::vector<std::string> sortedText(const json::Value& raw, std::string_view context, bool allowEmpty) {
  return admit::TextList(raw, context,
                         {.allowEmpty = allowEmpty,
                          .order = admit::ListOrder::givenSortedUnique,
                          .duplicate = "%s must be sorted and unique"});
}

// Repeated ids are kept and end up side by side, so a check for uniqueness on the result can still
// see them.
std::vector<std::string> entryIDs(const std::vector<Entry>& entries) {
  std::vector<std::string> ids;
  for (const Entry& e : entries) ids.push_back(e.TestID);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Entries without a falsifier add nothing, so the result can be shorter than `entries`. Repeats
// are kept, as in entryIDs.
std::vector<std::string> falsifierIDs(const std::vector<Entry>& entries) {
  std::vector<std::string> ids;
  for (const Entry& e : entries) {
    if (e.Falsifier) ids.push_back(e.Falsifier->FalsifierID);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

namespace {

std::vector<std::string> members(const std::string_view* begin, const std::string_view* end) {
  return std::vector<std::string>(begin, end);
}
template <size_t N>
js::Shape enumShape(const std::array<std::string_view, N>& table) {
  // The shapes and the Admit functions below read the same tables, so a word added to a table is
  // accepted by both at once.
  return js::Enum(members(table.data(), table.data() + N));
}

js::Shape stringList(int64_t minItems) { return js::Array(js::String(), minItems); }

js::Shape makeQualityFindingShape() {
  return js::Object({
      js::RequiredProperty("class", enumShape(qualityFindingClassSet)),
      js::RequiredProperty("evidenceRefs", stringList(1)),
      js::RequiredProperty("findingId", js::String()),
      js::RequiredProperty("nonClaims", stringList(1)),
      js::RequiredProperty("ownerReviewState", enumShape(qualityFindingReviewStateSet)),
      js::RequiredProperty("severity", enumShape(qualityFindingSeveritySet)),
  });
}

// Checks structure and the evidence class; ids, paths and selectors are plain strings at this
// level. The falsifier, oracle and quality findings may be absent or null. An entry's own
// non-claims may be an empty list, while a quality finding needs at least one evidence reference
// and one non-claim.
js::Shape inventoryEntryShape() {
  const js::Shape falsifier = js::Object({
      js::RequiredProperty("dominanceGroup", js::String()),
      js::RequiredProperty("falsifierId", js::String()),
      js::RequiredProperty("negativeCaseId", js::String()),
      js::RequiredProperty("supersedes", stringList(0)),
      js::OptionalProperty("supersessionDeclarationRef", js::Nullable(js::String())),
      js::RequiredProperty("wrongImplementationClassId", js::String()),
  });
  const js::Shape oracle = js::Object({
      js::RequiredProperty("assertionSummary", js::String()),
      js::RequiredProperty("expectedPublicOutcome", js::String()),
      js::RequiredProperty("oracleId", js::String()),
      js::RequiredProperty("oracleKind", js::String()),
  });
  return js::Object({
      js::RequiredProperty("commandRefs", stringList(0)),
      js::RequiredProperty("evidenceClass", enumShape(evidenceClassSet)),
      js::OptionalProperty("falsifier", js::Nullable(falsifier)),
      js::RequiredProperty("nonClaims", stringList(0)),
      js::OptionalProperty("oracle", js::Nullable(oracle)),
      js::RequiredProperty("ownerId", js::String()),
      js::RequiredProperty("ownerInvariantRefs", stringList(0)),
      js::OptionalProperty("qualityFindings", js::Nullable(js::Array(makeQualityFindingShape(), 0))),
      js::RequiredProperty("requirementRefs", stringList(0)),
      js::RequiredProperty("selector", js::String()),
      js::RequiredProperty("sourcePath", js::String()),
      js::RequiredProperty("testId", js::String()),
      js::RequiredProperty("witnessRefs", stringList(0)),
  });
}

js::Shape makeDirectInventoryShape() {
  // The list of entries may be empty, but the document needs at least one non-claim. The authority
  // literal keeps a source set from matching this shape.
  return js::Object({
      js::RequiredProperty("authority", js::StringLiteral(std::string(directAuthority))),
      js::RequiredProperty("entries", js::Array(inventoryEntryShape(), 0)),
      js::RequiredProperty("inventoryId", js::String()),
      js::RequiredProperty("nonClaims", stringList(1)),
      js::OptionalProperty("ownerId", js::Nullable(js::String())),
      js::RequiredProperty("schemaVersion", js::IntegerLiteral(1)),
      js::OptionalProperty("sourceId", js::Nullable(js::String())),
  });
}

}  // namespace

const jsonshape::Shape& DirectInventoryShape() {
  // Built on the first call and shared afterwards. Initialisation of a local static is
  // thread-safe, and the returned reference stays valid until the program's statics are destroyed.
  static const js::Shape shape = makeDirectInventoryShape();
  return shape;
}

jsonshape::Shape QualityFindingShape() { return makeQualityFindingShape(); }

std::string AdmitEvidenceClass(const json::Value& raw, std::string_view context) {
  return admit::Enum(raw, evidenceClassSet, context);
}
std::string AdmitQualityFindingClass(const json::Value& raw, std::string_view context) {
  return admit::Enum(raw, qualityFindingClassSet, context);
}
std::string AdmitQualityFindingSeverity(const json::Value& raw, std::string_view context) {
  return admit::Enum(raw, qualityFindingSeveritySet, context);
}
std::string AdmitQualityFindingReviewState(const json::Value& raw, std::string_view context) {
  return admit::Enum(raw, qualityFindingReviewStateSet, context);
}

std::vector<std::string> ProofBindingEntryNonClaims() { return tableTexts(proofBindingEntryNonClaims); }
std::vector<std::string> DefaultNonClaims() { return tableTexts(defaultNonClaims); }

}  // namespace corvane::testevidenceinventory
