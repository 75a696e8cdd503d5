// The compact requirement proof contract: a caller-owned table document that
// declares a repository's proof surfaces and its bindings, each binding tying
// one requirement and one scenario on one surface to a positive and a
// falsification native test witness.
//
// `Admit` is the only way into the model. It checks the document column by
// column and row by row, sorts surfaces and bindings, and derives the
// content-addressed ids: the binding record id (from requirement, scenario and
// surface) and the two witness route ids (from record id, role and selector).
// Other documents that repeat these ids recompute them with `BindingRecordID`
// and `WitnessRouteID`. An admitted contract projects itself for resolvers
// (`ResolverProjection`) and for conformance checks (`ConformanceProjection`).
//
//   compactproofcontract::Contract c = compactproofcontract::Admit(doc);  // throws
//   for (const auto& b : c.Bindings()) use(b.RecordID(), b.FalsificationWitnessRouteID());
//   json::Value resolver = c.ResolverProjection({"ci", "local"});
//   c.WriteResolverProjection({"ci", "local"}, "compact", sink);  // the same bytes, streamed
//
// Every function is pure: nothing touches a file, the clock or shared state.
// Accessors of a live value return references to its parts; called on a
// temporary they hand the part out by value, so no reference outlives it.
// Failures are thrown as errors::Error with the message of the first violation.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::compactproofcontract {

// The largest resolution order index (2^53 - 1).
inline constexpr int64_t maxJSONSafeInteger = 9007199254740991;

// The hash domains of the two content-addressed ids.
inline constexpr std::string_view bindingRecordDomain = "tessal.compact.binding-record.v2";
inline constexpr std::string_view witnessRouteDomain = "tessal.compact.witness-route.v2";

struct BindingIdentity {
  std::string RequirementID;
  std::string ScenarioID;
  std::string SurfaceID;
};

// One route of a binding: its positive or its falsification witness.
struct WitnessRoute {
  std::string BindingRecordID;
  std::vector<std::string> EnvironmentClasses;
  BindingIdentity Identity;
  int64_t ResolutionOrder = 0;
  std::string Role;
  std::string RouteID;
  std::string Selector;
  std::vector<std::string> VerifyCommands;
};

// The falsification route of a binding, flattened.
struct FalsificationRoute {
  std::string BindingRecordID;
  std::string FalsificationSelector;
  std::string OwnedInvariant;
  std::string RequirementID;
  int64_t ResolutionOrderIndex = 0;
  std::string Role;
  std::string RouteID;
  std::string ScenarioID;
  std::string SurfaceID;
  std::vector<std::string> VerifyCommands;
};

// A surface's class lists are shared with the surfaces whose cells were the
// same (a contract repeats them from row to row): a contract of millions of
// surfaces held two lists of its own for each.
class Surface {
 public:
  const std::string& ID() const { return surfaceID_; }
  const std::vector<std::string>& RequiredEnvironmentClasses() const& { return lists().Required; }
  std::vector<std::string> RequiredEnvironmentClasses() && { return lists().Required; }
  const std::vector<std::string>& PreconditionedEnvironmentClasses() const& { return lists().Preconditioned; }
  std::vector<std::string> PreconditionedEnvironmentClasses() && { return lists().Preconditioned; }

 private:
  friend struct contractAccess;
  struct classLists {
    std::vector<std::string> Required;
    std::vector<std::string> Preconditioned;
  };
  // Both lists empty: null.
  using sharedLists = std::shared_ptr<const classLists>;
  const classLists& lists() const;
  std::string surfaceID_;
  sharedLists lists_;
};

// The two lists of a witness (environment classes and verify commands) or of a
// binding (required classes and verify commands), shared with the rows whose
// cells were the same (a contract repeats them from row to row): a contract of
// a hundred thousand bindings held six lists of its own for each, about a
// third of the admitted contract.
struct contractAccess;

namespace detail {
class SharedTextLists {
 public:
  const std::vector<std::string>& Classes() const { return lists().Classes; }
  const std::vector<std::string>& Commands() const { return lists().Commands; }

