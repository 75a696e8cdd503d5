// The caller annotation lists of a record: taken from the input, shared
// between the record's mentions of a text, and merged into one tree-wide list.
#include <algorithm>

#include "internal/command/requirementspectree/internal.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::requirementspectree {
namespace {

// The text of a value, read without changing it: a shared text read through a
// mutable value would be given a copy of its own.
const std::string& textOf(const json::Value& value) { return value.AsString(); }

}  // namespace

json::List annotationValues(annotationList& list, bool take) {
  if (list.input == nullptr) {
    return take ? admit::StringSliceToAny(std::move(list.admitted)) : admit::StringSliceToAny(list.admitted);
  }
  // With `take`, the list lies in a document its owner handed over as a
  // mutable value: it is const here only because admission reads it as const.
  json::List texts = take ? std::move(*const_cast<json::List*>(list.input)) : *list.input;
  if (!list.inOrder) {
    std::sort(texts.begin(), texts.end(),
              [](const json::Value& a, const json::Value& b) { return textOf(a) < textOf(b); });
  }
  return texts;
}

annotationValueLists annotationValues(admittedTree& admitted, bool take) {
  annotationValueLists lists;
  lists.root = annotationValues(admitted.root, take);
  lists.nodes.reserve(admitted.nodes.size());
  for (annotationList& list : admitted.nodes) lists.nodes.push_back(annotationValues(list, take));
  lists.overlays.reserve(admitted.overlays.size());
  for (annotationList& list : admitted.overlays) lists.overlays.push_back(annotationValues(list, take));
  return lists;
}

json::Value overlayRecord(const Overlay& overlay, json::List annotations) {
  // Members are added in key order: an initializer list would copy them.
  const bool withPath = !overlay.RefPath.empty();
  json::OrderedObject o(withPath ? 10 : 7);
  o.Add("callerAnnotations", std::move(annotations));
  if (withPath) o.Add("digestAlgorithm", overlay.DigestAlgorithm);
  o.Add("label", overlay.Label).Add("overlayId", overlay.OverlayID).Add("overlayKind", overlay.OverlayKind);
  if (withPath) o.Add("refDigest", overlay.RefDigest);
  o.Add("refId", overlay.RefID).Add("refKind", overlay.RefKind);
  if (withPath) o.Add("refPath", overlay.RefPath);
  o.Add("targetNodeId", overlay.TargetNodeID);
  return o.Done();
}

json::List sharedTexts(const json::List& texts) {
  json::List out;
  out.reserve(texts.size());
  for (const json::Value& text : texts) out.emplace_back(json::Value::Shared(text.AsString()));
  return out;
}

namespace {

// The next text of one source in the merge.
struct cursor {
  const std::string* text;
  json::Value* at;  // the value holding `text`
  json::Value* end;
  bool consumed;
};

}  // namespace

json::List mergedTexts(const std::vector<mergeSource>& sources, bool share) {
  // A min-heap of the sources' next texts; equal texts come out one after
  // another and all but the first are dropped.
  const auto later = [](const cursor& a, const cursor& b) { return *b.text < *a.text; };
  std::vector<cursor> heap;
  heap.reserve(sources.size());
  for (const mergeSource& s : sources) {
    if (s.texts->empty()) continue;
    json::Value* first = s.texts->data();
    heap.push_back({&textOf(*first), first, first + s.texts->size(), s.consumed});
  }
  std::make_heap(heap.begin(), heap.end(), later);
  // The merged list holds at least the texts of the longest list, and where
  // one list holds nearly all of them (the tree's own, or lists that repeat
  // one another) no more: its room is set aside at once, so that the longest
  // lists never grow it by copying.
  size_t longest = 0;
  for (const mergeSource& s : sources) longest = std::max(longest, s.texts->size());
  json::List out;
  out.reserve(longest);
  const std::string* last = nullptr;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    cursor& c = heap.back();
    if (last == nullptr || *last != *c.text) {
      // A value keeps its text where it is when it moves, so `last` stays valid.
      last = c.text;
      if (c.consumed) {
        out.push_back(std::move(*c.at));
      } else if (share) {
        out.push_back(json::Value::Shared(*c.text));
      } else {
        out.push_back(json::Value(*c.text));
      }
    }
    if (++c.at == c.end) {
      heap.pop_back();
      continue;
    }
    c.text = &textOf(*c.at);
    std::push_heap(heap.begin(), heap.end(), later);
  }
  if (out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
  return out;
}

}  // namespace corvane::requirementspectree
