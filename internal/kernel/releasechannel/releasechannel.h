// The built-in table of the five release channels and the endpoint settings
// the build was configured with.
//
// Release authority admits a declaration's channel against the table's ids,
// validates the two channels whose validator is "releaseauthority", and for
// the other three names the validator that owns their evidence.
//
//   for (const releasechannel::Definition& d : releasechannel::Definitions()) ids.push_back(d.ID);
//   std::string owner = releasechannel::Must("pypi_registry_release").AuthorityValidator;
//   std::string_view npm = releasechannel::PublicNPMRegistryURL();
//
// The table is immutable; everything here is safe from any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvane::releasechannel {

using ID = std::string;

struct Definition {
  std::string AuthorityValidator;  // the validator that owns evidence for the channel
  std::string DisplayName;
  std::string ID;
  std::string Kind;
  std::string RegistryURL;  // empty where the channel has no registry
  std::string Role;
};

// Returns the five channel definitions in table order.
std::span<const Definition> Definitions();

// Returns a copy of the definition whose ID equals `id` byte for byte. An id
// outside the table is a programming error: stops the program with
// "unknown release channel %q".
Definition Must(std::string_view id);

// Returns "https://" and the host of the public npm registry endpoint, as
// configured at build time (empty when the build had none).
std::string_view PublicNPMRegistryURL();

// Returns "https://" and the host of the code host's npm package registry
// endpoint, as configured at build time (empty when the build had none).
std::string_view CodeHostNPMRegistryURL();

// Returns the code host's web host name, as configured at build time.
std::string_view CodeHostWebHost();

// Returns "https://" and the host of the public Python package index
// endpoint, as configured at build time (empty when the build had none).
std::string_view PythonIndexURL();

}  // namespace corvane::releasechannel
