// Model limits and the preflight budgets that refuse an oversized draft before
// anything is copied or expanded. Counts are taken from the draft as written:
// nothing is trimmed or deduplicated first.
#include <limits>

#include "internal/kernel/keyedhash/keyedhash.h"
#include "internal/kernel/requirementsourcemodel/internal.h"

namespace corvane::requirementsourcemodel {

namespace {

// These constants are both the defaults that DefaultLimits returns and the ceilings that
// ValidateLimits enforces, so a caller can lower a limit but not raise it. They are signed so that
// a zero or negative limit can be recognised and refused before the budget code casts it to
// unsigned.
constexpr int64_t hardMaxDefinitions = 4096;
constexpr int64_t hardMaxDerivations = 4096;
constexpr int64_t hardMaxExamples = 65536;
constexpr int64_t hardMaxExamplesPerScenario = 256;
constexpr int64_t hardMaxCollectionItems = 262144;
// ProjectionBudget doubles what it counts, so this ceiling admits 524288 items before doubling,
// and the text ceiling below it admits 33554432 bytes.
constexpr int64_t hardMaxExpandedItems = 1048576;
constexpr int64_t hardMaxExpandedTextBytes = 67108864;
constexpr int64_t hardMaxGroups = 4096;
constexpr int64_t hardMaxMembers = 16384;
constexpr int64_t hardMaxMembersPerGroup = 4096;
constexpr int64_t hardMaxProfiles = 2048;
constexpr int64_t hardMaxScenarioEvaluations = 1048576;
constexpr int64_t hardMaxScenarioEvaluationBytes = 67108864;
constexpr int64_t hardMaxScenarios = 8192;
constexpr int64_t hardMaxTerms = 4096;
constexpr int64_t hardMaxTotalTextBytes = 16777216;

// Every record and string of the expanded projections is counted this often.
constexpr uint64_t materializationCopies = 2;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();

// Adds value * multiplier to the counter, or returns false and leaves the counter as it was.
// Unsigned arithmetic wraps silently, so both steps are tested before they are done. With value 3
// the largest multiplier accepted is 6148914691236517205, which is kMax / 3. The test for zero
// keeps the division defined.
bool addMultiplied(uint64_t& counter, uint64_t value, uint64_t multiplier) {
  if (value != 0 && multiplier > kMax / value) return false;
  uint64_t amount = value * multiplier;
  // Written as a subtraction because counter + amount could itself wrap and then look small.
  if (counter > kMax - amount) return false;
  counter += amount;
  return true;
}

uint64_t count(size_t n) { return static_cast<uint64_t>(n); }

// --- collection items -------------------------------------------------------

struct ItemBudget {
  uint64_t remaining;
  // The comparison comes before the subtraction so that `remaining` cannot wrap below zero. Using
  // the budget up exactly is allowed: with 5 left, take(5) succeeds, a later take(0) still
  // succeeds, and take(1) fails.
  bool take(size_t n) {
    if (count(n) > remaining) return false;
    remaining -= count(n);
    return true;
  }
};

// Charges the list elements of one field set. A field that is not present costs nothing, even if a
// value is held behind it, and single-valued fields such as the owner are left to the text count.
bool metadataCollectionsWithinBudget(const MetadataFields& f, ItemBudget& b) {
  if (f.NonClaims.Present && !b.take(f.NonClaims.Value.size())) return false;
  if (f.ExternalNonClaimRefs.Present && !b.take(f.ExternalNonClaimRefs.Value.size())) return false;
  if (f.ProofBindingRefs.Present && !b.take(f.ProofBindingRefs.Value.size())) return false;
  if (f.NonClaimRefs.Present && !b.take(f.NonClaimRefs.Value.size())) return false;
  if (f.Lifecycle.Present) {
    if (!b.take(f.Lifecycle.Value.ReplacementRequirementIDs.size())) return false;
    if (!b.take(f.Lifecycle.Value.EvidenceRefs.size())) return false;
  }
  // A deferral can be present and still hold no value, so both tests are needed before it is
  // dereferenced.
  if (f.Deferral.Present && f.Deferral.Value && !b.take(f.Deferral.Value->EvidenceRefs.size())) return false;
  return true;
}

// Expects a positive limit, as ValidateLimits requires. A negative one would turn into a huge
// unsigned budget and let any draft through.
bool collectionItemsWithinBudget(const Draft& d, int64_t limit) {
  ItemBudget b{static_cast<uint64_t>(limit)};
  // The lengths of the outer lists are charged before any of them is walked, so an oversized list
  // is refused without visiting its elements. The loops below do the same with each group's
  // members and each scenario's examples.
  if (!b.take(d.SourceNonClaims.size()) || !b.take(d.SourceNonClaimRefs.size()) ||
      !b.take(d.NonClaimDefinitions.size()) || !b.take(d.Vocabulary.size()) || !b.take(d.Derivations.size()) ||
      !b.take(d.Profiles.size()) || !b.take(d.Groups.size()) || !b.take(d.Scenarios.size()))
    return false;
  for (const Derivation& x : d.Derivations)
    if (!b.take(x.RequirementIDs.size()) || !b.take(x.NonClaimRefs.size())) return false;
  for (const Profile& p : d.Profiles)
    if (!metadataCollectionsWithinBudget(p.Fields, b)) return false;
  for (const Group& g : d.Groups) {
    if (!b.take(g.SharedPremises.size()) || !b.take(g.Members.size())) return false;
    for (const Member& m : g.Members)
      if (!metadataCollectionsWithinBudget(m.Fields, b)) return false;
  }
  for (const Scenario& s : d.Scenarios) {
    if (!b.take(s.RequirementIDs.size()) || !b.take(s.Parameters.size()) || !b.take(s.Preconditions.size()) ||
        !b.take(s.ActionSequence.size()) || !b.take(s.ExpectedObservations.size()) ||
        !b.take(s.ForbiddenObservations.size()) || !b.take(s.Examples.size()) || !b.take(s.VocabularyRefs.size()) ||
        !b.take(s.NonClaimRefs.size()))
      return false;
    for (const Example& e : s.Examples)
      if (!b.take(e.Values.size())) return false;
  }
  return true;
}

// --- text bytes -------------------------------------------------------------

void addAll(uint64_t& n, const std::vector<std::string>& list) {
  // Plain addition is enough here because these are sizes of strings held in memory, each counted
  // where it is stored. The estimates further down multiply sizes and so go through addMultiplied.
  for (const std::string& s : list) n += s.size();
}

// Sums bytes, not characters, and follows the same presence rules as
// metadataCollectionsWithinBudget: absent fields and a deferral without a value add nothing.
uint64_t metadataTextBytes(const MetadataFields& f) {
  uint64_t n = 0;
  if (f.NonClaims.Present) addAll(n, f.NonClaims.Value);
  if (f.ExternalNonClaimRefs.Present) addAll(n, f.ExternalNonClaimRefs.Value);
  if (f.ProofBindingRefs.Present) addAll(n, f.ProofBindingRefs.Value);
  if (f.OwnerID.Present) n += f.OwnerID.Value.size();
  if (f.ClaimLevel.Present) n += f.ClaimLevel.Value.size();
  if (f.RiskClass.Present) n += f.RiskClass.Value.size();
  if (f.NonClaimRefs.Present) addAll(n, f.NonClaimRefs.Value);
  if (f.Lifecycle.Present) {
    n += f.Lifecycle.Value.State.size();
    addAll(n, f.Lifecycle.Value.ReplacementRequirementIDs);
    addAll(n, f.Lifecycle.Value.EvidenceRefs);
  }
  if (f.Deferral.Present && f.Deferral.Value) {
    const Deferral& x = *f.Deferral.Value;
    n += x.OwnerID.size() + x.RiskAcceptedBy.size() + x.ReviewCondition.size() + x.ExpiryRef.size() +
         x.MergePolicy.size();
    addAll(n, x.EvidenceRefs);
  }
  if (f.UpdatePolicy.Present) n += f.UpdatePolicy.Value.ReviewOwnerID.size();
  return n;
}

// --- scenario evaluation ----------------------------------------------------

struct ParamTotals {
  // Totals for one parameter name within one scenario: the summed size of its values, and how many
  // values were seen under that name.
  uint64_t bytes = 0;
  uint64_t examples = 0;
};

// Computes how many bytes one observation takes when instantiated for all n examples, without
// building a string. Where an example gives no value, the reference is counted at its own length.
// For a 10-byte text with one 3-byte reference and 4 examples, three of which give values
// totalling 12 bytes, the result is 12 + 1 * 3 + 4 * 7 = 43.
bool instantiatedObservationBytes(std::string_view text, uint64_t n,
                                  const std::unordered_map<std::string_view, ParamTotals, keyedhash::TextHash>& totals,
                                  uint64_t& out) {
  // One walk of the references sums their own lengths and what they expand
  // to; the text between them is counted once they are all seen. The terms
  // are all nonnegative, so their order does not change whether the sum
  // overflows.
  uint64_t staticBytes = text.size();
  uint64_t size = 0;
  bool fits = true;
  re2pat::VisitParameterReferences(text, [&](const re2pat::Reference& r) {
    // References do not overlap, so their lengths add up to no more than the text and this cannot
    // wrap.
    staticBytes -= r.length;
    // The visitor has no way to stop early, so after an overflow the remaining calls just return
    // here.
    if (!fits) return;
    ParamTotals t;
    // A name that no example defines keeps zero totals, which makes all n examples count as
    // missing it.
    if (auto it = totals.find(r.name); it != totals.end()) t = it->second;
    // The comparison guards the unsigned subtraction, which would wrap if more values than
    // examples had been counted.
    uint64_t missing = n >= t.examples ? n - t.examples : 0;
    fits = addMultiplied(size, t.bytes, 1) && addMultiplied(size, missing, r.length);
  });
  if (!fits || !addMultiplied(size, n, staticBytes)) return false;
  out = size;
  return true;
}

void preflightScenarioEvaluationBudget(const Draft& draft, const Limits& limits) {
  // The overflow flag has to be tested along with the totals, because the estimate returns early
  // when it is set and the totals are then partial. One flag covers items and bytes, so an
  // overflow of either is reported under the item code.
  ScenarioEvaluationCost c = estimateScenarioEvaluationCost(draft);
  if (c.overflow || c.Items > static_cast<uint64_t>(limits.MaxScenarioEvaluations))
    fail("scenario_evaluation_budget_exceeded", "scenarios");
  if (c.TextBytes > static_cast<uint64_t>(limits.MaxScenarioEvaluationBytes))
    fail("scenario_evaluation_text_budget_exceeded", "scenarios");
}

// --- expanded projections ---------------------------------------------------

const MetadataFields& emptyFields() {
  // One shared empty set, so that a profile lookup can return a reference whether or not the
  // profile exists.
  static const MetadataFields empty;
  return empty;
}

// A running meter for the projections: callers describe records and texts, and the meter adds up
// items and bytes and sets a flag once a limit is passed. The flags are not cleared again. The
// limits are held by reference and must outlive the object.
class ProjectionBudget {
 public:
  explicit ProjectionBudget(const Limits& l) : limits_(l) {}
  ProjectionCost cost;

