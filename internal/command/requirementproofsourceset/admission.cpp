// The source set's input: the canonical envelope, the source texts, the index
// of sources and the projection, then the per-source checks that run before a
// source's payload is admitted as a contract.

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/command/requirementproofsourceset/internal.h"
#include "internal/command/requirementproofsourceset/requirementproofsourceset.h"
#include "internal/kernel/admission/admission.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/compactproofcontract/compactproofcontract.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementproofsourceset {
namespace {

constexpr std::string_view kContractRole = "requirement_proof_route_declaration_contract";
constexpr std::string_view kFragmentRole = "requirement_proof_route_declaration_fragment";
// Values accepted for the role cell of an index row. Build later compares an admitted role with
// kFragmentRole alone, so a role added here would be treated there as a whole contract.
constexpr std::array<std::string_view, 2> kSourceRoles = {kContractRole, kFragmentRole};
// The first kind is also the default held by Projection, and the second is the one Build tests
// for. A further kind would fall into Build's contract branch unless a branch is added for it.
constexpr std::array<std::string_view, 2> kProjectionKinds = {"canonical_contract", "resolver_input"};
// The order matters as much as the names: admitSourceRow reads cells by position, 0 for source_id
// up to 4 for non_claims. Changing this list means changing those indexes too.
const std::vector<std::string> kSourceSetColumns = {"source_id", "path", "sha256", "role", "non_claims"};

struct SourceText {
  std::string Path;
  std::string Text;
};

// The default values are the projection used when the input has none: the merged contract over the
// whole index.
struct Projection {
  std::string Kind = "canonical_contract";
  // Empty means no selection was given, and selectSources then takes all rows. An explicit empty
  // array can't produce this state, since sourceIDArray refuses it.
  std::vector<std::string> SelectedSourceIDs;
};

struct Input {
  // Borrowed from the document that was passed to admitInput, so it is valid only while that
  // document is neither replaced nor destroyed. Build clears it just before dropping the document.
  const json::Value* SourceSet = nullptr;
  std::vector<SourceText> Sources;
  Envelope CanonicalEnvelope;
  Projection Proj;
};

// One index row after its checks. The strings are copies, which lets rows outlive the document
// they were read from.
struct sourceRow {
  std::string SourceID;
  std::string Path;
  std::string SHA256;
  std::string Role;
  std::vector<std::string> NonClaims;
};

// The returned reference points into raw, so it must not be kept longer than raw.
const json::Object& objectOrFail(const json::Value& raw, std::string_view message) {
  if (!raw.IsObject()) throw errors::Error(std::string(message));
  return raw.AsObject();
}

std::string joined(std::string_view a, std::string_view b) {
  std::string out(a);
  out.append(b);
  return out;
}

std::vector<std::string> sourceIDArray(const json::Value& raw, std::string_view context) {
  // Null gives an empty list, meaning no selection, while a present but empty array is an error.
  // The two stay distinct, so asking for nothing is never read as asking for everything.
  if (raw.IsNull()) return {};
  if (!raw.IsList()) errors::Fail("%s must be an array", {context});
  const json::List& list = raw.AsList();
  if (list.empty()) errors::Fail("%s must be a non-empty array when provided", {context});
  std::vector<std::string> ids;
  for (size_t i = 0; i < list.size(); ++i)
    ids.push_back(admit::RuleID(list[i], errors::Format("%s[%d]", {context, i})));
  return ids;
}

// Takes its own copy because sorting brings equal items side by side; the caller's order, which
// decides the output order of sources, stays as it was. For b, a, b the sorted copy is a, b, b and
// the neighbouring pair is found. The message names the kind of item, not the repeated value.
void assertUnique(std::vector<std::string> items, std::string_view context) {
  std::sort(items.begin(), items.end());
  if (std::adjacent_find(items.begin(), items.end()) != items.end()) errors::Fail("duplicate %s", {context});
}

// Uppercase digits are refused because Build compares the digest as plain text: the same hash
// written with A to F would not compare equal to one written with a to f.
bool isLowerHex64(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Admits the envelope that the source payloads are later admitted against. The three column lists
// must equal those of compactproofcontract, and kind, authority state and profile are fixed
// values; contractId and nonClaims are kept as given once they pass the text checks.
Envelope admitCanonicalEnvelope(const json::Value& raw) {
  constexpr std::string_view ctx = "requirement proof binding canonical envelope";
  const json::Object& in = objectOrFail(raw, "requirement proof binding canonical envelope must be an object");
  admit::KnownKeys(in,
                   {"authorityState", "bindingColumns", "contractId", "contractKind", "nonClaims",
                    "normalizationProfile", "schemaVersion", "surfaceColumns", "witnessColumns"},
                   ctx);
  admit::SchemaVersion(in, 2, "requirement proof route declaration canonical envelope");
  Envelope e;
  e.ContractKind = strictText(admit::Member(in, "contractKind"), "canonical envelope contractKind");
  e.ContractID = strictText(admit::Member(in, "contractId"), "canonical envelope contractId");
  e.AuthorityState = strictText(admit::Member(in, "authorityState"), "canonical envelope authorityState");
  e.NormalizationProfile =
      strictText(admit::Member(in, "normalizationProfile"), "canonical envelope normalizationProfile");
  e.NonClaims = stringArray(admit::Member(in, "nonClaims"), "canonical envelope nonClaims");
  e.SurfaceColumns = stringArray(admit::Member(in, "surfaceColumns"), "canonical envelope surfaceColumns");
  e.BindingColumns = stringArray(admit::Member(in, "bindingColumns"), "canonical envelope bindingColumns");
  e.WitnessColumns = stringArray(admit::Member(in, "witnessColumns"), "canonical envelope witnessColumns");
  // The columns are compared before the fixed texts below, so an envelope wrong in both is
  // reported as column drift.
  assertExactArray(e.SurfaceColumns, compactproofcontract::SurfaceColumns(), "canonical envelope surfaceColumns");
  assertExactArray(e.BindingColumns, compactproofcontract::BindingColumns(), "canonical envelope bindingColumns");
  assertExactArray(e.WitnessColumns, compactproofcontract::WitnessColumns(), "canonical envelope witnessColumns");
  if (e.ContractKind != "requirement_proof_route_declaration_source") {
    throw errors::Error("canonical envelope contractKind must be requirement_proof_route_declaration_source");
  }
  if (e.AuthorityState != "caller_owned_requirement_proof_route_source") {
    throw errors::Error("canonical envelope authorityState must be caller_owned_requirement_proof_route_source");
  }
  if (e.NormalizationProfile != "json/v2:utf8+lf+declaration-row-arrays") {
    throw errors::Error("canonical envelope normalizationProfile must be json/v2:utf8+lf+declaration-row-arrays");
  }
  return e;
}

// The texts are moved out of the document, which is not read for them again.
std::vector<SourceText> sourceTexts(json::Value& raw) {
  if (!raw.IsList()) throw errors::Error("requirement proof binding source texts must be an array");
  std::vector<SourceText> out;
  // A mutable reference, because the texts are moved out of the list's elements below.
  json::List& list = raw.AsList();
  for (size_t i = 0; i < list.size(); ++i) {
    // Positions in messages count from 1, so list element 0 is reported as #1. Selected ids, by
    // contrast, are reported with a zero-based [0].
    const std::string ctx = errors::Format("requirement proof binding source text #%d", {i + 1});
    if (!list[i].IsObject()) errors::Fail("%s must be an object", {ctx});
    const json::Object& item = list[i].AsObject();
    admit::KnownKeys(item, {"path", "text"}, ctx);
    SourceText t;
    const std::string pathContext = joined(ctx, ".path");
    t.Path = admit::SafeRepoRelativePath(strictText(admit::Member(item, "path"), pathContext), pathContext);
    const json::Value& text = admit::Member(item, "text");
    if (!text.IsString() || text.AsString().empty()) {
      errors::Fail("requirement proof binding source text %s.text must be non-empty text", {t.Path});
    }
    // Reached through the mutable list, since item is a const view of the same object and a move
    // from it would copy. The reference named text above is the very string emptied here, so it
    // must not be read after this line.
    t.Text = std::move(list[i].AsObject().find("text")->second.AsString());
    out.push_back(std::move(t));
  }
  return out;
}

// Null yields the default projection. In an object, kind and selectedSourceIds are each optional,
// and a missing kind keeps canonical_contract.
Projection admitProjection(const json::Value& raw) {
  Projection p;
  if (raw.IsNull()) return p;
  constexpr std::string_view ctx = "requirement proof binding source-set projection";
  const json::Object& in = objectOrFail(raw, "requirement proof binding source-set projection must be an object");
  admit::KnownKeys(in, {"kind", "selectedSourceIds"}, ctx);
  const json::Value& kind = admit::Member(in, "kind");
  if (!kind.IsNull()) p.Kind = admit::Enum(kind, kProjectionKinds, joined(ctx, ".kind"));
  p.SelectedSourceIDs = sourceIDArray(admit::Member(in, "selectedSourceIds"), joined(ctx, ".selectedSourceIds"));
  assertUnique(p.SelectedSourceIDs, "requirement proof binding selected source_id");
  return p;
}

// Takes the document by mutable reference because sourceTexts moves strings out of it, and leaves
// SourceSet pointing into it. The caller must therefore keep raw in place until admitSourceSet has
// run.
Input admitInput(json::Value& raw) {
  const json::Object& in =
      objectOrFail(raw, "requirement proof binding source-set normalization input must be an object");
  admit::KnownKeys(in, {"canonicalEnvelope", "projection", "schemaVersion", "sourceSet", "sources"},
                   "requirement proof binding source-set normalization input");
  admit::SchemaVersion(in, 2, "requirement proof route source-set normalization input");
  Input out;
  out.CanonicalEnvelope = admitCanonicalEnvelope(admit::Member(in, "canonicalEnvelope"));
  // Looked up directly in the mutable object rather than through in, which is const, so that
  // sourceTexts can move from the value.
  if (auto sources = raw.AsObject().find("sources"); sources != raw.AsObject().end()) {
    out.Sources = sourceTexts(sources->second);
  } else {
    json::Value missing;
    sourceTexts(missing);  // refused as a missing array
  }
  const json::Value& sourceSet = admit::Member(in, "sourceSet");
  // admitSourceSet calls AsObject without a test of its own and depends on this one.
  if (!sourceSet.IsObject()) throw errors::Error("requirement proof binding source set must be an object");
  out.SourceSet = &sourceSet;
  out.Proj = admitProjection(admit::Member(in, "projection"));
  return out;
}

// The texts are moved into the map.
std::map<std::string, std::string, std::less<>> admitSourceTexts(std::vector<SourceText>&& texts) {
  std::map<std::string, std::string, std::less<>> byPath;
  for (SourceText& t : texts) {
    // The path is copied into the map rather than moved, so t.Path can still be named in the
    // message when the insert is refused as a duplicate.
    if (!byPath.emplace(t.Path, std::move(t.Text)).second) {
      errors::Fail("duplicate requirement proof binding source text path=%s", {t.Path});
    }
  }
  return byPath;
}

// Turns one positional row into a sourceRow; number is the row's position counted from 1 and is
// used only in messages.
sourceRow admitSourceRow(const json::Value& raw, size_t number) {
  // The exact length is tested first, which makes cells[0] to cells[4] valid below. A row with a
  // sixth cell is refused as well as one with four.
  if (!raw.IsList() || raw.AsList().size() != kSourceSetColumns.size()) {
    errors::Fail("requirement proof binding source row #%d must use source_columns", {number});
  }
  const json::List& cells = raw.AsList();
  sourceRow row;
  // The id is admitted first, as the later messages identify the row by id instead of by number.
  row.SourceID =
      admit::RuleID(cells[0], errors::Format("requirement proof binding source row #%d.source_id", {number}));
  const std::string ctx = "requirement proof binding source " + row.SourceID;
  row.Path =
      admit::SafeRepoRelativePath(strictText(cells[1], joined(ctx, ".path")), "source " + row.SourceID + ".path");
  row.SHA256 = strictText(cells[2], joined(ctx, ".sha256"));
  if (!isLowerHex64(row.SHA256))
    errors::Fail("requirement proof binding source %s.sha256 must be lowercase sha256", {row.SourceID});
  row.Role = admit::Enum(cells[3], kSourceRoles, joined(ctx, ".role"));
  row.NonClaims = stringArray(cells[4], joined(ctx, ".non_claims"));
  return row;
}

// Checks the index header, then its rows, and returns the rows in document order. That order
// carries through to the payloads and selectedSourceIds. The caller must already know that raw is
// an object.
std::vector<sourceRow> admitSourceSet(const json::Value& raw) {
  constexpr std::string_view ctx = "requirement proof binding source set";
  const json::Object& in = raw.AsObject();
  admit::KnownKeys(in,
                   {"authority_state", "contract_id", "contract_kind", "non_claims", "normalization_profile",
                    "schema_version", "source_columns", "sources"},
                   ctx);
  if (!admit::JSONNumberEquals(admit::Member(in, "schema_version"), 2)) {
    throw errors::Error("requirement proof route declaration source set schema_version must be 2");
  }
  // Header fields with a single accepted value. The loop reports the first one that differs, in
  // this order.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> fixed = {{
      {"contract_kind", "requirement_proof_route_declaration_source_set"},
      {"contract_id", "requirement-proof-route-declarations/source-set/v2"},
      {"authority_state", "caller_owned_requirement_proof_route_source_index"},
      {"normalization_profile", "json/v2:utf8+lf+ordered-source-refs"},
  }};
  for (const auto& [key, want] : fixed) {
    if (strictText(admit::Member(in, key), std::string(ctx) + " " + std::string(key)) != want) {
      errors::Fail("requirement proof binding source set %s must be %s", {key, want});
    }
  }
  // Must hold before any row is read, because the rows carry no column names and their cells are
  // taken by position.
  assertExactArray(
      stringArray(admit::Member(in, "source_columns"), "requirement proof binding source set source_columns"),
      kSourceSetColumns, "source_columns");
  // Only checked: the texts are not kept, so none is copied.
  checkStringArray(admit::Member(in, "non_claims"), "requirement proof binding source set non_claims");
  const json::Value& sources = admit::Member(in, "sources");
  // With at least one row required here, and unknown selected ids refused in selectSources, Build
  // has at least one selected source to combine.
  if (!sources.IsList() || sources.AsList().empty()) {
    throw errors::Error("requirement proof binding source set sources must be a non-empty array");
  }
  std::vector<sourceRow> rows;
  for (size_t i = 0; i < sources.AsList().size(); ++i) rows.push_back(admitSourceRow(sources.AsList()[i], i + 1));
  std::vector<std::string> ids;
  std::vector<std::string> paths;
  for (const sourceRow& r : rows) {
    ids.push_back(r.SourceID);
    paths.push_back(r.Path);
  }
  assertUnique(ids, "requirement proof binding source_id");
  // Two ids may not share a path. Build depends on this when it empties a text after its first
  // use: a second row with that path would find an empty string.
  assertUnique(paths, "requirement proof binding source path");
  return rows;
}

