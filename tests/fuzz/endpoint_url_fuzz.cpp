// Fuzzes the endpoint URL and host layer: the URL parser, the canonical IP text,
// the canonical endpoint host and the local host indicator form. None may crash,
// and each canonical form must be its own canonical form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "internal/command/deploymentevidenceadmission/deploymentevidenceadmission.h"

namespace dea = corvane::deploymentevidenceadmission;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<dea::URLParts> parts = dea::ParseURL(text)) {
    if (parts->Host.empty()) std::abort();
    dea::CanonicalEndpointHost(parts->Host);
  }
  if (std::optional<std::string> ip = dea::CanonicalIP(text)) {
    if (dea::CanonicalIP(*ip) != ip) std::abort();
  }
  if (std::optional<std::string> host = dea::CanonicalEndpointHost(text)) {
    if (host->empty() || dea::CanonicalEndpointHost(*host) != host) std::abort();
  }
  dea::NormalizeLocalHostIndicator(text);
  dea::ValidRFC3339UTC(text);
  return 0;
}