  // With the item limit at 1048576, 524288 records fit and one more sets the flag. A spent text
  // budget does not stop this count, so an item overflow further on is still found, and
  // preflightExpandedProjectionBudget reports that one first.
  void records(uint64_t n) {
    if (cost.itemOverflow) return;
    if (!addMultiplied(cost.Items, n, materializationCopies) ||
        cost.Items > static_cast<uint64_t>(limits_.MaxExpandedItems))
      cost.itemOverflow = true;
  }
  void addTextBytes(std::string_view s) { addTextByteCount(s.size()); }
  void addTextByteCount(uint64_t n) {
    if (!addMultiplied(cost.TextBytes, n, materializationCopies) ||
        cost.TextBytes > static_cast<uint64_t>(limits_.MaxExpandedTextBytes))
      cost.textOverflow = true;
  }
  // Counts `items` records and then, unless a budget is spent, `bytes` of
  // text: what a run of record and text calls adds up to. Both totals only
  // grow, so a limit is passed within the run exactly when it is passed at
  // its end, and a run cut short where the item budget is spent refuses the
  // draft for the same reason; only the totals of a refused draft can differ.
  void share(uint64_t items, uint64_t bytes) {
    records(items);
    if (!stopped()) addTextByteCount(bytes);
  }
  bool stopped() const { return cost.itemOverflow || cost.textOverflow; }
  // Each string costs one item plus its bytes. The length is charged first, so a list that spends
  // the item budget is left before its strings are read.
  void texts(const std::vector<std::string>& list) {
    records(list.size());
    for (const std::string& s : list) {
      if (stopped()) return;
      addTextBytes(s);
    }
  }
  // Each part is a string of its own and costs one item, even when it is empty.
  void text(std::initializer_list<std::string_view> parts) {
    records(parts.size());
    for (std::string_view s : parts) {
      if (stopped()) return;
      addTextBytes(s);
    }
  }
  // Counts several parts that are joined into one string: one item, but the bytes of all parts. A
  // 10-byte stem, a space and a 20-byte completion make 1 item and 31 bytes before doubling, where
  // text() would charge 3 items.
  void composedText(std::initializer_list<std::string_view> parts) {
    records(1);
    for (std::string_view s : parts) {
      if (stopped()) return;
      addTextBytes(s);
    }
  }
  void edge(std::string_view kind, std::string_view fromKind, std::string_view fromID, std::string_view toKind,
            std::string_view toID) {
    // With its five texts an edge costs 8 items, or 16 after doubling. The member edge in
    // estimateExpandedProjectionCost repeats this sum as 3 + 5, so the two have to change
    // together.
    records(3);
    text({kind, fromKind, fromID, toKind, toID});
  }
  // Counts a field set as it is written, without merging profile and member. The 11 records are
  // charged even when no field is present, so a member with no metadata costs 1 + 2 + 11 = 14
  // items in the layout projection before doubling.
  void layoutMetadata(const MetadataFields& f) {
    records(11);
    if (f.NonClaims.Present) texts(f.NonClaims.Value);
    if (f.ExternalNonClaimRefs.Present) texts(f.ExternalNonClaimRefs.Value);
    if (f.ProofBindingRefs.Present) texts(f.ProofBindingRefs.Value);
    if (f.OwnerID.Present) text({f.OwnerID.Value});
    if (f.ClaimLevel.Present) text({f.ClaimLevel.Value});
    if (f.RiskClass.Present) text({f.RiskClass.Value});
    if (f.NonClaimRefs.Present) texts(f.NonClaimRefs.Value);
    if (f.Lifecycle.Present) {
      records(1);
      text({f.Lifecycle.Value.State});
      texts(f.Lifecycle.Value.ReplacementRequirementIDs);
      texts(f.Lifecycle.Value.EvidenceRefs);
    }
    if (f.Deferral.Present && f.Deferral.Value) deferral(*f.Deferral.Value);
    if (f.UpdatePolicy.Present) {
      records(1);
      text({f.UpdatePolicy.Value.ReviewOwnerID});
    }
  }
  // Counts the merged fields of one requirement, choosing the profile's value over the member's as
  // RequirementView::pick does. Fields that neither side states still cost items for their empty
  // texts: with nothing stated the total is 2 + 3 + 1 + 1 = 7 items before doubling.
  void atomicMetadata(const MetadataFields& p, const MetadataFields& m) {
    // Selected values (empty when neither side states the field).
    const std::string& owner = p.OwnerID.Present ? p.OwnerID.Value : m.OwnerID.Present ? m.OwnerID.Value : empty_;
    const std::string& claim = p.ClaimLevel.Present   ? p.ClaimLevel.Value
                               : m.ClaimLevel.Present ? m.ClaimLevel.Value
                                                      : empty_;
    const std::string& risk = p.RiskClass.Present   ? p.RiskClass.Value
                              : m.RiskClass.Present ? m.RiskClass.Value
                                                    : empty_;
    records(2);
    text({owner, claim, risk});
    texts(select(p.NonClaimRefs, m.NonClaimRefs));
    texts(select(p.NonClaims, m.NonClaims));
    texts(select(p.ExternalNonClaimRefs, m.ExternalNonClaimRefs));
    texts(select(p.ProofBindingRefs, m.ProofBindingRefs));
    const Lifecycle& life = p.Lifecycle.Present   ? p.Lifecycle.Value
                            : m.Lifecycle.Present ? m.Lifecycle.Value
                                                  : emptyLifecycle_;
    text({life.State});
    texts(life.ReplacementRequirementIDs);
    texts(life.EvidenceRefs);
    // Presence decides, not content: a profile that states the deferral without a value hides a
    // deferral stated by the member.
    const std::optional<Deferral>& def = p.Deferral.Present   ? p.Deferral.Value
                                         : m.Deferral.Present ? m.Deferral.Value
                                                              : noDeferral_;
    if (def) deferral(*def);
    const UpdatePolicy& up = p.UpdatePolicy.Present   ? p.UpdatePolicy.Value
                             : m.UpdatePolicy.Present ? m.UpdatePolicy.Value
                                                      : emptyPolicy_;
    text({up.ReviewOwnerID});
  }
  void deferral(const Deferral& x) {
    records(1);
    text({x.OwnerID, x.RiskAcceptedBy, x.ReviewCondition, x.ExpiryRef, x.MergePolicy});
    texts(x.EvidenceRefs);
  }
  void scenario(const Scenario& s) {
    records(1);
    text({s.ScenarioID});
    texts(s.RequirementIDs);
    texts(s.Parameters);
    texts(s.Preconditions);
    texts(s.ActionSequence);
    texts(s.ExpectedObservations);
    texts(s.ForbiddenObservations);
    texts(s.VocabularyRefs);
    texts(s.NonClaimRefs);
    // An example with three values costs 2 + 1 + 3 * 2 = 9 items before doubling, since names and
    // values are counted as separate texts.
    for (const Example& e : s.Examples) {
      records(2);
      text({e.ExampleID});
      for (const auto& [name, value] : e.Values) text({name, value});
    }
  }
  void derivation(const Derivation& d) {
    records(3);
    text({d.DerivationID, d.SourceKind, d.SourceRef.ObjectFormat, d.SourceRef.CommitOID, d.SourceRef.Path,
          d.SourceRef.SHA256});
    texts(d.RequirementIDs);
    texts(d.NonClaimRefs);
  }
  // Charges one edge for each reference in the fields given. The caller passes the profile's and
  // the member's fields separately.
  void metadataEdges(const std::string& requirementID, const MetadataFields& f) {
    if (f.NonClaimRefs.Present) {
      for (const std::string& r : f.NonClaimRefs.Value) {
        // Tests the item flag alone, so that items go on being counted after the text budget is
        // spent.
        if (cost.itemOverflow) return;
        edge("requirement_nonclaim", "requirement", requirementID, "nonclaim", r);
      }
    }
    if (f.Lifecycle.Present) {
      for (const std::string& r : f.Lifecycle.Value.ReplacementRequirementIDs) {
        if (cost.itemOverflow) return;
        edge("lifecycle_replacement", "requirement", requirementID, "requirement", r);
      }
    }
  }

