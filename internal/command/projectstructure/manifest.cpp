// The scaffold's materialization manifest: every candidate file of the new
// repository with its content where the program can provide it, the content's
// digest, its status, purpose, source and non-claims. Nothing is written.
#include <algorithm>
#include <memory>
#include <type_traits>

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
// One text answers a missing, an empty and a repeated path. assertUniquePaths and
// buildWrittenManifest both throw it, so the two builders of the manifest fail alike.
constexpr std::string_view kUniquePaths = "project structure scaffold file paths must be sorted and unique";

// Built on first use and kept for the life of the program, so the returned reference stays good.
// These texts go to a payload entry whose caller gives no list, and to the bootstrap payloads of
// the written manifest.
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
    // Only an errors::Error is turned into a refusal, and only once PassEnvironmentFailure has
    // returned from it. Any other exception type leaves the function and is not mistaken for an
    // unprintable payload.
    return secretjson::Scan(payload, "content").empty();
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return false;
  }
}

// Returns a bootstrap manifest entry under the scaffold's source, its members
// moved out of `entry` (a content text can be as long as the input).
json::Object movedEntry(json::Value& entry) {
  // Leaves `entry` with moved-from members, so nothing may read them afterwards, including views
  // of its path taken earlier. A key that the entry lacks still appears in the result, with a
  // default value. The entry's own "source", if it has one, is not among the copied keys.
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

// The entry begins as a withheld one: null content, null digest and a status that asks the caller.
// Only a payload that passes printablePayload changes these, and the three change together, except
// that content stays null when it is not kept.
json::Object payloadFile(std::string_view path, std::string_view purpose, std::string_view source,
                         const json::Value& payload, const std::optional<std::vector<std::string>>& nonClaims,
                         bool keepContent) {
  // The path is admitted before the payload is scanned or laid out, so a refused path is the error
  // thrown even when the payload would fail too. writtenPayloadFile keeps the same order.
  std::string admitted = admit::SafeRepoRelativePath(path, kFilePathContext);
  json::Value content(nullptr);
  json::Value contentSha256(nullptr);
  std::string_view status = kStatusCallerContentRequired;
  if (printablePayload(payload) && !keepContent) {
    // The pieces hashed here join to the same pretty text that the other branch holds in full.
    // Where the pieces are cut does not affect a SHA-256, so the digest is the same with and
    // without the content.
    digest::SHA256Stream hash;
    stablejson::MarshalLayoutTo(payload, stablejson::kLayoutPretty,
                                [&hash](std::string_view piece) { hash.Add(piece); });
    contentSha256 = json::Value(hash.Ref());
    status = kStatusPayloadAvailable;
  } else if (printablePayload(payload)) {
    std::string bytes = stablejson::MarshalLayout(payload, stablejson::kLayoutPretty);
    // The digest must be taken before the next line moves the text away.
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

// Each Identity must point to a live record for the length of the call. The hash is copied from
// StableHash and not worked out again, so the caller must have taken it from the same report.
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

// The pretty layout is part of what the hash means. heldPlanRecordStableHash writes with the same
// layout, which is what lets the two agree on the same whole record.
std::string recordStableHash(const report::Record& record) {
  digest::SHA256Stream hash;
  report::WriteRecord(record, stablejson::kLayoutPretty, [&hash](std::string_view piece) { hash.Add(piece); });
  return hash.Ref();
}

// The record is written as if the plan were copied into it, but both stay where they are. The plan
// must be an object with a "nonClaims" list: `at` throws on a missing member before anything has
// been swapped. Neither argument may be read elsewhere during the call, since both are altered
// until it returns.
std::string heldPlanRecordStableHash(report::Record& record, json::Value& plan) {
  // The plan's non-claims are lent to the record for the writing, which emits
  // them there and, in the plan, from there.
  json::List& planNonClaims = plan.AsObject().at("nonClaims").AsList();
  record.NonClaims.swap(planNonClaims);
  // The second swap stands in a destructor so that it also runs when the writer throws. Without it
  // a failed write would leave the plan without its non-claims and the record with them.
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
        // Takes over only the record-level "plan" diagnostic whose value is null. For a diagnostic
        // inside a rule result, another key or a plan that is already filled in, false tells the
        // writer that nothing was emitted here.
        if (rule != nullptr || d.Key != "plan" || !d.Value.IsNull()) return false;
        e.BeginObject();
        for (const auto& [key, value] : plan.AsObject()) {
          e.Key(key);
          // During the swap the plan's own "nonClaims" holds the record's former list, so emitting
          // that value would put the wrong texts into the hash. The real ones are read from the
          // record, at the place where the key comes up in the plan.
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

// Compares neighbours only, so the list must be sorted first: a, b, b fails at the third file,
// while b, a, b would pass.
void assertUniquePaths(const json::List& files) {
  std::string_view previous;
  for (size_t i = 0; i < files.size(); ++i) {
    const json::Value& path = memberOf(files[i], "path");
    if (!path.IsString() || path.AsString().empty()) errors::Fail(kUniquePaths);
    if (i > 0 && path.AsString() == previous) errors::Fail(kUniquePaths);
    previous = path.AsString();
  }
}

// The order of work decides which error a caller sees: profile input, bootstrap input, workflow
// input, then the bootstrap's files in their own order, then the uniqueness check.
// buildWrittenManifest follows the same sequence, so a change of order here must be made there
// too.
materializationManifest buildMaterializationManifest(const materializationInput& in,
                                                     const cliexec::Renderer& renderer) {
  materializationManifest out;
  json::List files;
  // For each input a stored error wins over a ready entry, and a ready entry over making one now.
  // The error is thrown at the point where making the entry would have thrown it, so an earlier
  // input's failure is still reported first.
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
  // Stands in when the bootstrap manifest is not an object or has no "files" list, so that the
  // loop below simply runs zero times.
  json::List noFiles;
  json::List* bootstrapFiles = &noFiles;
  if (in.BootstrapManifest.IsObject()) {
    auto it = in.BootstrapManifest.AsObject().find("files");
    if (it != in.BootstrapManifest.AsObject().end() && it->second.IsList()) bootstrapFiles = &it->second.AsList();
  }
  for (json::Value& entry : *bootstrapFiles) {
    const std::string_view path = textOf(memberOf(entry, "path"));
    // The bootstrap's own entry for this path is dropped and the draft from the profile plan takes
    // its place, one for one. Appending the draft as well would give two files with one path and
    // fail the uniqueness check.
    if (path == profilePath) {
      files.push_back(payloadFile(path, "caller-reviewed repository profile draft", kSourceRepoProfileScaffold,
                                  memberOf(in.RepoProfilePlan, "repoProfileDraft"), profileDraftNonClaims(),
                                  in.KeepContents));
      continue;
    }
    // A copied path becomes a candidate file and an envelope reference, so it
    // is admitted as the payload paths are.
    admit::SafeRepoRelativePath(path, kFilePathContext);
    // Comes after the admission because `path` is a view into `entry`, whose path member is moved
    // out here.
    files.push_back(movedEntry(entry));
  }

  // Sorts by the bytes of the path, so "B.json" comes before "a.json". A path that is missing or
  // not text counts as empty, sorts to the front and is then refused by assertUniquePaths.
  std::stable_sort(files.begin(), files.end(), [](const json::Value& a, const json::Value& b) {
    return textOf(memberOf(a, "path")) < textOf(memberOf(b, "path"));
  });
  assertUniquePaths(files);

  // A file with neither of the two statuses is in neither count, so the counts need not add up to
  // the number of files.
  size_t payloadCount = 0;
  size_t callerContentCount = 0;
  for (const json::Value& file : files) {
    const std::string_view status = textOf(memberOf(file, "materializationStatus"));
    if (status == kStatusPayloadAvailable) ++payloadCount;
    if (status == kStatusCallerContentRequired) ++callerContentCount;
    // A bootstrap entry may ask for caller content without anything having been held back, so it
    // is counted above but not listed as withheld.
    const std::string_view source = textOf(memberOf(file, "source"));
    // A payload entry is withheld exactly when it asks the caller for its content.
    if (source != kSourceBootstrapManifest && status == kStatusCallerContentRequired) {
      out.WithheldPaths.emplace_back(textOf(memberOf(file, "path")));
    }
  }

  // The three planner commands come first, each reading the input file listed above, and the
  // bootstrap's own commands follow in their given order.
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

  // With ten bootstrap files, one of them at the profile path, this is 13: three planner inputs
  // and ten entries, since the draft replaces its entry and adds none.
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

// Copies only what identifies a file and leaves out content, purpose and non-claims. The counts
// are taken from the manifest as they stand, not recounted. It reads the same keys from a full
// manifest and from the value made by writtenManifestSummarySource.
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

// A null digest reads as empty text and drops the last sentence. A withheld workflow input gives
// "caller-owned adoption workflow input; materialization status caller_content_required." and
// nothing after it.
std::string projectStructureFilePurpose(const json::Value& file) {
  const std::string_view digestRef = textOf(memberOf(file, "contentSha256"));
  std::string suffix = digestRef.empty() ? "" : " Content hash: " + std::string(digestRef) + ".";
  return std::string(textOf(memberOf(file, "purpose"))) + "; materialization status " +
         std::string(textOf(memberOf(file, "materializationStatus"))) + "." + suffix;
}

// The tests are case-sensitive substring matches and the first hit wins, so their order matters. A
// path such as "proofs/requirement-proof-workflow.json" is a proof_binding although it also holds
// "workflow"; "config/repo-profile.json" gets past the first three tests unless its purpose
// matches one, and becomes owner_surface.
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

namespace corvane::projectstructure {
namespace {

// Emits a content text as it is written: the canonical writer's bytes are
// streamed without the text ever being held; a value is built with the text.
// Returns the text's digest reference.
template <stablejson::Emitter E>
std::string emitContent(E& e, const contentWriter& content) {
  digest::SHA256Stream hash;
  // Both branches hash the bytes exactly as `content` hands them over, before the emitter does
  // anything with them. The digest is therefore that of the content text itself, not of its
  // escaped form inside the manifest, and is the same for both emitters.
  if constexpr (std::is_same_v<E, stablejson::TextEmitter>) {
    e.TextPieces([&](const std::function<void(std::string_view)>& piece) {
      const std::function<void(std::string_view)> write = [&](std::string_view bytes) {
        hash.Add(bytes);
        piece(bytes);
      };
      content(write);
    });
  } else {
    std::string text;
    const std::function<void(std::string_view)> write = [&](std::string_view bytes) {
      hash.Add(bytes);
      text.append(bytes);
    };
    content(write);
    e.Text(std::move(text));
  }
  return hash.Ref();
}

// Creates every member that a file entry needs except the content. contentSha256 must exist from
// the start, even as null, because emitWrittenManifest fills it while walking the members and adds
// no key.
writtenFile writtenEntry(std::string_view contentKind, std::string_view status, json::List&& nonClaims,
                         const json::Value& path, const json::Value& purpose, std::string_view source,
                         contentWriter content = {}) {
  writtenFile file;
  file.Members["contentKind"] = json::Value(contentKind);
  file.Members["contentSha256"] = json::Value(nullptr);
  file.Members["materializationStatus"] = json::Value(status);
  file.Members["nonClaims"] = std::move(nonClaims);
  file.Members["path"] = path;
  file.Members["purpose"] = purpose;
  file.Members["source"] = json::Value(source);
  file.Content = std::move(content);
  return file;
}

}  // namespace

// No line feed or other control byte stands unescaped in a canonical text, so
// texts are copied as they are; outside them each bracket, comma and colon
// gives its pretty form.
void writePrettyOfCompact(std::string_view compact, size_t depth, const std::function<void(std::string_view)>& write) {
  // The buffer is handed on once it reaches 64 KiB. The check follows each step of the loop, so it
  // overshoots by no more than one step's output, and the extra 256 bytes usually hold that
  // without growing the buffer.
  constexpr size_t kPiece = 64 << 10;
  std::string out;
  out.reserve(kPiece + 256);
  bool inText = false;
  const auto newLine = [&] {
    out.push_back('\n');
    out.append(2 * depth, ' ');
  };
  // At depth 0, {"a":[1,2]} goes as follows: the brace raises the depth to 1 and starts a line
  // with two spaces, the colon gains a space, the bracket raises the depth to 2, and 1 and 2 each
  // stand on a line with four spaces. The closing bracket returns to two spaces and the closing
  // brace to none.
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (inText) {
      out.push_back(c);
      // A backslash and the byte after it are copied as a pair, so an escaped quote does not end
      // the text. In a text ending with an escaped backslash, the pair is used up first and the
      // quote that follows does end it.
      if (c == '\\' && i + 1 < compact.size()) {
        out.push_back(compact[++i]);
      } else if (c == '"') {
        inText = false;
      }
    } else if (c == '"') {
      inText = true;
      out.push_back(c);
    } else if (c == '{' || c == '[') {
      out.push_back(c);
      const char close = c == '{' ? '}' : ']';
      // An empty object or array stays on one line as {} or []. Its closing bracket is skipped
      // here because the general case would lower a depth that was never raised.
      if (i + 1 < compact.size() && compact[i + 1] == close) {
        out.push_back(close);
        ++i;
      } else {
        ++depth;
        newLine();
      }
    } else if (c == '}' || c == ']') {
      // Lowered before the line break, so that the bracket lines up with the line that opened it.
      // The depth is unsigned and unchecked, so the input must have balanced brackets.
      --depth;
      newLine();
      out.push_back(c);
    } else if (c == ',') {
      out.push_back(c);
      newLine();
    } else if (c == ':') {
      out.append(": ");
    } else {
      out.push_back(c);
    }
    // `write` must use or copy the piece before it returns, since the same buffer is then cleared
    // and filled again.
    if (out.size() >= kPiece) {
      write(out);
      out.clear();
    }
  }
  if (!out.empty()) write(out);
}

// Admits the path, scans the payload and runs the writer's checks now, so that refusals appear
// while the manifest is built and not halfway through emitting it. A payload that is not printable
// gets no content writer, which later stands for a null content.
writtenFile writtenPayloadFile(std::string_view path, std::string_view purpose, std::string_view source,
                               const json::Value& payload, const std::optional<std::vector<std::string>>& nonClaims,
                               bool holdText) {
  json::Value admitted(admit::SafeRepoRelativePath(path, kFilePathContext));
  const bool printable = printablePayload(payload);
  contentWriter content;
  if (printable && holdText) {
    // Held compact and laid out pretty as it is written.
    auto text = std::make_shared<const std::string>(stablejson::MarshalLayout(payload, stablejson::kLayoutCompact));
    content = [text](const std::function<void(std::string_view)>& write) { writePrettyOfCompact(*text, 0, write); };
  } else if (printable) {
    // The writer's checks are made now, where payloadFile makes them.
    stablejson::MarshalledSize(payload, stablejson::kLayoutPretty);
    // Holds a reference, not a copy. The payload must stay alive and unchanged until the content
    // is written, as the checks made above are not repeated for it here.
    content = [&payload](const std::function<void(std::string_view)>& write) {
      stablejson::MarshalCheckedLayoutTo(payload, stablejson::kLayoutPretty, write);
    };
  }
  return writtenEntry("json", printable ? kStatusPayloadAvailable : kStatusCallerContentRequired,
                      admit::StringSliceToAny(nonClaims ? *nonClaims : defaultPayloadNonClaims()), admitted,
                      json::Value(purpose), source, std::move(content));
}

writtenManifest buildWrittenManifest(const writtenManifestInput& in, const cliexec::Renderer& renderer) {
  writtenManifest out;
  // Each pair without an error must hold a file, because it is read without a further test. The
  // pairs' order is also the order in which their errors are thrown.
  for (const auto& [file, error] : in.InputFiles) {
    if (error) std::rethrow_exception(error);
    out.Files.push_back(*file);
  }
  const gradualadoption::BootstrapResult& bootstrap = in.Bootstrap.Result();
  const std::string_view profilePath = textOf(memberOf(in.RepoProfilePlan, "profilePath"));
  for (const json::Value& planned : bootstrap.PlannedFiles) {
    const std::string_view path = textOf(memberOf(planned, "path"));
    if (path == profilePath) {
      // The draft is read in place when the manifest is emitted, so the profile plan must outlive
      // this call and stay as it is until then.
      out.Files.push_back(
          writtenPayloadFile(path, "caller-reviewed repository profile draft", kSourceRepoProfileScaffold,
                             memberOf(in.RepoProfilePlan, "repoProfileDraft"), profileDraftNonClaims()));
      continue;
    }
    // A copied path becomes a candidate file and an envelope reference, so it
    // is admitted as the payload paths are.
    admit::SafeRepoRelativePath(path, kFilePathContext);
    // A text key names a payload that the bootstrap can write. Without one the file belongs to the
    // caller, and the entry carries no content and its own non-claims.
    const json::Value& key = memberOf(planned, "payloadKey");
    if (!key.IsString()) {
      out.Files.push_back(writtenEntry(
          "caller_owned", kStatusCallerContentRequired,
          admit::StringSliceToAny({"Tessal identifies this caller-owned file but does not provide authoritative "
                                   "content for it.",
                                   "The consuming repository must review or author this file before treating it "
                                   "as created."}),
          memberOf(planned, "path"), memberOf(planned, "purpose"), kSourceBootstrapManifest));
      continue;
    }
    // The writer keeps a pointer to the bootstrap and its own copy of the key. It can therefore
    // run after `in` is gone, but not after the bootstrap is.
    const gradualadoption::EmittedBootstrap* source = &in.Bootstrap;
    out.Files.push_back(
        writtenEntry("json", kStatusPayloadAvailable, admit::StringSliceToAny(defaultPayloadNonClaims()),
                     memberOf(planned, "path"), memberOf(planned, "purpose"), kSourceBootstrapManifest,
                     [source, key = key.AsString()](const std::function<void(std::string_view)>& write) {
                       source->WritePayload(key, write);
                     }));
  }
  std::stable_sort(out.Files.begin(), out.Files.end(), [](const writtenFile& a, const writtenFile& b) {
    return textOf(a.Members.at("path")) < textOf(b.Members.at("path"));
  });
  // The same test as assertUniquePaths, which takes JSON values and not these entries. The
  // previous path can be read as text without asking because the round before has already checked
  // it.
  for (size_t i = 0; i < out.Files.size(); ++i) {
    const json::Value& path = out.Files[i].Members.at("path");
    if (!path.IsString() || path.AsString().empty()) errors::Fail(kUniquePaths);
    if (i > 0 && path.AsString() == out.Files[i - 1].Members.at("path").AsString()) errors::Fail(kUniquePaths);
  }
  for (const writtenFile& file : out.Files) {
    const std::string_view status = textOf(file.Members.at("materializationStatus"));
    if (status == kStatusPayloadAvailable) ++out.PayloadFileCount;
    if (status == kStatusCallerContentRequired) ++out.CallerContentRequiredCount;
    // A payload entry is withheld exactly when it asks the caller for its content.
    if (textOf(file.Members.at("source")) != kSourceBootstrapManifest && status == kStatusCallerContentRequired) {
      out.WithheldPaths.emplace_back(textOf(file.Members.at("path")));
    }
  }
  out.NextCommands.emplace_back(
      renderer.DisplayCommand({"scaffold-profile-plan", "--input", in.Paths.RepoProfileScaffoldInputPath}));
  out.NextCommands.emplace_back(
      renderer.DisplayCommand({"gradual-adoption-bootstrap", "--input", in.Paths.BootstrapInputPath}));
  out.NextCommands.emplace_back(
      renderer.DisplayCommand({"adoption-workflow-plan", "--input", in.Paths.WorkflowInputPath}));
  for (const std::string& command : bootstrap.NextCommands) out.NextCommands.emplace_back(command);
  out.ManifestID = std::string(in.ScaffoldID) + ".materialization-manifest";
  out.SourceReports = sourceReportRefs(in.SourceReports);
  return out;
}

// The keys are written out by hand in ascending byte order, for example "fileCount" before
// "files". A new member has to be put at its sorted place here and added to
// buildMaterializationManifest as well, or the two forms of the manifest differ.
template <stablejson::Emitter E>
void emitWrittenManifest(E& e, writtenManifest& m) {
  e.BeginObject();
  e.Key("callerContentRequiredCount");
  e.Integer(static_cast<int64_t>(m.CallerContentRequiredCount));
  e.Key("fileCount");
  e.Integer(static_cast<int64_t>(m.Files.size()));
  e.Key("files");
  e.BeginList();
  for (writtenFile& file : m.Files) {
    e.BeginObject();
    // "content" sorts before "contentKind" and "contentSha256", so the content is written first
    // and its digest is known by the time its own key comes up. One pass is enough and no content
    // has to be read twice.
    e.Key("content");
    std::string digestRef;
    if (file.Content) {
      digestRef = emitContent(e, file.Content);
    } else {
      e.Value(json::Value(nullptr));
    }
    for (auto& [key, member] : file.Members) {
      // Assigns through the reference into the file's members, so the digest is kept after the
      // emission for writtenManifestSummarySource. A file without content keeps its null.
      if (key == "contentSha256" && file.Content) member = json::Value(std::move(digestRef));
      e.Key(key);
      e.Value(member);
    }
    e.EndObject();
  }
  e.EndList();
  e.Key("manifestId");
  e.Text(m.ManifestID);
  e.Key("manifestKind");
  e.Text(ManifestKind);
  e.Key("nextCommands");
  e.Value(json::Value(m.NextCommands));
  e.Key("nonClaims");
  e.Value(json::Value(manifestNonClaims()));
  e.Key("payloadFileCount");
  e.Integer(static_cast<int64_t>(m.PayloadFileCount));
  e.Key("schemaVersion");
  e.Integer(1);
  e.Key("sourceReports");
  e.Value(json::Value(m.SourceReports));
  e.EndObject();
}

// The template's body is in this source file, so other files can link only against the emitters
// named here. A further emitter type needs its own line.
template void emitWrittenManifest(stablejson::TextEmitter& e, writtenManifest& m);
template void emitWrittenManifest(stablejson::ValueEmitter& e, writtenManifest& m);

// Before the emission the digests of files with content are still null here, and the summary would
// carry those nulls.
json::Value writtenManifestSummarySource(const writtenManifest& m) {
  json::List files;
  files.reserve(m.Files.size());
  for (const writtenFile& file : m.Files) files.push_back(file.Members);
  json::Object out{
      {"callerContentRequiredCount", json::Value(m.CallerContentRequiredCount)},
      {"fileCount", json::Value(m.Files.size())},
      {"manifestId", json::Value(m.ManifestID)},
      {"payloadFileCount", json::Value(m.PayloadFileCount)},
      {"sourceReports", json::Value(m.SourceReports)},
  };
  out["files"] = std::move(files);
  return out;
}

}  // namespace corvane::projectstructure
