// Inside the adoption contract envelope: the admitted aggregate and the steps
// of its admission, reached by the tests through this header.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/report/report.h"

namespace corvane::adoptioncontract {

// The admitted aggregate: its id, the three child envelopes and the sorted
// non-claims. The children's contents are admitted by the child commands.
// The admitted aggregate. The sections point into the decoded input, which
// outlives the aggregate: a mode reads one section and copying all three would
// hold the input several times over.
struct aggregateEnvelope {
  std::string EnvelopeID;
  const json::Object* Gradual = nullptr;
  std::vector<std::string> NonClaims;
  const json::Object* Pilot = nullptr;
  const json::Object* Workflow = nullptr;
};

// Returns the admitted aggregate. Throws the first refusal, in the order
// envelope, envelopeId, workflow, gradual, pilot, nonClaims.
aggregateEnvelope admitAggregate(const json::Value& raw);

// Returns normally when `child` has only `keys`, the `schema` member equals
// `schema` and every other key holds an object. Throws the first refusal.
void admitChildEnvelope(const json::Object& child, std::string_view schema,
                        std::initializer_list<std::string_view> keys, std::string_view context);

// Returns the report of the first pilot, of the stack-diverse pilot, or for
// "all" the list of both with exit code 1 when either failed. The sections it
// reads are moved out of the pilot envelope, a part of a document the caller
// owns and reads no more.
report::Output buildPilot(const aggregateEnvelope& envelope, std::string_view variant);

}  // namespace corvane::adoptioncontract
