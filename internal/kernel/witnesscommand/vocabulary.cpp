// Admission of witness vocabularies.
#include <algorithm>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/witnesscommand/internal.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::witnesscommand {
namespace {

// Settles structure and types only. Order, repeats, membership and the range of maxTimeoutMs are
// left to the admission functions below, which rely on these types having been checked.
jsonshape::Shape makeVocabularyShape() {
  using namespace jsonshape;
  Shape strings = Array(String(), 0);
  Shape policy = Object({
      RequiredProperty("cachePolicies", strings),
      RequiredProperty("credentialClasses", strings),
      RequiredProperty("environmentClass", String()),
      RequiredProperty("networkPolicies", strings),
  });
  return Object({
      RequiredProperty("artifactKinds", strings),
      RequiredProperty("credentialClasses", strings),
      RequiredProperty("environmentClasses", strings),
      OptionalProperty("environmentClassPolicies", Nullable(Array(policy, 0))),
      OptionalProperty("maxTimeoutMs", Nullable(Number())),
      OptionalProperty("nonCacheableCredentialClasses", Nullable(strings)),
      OptionalProperty("parallelGroups", Nullable(strings)),
  });
}

const jsonshape::Shape& vocabularyShape() {
  // Built on the first call and shared by later ones; the language makes this initialization
  // thread-safe.
  static const jsonshape::Shape shape = makeVocabularyShape();
  return shape;
}

const json::Value& orEmptyList(const json::Value& v) {
  static const json::Value empty{json::List{}};
  return v.IsNull() ? empty : v;
}

// Needs a shape-checked `raw`, as AsList is called without a type test, and both class lists
// already admitted, as membership is looked up by binary search. The returned policies own copies
// of their texts.
std::vector<EnvironmentClassPolicy> environmentClassPolicies(const json::Value& raw,
                                                             const SortedTexts& environmentClasses,
                                                             const SortedTexts& credentialClasses) {
  std::vector<EnvironmentClassPolicy> out;
  const json::List& items = orEmptyList(raw).AsList();
  for (size_t i = 0; i < items.size(); ++i) {
    const json::Value& item = items[i];
    // The index is the position in the document, before the sort below. A bad class in the second
    // policy is reported under "witness vocabulary environmentClassPolicies[1].environmentClass".
    const std::string prefix = errors::Format("witness vocabulary environmentClassPolicies[%d]", {i});
    EnvironmentClassPolicy p;
    p.EnvironmentClass =
        vocabularyValue(admit::Member(item, "environmentClass"), environmentClasses, prefix + ".environmentClass");
    const std::string network = prefix + ".networkPolicies";
    p.NetworkPolicies = sortedUniqueStringArray(admit::Member(item, "networkPolicies"), network, true);
    // Network and cache policies are checked against built-in tables, while credential classes are
    // checked against the list this vocabulary declares. Each of the three lists may be empty.
    enumMembers(p.NetworkPolicies, table(networkPolicies), network);
    const std::string credential = prefix + ".credentialClasses";
    p.CredentialClasses =
        sortedUniqueSubsetArray(admit::Member(item, "credentialClasses"), credential, true, credentialClasses);
    const std::string cache = prefix + ".cachePolicies";
    p.CachePolicies = sortedUniqueStringArray(admit::Member(item, "cachePolicies"), cache, true);
    enumMembers(p.CachePolicies, table(cachePolicies), cache);
    out.push_back(std::move(p));
  }
  // Unlike the string lists, policies may be declared in any order. They are sorted here because
  // findPolicy searches by class, and because equal classes become neighbours for the repeat check
  // that follows.
  std::stable_sort(out.begin(), out.end(), [](const EnvironmentClassPolicy& a, const EnvironmentClassPolicy& b) {
    return a.EnvironmentClass < b.EnvironmentClass;
  });
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i - 1].EnvironmentClass == out[i].EnvironmentClass) {
      errors::Fail("%s must be sorted and unique", {"witness vocabulary environmentClassPolicies.environmentClass"});
    }
  }
  return out;
}

