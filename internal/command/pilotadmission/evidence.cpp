// The impact demos, the stack diversity, the cache negative checks and the
// change-reason coverage of the stack-diverse pilot.
#include <algorithm>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "internal/command/pilotadmission/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::pilotadmission {
namespace {

using admit::Member;

constexpr std::string_view kDemoKeys[] = {"demoId", "generatedMirrorPaths", "impactInput", "sourceOwnedChangedPaths"};
constexpr std::string_view kStackDiversityKeys[] = {"baselinePilotId", "dimensions"};
constexpr std::string_view kDimensionKeys[] = {"baseline", "candidate", "dimension", "evidence"};
constexpr std::string_view kCacheCheckKeys[] = {"checkId", "evidence", "expectedOutcome", "invalidatedInputClass",
                                                "liveOrCredentialedCacheable"};
// The reasons that assertStackDiverseImpactCoverage looks for across all demos. Missing ones are
// reported in this order.
constexpr std::string_view kRequiredChangeReasons[] = {"proof_binding_changed", "proof_witness_changed",
                                                       "requirement_changed"};

bool contains(admit::TextSet set, std::string_view text) { return set.Contains(text); }

// Returns the number of distinct texts of a sorted list.
int64_t distinctCount(const std::vector<std::string_view>& sorted) {
  // Counts an entry when it differs from the one before, so equal texts must be neighbours: a, a,
  // b gives 2, but an unsorted a, b, a would give 3. The test for i == 0 comes first and keeps
  // sorted[i - 1] from reading before the start. An empty list gives 0.
  int64_t n = 0;
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i == 0 || sorted[i] != sorted[i - 1]) ++n;
  }
  return n;
}

// Admits one demo and evaluates its impact input. raw is what gets read; owned is either null or
// the same demo in a form that may be changed, and then its impactInput is moved out. The caller
// must not read that member afterwards. fallbackID serves a demo whose demoId is null.
admittedImpactDemo admitImpactDemo(const json::Value& raw, json::Value* owned, failureList& failures,
                                   const std::string& fallbackID) {
  constexpr std::string_view context = "tessal pilot impact demo";
  const json::Object& in = object(raw, context);
  knownKeysOrFail(in, kDemoKeys, context, failures);
  admittedImpactDemo out;
  const json::Value& id = Member(in, "demoId");
  out.DemoID = admit::RuleID(id.IsNull() ? json::Value(fallbackID) : id, "impact demo demoId");
  // Both path lists are read in place: views into the demo, which outlives
  // this function's use of them (a trimmed path is held in `trimmed`).
  std::deque<std::string> trimmed;
  // The views may point into trimmed, which both calls share. Adding to the end of a deque leaves
  // references to earlier elements valid, so the second call can't break views made by the first.
  // In a vector, growth could move the strings and leave those views dangling.
  const std::vector<std::string_view> sourceOwned =
      safePathViews(Member(in, "sourceOwnedChangedPaths"), "sourceOwnedChangedPaths", failures, trimmed);
  const std::vector<std::string_view> mirrors =
      safePathViews(Member(in, "generatedMirrorPaths"), "generatedMirrorPaths", failures, trimmed);
  const json::Value& impactInput = Member(in, "impactInput");
  // Called for its check alone; the result is dropped. It has to stand before the move below,
  // which empties the value that impactInput may refer to.
  object(impactInput, "tessal pilot impactInput");

  // The one evaluation of this demo; a malformed impact input ends the pilot.
  // A document handed over gives its impact input up to the builder, which
  // releases it once admitted; else the builder is handed a copy.
  json::Value evaluated;
  if (owned != nullptr) {
    // The result of find is used without a test for the end, so the key must be present in owned.
    // Only this member is moved from; the path lists beside it stay in place, and the views taken
    // above remain good.
    evaluated = std::move(owned->AsObject().find("impactInput")->second);
  } else {
    evaluated = impactInput;
  }
  std::vector<bool> changed;
  // Taken in a statement of its own, before evaluated is moved into the call, because its content
  // can't be relied on after the move.
  const impactReading reading = readingFor(evaluated);
  // Fills changed with one flag for each source-owned path at the same index; the loop below reads
  // changed[i] for sourceOwned[i] and depends on that match.
  out.Report = evaluateImpact(std::move(evaluated), sourceOwned, changed, failures, reading);
  if (out.Report.ObligationEntries == 0) {
    failures.push_back("impact demo must route at least one changed proof input to an obligation");
  }
  if (sourceOwned.empty()) failures.push_back("impact demo must declare source-owned changed paths");
  // The two tests are independent, so a path that is both absent from the changed paths and listed
  // as a mirror adds two failures.
  for (size_t i = 0; i < sourceOwned.size(); ++i) {
    const std::string_view path = sourceOwned[i];
    if (!changed[i]) {
      failures.push_back("impact demo source-owned path is absent from changedPaths: ", path);
    }
    // Needs mirrors in ascending order; on an unsorted list a binary search could miss a path that
    // is there.
    if (std::binary_search(mirrors.begin(), mirrors.end(), path)) {
      failures.push_back("impact demo source-owned path must not be a generated mirror: ", path);
    }
  }
  // Mirrors are counted without repeats, so a, a, b counts as 2, while the source-owned count
  // below is the plain length of its list.
  out.GeneratedMirrorPathCount = distinctCount(mirrors);
  out.SourceOwnedPathCount = static_cast<int64_t>(sourceOwned.size());
  return out;
}

}  // namespace