// Returns pointers into rows, so rows must not grow, move or be destroyed while the result is in
// use. The order is that of the index, not of the request: with rows a, b, c and a selection of c,
// a the result is a, c.
std::vector<const sourceRow*> selectSources(const std::vector<sourceRow>& rows, const Projection& projection) {
  std::vector<const sourceRow*> selected;
  if (projection.SelectedSourceIDs.empty()) {
    for (const sourceRow& r : rows) selected.push_back(&r);
    return selected;
  }
  // The views refer to strings owned by projection. The set is sorted, so the missing ids below
  // are listed in sorted order, not in the order requested.
  const std::set<std::string_view> wanted(projection.SelectedSourceIDs.begin(), projection.SelectedSourceIDs.end());
  std::set<std::string_view> found;
  for (const sourceRow& r : rows) {
    if (wanted.count(r.SourceID) > 0) {
      selected.push_back(&r);
      found.insert(r.SourceID);
    }
  }
  // found can hold only ids that are also in wanted, so a smaller size is enough to prove that one
  // is missing. Selecting a, x, y from rows a, b gives sizes 1 and 3, and the message lists x, y.
  if (found.size() < wanted.size()) {
    std::string missing;
    for (std::string_view id : wanted) {
      if (found.count(id) > 0) continue;
      if (!missing.empty()) missing.append(", ");
      missing.append(id);
    }
    errors::Fail("requirement proof binding source set does not contain selected source_id(s): %s", {missing});
  }
  return selected;
}

