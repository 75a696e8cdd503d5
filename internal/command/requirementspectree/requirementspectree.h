// The requirement spec tree: a caller-declared hierarchy of specification
// documents (capability, meta, module and submodule specs), their source
// references, parent-to-child edges and routing overlays.
//
// `Evaluate` admits a spec tree input document (schema version 2), validates
// its topology and returns the report "tessal.requirement-spec-tree"; a tree
// that fails validation still yields a complete report (exit code 1). The view
// entry points derive the presentation record "tessal.requirement-spec-tree-view"
// of a tree that passed and render it as JSON, Markdown or one HTML page.
//
//   requirementspectree::Result r = requirementspectree::Evaluate(raw);   // throws on bad input
//   const requirementspectree::Tree& tree = r.PassedTree();              // throws unless "passed"
//   std::string page = requirementspectree::BuildViewHTML(raw);           // throws on a failed tree
//
// Nothing here reads files, hashes anything or keeps state between calls; every
// entry point may be called from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/report/report.h"

namespace corvane::requirementspectree {

inline constexpr const char* reportKind = "tessal.requirement-spec-tree";
inline constexpr const char* viewKind = "tessal.requirement-spec-tree-view";
inline constexpr int64_t inputSchemaVersion = 2;
inline constexpr int64_t maxSpecTreeNodes = 4096;
inline constexpr int64_t maxSpecTreeEdges = 8192;
inline constexpr int64_t maxSpecTreeOverlays = 4096;
inline constexpr int64_t maxSpecTreeDepth = 512;

// One source reference of a node. Kind "source_id" sets SourceID; kind
// "path_digest" sets the path and the three digest fields. Unset fields are "".
struct SourceRef {
  std::string CurrentSourceDigest;
  std::string DigestAlgorithm;
  std::string RecordedSourceDigest;
  std::string SourceID;
  std::string SourcePath;
  std::string SourceRefID;
  std::string SourceRefKind;
  std::string SourceRole;
  bool operator==(const SourceRef&) const = default;
};

// One specification document of the hierarchy.
struct Node {
  std::vector<std::string> CallerAnnotations;  // sorted, unique
  int64_t DisplayOrder = 0;                    // at least 1
  std::string Label;
  std::string NodeID;
  std::string NodeKind;
  std::vector<SourceRef> SourceRefs;  // by SourceRefID
  bool operator==(const Node&) const = default;
};

// The child sits under the parent.
struct Edge {
  std::string ChildNodeID;
  std::string ParentNodeID;
  bool operator==(const Edge&) const = default;
};

// An opaque routing reference attached to a node. RefPath, RefDigest and
// DigestAlgorithm are all set or all "".
struct Overlay {
  std::vector<std::string> CallerAnnotations;
  std::string DigestAlgorithm;
  std::string Label;
  std::string OverlayID;
  std::string OverlayKind;
  std::string RefDigest;
  std::string RefID;
  std::string RefKind;
  std::string RefPath;
  std::string TargetNodeID;
  bool operator==(const Overlay&) const = default;
};

// An admitted spec tree. Admission checks form only: ids may repeat and edges
// may name missing nodes until validation says otherwise.
struct Tree {
  std::vector<std::string> CallerAnnotations;  // sorted, unique
  std::vector<Edge> Edges;                     // by parent, then child
  std::vector<Node> Nodes;                     // by DisplayOrder, then NodeID
  std::vector<Overlay> Overlays;               // by OverlayID
  std::string RootNodeID;
  std::string TreeID;
  bool operator==(const Tree&) const = default;
};

// What Evaluate returns for an admitted tree, whether it passed or not.
struct Result {
  int ExitCode = 1;  // 0 exactly when Report.State is RecordState::passed
  report::Record Report;
  requirementspectree::Tree Tree;

  // Returns true when the tree passed validation.
  bool Passed() const { return Report.State == report::RecordState::passed; }

