// The child artifacts and the project routing manifest that routes them.
#include <algorithm>
#include <functional>
#include <set>

#include "internal/command/adoptionmaterialization/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::adoptionmaterialization {
namespace {

// This value, the authority and the non-claim sentence all enter the identity digest. Changing a
// single character of one of them changes every manifestId, and manifests written earlier are then
// refused by AdmitManifest.
constexpr std::string_view manifestKind = "tessal.project-routing-manifest";
constexpr std::string_view manifestAuthority = "routing_only";
constexpr std::string_view manifestNonClaim =
    "Project routing manifests do not duplicate child semantics or prove child admission, freshness, execution, "
    "merge, release, rollout, or production readiness.";
// The leading slash belongs to the constant because admitRoutes compares it with the path's tail
// from the last slash on.
constexpr std::string_view requirementsFile = "/requirements.v2.json";

// Built on the first call and shared afterwards; the initialisation of a local static is
// thread-safe. The shape repeats limits that AdmitManifest and admitRoutes check by hand, so a
// change to a field, a kind or the route count has to be made in both places.
const jsonshape::Shape& manifestShape() {
  static const jsonshape::Shape shape = [] {
    using namespace jsonshape;
    const Shape sourceRoute =
        Object({RequiredProperty("artifactId", String()),
                RequiredProperty("artifactKind", StringLiteral(std::string(kindRequirementSource))),
                RequiredProperty("path", StringSuffix(std::string(requirementsFile)))});
    // The kinds here exclude the source kind, so a route can match only one of the two
    // alternatives, and the file name suffix is demanded of sources alone.
    const Shape otherRoute = Object(
        {RequiredProperty("artifactId", String()),
         RequiredProperty("artifactKind", jsonshape::Enum({std::string(kindBinding), std::string(kindInventory)})),
         RequiredProperty("path", String())});
    return Object({
        RequiredProperty("authority", StringLiteral(std::string(manifestAuthority))),
        RequiredProperty("manifestId", String()),
        RequiredProperty("manifestKind", StringLiteral(std::string(manifestKind))),
        RequiredProperty("materializationRequestId", String()),
        RequiredProperty("nonClaims", Tuple({StringLiteral(std::string(manifestNonClaim))})),
        RequiredProperty("projectId", String()),
        RequiredProperty("routes", BoundedArray(OneOf({sourceRoute, otherRoute}), 3, 31)),
        RequiredProperty("schemaVersion", IntegerLiteral(1)),
        RequiredProperty("sourcePlanId", String()),
    });
  }();
  return shape;
}

// Everything that is not a source or a binding counts as an inventory. This holds because
// admitRoutes has already limited the kind to three values; a fourth kind would need a branch here
// and in the counting there.
pathRole targetRole(std::string_view kind) {
  if (kind == kindRequirementSource) return pathRole::requirementSourceTarget;
  if (kind == kindBinding) return pathRole::bindingTarget;
  return pathRole::inventoryTarget;
}

std::vector<Route> admitRoutes(const json::Value& raw) {
  // Three is the least that can hold one source, the binding and the inventory; 31 leaves room for
  // 29 sources. The list test comes first so that AsList is called only on a list.
  if (!raw.IsList() || raw.AsList().size() < 3 || raw.AsList().size() > 31) {
    throw errors::Error("project routing manifest route count is invalid");
  }
  std::vector<Route> routes;
  std::set<std::string, std::less<>> ids;
  int sources = 0, bindings = 0, inventories = 0;
  // The manifest's own path is entered as a target too, so that the role check judges the routes
  // together with the file that lists them.
  std::vector<pathUse> uses = {{std::string(ManifestPath), pathRole::manifestTarget, true}};
  for (const json::Value& item : raw.AsList()) {
    if (!item.IsObject()) throw errors::Error("project routing manifest route must be an object");
    const json::Object& object = item.AsObject();
    admit::KnownKeys(object, {"artifactId", "artifactKind", "path"}, "project routing manifest route");
    Route route;
    route.ArtifactID = admit::SHA256Ref(admit::Member(object, "artifactId"), "project routing manifest artifactId");
    route.ArtifactKind =
        admit::Enum(admit::Member(object, "artifactKind"), {kindRequirementSource, kindBinding, kindInventory},
                    "project routing manifest artifactKind");
    route.Path = admit::RepoPathText(admit::Member(object, "path"), "project routing manifest path");
    // Strictly ascending order rules out duplicates as well: a path equal to the one before it
    // fails the same comparison, so no separate set of paths is needed.
    if (!routes.empty() && !(routes.back().Path < route.Path)) {
      throw errors::Error("project routing manifest routes must be sorted and path-unique");
    }
    // Generated ids are digests of file bytes, so two children with identical bytes are refused
    // even when their paths differ.
    if (!ids.insert(route.ArtifactID).second)
      throw errors::Error("project routing manifest artifactIds must be unique");
    if (route.ArtifactKind == kindRequirementSource) {
      ++sources;
      // For "specs/checkout/requirements.v2.json" the last slash is at 14 and the tail matches. A
      // bare "requirements.v2.json" has no slash, and "/requirements.v2.json" has it at 0; both
      // lack a package directory and are refused.
      const size_t slash = route.Path.rfind('/');
      if (slash == std::string::npos || slash == 0 || route.Path.substr(slash) != requirementsFile) {
        throw errors::Error("project routing manifest requirement-source path is outside the producer language");
      }
    } else if (route.ArtifactKind == kindBinding) {
      ++bindings;
    } else {
      ++inventories;
    }
    // The path is copied here before the next line moves the route away.
    uses.push_back({route.Path, targetRole(route.ArtifactKind), true});
    routes.push_back(std::move(route));
  }
  // The size check alone would let three sources through; only these counts ensure exactly one
  // binding and one inventory.
  if (sources < 1 || bindings != 1 || inventories != 1) {
    throw errors::Error("project routing manifest route kinds do not match the producer contract");
  }
  validatePathRoles(uses);
  return routes;
}

}  // namespace

