// Internal declarations shared by the files of the spec tree package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/json/json.h"

namespace corvane::requirementspectree {

// Returns the admitted tree of a spec tree input document; throws the first
// structural or field violation.
Tree admitInput(const json::Value& raw);

// One admitted caller annotation list, copied only where admission changes it:
// the input's own list where that holds the admitted texts already (each text
// its own trimmed form, in ascending bytewise order: the usual case), else the
// admitted texts. A list of millions of short texts then costs nothing more
// than the decoded document.
struct annotationList {
  const json::List* input = nullptr;  // set: the input's list, and `admitted` is empty
  bool inOrder = true;                // false: the input's texts sort into the admitted list
  std::vector<std::string> admitted;
};

// An admitted tree whose caller annotation lists stay in the input document
// where they can; its own CallerAnnotations lists are all empty.
struct admittedTree {
  requirementspectree::Tree tree;
  annotationList root;
  std::vector<annotationList> nodes;     // one per tree.Nodes, in its order
  std::vector<annotationList> overlays;  // one per tree.Overlays, in its order
};

// Returns admitInput's tree with its annotation lists apart, referring to
// `raw`, which must outlive it; throws as admitInput.
admittedTree admitTree(const json::Value& raw);

// Returns the tree with its annotation lists in place, as admitInput does.
Tree withAnnotations(admittedTree&& admitted);

// Returns the texts of an annotation list as JSON texts. With `take`, they are
// moved: the input's own list out of the document, whose owner has handed it
// over and reads it no more. Otherwise they are copied and `list` is unchanged.
json::List annotationValues(annotationList& list, bool take);

// The annotation lists of an admitted tree as JSON texts (annotationValues).
struct annotationValueLists {
  json::List root;
  std::vector<json::List> nodes;     // one per tree.Nodes
  std::vector<json::List> overlays;  // one per tree.Overlays
};
annotationValueLists annotationValues(admittedTree& admitted, bool take);

// Returns the record of an overlay in reports and views, its annotation list
// moved in.
json::Value overlayRecord(const Overlay& overlay, json::List annotations);

// Returns values that refer to the texts of `texts` instead of copying them
// (json::Value::Shared): valid while the elements of `texts` live, as when
// both lie in one record that is written and dropped whole.
json::List sharedTexts(const json::List& texts);

// One list of texts for mergedTexts: sorted bytewise without repeats, and
// `consumed` where its texts appear nowhere else in the record, so that they
// move into the merged list.
struct mergeSource {
  json::List* texts;
  bool consumed;
};

// Returns every text of `sources` once, sorted bytewise: a merge of the sorted
// lists, whose memory follows the count of lists, not of texts. A text from a
// consumed list is moved in; any other is shared (sharedTexts) with `share`,
// else copied.
json::List mergedTexts(const std::vector<mergeSource>& sources, bool share);

// What validate finds in an admitted tree.
struct validationResult {
  std::vector<std::string> Failures;  // sorted bytewise, unique
  int64_t MaxDepth = 0;
  size_t SourceRefCount = 0;                   // distinct source ref ids
  std::vector<std::string> StaleSourceRefIDs;  // sorted bytewise, unique
  int64_t VisitedNodeCount = 0;
};

// Returns the topology, source ref and overlay failures of a tree. Never fails.
validationResult validate(const Tree& tree);

// Returns the report of an admitted tree and what validate found; with `take`,
// the annotation lists move out of the input document (annotationValues) and
// the report's second mention of each text refers to the first. With
// `streamed`, the edges and every failure list are left null, for a writer
// that emits them from the tree and `v` (see Write).
report::Record buildRecord(admittedTree& admitted, const validationResult& v, bool take, bool streamed = false);

// The eight boundary non-claims of reports and views, sorted bytewise.
const std::vector<std::string>& boundaryNonClaims();

// Returns the view record of a tree that passed; throws otherwise. With `take`
// (the caller hands `raw` over), the annotation lists move out of `raw` and
// the record's tree-wide list refers to their texts: the record is then kept
// and dropped whole.
json::Value buildView(const json::Value& raw);
json::Value buildView(json::Value&& raw);

// Returns the texts sorted bytewise without repeats.
std::vector<std::string> sortedUnique(std::vector<std::string> texts);

// Renderings of a view record; they never fail.
std::string markdown(const json::Value& record);
// Writes markdown(record) to `write` in pieces as it is made.
void writeMarkdown(const json::Value& record, const std::function<void(std::string_view)>& write);
std::string buildViewHTML(const json::Value& record);
// Writes buildViewHTML(record) to `write` in pieces as it is made.
void writeViewHTML(const json::Value& record, const std::function<void(std::string_view)>& write);

// Returns the texts as a JSON list, in their order.
inline json::List textList(const std::vector<std::string>& texts) { return admit::StringSliceToAny(texts); }

}  // namespace corvane::requirementspectree
