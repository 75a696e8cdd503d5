// The snapshot identity written in pieces: the pretty canonical text of the
// identity object goes into SHA-256 part by part, so that each canonical
// document of the projections is built, hashed and checked on its own and the
// projections are never held whole beside the input they were admitted from.
#include "internal/command/requirementcontext/internal.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcontext {

void prettyDigest::text(std::string_view piece) {
  hash_.Add(piece);
  size_ += piece.size();
}

void prettyDigest::value(const json::Value& v, int depth) {
  stablejson::WritePrettyAt(v, depth, [this](std::string_view piece) { text(piece); });
}

std::string prettyDigest::ref() { return hash_.Ref(); }

streamedIdentity streamCatalogIdentity(const std::string& catalogID, const admittedProjections& parts,
                                       const std::vector<Source>& sources,
                                       const std::function<void(std::string_view, const json::Value&)>& check) {
  // The identity object {catalogId, projections, sources} in the pretty
  // layout, its members in key order; the projections member holds what
  // admitSnapshotProjections would build: coverage, proofBinding, the source
  // documents in source id order and specTree.
  prettyDigest d;
  d.text("{\n  \"catalogId\": ");
  d.value(json::Value(catalogID), 1);
  d.text(",\n  \"projections\": ");
  const size_t projectionsStart = d.size();
  d.text("{\n    ");
  if (parts.coverageRecord()) {
    check(".projections.coverage", *parts.coverageRecord());
    d.text("\"coverage\": ");
    d.value(*parts.coverageRecord(), 2);
    d.text(",\n    ");
  }
  if (parts.binding) {
    // Written in place: a value of every binding beside the admitted ones
    // would cost more than the projection's own text. Each binding is checked
    // on its own and then the rest of the projection, the order in which a
    // check of the whole value meets them.
    d.text("\"proofBinding\": ");
    auto write = [&d](std::string_view piece) { d.text(piece); };
    auto checkPart = [&check](size_t i, const json::Value& part) {
      if (i == std::string::npos) {
        check(".projections.proofBinding", part);
      } else {
        check(errors::Format(".projections.proofBinding.bindings[%d]", {i}), part);
      }
    };
    if (parts.bindingClassesInInput) {
      requirementbinding::WriteInputPrettyAt(*parts.binding, *parts.bindingClassesInInput, 2, write, checkPart);
    } else {
      requirementbinding::WriteInputPrettyAt(*parts.binding, 2, write, checkPart);
    }
    d.text(",\n    ");
  }
  d.text("\"requirementSources\": ");
  if (parts.sources.empty()) {
    d.text("[]");
  } else {
    d.text("[\n      ");
    for (size_t i = 0; i < parts.sources.size(); ++i) {
      if (i > 0) d.text(",\n      ");
      // A source normalized under the default limits has a document that fits
      // the snapshot's source shape (that shape is projected from the tree
      // those limits admitted it by): it is hashed straight from the model,
      // without a value of each of its texts. Any other source's document is
      // built, its lists of texts referring to the source's, and checked.
      const requirementsourceadmission::Source& source = parts.sources[i];
      if (requirementsourceadmission::SourceDocumentFitsDefaultShape(source)) {
        requirementsourceadmission::WriteSourceDocumentPrettyAt(source, 3,
                                                                [&d](std::string_view piece) { d.text(piece); });
        continue;
      }
      json::Value document = requirementsourceadmission::SourceDocumentValueReferring(source);
      check(errors::Format(".projections.requirementSources[%d]", {i}), document);
      d.value(std::move(document), 3);
    }
    d.text("\n    ]");
  }
  d.text(",\n    \"specTree\": ");
  streamedIdentity out;
  // The tree is not checked: it was admitted from the snapshot's specTree
  // projection, and the document of an admitted tree always fits the tree
  // shape that the projection passed (same members, list lengths, kinds and
  // texts that admission keeps non-empty).
  out.tree.document = requirementspectree::TreeValue(parts.tree);
  const size_t treeStart = d.size();
  d.value(out.tree.document, 2);
  out.tree.bytes = d.size() - treeStart;
  d.text("\n  }");
  out.projectionsBytes = d.size() - projectionsStart;
  d.text(",\n  \"sources\": ");
  d.value(json::Value(sourceIdentityValues(sources)), 1);
  d.text("\n}\n");
  out.snapshotID = d.ref();
  return out;
}

}  // namespace corvane::requirementcontext