const jsonshape::Shape& ManifestShape() { return manifestShape(); }

std::string prettyJSON(const json::Value& value) { return stablejson::MarshalLayout(value, stablejson::kLayoutPretty); }

// Leaves ManifestID out, because the id is the digest of this very value. The routes are written
// in their current order, so they must be sorted before the digest is taken.
json::Value Manifest::identityValue() const {
  json::List routes;
  for (const Route& r : Routes) {
    routes.push_back(json::Object{{"artifactId", r.ArtifactID}, {"artifactKind", r.ArtifactKind}, {"path", r.Path}});
  }
  return json::Object{
      {"authority", std::string(manifestAuthority)},
      {"manifestKind", std::string(manifestKind)},
      {"materializationRequestId", MaterializationRequestID},
      {"nonClaims", json::List{std::string(manifestNonClaim)}},
      {"projectId", ProjectID},
      {"routes", std::move(routes)},
      {"schemaVersion", 1},
      {"sourcePlanId", SourcePlanID},
  };
}

json::Value Manifest::JSONValue() const {
  json::Value value = identityValue();
  value.AsObject()["manifestId"] = ManifestID;
  return value;
}

// The fields are admitted one by one first; the digest, the canonical comparison and the shape
// check then work on the manifest rebuilt from them.
Manifest AdmitManifest(const json::Value& raw) {
  if (!raw.IsObject()) throw errors::Error("project routing manifest must be an object");
  const json::Object& object = raw.AsObject();
  admit::KnownKeys(object,
                   {"authority", "manifestId", "manifestKind", "materializationRequestId", "nonClaims", "projectId",
                    "routes", "schemaVersion", "sourcePlanId"},
                   "project routing manifest");
  const json::Value& kind = admit::Member(object, "manifestKind");
  const json::Value& authority = admit::Member(object, "authority");
  if (!admit::JSONNumberEquals(admit::Member(object, "schemaVersion"), 1) || !kind.IsString() ||
      kind.AsString() != manifestKind || !authority.IsString() || authority.AsString() != manifestAuthority) {
    throw errors::Error("project routing manifest identity is invalid");
  }
  Manifest m;
  m.ManifestID = admit::SHA256Ref(admit::Member(object, "manifestId"), "project routing manifest manifestId");
  m.MaterializationRequestID = admit::RuleID(admit::Member(object, "materializationRequestId"),
                                             "project routing manifest materializationRequestId");
  m.ProjectID = admit::RuleID(admit::Member(object, "projectId"), "project routing manifest projectId");
  m.SourcePlanID = admit::SHA256Ref(admit::Member(object, "sourcePlanId"), "project routing manifest sourcePlanId");
  m.Routes = admitRoutes(admit::Member(object, "routes"));
  try {
    const std::vector<std::string> nonClaims =
        admit::PreserveSortedTextArray(admit::Member(object, "nonClaims"), "project routing manifest nonClaims", false);
    // This throw is caught just below, where its text gives way to the general message.
    if (nonClaims != std::vector<std::string>{std::string(manifestNonClaim)}) throw errors::Error("mismatch");
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("project routing manifest nonClaims are invalid");
  }
  // The digest is recomputed from the admitted fields, so a manifest whose route path was edited
  // without a new manifestId fails here.
  if (digest::StableJSONSHA256Ref(m.identityValue()) != m.ManifestID) {
    throw errors::Error("project routing manifest identity does not match its content");
  }
  std::string given;
  try {
    given = prettyJSON(raw);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("encode project routing manifest");
  }
  // Compares the given value with the one rebuilt from the admitted fields, both in the pretty
  // layout, so any difference that survives encoding is refused even when each field was admitted.
  if (given != prettyJSON(m.JSONValue())) throw errors::Error("project routing manifest is not canonical");
  manifestShape().CheckGenerated(m.JSONValue(), "project routing manifest");
  return m;
}