 private:
  static const std::vector<std::string>& select(const Field<std::vector<std::string>>& p,
                                                const Field<std::vector<std::string>>& m) {
    // Static, because a reference to it is returned and has to outlive the call.
    static const std::vector<std::string> none;
    if (p.Present) return p.Value;
    if (m.Present) return m.Value;
    return none;
  }
  const Limits& limits_;
  // These empty values are named members rather than temporaries, so the selections in
  // atomicMetadata can bind references to them and copy nothing.
  const std::string empty_;
  const Lifecycle emptyLifecycle_;
  const std::optional<Deferral> noDeferral_;
  const UpdatePolicy emptyPolicy_;
};

void preflightExpandedProjectionBudget(const Draft& draft, const Limits& limits) {
  ProjectionCost c = estimateExpandedProjectionCost(draft, limits);
  // Items are tested before text, so a draft that passes both limits fails with the item code.
  if (c.itemOverflow || c.Items > static_cast<uint64_t>(limits.MaxExpandedItems))
    fail("expanded_item_budget_exceeded", "draft");
  if (c.textOverflow || c.TextBytes > static_cast<uint64_t>(limits.MaxExpandedTextBytes))
    fail("expanded_text_budget_exceeded", "draft");
}

}  // namespace

Limits DefaultLimits() {
  // The values are matched by position, so their order must follow the declaration of Limits. They
  // all have the same type, and a swapped pair would still compile.
  return Limits{hardMaxDefinitions,
                hardMaxDerivations,
                hardMaxExamples,
                hardMaxExamplesPerScenario,
                hardMaxCollectionItems,
                hardMaxExpandedItems,
                hardMaxExpandedTextBytes,
                hardMaxGroups,
                hardMaxMembers,
                hardMaxMembersPerGroup,
                hardMaxProfiles,
                hardMaxScenarioEvaluations,
                hardMaxScenarioEvaluationBytes,
                hardMaxScenarios,
                hardMaxTerms,
                hardMaxTotalTextBytes};
}

// Accepts values from 1 up to the ceiling and fails on the first row outside that range, so the
// row order decides which path is reported. The lower bound matters because the budget checks cast
// limits to unsigned, where -1 would become 18446744073709551615.
void ValidateLimits(const Limits& l) {
  struct Row {
    int64_t value;
    int64_t ceiling;
    const char* path;
  };
  const Row rows[] = {
      {l.MaxDefinitions, hardMaxDefinitions, "limits.maxDefinitions"},
      {l.MaxDerivations, hardMaxDerivations, "limits.maxDerivations"},
      {l.MaxExamples, hardMaxExamples, "limits.maxExamples"},
      {l.MaxExamplesPerScenario, hardMaxExamplesPerScenario, "limits.maxExamplesPerScenario"},
      {l.MaxCollectionItems, hardMaxCollectionItems, "limits.maxCollectionItems"},
      {l.MaxExpandedItems, hardMaxExpandedItems, "limits.maxExpandedItems"},
      {l.MaxExpandedTextBytes, hardMaxExpandedTextBytes, "limits.maxExpandedTextBytes"},
      {l.MaxGroups, hardMaxGroups, "limits.maxGroups"},
      {l.MaxMembers, hardMaxMembers, "limits.maxMembers"},
      {l.MaxMembersPerGroup, hardMaxMembersPerGroup, "limits.maxMembersPerGroup"},
      {l.MaxProfiles, hardMaxProfiles, "limits.maxProfiles"},
      {l.MaxScenarioEvaluations, hardMaxScenarioEvaluations, "limits.maxScenarioEvaluations"},
      {l.MaxScenarioEvaluationBytes, hardMaxScenarioEvaluationBytes, "limits.maxScenarioEvaluationBytes"},
      {l.MaxScenarios, hardMaxScenarios, "limits.maxScenarios"},
      {l.MaxTerms, hardMaxTerms, "limits.maxTerms"},
      {l.MaxTotalTextBytes, hardMaxTotalTextBytes, "limits.maxTotalTextBytes"},
  };
  for (const Row& r : rows)
    if (r.value <= 0 || r.value > r.ceiling) fail("invalid_limit", r.path);
}

// Sums the text of the draft as stored, with repeated strings counted each time they occur.
uint64_t draftTextBytes(const Draft& d) {
  uint64_t n = d.SourceID.size() + d.SpecPackagePath.size();
  addAll(n, d.SourceNonClaims);
  addAll(n, d.SourceNonClaimRefs);
  for (const auto& x : d.NonClaimDefinitions) n += x.NonClaimID.size() + x.Statement.size();
  for (const auto& x : d.Vocabulary) n += x.TermID.size() + x.Kind.size() + x.Label.size() + x.Definition.size();
  for (const auto& x : d.Derivations) {
    n += x.DerivationID.size() + x.SourceKind.size() + x.SourceRef.ObjectFormat.size() + x.SourceRef.CommitOID.size() +
         x.SourceRef.Path.size() + x.SourceRef.SHA256.size();
    addAll(n, x.RequirementIDs);
    addAll(n, x.NonClaimRefs);
  }
  for (const auto& p : d.Profiles) n += p.ProfileID.size() + metadataTextBytes(p.Fields);
  for (const auto& g : d.Groups) {
    // The stem and the premises count once per group here, while the atomic projection repeats
    // them for each member. A 1000-byte stem shared by 4096 members adds 1000 bytes here but
    // 8192000 to the expanded estimate, so a draft can pass this budget and still fail that one.
    n += g.GroupID.size() + g.ProfileID.size() + g.StatementStem.size();
    addAll(n, g.SharedPremises);
    for (const auto& m : g.Members)
      n += m.RequirementID.size() + m.StatementCompletion.size() + metadataTextBytes(m.Fields);
  }
  for (const auto& s : d.Scenarios) {
    n += s.ScenarioID.size();
    // The loop goes over pointers because an initializer list of the vectors themselves would copy
    // them.
    for (const auto* list : {&s.RequirementIDs, &s.Parameters, &s.Preconditions, &s.ActionSequence,
                             &s.ExpectedObservations, &s.ForbiddenObservations, &s.VocabularyRefs, &s.NonClaimRefs})
      addAll(n, *list);
    for (const auto& e : s.Examples) {
      n += e.ExampleID.size();
      for (const auto& [k, v] : e.Values) n += k.size() + v.size();
    }
  }
  return n;
}

// Items are examples times observations: 3 examples with 2 expected and 1 forbidden observation
// give 9. Bytes are the sizes of those instantiated texts. No limit is applied here; the caller
// compares the totals.
ScenarioEvaluationCost estimateScenarioEvaluationCost(const Draft& draft) {
  ScenarioEvaluationCost c;
  for (const Scenario& s : draft.Scenarios) {
    uint64_t n = count(s.Examples.size());
    if (n == 0) continue;
    uint64_t observations = count(s.ExpectedObservations.size()) + count(s.ForbiddenObservations.size());
    if (!addMultiplied(c.Items, n, observations)) {
      c.overflow = true;
      return c;
    }
    // Built afresh for each scenario, since parameter values belong to that scenario's examples.
    // Totalling them first lets each reference be priced with one lookup instead of a walk over
    // the examples. The keys are views into the draft.
    std::unordered_map<std::string_view, ParamTotals, keyedhash::TextHash> totals;
    for (const Example& e : s.Examples) {
      for (const auto& [name, value] : e.Values) {
        ParamTotals& t = totals[name];
        if (!addMultiplied(t.bytes, value.size(), 1) || !addMultiplied(t.examples, 1, 1)) {
          c.overflow = true;
          return c;
        }
      }
    }
    for (const auto* list : {&s.ExpectedObservations, &s.ForbiddenObservations}) {
      for (const std::string& text : *list) {
        uint64_t size = 0;
        if (!instantiatedObservationBytes(text, n, totals, size) || !addMultiplied(c.TextBytes, size, 1)) {
          c.overflow = true;
          return c;
        }
      }
    }
  }
  return c;
}

ProjectionCost estimateExpandedProjectionCost(const Draft& d, const Limits& limits) {
  ProjectionBudget b(limits);
  std::unordered_map<std::string_view, const MetadataFields*, keyedhash::TextHash> profiles;
  // When two profiles share an id, the later one replaces the earlier in this table. The table
  // holds views and pointers into the draft and copies no fields.
  for (const Profile& p : d.Profiles) profiles[p.ProfileID] = &p.Fields;
  // A group whose profile id is empty or unknown is priced as having no profile fields, and no
  // failure is raised for it here. The explicit return type keeps the lambda from copying the
  // field set.
  auto profileFields = [&](const Group& g) -> const MetadataFields& {
    auto it = profiles.find(g.ProfileID);
    return it == profiles.end() ? emptyFields() : *it->second;
  };

  // Atomic projection.
  b.records(3);
  b.text({d.SourceID, d.SpecPackagePath});
  b.texts(d.SourceNonClaims);
  b.texts(d.SourceNonClaimRefs);
  for (const auto& x : d.NonClaimDefinitions) {
    b.records(1);
    b.text({x.NonClaimID, x.Statement});
  }
  for (const auto& x : d.Vocabulary) {
    b.records(1);
    b.text({x.TermID, x.Kind, x.Label, x.Definition});
  }
  for (const Group& g : d.Groups) {
    const MetadataFields& pf = profileFields(g);
    for (const Member& m : g.Members) {
      b.records(1);
      b.text({m.RequirementID});
      // The space is counted when there is a stem to separate, matching
      // RequirementView::invariant.
      b.composedText({g.StatementStem, g.StatementStem.empty() ? "" : " ", m.StatementCompletion});
      // Premises are charged again for each member: 4 premises in a group of 100 members cost 400
      // items before doubling.
      b.texts(g.SharedPremises);
      b.atomicMetadata(pf, m.Fields);
    }
  }
  for (const Scenario& s : d.Scenarios) b.scenario(s);

  // Layout projection.
  b.text({d.SourceID});
  for (const Profile& p : d.Profiles) {
    b.records(1);
    b.text({p.ProfileID});
    b.layoutMetadata(p.Fields);
  }
  for (const Group& g : d.Groups) {
    b.records(1);
    b.text({g.GroupID, g.ProfileID, g.StatementStem});
    // The layout keeps the group structure, so the premises are charged once per group here.
    b.texts(g.SharedPremises);
    for (const Member& m : g.Members) {
      b.records(1);
      b.text({m.RequirementID, m.StatementCompletion});
      b.layoutMetadata(m.Fields);
    }
  }
  for (const Group& g : d.Groups) {
    // A member's origin is a record of three texts (its id, the group id and
    // the profile id) and one of three texts for each field: the field id with
    // "profile" and the profile id where the profile states the field, else
    // with "member" and the member's id. Only the member's id varies.
    const MetadataFields& pf = profileFields(g);
    uint64_t groupBytes = g.GroupID.size() + g.ProfileID.size();
    // Starts at 1 for the id in the origin record itself. If the profile states 2 of the 10
    // fields, the other 8 name the member and the count becomes 9, so a 12-byte id adds 108 bytes.
    uint64_t memberIDUses = 1;
    // The bound is the length of kMetadataFieldIDs, and the 11 in the share call below is that
    // length plus the origin record. A new metadata field has to change both.
    for (int i = 0; i < 10; ++i) {
      groupBytes += std::string_view(kMetadataFieldIDs[i]).size();
      if (fieldPresent(pf, kMetadataFieldIDs[i])) {
        groupBytes += std::string_view("profile").size() + g.ProfileID.size();
      } else {
        groupBytes += std::string_view("member").size();
        ++memberIDUses;
      }
    }
    // Each member costs 44 items, or 88 after doubling, whichever side states the fields; only the
    // bytes differ.
    for (const Member& m : g.Members) b.share(11 * (1 + 3), groupBytes + memberIDUses * m.RequirementID.size());
  }

  // Reference projection.
  b.text({d.SourceID});
  for (const Derivation& x : d.Derivations) b.derivation(x);
  for (const std::string& r : d.SourceNonClaimRefs) b.edge("source_nonclaim", "source", d.SourceID, "nonclaim", r);
  for (const Group& g : d.Groups) {
    // An empty profile id means the group has no profile and so no edge. A non-empty id is charged
    // even when no such profile exists.
    if (!g.ProfileID.empty()) b.edge("group_profile", "group", g.GroupID, "profile", g.ProfileID);
    const MetadataFields& pf = profileFields(g);
    // The group's member edge: three records and five texts.
    const uint64_t memberEdgeBytes = std::string_view("group_member").size() + std::string_view("group").size() +
                                     g.GroupID.size() + std::string_view("requirement").size();
    for (const Member& m : g.Members) {
      // Gives the same totals as an edge() call, with the part that is constant for the group
      // worked out once outside the loop.
      b.share(3 + 5, memberEdgeBytes + m.RequirementID.size());
      // Both sides are charged in full: a field stated by profile and member counts twice here,
      // unlike in atomicMetadata, which picks one.
      b.metadataEdges(m.RequirementID, pf);
      b.metadataEdges(m.RequirementID, m.Fields);
    }
  }
  for (const Scenario& s : d.Scenarios) {
    for (const auto& r : s.RequirementIDs) b.edge("scenario_requirement", "scenario", s.ScenarioID, "requirement", r);
    for (const auto& r : s.VocabularyRefs) b.edge("scenario_vocabulary", "scenario", s.ScenarioID, "term", r);
    for (const auto& r : s.NonClaimRefs) b.edge("scenario_nonclaim", "scenario", s.ScenarioID, "nonclaim", r);
  }
  for (const Derivation& x : d.Derivations) {
    for (const auto& r : x.RequirementIDs)
      b.edge("derivation_requirement", "derivation", x.DerivationID, "requirement", r);
    for (const auto& r : x.NonClaimRefs) b.edge("derivation_nonclaim", "derivation", x.DerivationID, "nonclaim", r);
  }
  return b.cost;
}

// Runs from cheap checks to costly ones and throws at the first limit passed, so the order decides
// which code is reported. Each stage also bounds the work of the next: list lengths come first,
// then nested items, then text bytes, and the two estimates that multiply sizes come last.
void preflight(const Draft& d, const Limits& l) {
  auto over = [](size_t n, int64_t limit) { return count(n) > static_cast<uint64_t>(limit); };
  if (over(d.NonClaimDefinitions.size(), l.MaxDefinitions)) fail("definition_budget_exceeded", "nonClaimDefinitions");
  if (over(d.Vocabulary.size(), l.MaxTerms)) fail("vocabulary_budget_exceeded", "vocabulary");
  if (over(d.Derivations.size(), l.MaxDerivations)) fail("derivation_budget_exceeded", "derivations");
  if (over(d.Profiles.size(), l.MaxProfiles)) fail("profile_budget_exceeded", "profiles");
  if (over(d.Groups.size(), l.MaxGroups)) fail("group_budget_exceeded", "groups");
  if (over(d.Scenarios.size(), l.MaxScenarios)) fail("scenario_budget_exceeded", "scenarios");
  if (!collectionItemsWithinBudget(d, l.MaxCollectionItems)) fail("collection_item_budget_exceeded", "draft");
  uint64_t members = 0;
  for (size_t i = 0; i < d.Groups.size(); ++i) {
    size_t n = d.Groups[i].Members.size();
    // An empty group is refused with the same code as one that is too large. Scenarios differ:
    // they may have no examples.
    if (n == 0 || over(n, l.MaxMembersPerGroup))
      fail("group_member_budget_exceeded", indexed("groups", i) + ".members");
    members += n;
    // Tested after each addition, so the failure comes at the first group that passes the total
    // and the sum cannot grow far beyond the limit.
    if (members > static_cast<uint64_t>(l.MaxMembers)) fail("member_budget_exceeded", "groups.members");
  }
  uint64_t examples = 0;
  for (size_t i = 0; i < d.Scenarios.size(); ++i) {
    size_t n = d.Scenarios[i].Examples.size();
    if (over(n, l.MaxExamplesPerScenario))
      fail("scenario_example_budget_exceeded", indexed("scenarios", i) + ".examples");
    examples += n;
    if (examples > static_cast<uint64_t>(l.MaxExamples)) fail("example_budget_exceeded", "scenarios.examples");
  }
  // Comes before the estimates so that the sizes they multiply are already bounded.
  if (draftTextBytes(d) > static_cast<uint64_t>(l.MaxTotalTextBytes)) fail("text_budget_exceeded", "draft");
  preflightScenarioEvaluationBudget(d, l);
  preflightExpandedProjectionBudget(d, l);
}

}  // namespace corvane::requirementsourcemodel