json::Value parseJSONObject(std::string_view text, std::string_view context) {
  json::Value value = admission::DecodeJSONBytes(text, static_cast<int64_t>(text.size()));
  if (!value.IsObject()) errors::Fail("%s must be a JSON object", {context});
  return value;
}

// An id that is null or not a string gives false rather than an error, so this can be used to
// classify a payload before its own admission.
bool contractIDIn(const json::Object& payload, std::initializer_list<std::string_view> ids) {
  const json::Value& id = admit::Member(payload, "contract_id");
  return id.IsString() && std::find(ids.begin(), ids.end(), id.AsString()) != ids.end();
}

// Recognises an index by either id or by a non-null sources or source_columns member. The member
// tests catch an index that carries some other id, which keeps source sets from being nested.
bool isSourceSetPayload(const json::Object& payload) {
  return contractIDIn(payload, {"requirement-proof-route-declarations/source-set/v2",
                                "requirement-proof-bindings/source-set/v1"}) ||
         !admit::Member(payload, "sources").IsNull() || !admit::Member(payload, "source_columns").IsNull();
}

// Fragment ids of three forms count alike here, so Build passes them all to inflateFragment.
bool isFragmentPayload(const json::Object& payload) {
  return contractIDIn(payload, {"requirement-proof-route-declarations/fragment/v3",
                                "requirement-proof-bindings/fragment/v1", "requirement-proof-bindings/fragment/v2"});
}