namespace {

// The route of one artifact: by the known digest when its bytes are the known
// content at its path, by the digest of its bytes otherwise.
Route routeOf(const artifact& a, const knownContents* known) {
  // Without known contents the iterator is only a placeholder; the null test on the next line
  // keeps it from being compared or dereferenced.
  const auto it = known != nullptr ? known->find(a.Path) : knownContents::const_iterator{};
  // A matching path is not enough: the bytes must be equal too, or the artifact is hashed anew.
  // The known digest is taken over unchecked, so whoever fills the map must have derived it from
  // exactly those bytes.
  const bool same = known != nullptr && it != known->end() && it->second.Content == a.Content;
  return {same ? std::string(it->second.Digest) : digest::SHA256BytesRef(a.Content), a.Kind, a.Path};
}

Manifest manifestOfRoutes(const Request& request, std::vector<Route> routes) {
  Manifest m;
  m.Routes = std::move(routes);
  // Children arrive as sources, binding, inventory, while admitRoutes demands ascending paths. A
  // binding at "bindings.json" would thus move ahead of a source under "specs/". Equal paths stay
  // neighbours and are refused on admission.
  std::stable_sort(m.Routes.begin(), m.Routes.end(), [](const Route& a, const Route& b) { return a.Path < b.Path; });
  m.MaterializationRequestID = request.RequestID;
  m.ProjectID = request.ProjectID;
  m.SourcePlanID = request.SourcePlanID;
  try {
    // Routes and the three ids must all be set by now, since identityValue reads them.
    m.ManifestID = digest::StableJSONSHA256Ref(m.identityValue());
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("derive project routing manifest identity");
  }
  try {
    // A generated manifest passes the same admission as one that was read in, so this function
    // cannot return one that AdmitManifest would refuse.
    return AdmitManifest(m.JSONValue());
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("admit generated project routing manifest: %w", e);
  }
}

// Hands each child artifact to `use` in childArtifacts' order, encoding the
// next one only once `use` is done with the one before.
void eachChildArtifact(const Request& request, const std::function<void(artifact)>& use) {
  // The order decides which failure surfaces when several children cannot be encoded: the first
  // one ends the walk.
  for (const requirementsourceadmission::Source& source : request.Sources) use(sourceArtifact(source));
  use(bindingArtifact(request.Binding, request.BindingPath));
  use(inventoryArtifact(request.Inventory, request.InventoryPath));
}

}  // namespace

Manifest buildManifest(const Request& request, const std::vector<artifact>& artifacts, const knownContents* known) {
  std::vector<Route> routes;
  for (const artifact& a : artifacts) routes.push_back(routeOf(a, known));
  return manifestOfRoutes(request, std::move(routes));
}

Manifest rebuildManifest(const Request& request, const knownContents* known, const Manifest* admitted) {
  // Each artifact's bytes are dropped once routed, so that the encodings of
  // all the children are never held at once.
  std::vector<Route> routes;
  // The lambda takes the artifact by value, so its content is freed when the call returns and only
  // the route remains.
  eachChildArtifact(request, [&](artifact a) { routes.push_back(routeOf(a, known)); });
  if (admitted != nullptr) {
    // Admitted routes are in ascending order and the comparison below goes position by position,
    // so the new ones must be sorted first.
    std::stable_sort(routes.begin(), routes.end(), [](const Route& a, const Route& b) { return a.Path < b.Path; });
    // The identity is the digest of the routes and the three ids alone, and the
    // admitted manifest's matches its content: with those equal, deriving the
    // identity gives the admitted one and admitting the manifest again admits
    // what was admitted already, so neither can fail or differ.
    if (routes == admitted->Routes && request.RequestID == admitted->MaterializationRequestID &&
        request.ProjectID == admitted->ProjectID && request.SourcePlanID == admitted->SourcePlanID) {
      return *admitted;
    }
  }
  // A mismatch with the admitted manifest is no error here; the caller gets the manifest the
  // request really yields and has to compare.
  return manifestOfRoutes(request, std::move(routes));
}

