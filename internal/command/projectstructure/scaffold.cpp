// Admission of the scaffold document, the three planners run in process, the
// derived adoption workflow input, the checks that join the plans, and the
// scaffold report.
#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/command/adoptionworkflow/adoptionworkflow.h"
#include "internal/command/projectstructure/internal.h"
#include "internal/command/projectstructure/projectstructure.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::projectstructure {
namespace {

constexpr std::string_view kInputContext = "project structure scaffold input";

const std::vector<std::string>& scaffoldNonClaims() {
  static const std::vector<std::string> texts = {
      "Project-structure scaffold reports do not execute native witnesses.",
      "Project-structure scaffold reports do not own final module specifications or final repository profile policy.",
      "Project-structure scaffold reports do not prove proof freshness, merge readiness, release readiness, rollout "
      "readiness, or product readiness.",
      "Project-structure scaffold reports do not read repository state.",
      "Project-structure scaffold reports do not write files.",
  };
  return texts;
}

const std::vector<std::string>& workflowInputNonClaims() {
  static const std::vector<std::string> texts = {
      "Adoption workflow input does not prove file materialization or native witness execution.",
      "Adoption workflow input is starter routing only.",
  };
  return texts;
}

const json::Value& member(const json::Value& record, std::string_view key) { return admit::Member(record, key); }

// Returns the text of a value that is only read, or the empty text.
std::string_view readText(const json::Value& v) { return v.IsString() ? std::string_view(v.AsString()) : ""; }

// Returns the member object of `record`. Throws "%s must be an object".
const json::Object& objectMember(const json::Object& record, std::string_view key, std::string_view context) {
  const json::Value& v = admit::Member(record, key);
  if (!v.IsObject()) errors::Fail("%s must be an object", {context});
  return v.AsObject();
}

// Returns the trimmed path text, admitted as a repository-relative path.
std::string safePath(const json::Value& raw, std::string_view context) {
  const std::string_view trimmed = raw.IsString() ? admit::TrimWhiteSpace(raw.AsString()) : "";
  if (trimmed.empty()) errors::Fail("%s must be a repository-relative POSIX path", {context});
  return admit::SafeRepoRelativePath(trimmed, context);
}

// Returns true when the list value holds the exact text.
bool listHolds(const json::Value& list, std::string_view text) {
  if (!list.IsList()) return false;
  for (const json::Value& item : list.AsList()) {
    if (item.IsString() && item.AsString() == text) return true;
  }
  return false;
}

json::Object inputRef(std::string_view kind, const std::string& path) {
  return json::Object{{"inputKind", json::Value(kind)}, {"path", json::Value(path)}, {"refId", json::Value(kind)}};
}

// How the derived input's non-claims are made from the document's `workflow`.
enum class workflowNonClaims {
  copied,    // admitted into a copy; the document stays as it is
  released,  // admitted into a copy, then released from the document
  taken,     // admitted where they lie and moved into the derived input
};

// With `movableWorkflow` (the document's own `workflow`, not read again), its
// caller non-claims are released or taken as `use` says. Taken, the texts are
// not copied; released, the copy reuses the storage the document's give up,
// where a planner that copies them again afterwards finds it (measured: the
// envelope's planner admits a copy of the derived input's list).
json::Value adoptionWorkflowInput(const json::Object& workflow, const json::Object& bootstrap,
                                  const projectPathSet& paths, const json::Value& plan,
                                  json::Value* movableWorkflow = nullptr,
                                  workflowNonClaims use = workflowNonClaims::copied) {
  std::string workflowID =
      admit::RuleID(admit::Member(workflow, "workflowId"), "project structure scaffold workflowId");
  const json::Object& bootstrapPaths = objectMember(bootstrap, "paths", "project structure scaffold bootstrap paths");
  std::string bindingPath =
      safePath(admit::Member(bootstrap, "proofBindingPath"), "project structure scaffold proofBindingPath");
  std::string witnessPath = safePath(admit::Member(bootstrapPaths, "witnessPlanInputPath"),
                                     "project structure scaffold witnessPlanInputPath");
  std::string guidancePath = safePath(admit::Member(bootstrapPaths, "adoptionGuidancePath"),
                                      "project structure scaffold adoptionGuidancePath");
  constexpr std::string_view nonClaimsContext = "project structure scaffold workflow nonClaims";
  constexpr std::string_view mergeContext = "project structure scaffold workflow";
  json::List nonClaims;
  if (movableWorkflow != nullptr && use == workflowNonClaims::taken) {
    // TextArray's checks in its order, on the document's own list.
    nonClaims = admit::MergeAdmittedNonClaimValues(
        workflowInputNonClaims(),
        admit::TakeTextList(movableWorkflow->AsObject(), "nonClaims", nonClaimsContext,
                            {.allowEmpty = false, .order = admit::ListOrder::sorted}),
        mergeContext);
  } else {
    std::vector<std::string> callerNonClaims =
        admit::TextArray(admit::Member(workflow, "nonClaims"), nonClaimsContext, false);
    if (movableWorkflow != nullptr) movableWorkflow->AsObject().at("nonClaims") = json::Value();
    nonClaims = admit::MergeAdmittedNonClaims(workflowInputNonClaims(), std::move(callerNonClaims), mergeContext);
  }

  json::Object out{
      {"inputRefs", json::Value(json::List{
                        inputRef("gradual_adoption_bootstrap", paths.BootstrapInputPath),
                        inputRef("gradual_adoption_guidance", guidancePath),
                        inputRef("repo_profile_scaffold", paths.RepoProfileScaffoldInputPath),
                        inputRef("requirement_bindings", bindingPath),
                        inputRef("witness_plan", witnessPath),
                    })},
      {"scenario", json::Value("new_repository")},
      {"schemaVersion", json::Value::Number("1")},
      {"workflowId", json::Value(std::move(workflowID))},
  };
  // Moved in: an initializer list would copy the caller's texts.
  out["nonClaims"] = std::move(nonClaims);
  if (const std::string_view preset = readText(member(plan, "presetId")); !preset.empty()) {
    out["presetId"] = json::Value(preset);
  }
  return out;
}

// Returns the failures of the four checks that the profile plan and the
// bootstrap name the same paths, in order. Texts are compared exactly.
std::vector<std::string> pathConsistencyFailures(const json::Value& plan, const json::Value& bootstrap) {
  std::vector<std::string> failures;
  const json::Value& ownerRoute = member(bootstrap, "ownerRoute");
  const std::string_view bindingPath = readText(member(bootstrap, "proofBindingPath"));
  if (readText(member(plan, "profilePath")) != readText(member(member(bootstrap, "repository"), "profilePath"))) {
    failures.emplace_back("repo profile scaffold profilePath must match bootstrap repository.profilePath");
  }
  if (readText(member(member(member(plan, "repoProfileDraft"), "proofs"), "bindingPath")) != bindingPath) {
    failures.emplace_back("repo profile scaffold bindingPath must match bootstrap proofBindingPath");
  }
  if (!listHolds(member(ownerRoute, "proofBindingPaths"), bindingPath)) {
    failures.emplace_back("bootstrap ownerRoute proofBindingPaths must include bootstrap proofBindingPath");
  }
  if (!listHolds(member(ownerRoute, "specPaths"), readText(member(member(bootstrap, "module"), "specPath")))) {
    failures.emplace_back("bootstrap ownerRoute specPaths must include bootstrap module specPath");
  }
  return failures;
}

report::Record scaffoldRecord(const std::string& scaffoldID, const json::Value& manifest,
                              const std::vector<std::string>& failures, json::List&& nonClaims) {
  report::Record r;
  r.SchemaVersion = 1;
  r.ReportKind = std::string(ReportKind);
  r.ReportID = scaffoldID;
  r.State = report::PassedOrFailed(failures.empty());
  const json::Object& m = manifest.AsObject();
  r.Summary = json::Object{
      {"callerContentRequiredCount", m.at("callerContentRequiredCount")},
      {"fileCount", m.at("fileCount")},
      {"payloadFileCount", m.at("payloadFileCount")},
      {"sourceReportCount", json::Value(m.at("sourceReports").AsList().size())},
  };
  r.Diagnostics.push_back({"materializationManifestSummary", materializationManifestSummary(manifest)});
  r.RuleResults = report::NumberedRuleResults("tessal.project-structure-scaffold",
                                              {"tessal.project-structure-scaffold.accepted",
                                               "passed",
                                               "project structure scaffold is deterministic and non-authoritative",
                                               {}},
                                              failures);
  r.NonClaims = std::move(nonClaims);
  return r;
}

// The members of the scaffold input that both results read, admitted with
// their checks in the order both keep; the pointers refer into the input.
struct scaffoldHead {
  const json::Object* In = nullptr;
  std::string ScaffoldID;
  projectPathSet Paths;
  const json::Object* Workflow = nullptr;
  const json::Value* RepoProfileInput = nullptr;
  const json::Value* BootstrapInput = nullptr;
};

scaffoldHead admitHead(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("project structure scaffold input must be an object");
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(
      in, {"bootstrap", "nonClaims", "paths", "repoProfileScaffold", "scaffoldId", "schemaVersion", "workflow"},
      kInputContext);
  admit::SchemaVersion(in, 1, "project structure scaffold");
  scaffoldHead out;
  out.In = &in;
  out.ScaffoldID = admit::RuleID(admit::Member(in, "scaffoldId"), "project structure scaffoldId");
  const json::Object& pathsIn = objectMember(in, "paths", "project structure scaffold paths");
  out.Paths.RepoProfileScaffoldInputPath = safePath(admit::Member(pathsIn, "repoProfileScaffoldInputPath"),
                                                    "project structure scaffold repoProfileScaffoldInputPath");
  out.Paths.BootstrapInputPath =
      safePath(admit::Member(pathsIn, "bootstrapInputPath"), "project structure scaffold bootstrapInputPath");
  out.Paths.WorkflowInputPath =
      safePath(admit::Member(pathsIn, "workflowInputPath"), "project structure scaffold workflowInputPath");
  const json::Object& workflow = objectMember(in, "workflow", "project structure scaffold workflow");
  if (readText(admit::Member(workflow, "scenario")) != "new_repository") {
    errors::Fail("project structure scaffold workflow.scenario must be new_repository");
  }
  objectMember(in, "repoProfileScaffold", "project structure scaffold repoProfileScaffold");
  objectMember(in, "bootstrap", "project structure scaffold bootstrap");
  out.Workflow = &workflow;
  out.RepoProfileInput = &admit::Member(in, "repoProfileScaffold");
  out.BootstrapInput = &admit::Member(in, "bootstrap");
  return out;
}

// Returns the scaffold; without `keepContents` the manifest's payload entries
// carry their digests but no content text. With `movable` (the document `raw`
// itself, which the caller releases afterwards, read for digests only), the
// bootstrap takes the long members of its input instead of copying them.
Result buildResult(const json::Value& raw, const cliexec::Renderer& renderer, bool keepContents,
                   json::Value* movable = nullptr) {
  scaffoldHead head = admitHead(raw);
  const json::Object& in = *head.In;
  const projectPathSet& paths = head.Paths;
  const json::Object& workflow = *head.Workflow;
  const json::Value& repoProfileInput = *head.RepoProfileInput;
  const json::Value& bootstrapInput = *head.BootstrapInput;
  std::string scaffoldID = std::move(head.ScaffoldID);

  // A planner's input read for digests only is given to its planner to take
  // from, and hashed whole by it once admitted, before it gives anything up:
  // an input that stops its planner is never hashed, and an error of the
  // hashing is thrown where the manifest would have met it.
  const bool taking = movable != nullptr && !keepContents;
  const auto inputFile = [&](const std::string& path, std::string_view purpose, const json::Value& payload,
                             std::optional<json::Object>& file, std::exception_ptr& error) {
    try {
      file = payloadFile(path, purpose, kSourceProjectScaffold, payload, std::nullopt, false);
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      error = std::current_exception();
    }
  };
  Result out;
  std::optional<json::Object> repoProfileInputFile;
  std::exception_ptr repoProfileInputFileError;
  if (taking) {
    out.RepoProfile =
        scaffoldprofileplan::BuildResultHoldingPlan(std::move(*movable->Find("repoProfileScaffold")), [&] {
          inputFile(paths.RepoProfileScaffoldInputPath, "caller-owned repo-profile scaffold input", repoProfileInput,
                    repoProfileInputFile, repoProfileInputFileError);
        });
  } else {
    out.RepoProfile = scaffoldprofileplan::BuildResultHoldingPlan(repoProfileInput);
  }
  // Read before the bootstrap, which may take the lists these checks read.
  std::vector<std::string> failures = pathConsistencyFailures(out.RepoProfile.Plan, bootstrapInput);
  std::optional<json::Object> bootstrapInputFile;
  std::exception_ptr bootstrapInputFileError;
  if (taking) {
    out.Bootstrap = gradualadoption::BuildBootstrapDigestsWithRenderer(*movable->Find("bootstrap"), renderer, [&] {
      inputFile(paths.BootstrapInputPath, "caller-owned gradual adoption bootstrap input", bootstrapInput,
                bootstrapInputFile, bootstrapInputFileError);
    });
  } else {
    out.Bootstrap = gradualadoption::BuildBootstrapResultWithRenderer(bootstrapInput, renderer);
  }
  // Its files' members are moved into the scaffold's manifest.
  json::Value bootstrapManifest = gradualadoption::BootstrapMaterializationManifest(out.Bootstrap);
  out.AdoptionWorkflowInput =
      adoptionWorkflowInput(workflow, bootstrapInput.AsObject(), paths, out.RepoProfile.Plan,
                            taking ? movable->Find("workflow") : nullptr, workflowNonClaims::released);
  // A derived input read for digests only is hashed into its entry now and
  // given to the workflow planner, which releases it once admitted.
  std::optional<json::Object> workflowInputFile;
  std::exception_ptr workflowInputFileError;
  if (taking) {
    inputFile(paths.WorkflowInputPath, "caller-owned adoption workflow input", out.AdoptionWorkflowInput,
              workflowInputFile, workflowInputFileError);
  }
  adoptionworkflow::Result workflowResult =
      taking ? adoptionworkflow::BuildResultHoldingPlanWithRenderer(std::move(out.AdoptionWorkflowInput), renderer)
             : adoptionworkflow::BuildResultHoldingPlanWithRenderer(out.AdoptionWorkflowInput, renderer);
  // The planners' records hold their plans: each is hashed once, reading the
  // plan in place, rather than holding the plan and its non-claims twice more.
  std::string repoProfileHash = heldPlanRecordStableHash(out.RepoProfile.Record, out.RepoProfile.Plan);
  std::string workflowHash = heldPlanRecordStableHash(workflowResult.Record, workflowResult.Plan);
  out.AdoptionWorkflowPlan = std::move(workflowResult.Plan);

  if (out.Bootstrap.Record.State != report::RecordState::passed) {
    failures.emplace_back("project structure scaffold requires a passed bootstrap report");
  }
  if (readText(member(out.AdoptionWorkflowPlan, "planState")) != "ready_for_caller_review") {
    failures.emplace_back("project structure scaffold requires a ready adoption workflow plan");
  }

  // Merged with the scaffold's own once a document read for digests only is
  // released: the merge cannot fail for texts admitted already.
  std::vector<std::string> callerNonClaims =
      admit::TextArray(admit::Member(in, "nonClaims"), "project structure scaffold nonClaims", false);

  materializationManifest manifest = buildMaterializationManifest(
      materializationInput{
          .AdoptionWorkflowInput = out.AdoptionWorkflowInput,
          .BootstrapInput = bootstrapInput,
          .BootstrapManifest = bootstrapManifest,
          .Paths = paths,
          .RepoProfileInput = repoProfileInput,
          .RepoProfilePlan = out.RepoProfile.Plan,
          .ScaffoldID = scaffoldID,
          .SourceReports = {{&out.RepoProfile.Record, std::move(repoProfileHash)},
                            {&out.Bootstrap.Record, recordStableHash(out.Bootstrap.Record)},
                            {&workflowResult.Record, std::move(workflowHash)}},
          .KeepContents = keepContents,
          .RepoProfileInputFile = repoProfileInputFile ? &*repoProfileInputFile : nullptr,
          .RepoProfileInputFileError = repoProfileInputFileError,
          .BootstrapInputFile = bootstrapInputFile ? &*bootstrapInputFile : nullptr,
          .BootstrapInputFileError = bootstrapInputFileError,
          .WorkflowInputFile = workflowInputFile ? &*workflowInputFile : nullptr,
          .WorkflowInputFileError = workflowInputFileError,
      },
      renderer);
  // A payload that holds a secret-like value is not printed; the caller must
  // supply that file's content, and the scaffold does not pass.
  for (const std::string& path : manifest.WithheldPaths) {
    failures.push_back(errors::Format(
        "project structure scaffold withheld the content of %s: it holds a secret-like or unsafe value", {path}));
  }
  out.Manifest = std::move(manifest.Manifest);
  // The result holds its own values: a document read for digests only is
  // released before the record takes the non-claims.
  if (taking) *movable = json::Value();
  out.Record = scaffoldRecord(
      scaffoldID, out.Manifest, failures,
      admit::MergeAdmittedNonClaims(scaffoldNonClaims(), std::move(callerNonClaims), "project structure scaffold"));
  out.ExitCode = failures.empty() ? 0 : 1;
  return out;
}

// The members of the bootstrap input that the bootstrap takes from its
// document (gradualadoption::EmittedBootstrap); every other member stays as it is.
constexpr std::string_view kTakenBootstrapMembers[] = {"module", "ownerRoute"};

// A member of the bootstrap input that the bootstrap takes, as the input's
// content is written: from its compact text, made before the bootstrap took
// it, or, for a module whose requirement ids the bootstrap admits as they
// stand, from the document's module and the bootstrap's list of those ids.
struct memberAside {
  std::string_view Key;
  std::string Text;
  bool IDsFromBootstrap = false;
};
using membersAside = std::vector<memberAside>;

// Returns how each member of `object` that the bootstrap takes is written.
// For a value the writer has checked.
membersAside takenMembersText(const json::Value& object) {
  membersAside out;
  for (std::string_view key : kTakenBootstrapMembers) {
    if (!object.AsObject().contains(key)) continue;
    const json::Value& member = object.AsObject().at(key);
    if (key == "module" && member.IsObject() && member.AsObject().contains("requirementIds")) {
      const json::Value& ids = member.AsObject().at("requirementIds");
      if (ids.IsList() && admit::IsAscendingRuleIDs(ids.AsList())) {
        out.push_back({key, "", true});
        continue;
      }
    }
    std::string text = stablejson::MarshalLayout(member, stablejson::kLayoutCompact);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    out.push_back({key, std::move(text)});
  }
  return out;
}

// Returns what writes the pretty canonical text of `object`, with the members
// of `aside` written as it says: the rest of the object is read where it
// lies. `bootstrap` is the bootstrap that took from `object`, made by then.
contentWriter splitObjectContent(const json::Value& object, const membersAside& aside,
                                 const std::unique_ptr<gradualadoption::EmittedBootstrap>& bootstrap) {
  return [&object, &aside, &bootstrap](const std::function<void(std::string_view)>& write) {
    stablejson::PieceBuffer buffer(write);
    const std::function<void(std::string_view)> append = [&buffer](std::string_view piece) { buffer.append(piece); };
    stablejson::TextEmitter e(stablejson::kLayoutPretty, buffer);
    e.BeginObject();
    for (const auto& [key, member] : object.AsObject()) {
      e.Key(key);
      const auto kept = std::find_if(aside.begin(), aside.end(), [&](const memberAside& m) { return m.Key == key; });
      if (kept == aside.end()) {
        e.Value(member);
      } else if (kept->IDsFromBootstrap) {
        e.BeginObject();
        for (const auto& [moduleKey, moduleMember] : member.AsObject()) {
          e.Key(moduleKey);
          if (moduleKey == "requirementIds") {
            stablejson::EmitTexts(e, bootstrap->RequirementIDs());
          } else {
            e.Value(moduleMember);
          }
        }
        e.EndObject();
      } else {
        // The member's value is its compact text laid out where it stands (a
        // member of the top object): started as an empty raw value, then
        // appended to the same buffer before anything else is emitted.
        e.Raw("");
        writePrettyOfCompact(kept->Text, 1, append);
      }
    }
    e.EndObject();
    e.Finish();
  };
}

// A scaffold built to be written as it is emitted: the values each member is
// emitted from, kept until written. The document it was built from must live
// as long.
struct writtenScaffold {
  json::Value AdoptionWorkflowInput;
  json::Value AdoptionWorkflowPlan;
  // How the bootstrap input's members that the bootstrap takes are written.
  membersAside BootstrapMembersAside;
  std::unique_ptr<gradualadoption::EmittedBootstrap> Bootstrap;
  int ExitCode = 1;
  writtenManifest Manifest;
  report::Record Record;  // without its summary and diagnostic, made once the manifest is written
  scaffoldprofileplan::Result RepoProfile;
  std::vector<std::string> Failures;
  json::List NonClaims;
  std::string ScaffoldID;
};

// Returns the scaffold of `document` with the checks of buildResult in the same
// order. The bootstrap takes its module requirement ids and owner route from
// the document, whose bootstrap input's text is made first; the rest of the
// document stays as it is, and the payloads are written from it.
std::unique_ptr<writtenScaffold> buildWritten(json::Value& document, const cliexec::Renderer& renderer) {
  const json::Value& raw = document;
  scaffoldHead head = admitHead(raw);
  const json::Object& in = *head.In;
  const projectPathSet& paths = head.Paths;
  const json::Object& workflow = *head.Workflow;
  const json::Value& repoProfileInput = *head.RepoProfileInput;
  const json::Value& bootstrapInput = *head.BootstrapInput;
  auto out = std::make_unique<writtenScaffold>();
  out->ScaffoldID = std::move(head.ScaffoldID);

  // The profile input's entry is made, its text held, once the planner has
  // admitted the input it takes over; an error making it is thrown where the
  // manifest meets it.
  std::optional<writtenFile> repoProfileInputFile;
  std::exception_ptr repoProfileInputFileError;
  out->RepoProfile = scaffoldprofileplan::BuildResultHoldingPlan(std::move(*document.Find("repoProfileScaffold")), [&] {
    try {
      repoProfileInputFile =
          writtenPayloadFile(paths.RepoProfileScaffoldInputPath, "caller-owned repo-profile scaffold input",
                             kSourceProjectScaffold, repoProfileInput, std::nullopt, true);
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      repoProfileInputFileError = std::current_exception();
    }
  });
  // Read before the bootstrap, which takes the lists these checks read.
  out->Failures = pathConsistencyFailures(out->RepoProfile.Plan, bootstrapInput);
  // The bootstrap input's entry is made, its checks done on the whole input,
  // before the bootstrap takes from it; an error making it is thrown where the
  // manifest meets it. Its content is written from the input, but for the
  // members the bootstrap takes, whose compact text is held for it.
  std::optional<writtenFile> bootstrapInputFile;
  std::exception_ptr bootstrapInputFileError;
  out->Bootstrap = std::make_unique<gradualadoption::EmittedBootstrap>(*document.Find("bootstrap"), renderer, [&] {
    try {
      bootstrapInputFile = writtenPayloadFile(paths.BootstrapInputPath, "caller-owned gradual adoption bootstrap input",
                                              kSourceProjectScaffold, bootstrapInput, std::nullopt);
      if (bootstrapInputFile->Content) {
        out->BootstrapMembersAside = takenMembersText(bootstrapInput);
        bootstrapInputFile->Content = splitObjectContent(bootstrapInput, out->BootstrapMembersAside, out->Bootstrap);
      }
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      bootstrapInputFileError = std::current_exception();
    }
  });
  const gradualadoption::BootstrapResult& bootstrap = out->Bootstrap->Result();
  out->AdoptionWorkflowInput = adoptionWorkflowInput(workflow, bootstrapInput.AsObject(), paths, out->RepoProfile.Plan,
                                                     document.Find("workflow"), workflowNonClaims::taken);
  // The plan's non-claims refer to the derived input's, which the scaffold
  // keeps until both are written.
  adoptionworkflow::Result workflowResult =
      adoptionworkflow::BuildResultHoldingPlanSharingWithRenderer(out->AdoptionWorkflowInput, renderer);
  std::string repoProfileHash = heldPlanRecordStableHash(out->RepoProfile.Record, out->RepoProfile.Plan);
  std::string workflowHash = heldPlanRecordStableHash(workflowResult.Record, workflowResult.Plan);
  out->AdoptionWorkflowPlan = std::move(workflowResult.Plan);

  if (bootstrap.Record.State != report::RecordState::passed) {
    out->Failures.emplace_back("project structure scaffold requires a passed bootstrap report");
  }
  if (readText(member(out->AdoptionWorkflowPlan, "planState")) != "ready_for_caller_review") {
    out->Failures.emplace_back("project structure scaffold requires a ready adoption workflow plan");
  }
  std::vector<std::string> callerNonClaims =
      admit::TextArray(admit::Member(in, "nonClaims"), "project structure scaffold nonClaims", false);
  // Admitted: no content or payload shows the scaffold's own non-claims.
  if (json::Value* admitted = document.Find("nonClaims"); admitted != nullptr) *admitted = json::Value();

  writtenManifestInput manifestInput{
      .Bootstrap = *out->Bootstrap,
      .Paths = paths,
      .RepoProfilePlan = out->RepoProfile.Plan,
      .ScaffoldID = out->ScaffoldID,
      .SourceReports = {{&out->RepoProfile.Record, std::move(repoProfileHash)},
                        {&bootstrap.Record, recordStableHash(bootstrap.Record)},
                        {&workflowResult.Record, std::move(workflowHash)}},
      .InputFiles = {},
  };
  const auto inputFile = [&](const std::string& path, std::string_view purpose, const json::Value& payload) {
    try {
      manifestInput.InputFiles.emplace_back(
          writtenPayloadFile(path, purpose, kSourceProjectScaffold, payload, std::nullopt), nullptr);
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
      manifestInput.InputFiles.emplace_back(std::nullopt, std::current_exception());
    }
  };
  manifestInput.InputFiles.emplace_back(std::move(repoProfileInputFile), repoProfileInputFileError);
  manifestInput.InputFiles.emplace_back(std::move(bootstrapInputFile), bootstrapInputFileError);
  inputFile(paths.WorkflowInputPath, "caller-owned adoption workflow input", out->AdoptionWorkflowInput);
  out->Manifest = buildWrittenManifest(manifestInput, renderer);
  for (const std::string& path : out->Manifest.WithheldPaths) {
    out->Failures.push_back(errors::Format(
        "project structure scaffold withheld the content of %s: it holds a secret-like or unsafe value", {path}));
  }
  out->NonClaims =
      admit::MergeAdmittedNonClaims(scaffoldNonClaims(), std::move(callerNonClaims), "project structure scaffold");
  out->ExitCode = out->Failures.empty() ? 0 : 1;
  return out;
}

// Emits the output document of Result::JSONValue from a written scaffold; the
// manifest's contents are written as they come.
template <stablejson::Emitter E>
void emitWritten(E& e, writtenScaffold& s) {
  e.BeginObject();
  e.Key("adoptionWorkflowInput");
  e.Value(s.AdoptionWorkflowInput);
  e.Key("adoptionWorkflowPlan");
  e.Value(s.AdoptionWorkflowPlan);
  e.Key("bootstrapReport");
  s.Bootstrap->EmitResult(e);
  e.Key("exitCode");
  e.Integer(s.ExitCode);
  e.Key("materializationManifest");
  emitWrittenManifest(e, s.Manifest);
  e.Key("repoProfileScaffoldPlan");
  e.Value(s.RepoProfile.Plan);
  e.Key("report");
  // The record's value takes its lists over rather than copying them.
  report::Record record =
      scaffoldRecord(s.ScaffoldID, writtenManifestSummarySource(s.Manifest), s.Failures, std::move(s.NonClaims));
  e.Value(std::move(record).JSONValue());
  e.EndObject();
}

}  // namespace

