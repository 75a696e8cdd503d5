// The scaffold's materialization manifest: every candidate file of the new
// repository with its content where the program can provide it, the content's
// digest, its status, purpose, source and non-claims. Nothing is written.
#include <algorithm>

#include "internal/command/projectstructure/internal.h"
#include "internal/command/projectstructure/projectstructure.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/secretjson/secretjson.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::projectstructure {
namespace {

constexpr std::string_view kFilePathContext = "project structure scaffold file path";
constexpr std::string_view kUniquePaths = "project structure scaffold file paths must be sorted and unique";

const std::vector<std::string>& defaultPayloadNonClaims() {
  static const std::vector<std::string> texts = {
      "Tessal provides deterministic starter content only.",
      "The consuming repository must review the content before writing or committing it.",
  };
  return texts;
}

const std::vector<std::string>& profileDraftNonClaims() {
  static const std::vector<std::string> texts = {
      "Repository profile draft content is starter content only.",
      "The consuming repository must review final profile policy before admitting it.",
  };
  return texts;
}

json::List manifestNonClaims() {
  return admit::StringSliceToAny({
      "Project-structure materialization manifests do not write files.",
      "Project-structure materialization manifests do not prove files exist in the consuming repository.",
      "Project-structure materialization manifests do not execute native witnesses.",
      "Project-structure materialization manifests do not approve merge, enforcement promotion, release, rollout, "
      "or product readiness.",
  });
}

// Returns the text of a value, or the empty text for anything else.

const json::Value& memberOf(const json::Value& record, std::string_view key) { return admit::Member(record, key); }

// Returns true when the payload may be printed: the scan finds no secret-shaped
// key or value and no URL with credentials. A value the scan refuses (an empty
// key or one holding a control character) is not printed either.
bool printablePayload(const json::Value& payload) {
  try {
    return secretjson::Scan(payload, "content").empty();
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

// Returns a bootstrap manifest entry under the scaffold's source, its members
// moved out of `entry` (a content text can be as long as the input).
json::Object movedEntry(json::Value& entry) {
  json::Object out;
  for (std::string_view key :
       {"content", "contentKind", "contentSha256", "materializationStatus", "nonClaims", "path", "purpose"}) {
    json::Value value;
    if (entry.IsObject()) {
      auto it = entry.AsObject().find(key);
      if (it != entry.AsObject().end()) value = std::move(it->second);
    }
    out.emplace(std::string(key), std::move(value));
  }
  out["source"] = json::Value(kSourceBootstrapManifest);
  return out;
}

}  // namespace

json::Object payloadFile(std::string_view path, std::string_view purpose, std::string_view source,
                         const json::Value& payload, const std::optional<std::vector<std::string>>& nonClaims,
                         bool keepContent) {
  std::string admitted = admit::SafeRepoRelativePath(path, kFilePathContext);
  json::Value content(nullptr);
  json::Value contentSha256(nullptr);
  std::string_view status = kStatusCallerContentRequired;
  if (printablePayload(payload) && !keepContent) {
    digest::SHA256Stream hash;
    stablejson::MarshalLayoutTo(payload, stablejson::kLayoutPretty,
                                [&hash](std::string_view piece) { hash.Add(piece); });
    contentSha256 = json::Value(hash.Ref());
    status = kStatusPayloadAvailable;
  } else if (printablePayload(payload)) {
    std::string bytes = stablejson::MarshalLayout(payload, stablejson::kLayoutPretty);
    contentSha256 = json::Value(digest::SHA256BytesRef(bytes));
    content = json::Value(std::move(bytes));
    status = kStatusPayloadAvailable;
  }
  json::Object file{
      {"contentKind", json::Value("json")},
      {"contentSha256", std::move(contentSha256)},
      {"materializationStatus", json::Value(status)},
      {"nonClaims", json::Value(admit::StringSliceToAny(nonClaims ? *nonClaims : defaultPayloadNonClaims()))},
      {"path", json::Value(std::move(admitted))},
      {"purpose", json::Value(purpose)},
      {"source", json::Value(source)},
  };
  // The content, which can be long, is moved in: an initializer list would copy it.
  file["content"] = std::move(content);
  return file;
}

json::List sourceReportRefs(const std::vector<sourceReport>& reports) {
  json::List out;
  out.reserve(reports.size());
  for (const sourceReport& source : reports) {
    const report::Record* record = source.Identity;
    out.push_back(json::Object{
        {"nonClaim",
         json::Value("Source report identity does not prove file creation, file freshness, or caller approval.")},
        {"reportId", json::Value(record->ReportID)},
        {"reportKind", json::Value(record->ReportKind)},
        {"stableHash", json::Value(source.StableHash)},
        {"state", json::Value(report::StateText(record->State))},
    });
  }
  return out;
}

std::string recordStableHash(const report::Record& record) {
  digest::SHA256Stream hash;
  report::WriteRecord(record, stablejson::kLayoutPretty, [&hash](std::string_view piece) { hash.Add(piece); });
  return hash.Ref();
}

std::string heldPlanRecordStableHash(report::Record& record, json::Value& plan) {
  // The plan's non-claims are lent to the record for the writing, which emits
  // them there and, in the plan, from there.
  json::List& planNonClaims = plan.AsObject().at("nonClaims").AsList();
  record.NonClaims.swap(planNonClaims);
  struct giveBack {
    json::List& a;
    json::List& b;
    ~giveBack() { a.swap(b); }
  } restore{record.NonClaims, planNonClaims};
  const report::Record& lent = record;
  digest::SHA256Stream hash;
  report::WriteRecordHolding(
      lent, stablejson::kLayoutPretty, [&hash](std::string_view piece) { hash.Add(piece); },
      [&](auto& e, const report::Diagnostic& d, const report::RuleResult* rule) {
        if (rule != nullptr || d.Key != "plan" || !d.Value.IsNull()) return false;
        e.BeginObject();
        for (const auto& [key, value] : plan.AsObject()) {
          e.Key(key);
          if (key != "nonClaims") {
            e.Value(value);
            continue;
          }
          e.BeginList();
          for (const json::Value& text : lent.NonClaims) e.Value(text);
          e.EndList();
        }
        e.EndObject();
        return true;
      });
  return hash.Ref();
}

void assertUniquePaths(const json::List& files) {
  std::string_view previous;
  for (size_t i = 0; i < files.size(); ++i) {
    const json::Value& path = memberOf(files[i], "path");
    if (!path.IsString() || path.AsString().empty()) errors::Fail(kUniquePaths);
    if (i > 0 && path.AsString() == previous) errors::Fail(kUniquePaths);
    previous = path.AsString();
  }
}

materializationManifest buildMaterializationManifest(const materializationInput& in,
                                                     const cliexec::Renderer& renderer) {
  materializationManifest out;
  json::List files;
  if (in.RepoProfileInputFileError) std::rethrow_exception(in.RepoProfileInputFileError);
  if (in.RepoProfileInputFile != nullptr) {
    files.push_back(*in.RepoProfileInputFile);
  } else {
    files.push_back(payloadFile(in.Paths.RepoProfileScaffoldInputPath, "caller-owned repo-profile scaffold input",
                                kSourceProjectScaffold, in.RepoProfileInput, std::nullopt, in.KeepContents));
  }
  if (in.BootstrapInputFileError) std::rethrow_exception(in.BootstrapInputFileError);
  if (in.BootstrapInputFile != nullptr) {
    files.push_back(*in.BootstrapInputFile);
  } else {
    files.push_back(payloadFile(in.Paths.BootstrapInputPath, "caller-owned gradual adoption bootstrap input",
                                kSourceProjectScaffold, in.BootstrapInput, std::nullopt, in.KeepContents));
  }
  if (in.WorkflowInputFileError) std::rethrow_exception(in.WorkflowInputFileError);
  if (in.WorkflowInputFile != nullptr) {
    files.push_back(*in.WorkflowInputFile);
  } else {
    files.push_back(payloadFile(in.Paths.WorkflowInputPath, "caller-owned adoption workflow input",
                                kSourceProjectScaffold, in.AdoptionWorkflowInput, std::nullopt, in.KeepContents));
  }

  const std::string_view profilePath = textOf(memberOf(in.RepoProfilePlan, "profilePath"));
  json::List noFiles;
  json::List* bootstrapFiles = &noFiles;
  if (in.BootstrapManifest.IsObject()) {
    auto it = in.BootstrapManifest.AsObject().find("files");
    if (it != in.BootstrapManifest.AsObject().end() && it->second.IsList()) bootstrapFiles = &it->second.AsList();
  }
  for (json::Value& entry : *bootstrapFiles) {
    const std::string_view path = textOf(memberOf(entry, "path"));
    if (path == profilePath) {
      files.push_back(payloadFile(path, "caller-reviewed repository profile draft", kSourceRepoProfileScaffold,
                                  memberOf(in.RepoProfilePlan, "repoProfileDraft"), profileDraftNonClaims(),
                                  in.KeepContents));
      continue;
    }
    // A copied path becomes a candidate file and an envelope reference, so it
    // is admitted as the payload paths are.
    admit::SafeRepoRelativePath(path, kFilePathContext);
    files.push_back(movedEntry(entry));
  }

  std::stable_sort(files.begin(), files.end(), [](const json::Value& a, const json::Value& b) {
    return textOf(memberOf(a, "path")) < textOf(memberOf(b, "path"));
  });
  assertUniquePaths(files);

  size_t payloadCount = 0;
  size_t callerContentCount = 0;
  for (const json::Value& file : files) {
    const std::string_view status = textOf(memberOf(file, "materializationStatus"));
    if (status == kStatusPayloadAvailable) ++payloadCount;
    if (status == kStatusCallerContentRequired) ++callerContentCount;
    const std::string_view source = textOf(memberOf(file, "source"));
    // A payload entry is withheld exactly when it asks the caller for its content.
    if (source != kSourceBootstrapManifest && status == kStatusCallerContentRequired) {
      out.WithheldPaths.emplace_back(textOf(memberOf(file, "path")));
    }
  }

  json::List nextCommands;
  nextCommands.emplace_back(
      renderer.DisplayCommand({"scaffold-profile-plan", "--input", in.Paths.RepoProfileScaffoldInputPath}));
  nextCommands.emplace_back(
      renderer.DisplayCommand({"gradual-adoption-bootstrap", "--input", in.Paths.BootstrapInputPath}));
  nextCommands.emplace_back(renderer.DisplayCommand({"adoption-workflow-plan", "--input", in.Paths.WorkflowInputPath}));
  const json::Value& bootstrapCommands = memberOf(in.BootstrapManifest, "nextCommands");
  if (bootstrapCommands.IsList()) {
    for (const json::Value& command : bootstrapCommands.AsList()) nextCommands.push_back(command);
  }

  const size_t fileCount = files.size();
  out.Manifest = json::Object{
      {"callerContentRequiredCount", json::Value(callerContentCount)},
      {"fileCount", json::Value(fileCount)},
      {"manifestId", json::Value(std::string(in.ScaffoldID) + ".materialization-manifest")},
      {"manifestKind", json::Value(ManifestKind)},
      {"nextCommands", json::Value(std::move(nextCommands))},
      {"nonClaims", json::Value(manifestNonClaims())},
      {"payloadFileCount", json::Value(payloadCount)},
      {"schemaVersion", json::Value(1)},
      {"sourceReports", json::Value(sourceReportRefs(in.SourceReports))},
  };
  // The files, which hold the contents, are moved in: an initializer list would copy them.
  out.Manifest.AsObject()["files"] = std::move(files);
  return out;
}

json::Value materializationManifestSummary(const json::Value& manifest) {
  json::List files;
  const json::Value& manifestFiles = memberOf(manifest, "files");
  if (manifestFiles.IsList()) {
    for (const json::Value& file : manifestFiles.AsList()) {
      files.push_back(json::Object{
          {"contentSha256", memberOf(file, "contentSha256")},
          {"materializationStatus", memberOf(file, "materializationStatus")},
          {"path", memberOf(file, "path")},
          {"source", memberOf(file, "source")},
      });
    }
  }
  return json::Object{
      {"callerContentRequiredCount", memberOf(manifest, "callerContentRequiredCount")},
      {"fileCount", memberOf(manifest, "fileCount")},
      {"files", json::Value(std::move(files))},
      {"manifestId", memberOf(manifest, "manifestId")},
      {"payloadFileCount", memberOf(manifest, "payloadFileCount")},
  };
}

std::string projectStructureFilePurpose(const json::Value& file) {
  const std::string_view digestRef = textOf(memberOf(file, "contentSha256"));
  std::string suffix = digestRef.empty() ? "" : " Content hash: " + std::string(digestRef) + ".";
  return std::string(textOf(memberOf(file, "purpose"))) + "; materialization status " +
         std::string(textOf(memberOf(file, "materializationStatus"))) + "." + suffix;
}

std::string_view projectStructureFileRole(const json::Value& file) {
  const std::string_view path = textOf(memberOf(file, "path"));
  const std::string_view purpose = textOf(memberOf(file, "purpose"));
  auto has = [](std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; };
  if (has(path, "requirement-proof") || has(purpose, "proof binding")) return "proof_binding";
  if (has(path, "witness") || has(path, "workflow") || has(purpose, "workflow")) return "command_registry";
  if (has(path, "spec") || has(purpose, "spec")) return "spec_source";
  if (has(path, "profile") || has(purpose, "repository profile")) return "owner_surface";
  if (has(path, "adoption-guidance")) return "router";
  return "supporting";
}

}  // namespace corvane::projectstructure