// ---------------------------------------------------------------------------
// Child artifacts.

namespace {

// The encoder comes as a callback so that it runs inside the try block and its errors take the
// common message.
artifact artifactOf(std::string_view kind, std::string_view id, std::string_view path,
                    const std::function<std::string()>& encode) {
  std::string content;
  try {
    content = encode();
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    throw errors::Error("encode adoption materialization artifact");
  }
  // The limit is inclusive: 1048576 bytes pass, 1048577 throw.
  if (static_cast<int64_t>(content.size()) > maximumFileBytes) {
    throw errors::Error("adoption materialization artifact exceeds its file byte limit");
  }
  return {std::move(content), std::string(id), std::string(kind), std::string(path)};
}

}  // namespace

artifact encodeArtifact(std::string_view kind, std::string_view id, std::string_view path, const json::Value& value) {
  return artifactOf(kind, id, path, [&] { return prettyJSON(value); });
}

artifact sourceArtifact(const requirementsourceadmission::Source& source) {
  // Called outside any try block, so errors from the encoding of a source keep their own message,
  // unlike those of the binding and the inventory.
  std::string content = requirementsourceadmission::SourceBytes(source);
  if (static_cast<int64_t>(content.size()) > maximumFileBytes) {
    throw errors::Error("adoption materialization source exceeds its file byte limit");
  }
  return {std::move(content), source.SourceID(), std::string(kindRequirementSource), source.RequirementsPath()};
}

artifact bindingArtifact(const requirementbinding::Input& binding, std::string_view path) {
  // The same bytes as prettyJSON(InputValue(binding)), without building the value.
  return artifactOf(kindBinding, binding.BindingID, path, [&] { return requirementbinding::InputText(binding); });
}

artifact inventoryArtifact(const testevidenceinventory::Inventory& inventory, std::string_view path) {
  return encodeArtifact(kindInventory, inventory.InventoryID, path, testevidenceinventory::InventoryValue(inventory));
}

std::vector<artifact> childArtifacts(Request& request) {
  const size_t sources = request.Sources.size();
  // All slots exist before any task runs, so each thread writes to its own element and the vector
  // never reallocates. With three sources, they take 0 to 2, the binding 3 and the inventory 4.
  std::vector<artifact> artifacts(sources + 2);
  std::vector<std::exception_ptr> failures;
  // Artifacts encoded ahead are used only when there is one for every child; any other count,
  // including none, leads to a full encoding.
  if (request.Encoded.size() == sources + 2) {
    for (size_t i = 0; i < artifacts.size(); ++i) {
      artifacts[i] = std::move(request.Encoded[i].Artifact);
      failures.push_back(request.Encoded[i].Failure);
    }
    // The contents have been moved out, so the list is emptied; a second call then encodes afresh
    // instead of returning hollow artifacts.
    request.Encoded.clear();
  } else {
    // Every artifact is encoded on its own, so they are encoded at once.
    std::vector<std::function<void()>> tasks;
    tasks.reserve(sources + 2);
    for (size_t i = 0; i < sources; ++i) {
      // The index is captured by value because the loop variable is gone by the time the task
      // runs. The references stay valid, since runConcurrently returns only after all tasks have
      // finished.
      tasks.push_back([&, i] { artifacts[i] = sourceArtifact(request.Sources[i]); });
    }
    tasks.push_back([&] { artifacts[sources] = bindingArtifact(request.Binding, request.BindingPath); });
    tasks.push_back([&] { artifacts[sources + 1] = inventoryArtifact(request.Inventory, request.InventoryPath); });
    runConcurrently(tasks, failures);
  }
  // One artifact after another would stop at the first failure in this order.
  for (const std::exception_ptr& failure : failures) {
    // Failures are looked at by position, not by the time they occurred, so the reported error
    // does not depend on thread timing.
    if (failure) std::rethrow_exception(failure);
  }
  return artifacts;
}

}  // namespace corvane::adoptionmaterialization