// The order of the steps decides which violation is reported first, and CheckedVocabularyView
// follows the same order, so a change here belongs there too. Credential and environment classes
// come first because the policies are checked against them.
Vocabulary admitVocabulary(const json::Value& snapshot) {
  Vocabulary v;
  v.CredentialClasses = sortedUniqueStringArray(admit::Member(snapshot, "credentialClasses"),
                                                "witness vocabulary credentialClasses", true);
  v.EnvironmentClasses = sortedUniqueStringArray(admit::Member(snapshot, "environmentClasses"),
                                                 "witness vocabulary environmentClasses", true);
  v.ArtifactKinds =
      sortedUniqueStringArray(admit::Member(snapshot, "artifactKinds"), "witness vocabulary artifactKinds", true);
  v.EnvironmentClassPolicies = environmentClassPolicies(admit::Member(snapshot, "environmentClassPolicies"),
                                                        v.EnvironmentClasses, v.CredentialClasses);
  v.ParallelGroups = sortedUniqueStringArray(orEmptyList(admit::Member(snapshot, "parallelGroups")),
                                             "witness vocabulary parallelGroups", true);
  const std::string_view nonCacheable = "witness vocabulary nonCacheableCredentialClasses";
  v.NonCacheableCredentialClasses = sortedUniqueStringArray(
      orEmptyList(admit::Member(snapshot, "nonCacheableCredentialClasses")), nonCacheable, true);
  // Runs after the list has passed its own order check, so an unsorted list is reported as such
  // before any undeclared class is.
  subset(v.NonCacheableCredentialClasses, v.CredentialClasses, nonCacheable);
  const json::Value& maxTimeout = admit::Member(snapshot, "maxTimeoutMs");
  // Null selects the default of 3600000. A declared value is checked only for being above zero, so
  // 7200000 is admitted although it exceeds the default, and 0 is refused.
  v.MaxTimeoutMs =
      maxTimeout.IsNull() ? defaultMaxTimeoutMs : positiveInteger(maxTimeout, "witness vocabulary maxTimeoutMs");
  return v;
}

}  // namespace

// Binary search, valid only for policies ascending by class as environmentClassPolicies returns
// them. The pointer refers into `policies` and is lost when that vector is changed or destroyed. A
// null result means the class has no policy, which admission permits.
const EnvironmentClassPolicy* findPolicy(const std::vector<EnvironmentClassPolicy>& policies,
                                         std::string_view environmentClass) {
  auto it =
      std::lower_bound(policies.begin(), policies.end(), environmentClass,
                       [](const EnvironmentClassPolicy& p, std::string_view c) { return p.EnvironmentClass < c; });
  return it != policies.end() && it->EnvironmentClass == environmentClass ? &*it : nullptr;
}

VocabularySnapshot AdmitVocabularySnapshot(const json::Value& raw) {
  json::Value snapshot = vocabularyShape().Admit(raw, "witness vocabulary");
  // The vocabulary copies its texts out of the snapshot, so moving the snapshot on the next line
  // does not disturb it.
  Vocabulary v = admitVocabulary(snapshot);
  return VocabularySnapshot{std::move(snapshot), std::move(v)};
}

// The member is taken from a temporary, so the vocabulary is moved out and the snapshot is
// discarded.
Vocabulary AdmitVocabulary(const json::Value& raw) { return AdmitVocabularySnapshot(raw).Vocab; }

Vocabulary CheckedVocabulary(const json::Value& raw) {
  // The check must come first: admitVocabulary reads lists without testing their type. The result
  // owns its texts, so `raw` need not outlive it.
  vocabularyShape().Check(raw, "witness vocabulary");
  return admitVocabulary(raw);
}

// The checks of admitVocabulary in its order, on the lists where they lie.
VocabularyView CheckedVocabularyView(const json::Value& raw) {
  vocabularyShape().Check(raw, "witness vocabulary");
  // Runs the same checks as sortedUniqueStringArray but wraps the list in place instead of copying
  // it, so each view points into the value it was given.
  const auto list = [](const json::Value& v, std::string_view context) {
    return SortedTexts(checkedSortedUniqueStrings(v, context, true));
  };
  VocabularyView v;
  v.CredentialClasses = list(admit::Member(raw, "credentialClasses"), "witness vocabulary credentialClasses");
  v.EnvironmentClasses = list(admit::Member(raw, "environmentClasses"), "witness vocabulary environmentClasses");
  v.ArtifactKinds = list(admit::Member(raw, "artifactKinds"), "witness vocabulary artifactKinds");
  // The class lists are passed as views already checked above; the policies themselves are still
  // copied, since they may need sorting.
  v.EnvironmentClassPolicies = environmentClassPolicies(admit::Member(raw, "environmentClassPolicies"),
                                                        v.EnvironmentClasses, v.CredentialClasses);
  // For null the view covers the static empty list and has size 0, so it does not depend on `raw`.
  v.ParallelGroups = list(orEmptyList(admit::Member(raw, "parallelGroups")), "witness vocabulary parallelGroups");
  const std::string_view nonCacheable = "witness vocabulary nonCacheableCredentialClasses";
  v.NonCacheableCredentialClasses =
      list(orEmptyList(admit::Member(raw, "nonCacheableCredentialClasses")), nonCacheable);
  subset(v.NonCacheableCredentialClasses, v.CredentialClasses, nonCacheable);
  const json::Value& maxTimeout = admit::Member(raw, "maxTimeoutMs");
  v.MaxTimeoutMs =
      maxTimeout.IsNull() ? defaultMaxTimeoutMs : positiveInteger(maxTimeout, "witness vocabulary maxTimeoutMs");
  return v;
}

}  // namespace corvane::witnesscommand
