// The bootstrap's materialization manifest: for every planned starter file
// either its exact starter content with the content's digest, or a marker that
// the caller supplies the content. Nothing here writes a file.
#include "internal/command/gradualadoption/bootstrap_internal.h"
#include "internal/command/gradualadoption/gradualadoption_internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::gradualadoption {

// Builds one manifest entry for each planned file, in the order of PlannedFiles, and then the
// manifest around them. A file's payloadKey links it to the result's payloads or, when only
// digests were kept, to its payload digest; a file without a string key is left to the caller. The
// entry points build the result with its payloads kept, so their manifests carry the full
// contents, and they return the bootstrap's own exit code beside the manifest.
json::Value BootstrapMaterializationManifest(const BootstrapResult& result) {
  json::List files;
  // Counts only the entries that have a digest, so it falls short of fileCount by the number of
  // caller-owned files. With six planned files of which four have a payload key, the manifest
  // reports 6 and 4.
  size_t payloadFiles = 0;
  for (const json::Value& fileValue : result.PlannedFiles) {
    const json::Object& file = fileValue.AsObject();
    const json::Value& key = file.at("payloadKey");
    // Without a string key there is nothing to look up or hash, so content and digest are both
    // null and the loop moves on before the payload count is raised.
    if (!key.IsString()) {
      files.push_back(json::Object{
          {"content", json::Value(nullptr)},
          {"contentKind", json::Value("caller_owned")},
          {"contentSha256", json::Value(nullptr)},
          {"materializationStatus", json::Value("caller_content_required")},
          {"nonClaims", json::Value(textsOf({"Tessal identifies this caller-owned file but does not provide "
                                             "authoritative content for it.",
                                             "The consuming repository must review or author this file before "
                                             "treating it as created."}))},
          {"path", file.at("path")},
          {"payloadKey", json::Value(nullptr)},
          {"purpose", file.at("purpose")},
      });
      continue;
    }
    // Points into the result instead of copying the payload. Membership is tested first, so an
    // absent key becomes a null pointer here and is judged below together with the digest lookup.
    const json::Value* payload =
        result.Payloads.contains(key.AsString()) ? &result.Payloads.at(key.AsString()) : nullptr;
    const json::Value* payloadDigest =
        result.PayloadDigests.contains(key.AsString()) ? &result.PayloadDigests.at(key.AsString()) : nullptr;
    // A keyed file must have a payload or a digest. A result built with payloadUse::none or
    // payloadUse::emit holds neither, so it fails here at the first keyed file and no partial
    // manifest is returned.
    if (payload == nullptr && payloadDigest == nullptr) {
      errors::Fail("bootstrap payload missing for planned file: %s", {key.AsString()});
    }
    // A result made for its digests gives the digest without the content.
    json::Value content(nullptr);
    std::string digestRef;
    if (payload != nullptr) {
      // The digest covers exactly the text that is stored as content, layout included. Hashing
      // another layout of the same JSON would give a digest that does not match the content.
      std::string text = stablejson::MarshalLayout(*payload, stablejson::kLayoutPretty);
      digestRef = digest::SHA256BytesRef(text);
      // The text is moved only after it has been hashed; the other way round the digest would be
      // taken from a moved-from string.
      content = json::Value(std::move(text));
    } else {
      // This digest was taken over the payload's pretty canonical text as well, so contentSha256
      // means the same in both cases. Content stays null, although the status still reads
      // payload_available.
      digestRef = payloadDigest->AsString();
    }
    ++payloadFiles;
    json::Object entry{
        {"contentKind", json::Value("json")},
        {"contentSha256", json::Value(std::move(digestRef))},
        {"materializationStatus", json::Value("payload_available")},
        {"nonClaims", json::Value(textsOf({"Tessal provides deterministic starter content only.",
                                           "The consuming repository must review the content before writing or "
                                           "committing it."}))},
        {"path", file.at("path")},
        {"payloadKey", key},
        {"purpose", file.at("purpose")},
    };
    // The content, which can be long, is moved in: an initializer list would copy it.
    entry["content"] = std::move(content);
    files.push_back(std::move(entry));
  }
  // Read before the list is moved into the manifest below, after which its size could no longer be
  // relied on.
  const size_t fileCount = files.size();
  // The source report's stableHash is computed from the bootstrap record's JSON, not from this
  // manifest, so it identifies the report that the manifest was derived from.
  json::Object manifest{
      {"fileCount", json::Value(fileCount)},
      {"manifestId", json::Value(result.Record.ReportID + ".materialization-manifest")},
      {"manifestKind", json::Value("tessal.gradual-adoption-bootstrap-materialization-manifest")},
      {"nextCommands", json::Value(admit::StringSliceToAny(result.NextCommands))},
      {"nonClaims", json::Value(textsOf({
                        "Bootstrap materialization manifests do not write files.",
                        "Bootstrap materialization manifests do not prove files exist in the consuming repository.",
                        "Bootstrap materialization manifests do not execute native witnesses.",
                        "Bootstrap materialization manifests do not approve merge, enforcement promotion, rollout, or "
                        "product readiness.",
                    }))},
      {"payloadFileCount", json::Value(payloadFiles)},
      {"schemaVersion", json::Value(1)},
      {"sourceReport", json::Value(json::Object{
                           {"nonClaim", json::Value("Source report identity does not prove file creation, file "
                                                    "freshness, or caller approval.")},
                           {"reportId", json::Value(result.Record.ReportID)},
                           {"reportKind", json::Value(result.Record.ReportKind)},
                           {"stableHash", json::Value(digest::StableJSONSHA256Ref(result.Record.JSONValue()))},
                           {"state", json::Value(report::StateText(result.Record.State))},
                       })},
  };
  // The files, which hold the contents, are moved in: an initializer list would copy them.
  manifest["files"] = std::move(files);
  return manifest;
}

// There is no OrInvalidInput wrapper here, so an error thrown while building the result or the
// manifest reaches the caller.
report::Output BuildBootstrapMaterializationManifestWithRenderer(const json::Value& raw,
                                                                 const cliexec::Renderer& renderer) {
  BootstrapResult result = BuildBootstrapResultWithRenderer(raw, renderer);
  return {BootstrapMaterializationManifest(result), result.ExitCode};
}

report::Output BuildBootstrapMaterializationManifestFromContractEnvelopeWithRenderer(
    const json::Value& raw, const cliexec::Renderer& renderer) {
  // The contract envelope is first reduced to plain bootstrap input, so both entry points share
  // one path from there on.
  return BuildBootstrapMaterializationManifestWithRenderer(json::Value(BootstrapInputFromContractEnvelope(raw)),
                                                           renderer);
}

}  // namespace corvane::gradualadoption