std::string sha256Hex(std::string_view text) {
  // The reference reads "sha256:" followed by the digits.
  return digest::SHA256BytesRef(text).substr(7);
}

}  // namespace

// Whitespace inside the text is accepted: "a b" passes and " a" fails. A text of spaces alone is
// not empty, so it is reported by the last test, as leading or trailing whitespace, and not as
// blank.
std::string strictText(const json::Value& raw, std::string_view context) {
  if (!raw.IsString()) errors::Fail("%s must be a string", {context});
  const std::string& text = raw.AsString();
  if (text.empty()) errors::Fail("%s must not be blank", {context});
  if (admit::TrimWhiteSpace(text) != text)
    errors::Fail("%s must not contain leading or trailing whitespace", {context});
  return text;
}

// Keeps order and duplicates. The items share the array's context, so a message for a bad item
// names the array but not the position.
std::vector<std::string> stringArray(const json::Value& raw, std::string_view context) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("%s must be a non-empty string array", {context});
  std::vector<std::string> out;
  out.reserve(raw.AsList().size());
  for (const json::Value& item : raw.AsList()) out.push_back(strictText(item, context));
  return out;
}

// Applies the same rules and messages as stringArray without building a list; a change to one
// needs the same change in the other.
void checkStringArray(const json::Value& raw, std::string_view context) {
  if (!raw.IsList() || raw.AsList().empty()) errors::Fail("%s must be a non-empty string array", {context});
  for (const json::Value& item : raw.AsList()) strictText(item, context);
}

