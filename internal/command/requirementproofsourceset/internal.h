// Records and primitives shared by the source set's admission and its
// contract normalisation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"

namespace corvane::requirementproofsourceset {

struct Envelope {
  int64_t SchemaVersion = 2;
  std::string ContractKind;
  std::string ContractID;
  std::string AuthorityState;
  std::string NormalizationProfile;
  std::vector<std::string> NonClaims;
  // Values referring to the texts of NonClaims (see shareNonClaims): every
  // contract carries the envelope's non-claims, and a copy of these costs a
  // reference an item rather than a text.
  json::List NonClaimValues;
  std::vector<std::string> SurfaceColumns;
  std::vector<std::string> BindingColumns;
  std::vector<std::string> WitnessColumns;
};

// Fills NonClaimValues with shared values of NonClaims' texts. The envelope
// must then outlive every value copied from them, and NonClaims not change.
void shareNonClaims(Envelope& envelope);

// A JSON string that is non-empty and carries no surrounding white space,
// returned unchanged.
std::string strictText(const json::Value& raw, std::string_view context);

// A non-empty list of strict texts, order and repeats kept.
std::vector<std::string> stringArray(const json::Value& raw, std::string_view context);
// Checks `raw` as stringArray does, keeping none of its texts.
void checkStringArray(const json::Value& raw, std::string_view context);

// Throws "%s drift" unless the two lists hold the same texts in the same order.
void assertExactArray(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                      std::string_view context);

// Returns `contract` unchanged once it is admitted as a canonical contract
// under `context`; throws the first violation.
json::Value admitCanonicalContract(json::Value contract, std::string_view context, const Envelope& envelope);

// Returns the admitted canonical contract inflated from a compact version-3
// fragment whose index row names `sourceID`.
json::Value inflateFragment(const json::Value& fragment, std::string_view sourceID, const Envelope& envelope);

// Returns the one contract made of every contract's rows in order, admitted whole.
// The contracts' rows are moved out.
json::Value combineCanonicalContracts(std::vector<json::Value>&& contracts, const Envelope& envelope);

// Returns the resolver input document of a canonical contract; the second form
// moves the contract's rows into it.
json::Value resolverProjection(const json::Value& contract, const Envelope& envelope);
json::Value resolverProjection(json::Value&& contract, const Envelope& envelope);

}  // namespace corvane::requirementproofsourceset