 private:
  friend struct compactproofcontract::contractAccess;
  struct textLists {
    std::vector<std::string> Classes;
    std::vector<std::string> Commands;
  };
  const textLists& lists() const;
  // Both lists empty: null.
  std::shared_ptr<const textLists> lists_;
};
}  // namespace detail

class Witness {
 public:
  const std::string& Selector() const { return selector_; }
  const std::vector<std::string>& EnvironmentClasses() const& { return lists_.Classes(); }
  std::vector<std::string> EnvironmentClasses() && { return lists_.Classes(); }
  const std::vector<std::string>& VerifyCommands() const& { return lists_.Commands(); }
  std::vector<std::string> VerifyCommands() && { return lists_.Commands(); }
  int64_t ResolutionOrderIndex() const { return resolutionOrderIndex_; }

 private:
  friend struct contractAccess;
  std::string selector_;
  detail::SharedTextLists lists_;
  int64_t resolutionOrderIndex_ = 0;
};

class Binding {
 public:
  const std::string& RecordID() const { return recordID_; }
  const std::string& RequirementID() const { return requirementID_; }
  const std::string& SurfaceID() const { return surfaceID_; }
  const std::string& ScenarioID() const { return scenarioID_; }
  const std::string& InvariantRole() const { return invariantRole_; }
  const std::string& OwnedInvariant() const { return ownedInvariant_; }
  const std::string& BlockingStatus() const { return blockingStatus_; }
  const std::vector<std::string>& RequiredEnvironmentClasses() const& { return lists_.Classes(); }
  std::vector<std::string> RequiredEnvironmentClasses() && { return lists_.Classes(); }
  const Witness& PositiveWitness() const& { return positiveWitness_; }
  Witness PositiveWitness() && { return std::move(positiveWitness_); }
  const std::string& PositiveWitnessRouteID() const { return positiveWitnessRouteID_; }
  const Witness& FalsificationWitness() const& { return falsificationWitness_; }
  Witness FalsificationWitness() && { return std::move(falsificationWitness_); }
  const std::string& FalsificationWitnessRouteID() const { return falsificationWitnessRouteID_; }
  const std::vector<std::string>& VerifyCommands() const& { return lists_.Commands(); }
  std::vector<std::string> VerifyCommands() && { return lists_.Commands(); }
  const std::string& DeclaredMutationResistanceClaimID() const { return declaredMutationResistanceClaimID_; }

  // Returns the binding's identity: requirement, scenario and surface id.
  BindingIdentity Identity() const;
  // Returns the two routes, the falsification route first and the positive
  // route second, with the route ids computed at admission.
  std::vector<WitnessRoute> WitnessRoutes() const;
  // Returns the sorted, de-duplicated union of the binding's required classes
  // and both witnesses' environment classes.
  std::vector<std::string> DeclaredEnvironmentClasses() const;
  // Returns the sorted, de-duplicated union of the binding's and both
  // witnesses' verify commands.
  std::vector<std::string> DeclaredVerifyCommands() const;

 private:
  friend struct contractAccess;
  std::string recordID_;
  std::string requirementID_;
  std::string surfaceID_;
  std::string scenarioID_;
  std::string invariantRole_;
  std::string ownedInvariant_;
  std::string blockingStatus_;
  detail::SharedTextLists lists_;  // required classes and verify commands
  Witness positiveWitness_;
  std::string positiveWitnessRouteID_;
  Witness falsificationWitness_;
  std::string falsificationWitnessRouteID_;
  std::string declaredMutationResistanceClaimID_;
};

class Contract {
 public:
  const std::string& ContractID() const { return contractID_; }
  // Returns the non-claims, trimmed and sorted bytewise.
  const std::vector<std::string>& NonClaims() const& { return nonClaims_; }
  std::vector<std::string> NonClaims() && { return std::move(nonClaims_); }
  // Returns the surfaces, ascending by surface id.
  const std::vector<Surface>& Surfaces() const& { return surfaces_; }
  std::vector<Surface> Surfaces() && { return std::move(surfaces_); }
  // Returns the bindings, ascending by requirement id, surface id and scenario
  // id.
  const std::vector<Binding>& Bindings() const& { return bindings_; }
  std::vector<Binding> Bindings() && { return std::move(bindings_); }