void assertExactArray(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                      std::string_view context) {
  // Order and length count as well as content: a, b does not match b, a.
  if (actual != expected) errors::Fail("%s drift", {context});
}

// Takes the document by value so that it can be consumed: texts are moved out, the rest is copied
// into rows and the envelope, and the document is dropped before payloads are decoded. Refusals
// leave as exceptions, so a returned pair always holds a complete result.
std::pair<json::Value, int> Build(json::Value raw) {
  Input in = admitInput(raw);
  auto texts = admitSourceTexts(std::move(in.Sources));
  const std::vector<sourceRow> rows = admitSourceSet(*in.SourceSet);
  const std::vector<const sourceRow*> selected = selectSources(rows, in.Proj);
  // Everything the result is made from is admitted and held apart from the
  // document (the source texts were moved out of it): it goes before any
  // source is decoded.
  in.SourceSet = nullptr;
  raw = json::Value();
  // Has to come before the loop, because the payloads are admitted against this envelope and the
  // merged contract refers to its texts until OwnTexts runs.
  shareNonClaims(in.CanonicalEnvelope);

  std::vector<json::Value> payloads;
  payloads.reserve(selected.size());
  // Payloads are built in index order. A text is needed only for selected rows; an unselected row
  // may have none, and one supplied for it is neither hashed nor decoded.
  for (const sourceRow* row : selected) {
    auto text = texts.find(row->Path);
    if (text == texts.end()) {
      errors::Fail("requirement proof binding source %s text is missing for %s", {row->SourceID, row->Path});
    }
    // The digest covers the text exactly as supplied and is tested before decoding, so even a
    // changed space or line end counts as drift.
    if (sha256Hex(text->second) != row->SHA256) {
      errors::Fail("requirement proof binding source %s sha256 drift", {row->SourceID});
    }
    const std::string context = "requirement proof binding source " + row->SourceID;
    json::Value payload = parseJSONObject(text->second, context);
    // Each path is selected once: its text is not read again.
    std::string().swap(text->second);
    const json::Object& object = payload.AsObject();
    // Tested before the role, so a nested index gets its own message whatever role its row claims.
    if (isSourceSetPayload(object)) {
      errors::Fail("requirement proof binding source %s must not reference another source set", {row->SourceID});
    }
    const bool fragment = isFragmentPayload(object);
    // Both sides must agree. A fragment id under the contract role gives true against false and
    // fails, and so does a whole contract listed under the fragment role.
    if (fragment != (row->Role == kFragmentRole)) {
      errors::Fail("requirement proof binding source %s.role must match compact fragment payload", {row->SourceID});
    }
    if (fragment) {
      payloads.push_back(inflateFragment(payload, row->SourceID, in.CanonicalEnvelope));
    } else {
      payloads.push_back(admitCanonicalContract(std::move(payload), context, in.CanonicalEnvelope));
    }
  }
  // Built from all rows, not just the selected ones. With an index of a, b, c and b selected,
  // texts for b and c pass, while a text for d is refused. The loop above empties texts but leaves
  // their map entries, so the used paths are still checked here.
  std::set<std::string_view> indexed;
  for (const sourceRow& r : rows) indexed.insert(r.Path);
  for (const auto& [path, text] : texts) {
    if (indexed.count(path) == 0) {
      errors::Fail("requirement proof binding source text is not referenced by source set: %s", {path});
    }
  }
  json::Value merged = combineCanonicalContracts(std::move(payloads), in.CanonicalEnvelope);

  std::vector<std::string> inputPaths;
  json::List selectedIDs;
  for (const sourceRow* row : selected) {
    inputPaths.push_back(row->Path);
    selectedIDs.emplace_back(row->SourceID);
  }
  // Only the paths are sorted; selectedIDs stays in index order. The entries at one position in
  // the two lists therefore need not belong to the same source.
  std::sort(inputPaths.begin(), inputPaths.end());
  json::Object out;
  out["schemaVersion"] = json::Value(int64_t{2});
  out["projectionKind"] = json::Value("tessal.requirement-proof-source-set." + in.Proj.Kind);
  out["inputPaths"] = admit::StringSliceToAny(inputPaths);
  out["selectedSourceIds"] = std::move(selectedIDs);
  // Sources used against sources indexed: selecting 2 of 5 rows gives sourceCount 2 and
  // sourceSetCount 5. Without a selection the two are equal.
  out["sourceCount"] = json::Value(static_cast<int64_t>(selected.size()));
  out["sourceSetCount"] = json::Value(static_cast<int64_t>(rows.size()));
  // merged is moved in exactly one of the branches, so the result holds either resolverInput or
  // contract, never both. Admission leaves canonical_contract as the only kind for the else
  // branch.
  if (in.Proj.Kind == "resolver_input") {
    out["resolverInput"] = resolverProjection(std::move(merged), in.CanonicalEnvelope);
  } else {
    out["contract"] = std::move(merged);
  }
  // The contract's non-claims refer to the envelope's texts, which go when
  // this returns: the result gets texts of its own.
  json::Value result(std::move(out));
  json::OwnTexts(result);
  return {std::move(result), 0};
}

}  // namespace corvane::requirementproofsourceset
