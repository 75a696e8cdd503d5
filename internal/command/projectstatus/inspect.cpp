// The inspection of an adopted repository: up to two attempts, each under its own
// lease, each reading the manifest and its routed files twice and requiring the
// control state before and after to agree.
#include <iterator>
#include <map>

#include "internal/command/projectstatus/internal.h"
#include "internal/kernel/admission/admission.h"

namespace corvane::projectstatus {
namespace {

namespace am = adoptionmaterialization;
namespace rt = repositorytransaction;

// The count includes the first try, so a changed repository gets one repeat. The failure text
// after the retry loop says "both", so it has to change with this number.
constexpr int attempts = 2;

// A file of the collection pass with what was read of it; the verification pass
// reads it again and compares.
struct cohortEntry {
  std::string path;
  fileObservation first;
};

// What the routed files yielded. The children and cohort lists both follow manifest route order
// and have one entry per route, whatever state its file was in.
struct childInspection {
  std::vector<childObservation> children;
  ClosureState closure = ClosureState::not_evaluated;
  std::vector<cohortEntry> cohort;
  std::shared_ptr<const am::Project> project;
};

// Ends a switch over fileState when the value is none of the three known ones. Being noreturn, it
// needs no break or return after it.
[[noreturn]] void unsupportedFileState() { errors::Fail("project status file owner returned an unsupported state"); }

// Copies the control fields into the snapshot after checking that the state is one of the three
// that the later rules know.
transactionObservation observeTransaction(const rt::ControlInspection& control) {
  switch (control.State) {
    case rt::ControlState::clean:
    case rt::ControlState::recoverable:
    case rt::ControlState::invalid:
      return transactionObservation{control.EpochID, control.State, control.TransactionID};
  }
  // A value outside the enumeration, from an owner that breaks its contract.
  errors::Fail("repository transaction owner returned an unsupported control state");
}

// Works in two passes over the routes. The first reads every file and gathers those that could be
// read; the second, after all records were admitted together, turns each file state and verdict
// into a child state.
childInspection inspectChildren(const rt::Context& ctx, rt::InspectionLease& lease, const inspectionDependencies& deps,
                                const am::Manifest& manifest, readBudget& budget) {
  childInspection result;
  std::vector<am::RoutedProjectRecord> records;
  std::vector<size_t> recordEntries;  // the cohort entry of each record
  for (const am::Route& route : manifest.Routes) {
    fileObservation o = deps.readFile(ctx, lease, route.Path, budget);
    // The bytes and their digest go to the admission; the cohort keeps the
    // state and the digest, and the bytes again once the admission is done.
    if (o.state == fileState::read) {
      // The index is taken before this route's entry is pushed, so it names the position that
      // entry is about to get. With three routes and the second file missing, records holds two
      // items and recordEntries holds 0 and 2.
      recordEntries.push_back(result.cohort.size());
      records.push_back({std::move(o.content), route.Path, o.digest});
    }
    result.cohort.push_back({route.Path, std::move(o)});
  }
  // Only files that were read reach the admission. Missing and invalid ones keep their cohort
  // entry and get their child state from the file state below.
  const am::MaterializedProjectAdmission admission = am::AdmitMaterializedProject(records, manifest);
  // The bytes go back into the cohort because verifyCohort hands each entry to the second read as
  // the earlier observation to compare with. This must come after the admission, which still needs
  // the records' content.
  for (size_t i = 0; i < records.size(); ++i)
    result.cohort[recordEntries[i]].first.content = std::move(records[i].Content);
  std::map<std::string, const am::RoutedProjectRecordAdmission*> verdicts;
  // The map holds pointers into admission.Records, which stays alive and unchanged until the
  // function returns.
  for (const am::RoutedProjectRecordAdmission& r : admission.Records) verdicts[r.Path] = &r;
  // The manifest's routes are path-unique, and the cohort holds them in order.
  for (size_t i = 0; i < manifest.Routes.size(); ++i) {
    const am::Route& route = manifest.Routes[i];
    const fileObservation& o = result.cohort[i].first;
    childObservation child{route.ArtifactKind, route.ArtifactID, o.digest, ChildState::missing};
    switch (o.state) {
      case fileState::read: {
        auto verdict = verdicts.find(route.Path);
        // The digest is tested before the verdict on the content, so a record that fails both
        // counts as a mismatch and not as invalid. A file that was read but has no verdict is also
        // treated as a mismatch.
        if (verdict == verdicts.end() || !verdict->second->DigestMatches) {
          child.State = ChildState::digest_mismatch;
        } else {
          child.State = verdict->second->Admitted ? ChildState::admitted : ChildState::invalid;
        }
        break;
      }
      case fileState::invalid:
        child.State = ChildState::invalid;
        break;
      case fileState::missing:
        child.State = ChildState::missing;
        break;
      default:
        unsupportedFileState();
    }
    result.children.push_back(std::move(child));
  }
  // Without an evaluation the closure keeps its default of not_evaluated, which validateSnapshot
  // demands whenever some child is not admitted.
  if (admission.ClosureEvaluated) {
    result.closure = admission.ClosureAdmitted ? ClosureState::admitted : ClosureState::invalid;
  }
  result.project = admission.Project;
  return result;
}

// The collection pass: fills the manifest and child observations of `snapshot`
// and returns the cohort the verification pass must see again.
std::vector<cohortEntry> inspectProjectFiles(const rt::Context& ctx, rt::InspectionLease& lease,
                                             const inspectionDependencies& deps, inspectionSnapshot& snapshot) {
  // One budget is passed by reference to the manifest read and to every routed read, so the limit
  // applies to the whole pass and not to each file.
  readBudget budget{MaximumAggregateBytes};
  const std::string manifestPath(am::ManifestPath);
  std::vector<cohortEntry> cohort;
  // The manifest is entered first and in any state, even missing. A manifest that appears between
  // the two passes is therefore noticed by the verification.
  cohort.push_back({manifestPath, deps.readFile(ctx, lease, manifestPath, budget)});
  const fileObservation& manifestFile = cohort.front().first;
  switch (manifestFile.state) {
    // The snapshot keeps its default absent manifest here, with no digest, project or children.
    case fileState::missing:
      return cohort;
    case fileState::invalid:
      // The file could not be observed as readable content, so no digest is recorded. The case
      // further down, where the bytes were read but refused, does carry one.
      snapshot.Manifest = manifestObservation{"", "", ManifestState::invalid};
      return cohort;
    case fileState::read:
      break;
    default:
      unsupportedFileState();
  }
  // The invalid state is stored before decoding, so a refusal caught below can simply return. The
  // manifest and project ids are still empty then, as validateSnapshot requires for an invalid
  // manifest.
  snapshot.Manifest = manifestObservation{manifestFile.digest, "", ManifestState::invalid};
  am::Manifest manifest;
  try {
    manifest = am::AdmitManifest(admission::DecodeJSONBytes(manifestFile.content, MaximumFileBytes));
  } catch (const errors::Error& caught) {
    // This call comes first so that an environment failure is not recorded as a defect of the
    // manifest. Any error it lets through means the content was refused, which is a result to
    // report and not a failed inspection.
    errors::PassEnvironmentFailure(caught);
    return cohort;
  }
  snapshot.Manifest = manifestObservation{manifestFile.digest, manifest.ManifestID, ManifestState::admitted};
  snapshot.ProjectID = manifest.ProjectID;
  childInspection children = inspectChildren(ctx, lease, deps, manifest, budget);
  // The insert may reallocate the vector, and manifestFile refers to its first element. That
  // reference must not be used from here on; its digest was copied into the snapshot above.
  cohort.insert(cohort.end(), std::make_move_iterator(children.cohort.begin()),
                std::make_move_iterator(children.cohort.end()));
  snapshot.Children = std::move(children.children);
  snapshot.Closure = children.closure;
  snapshot.project = std::move(children.project);
  return cohort;
}

// Reads every cohort file again and throws at the first difference. Returning normally means that
// each file had the same state and digest in both passes.
void verifyCohort(const rt::Context& ctx, rt::InspectionLease& lease, const inspectionDependencies& deps,
                  const std::vector<cohortEntry>& cohort) {
  // The second pass starts with a full budget of its own, since it reads the same set of files
  // again.
  readBudget budget{MaximumAggregateBytes};
  // Every file is read through one small buffer: the bytes are only compared
  // with the first read's.
  std::string scratch;
  budget.scratch = &scratch;
  for (const cohortEntry& entry : cohort) {
    // This has to be set anew for each entry, because the reader may take over the digest of the
    // observation it points to when the bytes are equal.
    budget.previous = &entry.first;
    const fileObservation again = deps.readFile(ctx, lease, entry.path, budget);
    // The state is compared as well as the digest, since two different states may both come
    // without a digest. A file missing in the first pass and readable in the second fails here on
    // its state alone.
    if (again.state != entry.first.state || again.digest != entry.first.digest) {
      throw errors::SentinelError(errSnapshotChanged);
    }
  }
}

void checkCancelled(const rt::Context& ctx, std::string_view format) {
  if (std::optional<errors::Error> cancelled = ctx.Err()) throw errors::Error::Wrap(format, *cancelled);
}

// Brackets the file reads between two control inspections and two root identity checks, and
// evaluates only once all of them agree. A transaction that starts or ends during the reads thus
// cannot yield a status.
Inspection inspectUnderLease(const rt::Context& ctx, rt::InspectionLease& lease, const inspectionDependencies& deps) {
  const rt::ControlInspection before = deps.inspectControl(ctx, lease);
  lease.VerifyRootIdentity();
  inspectionSnapshot snapshot;
  snapshot.Transaction = observeTransaction(before);
  // With a recoverable or invalid transaction no project file is read, and the snapshot keeps its
  // empty defaults. validateSnapshot refuses later observations in those states.
  if (snapshot.Transaction.State == TransactionState::clean) {
    const std::vector<cohortEntry> cohort = inspectProjectFiles(ctx, lease, deps, snapshot);
    verifyCohort(ctx, lease, deps, cohort);
  }
  const rt::ControlInspection after = deps.inspectControl(ctx, lease);
  // All three fields must match. This check also runs when the file reads were skipped, so a
  // transaction that is recovered in the meantime counts as a change.
  if (after.EpochID != before.EpochID || after.State != before.State || after.TransactionID != before.TransactionID) {
    throw errors::SentinelError(errSnapshotChanged);
  }
  lease.VerifyRootIdentity();
  checkCancelled(ctx, "project status inspection cancelled before evaluation: %w");
  Inspection result;
  result.Status = evaluate(snapshot);
  // Checked a second time because the evaluation lies in between; a context cancelled during it
  // gives an error and no result.
  checkCancelled(ctx, "project status inspection cancelled before completion: %w");
  result.ManifestContentDigest = snapshot.Manifest.ContentDigest;
  result.Project = snapshot.project;
  return result;
}

// Runs one attempt under a lease of its own. An inspection error is held back until the lease has
// been closed, and only then thrown.
Inspection inspectAttempt(const rt::Context& ctx, std::string_view root, const inspectionDependencies& deps) {
  rt::InspectionLease lease = rt::OpenInspectionLease(ctx, root);
  std::optional<errors::Error> failure;
  Inspection result;
  try {
    result = inspectUnderLease(ctx, lease, deps);
  } catch (const errors::Error& e) {
    failure = e;
  }
  try {
    deps.closeLease(lease);
  } catch (const errors::Error& e) {
    // A failed close ends the attempt even when the inspection succeeded, and it takes the place
    // of a held inspection error.
    throw errors::Error::Wrap("close project status inspection: %w", e);
  }
  if (failure) throw *failure;
  return result;
}

}  // namespace

// The initialisers are positional and must keep the member order of the struct: control
// inspection, file reader, lease closer.
const inspectionDependencies defaultInspectionDependencies = {
    [](const rt::Context& ctx, rt::InspectionLease& lease) { return lease.InspectControlState(ctx); },
    readProjectFile,
    [](rt::InspectionLease& lease) { lease.Close(); },
};

Inspection inspectProjectWithDependencies(const rt::Context& ctx, std::string_view root,
                                          const inspectionDependencies& given) {
  if (!given.inspectControl || !given.readFile) errors::Fail("project status inspection dependencies are incomplete");
  inspectionDependencies deps = given;
  // Only the closer has a fallback. The copy is needed because the given dependencies are const.
  if (!deps.closeLease) deps.closeLease = defaultInspectionDependencies.closeLease;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    try {
      return inspectAttempt(ctx, root, deps);
    } catch (const errors::Error& e) {
      errors::PassEnvironmentFailure(e);
      // Just these two errors mean that the repository moved during the attempt, so only they lead
      // to another one. Anything else is rethrown at once. If the first attempt sees a change and
      // the second does too, the loop ends and the call below fails.
      if (!e.Is(errSnapshotChanged) && !e.Is(rt::ErrControlStateChanged)) throw;
    }
  }
  errors::Fail("project status repository changed during both bounded inspection attempts");
}

Inspection InspectProject(const rt::Context& ctx, std::string_view root) {
  return inspectProjectWithDependencies(ctx, root, defaultInspectionDependencies);
}

Status Inspect(const rt::Context& ctx, std::string_view root) { return InspectProject(ctx, root).Status; }

}  // namespace corvane::projectstatus