// Accepts either a list under impactDemos or a single demo under impactDemo, and brings both into
// one loop through items. A list wins when both are given, and an empty list doesn't fall back to
// the single demo but records the failure. When owned is not null it must be the same document as
// input, because positions found in one are used in the other.
std::vector<admittedImpactDemo> admitImpactDemos(const json::Object& input, json::Object* owned,
                                                 failureList& failures) {
  json::List single;
  const json::List* items = nullptr;
  json::List* ownedItems = nullptr;  // the same items, where they may be taken apart
  const json::Value& demos = Member(input, "impactDemos");
  if (demos.IsList()) {
    items = &demos.AsList();
    if (owned != nullptr) ownedItems = &owned->find("impactDemos")->second.AsList();
  } else if (input.contains("impactDemo")) {
    // The single demo is moved out of an owned document or copied from a read-only one. Either way
    // it now belongs to this function, so ownedItems can point at it even when the caller gave
    // nothing to take apart.
    single.push_back(owned != nullptr ? std::move(owned->find("impactDemo")->second) : input.at("impactDemo"));
    items = &single;
    ownedItems = &single;
  }
  std::vector<admittedImpactDemo> out;
  if (items == nullptr || items->empty()) {
    failures.push_back("pilot admission must declare at least one impact demo");
    return out;
  }
  out.reserve(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    json::Value* ownedDemo = ownedItems != nullptr ? &(*ownedItems)[i] : nullptr;
    // The fallback id comes from the position in the given order, counted from one, before any
    // sorting: the third demo gets impact-demo-003.
    out.push_back(admitImpactDemo((*items)[i], ownedDemo, failures, errors::Format("impact-demo-%03d", {i + 1})));
  }
  // Brings equal ids together for the unique check that follows and makes the result order
  // independent of the input order, except among demos with the same id, which keep theirs.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.DemoID < b.DemoID; });
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const admittedImpactDemo& d : out) ids.push_back(d.DemoID);
  assertSortedUniqueOrFail(ids, "impact demo demoId", failures);
  return out;
}

// An empty optional means the section was not given, which counts as a failure only under the
// release-candidate option. A section that is present is checked in full with or without that
// option, which then adds the test for required dimensions.
std::optional<admittedStackDiversity> admitStackDiversity(const json::Value& raw, failureList& failures,
                                                          const Options& options) {
  if (raw.IsNull()) {
    if (options.RequireStackDiverseReleaseCandidate)
      failures.push_back("stack-diverse pilot must declare stackDiversity");
    return std::nullopt;
  }
  constexpr std::string_view context = "tessal pilot stackDiversity";
  const json::Object& in = object(raw, context);
  knownKeysOrFail(in, kStackDiversityKeys, context, failures);
  admittedStackDiversity out;
  out.BaselinePilotID = admit::RuleID(Member(in, "baselinePilotId"), "stack diversity baselinePilotId");
  const json::Value& dimensions = Member(in, "dimensions");
  // Ends through Fail instead of adding to the list, since the AsList calls below need a real
  // list.
  if (!dimensions.IsList()) errors::Fail("stack diversity dimensions must be an array");
  out.Dimensions.reserve(dimensions.AsList().size());
  for (const json::Value& item : dimensions.AsList()) {
    const json::Object& d = object(item, "stack diversity dimension");
    knownKeysOrFail(d, kDimensionKeys, "stack diversity dimension", failures);
    admittedStackDiversityDimension dim;
    dim.Dimension = givenText(Member(d, "dimension"));
    dim.Baseline = admit::NonEmptyText(Member(d, "baseline"), "stack diversity baseline");
    dim.Candidate = admit::NonEmptyText(Member(d, "candidate"), "stack diversity candidate");
    dim.Evidence = admit::NonEmptyText(Member(d, "evidence"), "stack diversity evidence");
    out.Dimensions.push_back(std::move(dim));
  }
  // Both the unique check and the binary lookup further down rely on this order by dimension name.
  std::stable_sort(out.Dimensions.begin(), out.Dimensions.end(),
                   [](const auto& a, const auto& b) { return a.Dimension < b.Dimension; });
  assertSortedUniqueOrFail(
      out.Dimensions, [](const admittedStackDiversityDimension& d) -> const std::string& { return d.Dimension; },
      "stack diversity dimension", failures);
  for (const admittedStackDiversityDimension& d : out.Dimensions) {
    const std::string shown = shownText(d.Dimension, stackDiversityDimensions);
    if (!contains(stackDiversityDimensions, d.Dimension)) {
      failures.push_back("unsupported stack diversity dimension: " + shown);
    }
    // Compares the stored texts exactly, so values that differ only in letter case count as
    // different.
    if (d.Baseline == d.Candidate) failures.push_back("stack diversity dimension must differ from baseline: " + shown);
  }
  if (options.RequireStackDiverseReleaseCandidate) {
    // The dimensions are sorted by name: each required one is looked up there.
    const auto present = [&](std::string_view name) {
      // lower_bound gives the first name not less than the wanted one, which may be the end or a
      // later name. With a and c present, a search for b lands on c, so the equality test is
      // needed as well.
      auto it = std::lower_bound(out.Dimensions.begin(), out.Dimensions.end(), name,
                                 [](const admittedStackDiversityDimension& d, std::string_view n) {
                                   return std::string_view(d.Dimension) < n;
                                 });
      return it != out.Dimensions.end() && it->Dimension == name;
    };
    for (std::string_view required : stackDiversityDimensions) {
      if (!present(required)) {
        failures.push_back("stack-diverse pilot missing required dimension: " + std::string(required));
      }
    }
  }
  return out;
}