  // Returns one falsification route per binding, in binding order.
  std::vector<FalsificationRoute> FalsificationRoutes() const;

  // Returns the route declaration for conformance checking
  // ("tessal.requirement-proof-route-declaration"). Never fails.
  json::Value ConformanceProjection() const;

  // Returns the resolver projection ("tessal.requirement-proof-route-resolver")
  // for the caller's local environment classes (any order, no repeats).
  // Throws the local class admission errors or a route id collision.
  json::Value ResolverProjection(const std::vector<std::string>& localEnvironmentClasses) const;

  // Writes the canonical bytes of ResolverProjection(localEnvironmentClasses)
  // in `layout` ("pretty" or "compact"), final line feed included, to `write`
  // in pieces as they are made; the value is never built. Throws what
  // ResolverProjection throws, or "unsupported JSON layout: %s", before the
  // first piece.
  void WriteResolverProjection(const std::vector<std::string>& localEnvironmentClasses, std::string_view layout,
                               const std::function<void(std::string_view)>& write) const;

 private:
  friend struct contractAccess;
  std::string contractID_;
  std::vector<std::string> nonClaims_;
  std::vector<Surface> surfaces_;
  std::vector<Binding> bindings_;
};

// Returns whether `binding` is preconditioned under the local classes `local`
// (sorted, as AdmitLocalEnvironmentClasses returns them): its surface among
// `surfaces` (ascending by id, the first of a repeated id standing) declares a
// preconditioned class, or a class the binding or either witness declares is
// not a local one.
bool Preconditioned(const Binding& binding, const std::vector<Surface>& surfaces,
                    const std::vector<std::string>& local);

// Returns the admitted contract of a decoded document. Throws the first
// violation ("compact requirement proof contract must be an object", ...).
Contract Admit(const json::Value& raw);

// Return the column tables in canonical order.
std::vector<std::string> SurfaceColumns();
std::vector<std::string> BindingColumns();
std::vector<std::string> WitnessColumns();

// Returns the binding record id ("sha256:" and 64 hex digits) of an identity.
// Throws when a part is not admissible or the scenario is scoped elsewhere.
std::string BindingRecordID(const BindingIdentity& identity);

// Returns the witness route id of a record id, a role ("positive" or
// "falsification") and a selector. Throws when an argument is not admissible.
std::string WitnessRouteID(std::string_view bindingRecordID, std::string_view role, std::string_view selector);

struct ScenarioID {
  std::string ID;         // surface id + "::" + anchor
  std::string SurfaceID;  // the part before "::"
};

// Returns a scoped scenario id and its surface id. Throws "%s must use
// surface_id::stable_anchor scenario identity" or a part's rule id error.
ScenarioID AdmitScenarioID(std::string_view text, std::string_view context);

// Returns the selector ("repo/path::anchor") unchanged. Throws "%s must use
// repo/path::stable_anchor selector identity" or the path or anchor error.
std::string AdmitWitnessSelector(std::string_view text, std::string_view context);

// Returns a resolution order index decoded from JSON (number text from 0 to
// 2^53 - 1). Throws "%s must be a JSON-safe non-negative integer".
int64_t AdmitResolutionOrderIndex(const json::Value& raw, std::string_view context);

// Returns a resolution order index held as number text or as a native
// integer. Throws "%s must be a JSON-safe non-negative integer".
int64_t AdmitProjectedResolutionOrderIndex(const json::Value& raw, std::string_view context);

// Returns one local environment class unchanged. Throws the fixed secret-like
// message or the rule id error.
std::string AdmitLocalEnvironmentClass(std::string_view text);

// Returns the local environment classes sorted. Throws a class's error or
// "compact requirement proof resolver localEnvironmentClasses must be sorted and unique".
std::vector<std::string> AdmitLocalEnvironmentClasses(const std::vector<std::string>& classes);

}  // namespace corvane::compactproofcontract