  // Returns the tree when it passed validation; throws "requirement spec tree
  // <id> failed validation: <failures>" otherwise. Callers that need a valid
  // tree use this, never Tree directly.
  const requirementspectree::Tree& PassedTree() const;
};

// Returns the report of an admitted tree (failed or passed) with its exit code.
// Throws the first admission error.
Result Evaluate(const json::Value& raw);

// Returns the admitted tree when it passes validation and nullopt when it
// fails: Evaluate's verdict without building its report. Throws the first
// admission error.
std::optional<Tree> AdmitPassing(const json::Value& raw);

// The generic builder of `requirement-spec-tree`: the report and exit code of
// Evaluate. It takes the document: the caller annotation lists move into the
// report, and the report's second mention of each list refers to the texts of
// the first, so the report is kept and dropped whole. Throws the first
// admission error.
std::pair<report::Record, int> Build(json::Value raw);

// Writes the canonical bytes of Build's record in `layout` ("pretty" or
// "compact"), final line feed included, to `write` as they are made, and
// returns its exit code. The edges and failure lists are written from the
// admitted tree, never held as values; the document's edges are released once
// admitted. Throws as Build does, before the first piece.
int Write(json::Value&& input, std::string_view layout, const std::function<void(std::string_view)>& write);

// Returns the canonical input document of an admitted tree; admitting it again
// gives an equal tree. Never fails.
json::Value TreeValue(const Tree& tree);
// Returns the same document, with the tree's texts moved into it; the tree is
// left empty. Never fails.
json::Value TreeValue(Tree&& tree);

// Returns the structural shape of a spec tree input document (built once).
const jsonshape::Shape& TreeInputShape();

// Returns a new structural shape of a spec tree fragment ("lookup_fragment_only",
// "tessal.requirement-spec-tree-fragment"), whose nodes may lack source refs.
jsonshape::Shape FragmentShape();

// Returns the spec tree view record of a tree that passed validation. Throws
// the admission error, or "cannot build requirement spec tree view from failed
// requirement spec tree: <failures>".
json::Value BuildViewJSON(const json::Value& raw);
// The same, taking the document: the caller annotation lists move into the
// record, and its tree-wide list refers to their texts, so the record is kept
// and dropped whole (a copy of it refers to this one's texts).
json::Value BuildViewJSON(json::Value&& raw);

// Returns the view's Markdown followed by one line feed. Throws as BuildViewJSON.
std::string BuildViewMarkdown(const json::Value& raw);

// Returns a writer of the bytes of BuildViewMarkdown(raw) to the sink it is
// given, in pieces as the text is made. Throws as BuildViewJSON, before any
// writer exists; the writer throws only what the sink throws.
std::function<void(const std::function<void(std::string_view)>&)> ViewMarkdownWriter(const json::Value& raw);
// The same, taking the document as BuildViewJSON(json::Value&&) does.
std::function<void(const std::function<void(std::string_view)>&)> ViewMarkdownWriter(json::Value&& raw);

// Returns the view's self-contained HTML page, which offers the Markdown and a
// plain copy of itself as downloads. Throws as BuildViewJSON.
std::string BuildViewHTML(const json::Value& raw);

// Writes the bytes of BuildViewHTML to `write` in pieces as the page is made.
// Throws as BuildViewJSON, before the first piece.
void WriteViewHTML(const json::Value& raw, const std::function<void(std::string_view)>& write);

// Returns a writer of the bytes of BuildViewHTML(raw) to the sink it is given,
// in pieces as the page is made. The tree is admitted and its view built here,
// so a refused tree throws (as BuildViewJSON) before any writer exists; the
// writer throws only what the sink throws.
std::function<void(const std::function<void(std::string_view)>&)> ViewHTMLWriter(const json::Value& raw);
// The same, taking the document as BuildViewJSON(json::Value&&) does.
std::function<void(const std::function<void(std::string_view)>&)> ViewHTMLWriter(json::Value&& raw);

// The view record and its page, for the requirement browser.
struct BrowserDocument {
  json::Value Record;
  std::string HTML;
};

// Returns the view record and its page from one derivation. Throws as
// BuildViewJSON. Reentrant: keeps no state between or during calls.
BrowserDocument BuildBrowserDocument(const json::Value& raw);

}  // namespace corvane::requirementspectree
