// The builders of `gradual-adoption` and the runner of
// `gradual-adoption-guidance`: the front door's adapters over gradualadoption.
#include "internal/app/io.h"
#include "internal/app/runners.h"
#include "internal/command/gradualadoption/gradualadoption.h"

namespace corvane::app {

buildJSONFunc gradualAdoptionBuilder() {
  return [](const json::Value& input) { return gradualadoption::Build(input); };
}

buildJSONFunc gradualAdoptionFromContractBuilder() {
  return [](const json::Value& input) { return gradualadoption::BuildFromContractEnvelope(input); };
}

}  // namespace corvane::app
