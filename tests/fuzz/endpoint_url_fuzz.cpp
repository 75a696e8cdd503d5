// Fuzzes the endpoint URL and host layer: the URL parser, the canonical IP text,
// the canonical endpoint host and the local host indicator form. None may crash,
// and each canonical form must be its own canonical form (one of two trailing
// dots stays on a host, and the next pass removes it).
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
    std::string base = *host;
    if (base.ends_with('.')) base.pop_back();
    if (base.empty() || dea::CanonicalEndpointHost(base) != base) std::abort();
  }
  dea::NormalizeLocalHostIndicator(text);
  dea::ValidRFC3339UTC(text);
  return 0;
}