// A null value and an empty list take the same path. Under the release-candidate option, either
// one therefore adds a failure for every class in cacheInvalidationClasses.
std::vector<admittedCacheNegativeCheck> admitCacheNegativeChecks(const json::Value& raw, failureList& failures,
                                                                 const Options& options) {
  std::vector<admittedCacheNegativeCheck> out;
  if (raw.IsNull()) {
    // Counts as an empty list.
  } else if (!raw.IsList()) {
    errors::Fail("cache negative checks must be an array");
  } else {
    for (const json::Value& item : raw.AsList()) {
      const json::Object& in = object(item, "cache negative check");
      knownKeysOrFail(in, kCacheCheckKeys, "cache negative check", failures);
      admittedCacheNegativeCheck check;
      const json::Value& outcome = Member(in, "expectedOutcome");
      if (!isText(outcome, "invalidate_output")) {
        failures.push_back("cache negative check expectedOutcome must be invalidate_output");
      }
      check.ExpectedOutcome = givenText(outcome);
      if (!isFalse(Member(in, "liveOrCredentialedCacheable"))) {
        failures.push_back("cache negative checks must keep live or credentialed proof non-cacheable");
      }
      // Fixed to false whatever the input held; a different input shows up as the failure added
      // just above.
      check.LiveOrCredentialedCacheable = false;
      check.CheckID = admit::RuleID(Member(in, "checkId"), "cache negative checkId");
      check.Evidence = admit::NonEmptyText(Member(in, "evidence"), "cache negative evidence");
      check.InvalidatedInputClass = givenText(Member(in, "invalidatedInputClass"));
      out.push_back(std::move(check));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.CheckID < b.CheckID; });
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const admittedCacheNegativeCheck& c : out) ids.push_back(c.CheckID);
  assertSortedUniqueOrFail(ids, "cache negative checkId", failures);
  if (options.RequireStackDiverseReleaseCandidate) {
    // The comparator std::less<> allows a lookup by string_view without building a string for each
    // class. Several checks may name the same class, and one is enough to cover it.
    std::set<std::string, std::less<>> named;
    for (const admittedCacheNegativeCheck& c : out) named.insert(c.InvalidatedInputClass);
    for (std::string_view cls : cacheInvalidationClasses) {
      if (!named.contains(cls)) {
        failures.push_back("stack-diverse pilot missing cache invalidation check for " + std::string(cls));
      }
    }
  }
  // Runs with or without the option, after the search for missing classes. The list is sorted by
  // then, so these failures come in checkId order, not input order.
  for (const admittedCacheNegativeCheck& c : out) {
    if (!contains(cacheInvalidationClasses, c.InvalidatedInputClass)) {
      failures.push_back("unsupported cache invalidation input class: " +
                         shownText(c.InvalidatedInputClass, cacheInvalidationClasses));
    }
  }
  return out;
}

// Pools the reasons of all demos, so coverage may be shared: one demo giving requirement_changed
// and another giving both proof reasons is enough. An empty demo list adds three failures, one for
// each required reason.
void assertStackDiverseImpactCoverage(const std::vector<admittedImpactDemo>& demos, failureList& failures) {
  std::set<std::string, std::less<>> reasons;
  for (const admittedImpactDemo& demo : demos)
    reasons.insert(demo.Report.ChangeReasons.begin(), demo.Report.ChangeReasons.end());
  for (std::string_view required : kRequiredChangeReasons) {
    if (!reasons.contains(required)) {
      failures.push_back("stack-diverse pilot missing impact demo for " + std::string(required));
    }
  }
}

}  // namespace corvane::pilotadmission