int WriteScaffold(json::Value&& raw, const cliexec::Renderer& renderer, std::string_view layout,
                  const std::function<void(std::string_view)>& write) {
  json::Value document = std::move(raw);
  std::unique_ptr<writtenScaffold> scaffold = buildWritten(document, renderer);
  stablejson::PieceBuffer buffer(write);
  stablejson::TextEmitter e(layout, buffer);
  emitWritten(e, *scaffold);
  e.Finish();
  return scaffold->ExitCode;
}

Result BuildResultWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  return buildResult(raw, renderer, true);
}

json::Value Result::JSONValue() const {
  return json::Object{
      {"adoptionWorkflowInput", AdoptionWorkflowInput},
      {"adoptionWorkflowPlan", AdoptionWorkflowPlan},
      {"bootstrapReport", Bootstrap.JSONValue()},
      {"exitCode", json::Value(ExitCode)},
      {"materializationManifest", Manifest},
      {"repoProfileScaffoldPlan", RepoProfile.Plan},
      {"report", Record.JSONValue()},
  };
}

report::Output BuildWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  // The same record function as the written result, on a copy of the document.
  json::Value document = raw;
  std::unique_ptr<writtenScaffold> scaffold = buildWritten(document, renderer);
  stablejson::ValueEmitter e;
  emitWritten(e, *scaffold);
  json::Value value = e.Done();
  // The value refers to texts of the document the bootstrap took from.
  json::OwnTexts(value);
  return {std::move(value), scaffold->ExitCode};
}

report::Output BuildEnvelopeWithRenderer(const json::Value& raw, const cliexec::Renderer& renderer) {
  // The envelope reads the payloads' digests only.
  return BuildEnvelopeFromResult(buildResult(raw, renderer, false));
}

report::Output BuildEnvelopeWithRenderer(json::Value&& raw, const cliexec::Renderer& renderer) {
  json::Value document = std::move(raw);
  Result result = buildResult(document, renderer, false, &document);
  // The result holds its own values: the document is no longer read.
  document = json::Value();
  return BuildEnvelopeFromResult(result);
}

}  // namespace corvane::projectstructure
