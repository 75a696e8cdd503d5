// The whole record of a streamed coverage view, written as it is made: the
// record's own members, with the plain command rows and the dead zones, their
// diagnostics and their classifications merged into their lists in order.
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/kernel/stablejson/stablejson.h"

namespace corvane::requirementcoverageview {
namespace {

// Emits the row of a command that no test references.
template <stablejson::Emitter E>
void emitPlainRow(E& e, std::string_view id, bool advisory) {
  e.BeginObject();
  e.Key("commandId");
  e.Text(id);
  e.Key("coverageState");
  e.Text(missingCommandState);
  e.Key("failures");
  e.BeginList();
  if (!advisory) e.Text(plainCommandRows::diagnostic(id));
  e.EndList();
  e.Key("testIds");
  e.BeginList();
  e.EndList();
  e.Key("tests");
  e.BeginList();
  e.EndList();
  e.EndObject();
}

// Emits the classification of a left-out diagnostic `text`.
template <stablejson::Emitter E>
void emitLeftOutClassification(E& e, std::string_view text, std::string_view severity) {
  e.BeginObject();
  e.Key("classificationId");
  e.Text(diagnosticClassID(text));
  e.Key("diagnostic");
  e.Text(text);
  e.Key("severity");
  e.Text(severity);
  e.EndObject();
}

// Emits the dead zone object of surface `s` of `kind`.
template <stablejson::Emitter E>
void emitDeadZone(E& e, const surface& s, std::string_view kind) {
  e.BeginObject();
  e.Key("deadZoneKind");
  e.Text(kind);
  e.Key("ownerId");
  e.Text(s.OwnerID);
  e.Key("path");
  e.Text(s.Path);
  e.Key("surfaceId");
  e.Text(s.SurfaceID);
  e.EndObject();
}

// Emits a row of the record; with `tests`, its tests are made from it, each
// one as it is written; with `classes`, its environment classes are those.
template <stablejson::Emitter E>
void emitRow(E& e, const json::Value& row, const projectedTests* tests,
             const std::vector<std::string>* classes = nullptr) {
  if (tests == nullptr && classes == nullptr) {
    e.Value(row);
    return;
  }
  e.BeginObject();
  for (const auto& [key, value] : row.AsObject()) {
    e.Key(key);
    if (classes != nullptr && key == "environmentClasses") {
      stablejson::EmitTexts(e, *classes);
      continue;
    }
    if (key != "tests" || tests == nullptr) {
      e.Value(value);
      continue;
    }
    e.BeginList();
    for (const json::Value& id : anyArray(row.Find("testIds")))
      if (const tei::Entry* entry = tests->Find(textView(&id))) emitTestEntry(e, *entry);
    e.EndList();
  }
  e.EndObject();
}

// Emits the rows of `held` and one row for each plain id, in the order of
// `heldFirst(row, id)` (whether the held row goes before the plain id's).
template <stablejson::Emitter E, typename HeldFirst, typename EmitPlain>
void emitMerged(E& e, const json::List& held, const plainCommandRows& plain, HeldFirst heldFirst, EmitPlain emitPlain,
                const projectedTests* tests) {
  e.BeginList();
  size_t h = 0;
  plain.forEach([&](std::string_view id) {
    while (h < held.size() && heldFirst(held[h], id)) emitRow(e, held[h++], tests);
    emitPlain(id);
  });
  while (h < held.size()) emitRow(e, held[h++], tests);
  e.EndList();
}

// Emits a list of diagnostics (or, with `classified`, of their
// classifications, ordered by class id, then text) of `severity`: the held
// items merged with the diagnostics of the plain rows (where `plain` is
// given), with the unknown-reference failures (where `unknown` is) and with
// the warnings of the plain invariant rows (where `invariants` is) and with
// the diagnostics of the dead zones (where `zones` is). Each left-out text is
// made in one buffer per run as it comes to be compared.
template <stablejson::Emitter E>
void emitDiagnostics(E& e, const json::List& held, bool classified, std::string_view severity,
                     const plainCommandRows* plain, const unknownRefFailures* unknown,
                     const plainInvariantRows* invariants, const deadZoneRows* zones) {
  struct run {
    bool live = false;
    std::string_view classID;
    std::string text;
  };
  run plainRun, unknownRun, invariantRun, zoneRun;
  plainCommandRows::cursor plainAt(plain);
  size_t k = 0, v = 0, z = 0;
  if (plain) plainRun.classID = diagnosticClassID(plainCommandRows::diagnostic(""));
  if (unknown) unknownRun.classID = diagnosticClassID("unknown_requirement_ref:");
  if (invariants) invariantRun.classID = diagnosticClassID(plainInvariantRows::warning(""));
  if (zones) zoneRun.classID = diagnosticClassID(std::string(zones->prefix()) + ":");
  auto nextPlain = [&] {
    std::string_view id;
    plainRun.live = plain && plainAt.next(id);
    if (plainRun.live) {
      plainRun.text.assign(missingCommandState);
      plainRun.text += ':';
      plainRun.text += id;
    }
  };
  auto nextUnknown = [&] {
    unknownRun.live = unknown && k < unknown->Items.size();
    if (unknownRun.live) unknown->text(unknown->Items[k++], unknownRun.text);
  };
  auto nextInvariant = [&] {
    invariantRun.live = invariants && v < invariants->Invariants.size();
    if (invariantRun.live)
      invariantRun.text = plainInvariantRows::warning(invariants->Invariants[v++]->OwnerInvariantID);
  };
  auto nextZone = [&] { zoneRun.live = zones && zones->diagnostic(z++, zoneRun.text); };
  // Whether run `a`'s text goes before run `b`'s: the list's own order.
  auto runBefore = [&](const run& a, const run& b) {
    if (!classified) return a.text < b.text;
    return std::tie(a.classID, a.text) < std::tie(b.classID, b.text);
  };
  // Whether the run's text goes before the held item's.
  auto before = [&](const run& r, const json::Value& item) {
    if (!classified) return std::string_view(r.text) <= textView(&item);
    const std::string_view heldClass = textView(item.Find("classificationId"));
    if (r.classID != heldClass) return r.classID < heldClass;
    return std::string_view(r.text) <= textView(item.Find("diagnostic"));
  };
  auto emitRun = [&](const run& r) {
    if (classified)
      emitLeftOutClassification(e, r.text, severity);
    else
      e.Text(r.text);
  };
  nextPlain();
  nextUnknown();
  nextInvariant();
  nextZone();
  e.BeginList();
  size_t h = 0;
  for (;;) {
    // The least of the runs' texts, then the held items before it.
    const run* least = nullptr;
    for (const run* r : {&plainRun, &unknownRun, &invariantRun, &zoneRun})
      if (r->live && (least == nullptr || runBefore(*r, *least))) least = r;
    if (least == nullptr) break;
    while (h < held.size() && !before(*least, held[h])) e.Value(held[h++]);
    emitRun(*least);
    if (least == &plainRun)
      nextPlain();
    else if (least == &unknownRun)
      nextUnknown();
    else if (least == &invariantRun)
      nextInvariant();
    else
      nextZone();
  }
  while (h < held.size()) e.Value(held[h++]);
  e.EndList();
}

template <stablejson::Emitter E>
void emitWholeRecord(E& e, const json::Value& record, const plainCommandRows& plain, const unknownRefFailures* unknown,
                     const projectedTests* tests, const plainInvariantRows* invariants, const rowClasses* classes,
                     const deadZoneRows* zones, const madeRequirementRows* requirements = nullptr) {
  const deadZoneRows* zoneFailures = zones && !zones->Advisory ? zones : nullptr;
  const deadZoneRows* zoneWarnings = zones && zones->Advisory ? zones : nullptr;
  e.BeginObject();
  for (const auto& [key, value] : record.AsObject()) {
    e.Key(key);
    if (key == "commandCoverage") {
      emitMerged(
          e, value.AsList(), plain,
          [](const json::Value& row, std::string_view id) { return textView(row.Find("commandId")) < id; },
          [&](std::string_view id) { emitPlainRow(e, id, plain.Advisory); }, tests);
    } else if (invariants && key == "ownerInvariantCoverage") {
      // The held rows and the plain ones, each ascending by invariant id.
      const json::List& held = value.AsList();
      e.BeginList();
      size_t h = 0;
      for (const ownerInvariant* inv : invariants->Invariants) {
        while (h < held.size() && textView(held[h].Find("ownerInvariantId")) < inv->OwnerInvariantID)
          emitRow(e, held[h++], tests);
        e.Value(plainInvariantRows::row(*inv));
      }
      while (h < held.size()) emitRow(e, held[h++], tests);
      e.EndList();
    } else if (requirements && key == "requirementCoverage") {
      // The held rows, then each made row as it is written.
      e.BeginList();
      forEachRequirementRow(record, requirements, [&](const json::Value& row, size_t) {
        emitRow(e, row, tests, classes ? classes->Find(textView(row.Find("requirementId"))) : nullptr);
      });
      e.EndList();
    } else if ((tests || classes) && (key == "requirementCoverage" || key == "ownerInvariantCoverage")) {
      e.BeginList();
      for (const json::Value& row : value.AsList())
        emitRow(e, row, tests,
                classes && key == "requirementCoverage" ? classes->Find(textView(row.Find("requirementId"))) : nullptr);
      e.EndList();
    } else if (zones && key == "deadZones") {
      // The record holds none of them.
      e.BeginList();
      zones->forEach([&](const surface& s, std::string_view kind) { emitDeadZone(e, s, kind); });
      e.EndList();
    } else if (key == "failures" || key == "failureClassifications") {
      emitDiagnostics(e, value.AsList(), key == "failureClassifications", "failure", plain.Advisory ? nullptr : &plain,
                      unknown, nullptr, zoneFailures);
    } else if (key == "warnings" || key == "warningClassifications") {
      emitDiagnostics(e, value.AsList(), key == "warningClassifications", "warning", plain.Advisory ? &plain : nullptr,
                      nullptr, invariants, zoneWarnings);
    } else {
      e.Value(value);
    }
  }
  e.EndObject();
}

}  // namespace

std::string plainCommandRows::diagnostic(std::string_view id) {
  std::string text(missingCommandState);
  text += ':';
  text += id;
  return text;
}

size_t plainCommandRows::diagnosticCount(std::string_view severity) const {
  return (severity == "warning") == Advisory ? Count : 0;
}

plainCommandRows::cursor::cursor(const plainCommandRows* rows) : rows_(rows) {
  if (rows == nullptr) return;
  p_ = rows->Held.begin();
  if (rows->Universe) u_ = rows->Universe->begin();
}

namespace {

// Whether the id at `at` of Held (else of Universe) is marked tested.
bool markedTested(const plainCommandRows& rows, bool inHeld, size_t at) {
  const std::vector<bool>& marks = inHeld ? rows.HeldTested : rows.UniverseTested;
  return at < marks.size() && marks[at];
}

}  // namespace

bool plainCommandRows::cursor::next(std::string_view& id) {
  if (rows_ == nullptr) return false;
  const auto heldEnd = rows_->Held.end();
  const json::List::const_iterator universeEnd = rows_->Universe ? rows_->Universe->end() : u_;
  while (p_ != heldEnd || u_ != universeEnd) {
    const bool fromHeld = u_ == universeEnd || (p_ != heldEnd && *p_ <= textView(u_));
    id = fromHeld ? std::string_view(*p_) : textView(u_);
    const size_t at = static_cast<size_t>(fromHeld ? p_ - rows_->Held.begin() : u_ - rows_->Universe->begin());
    if (fromHeld && u_ != universeEnd && textView(u_) == id) ++u_;
    if (fromHeld) {
      ++p_;
    } else {
      ++u_;
    }
    if (markedTested(*rows_, fromHeld, at)) continue;
    return true;
  }
  return false;
}

void plainCommandRows::forEach(const std::function<void(std::string_view)>& visit) const {
  cursor at(this);
  std::string_view id;
  while (at.next(id)) visit(id);
}

bool plainCommandRows::isTested(std::string_view id) const {
  // An id in both lists is marked in Held, so Held is searched first.
  const auto held = std::lower_bound(Held.begin(), Held.end(), id, std::less<>());
  if (held != Held.end() && *held == id) return markedTested(*this, true, static_cast<size_t>(held - Held.begin()));
  if (Universe == nullptr) return false;
  const auto universe = std::lower_bound(Universe->begin(), Universe->end(), id,
                                         [](const json::Value& v, std::string_view x) { return textView(&v) < x; });
  return universe != Universe->end() && textView(&*universe) == id &&
         markedTested(*this, false, static_cast<size_t>(universe - Universe->begin()));
}

void plainCommandRows::forEachTested(const std::function<void(std::string_view)>& visit) const {
  // The ids in the order the cursor merges them, the marked ones alone.
  auto p = Held.begin();
  json::List::const_iterator u{}, universeEnd{};
  if (Universe) {
    u = Universe->begin();
    universeEnd = Universe->end();
  }
  while (p != Held.end() || u != universeEnd) {
    const bool fromHeld = u == universeEnd || (p != Held.end() && *p <= textView(u));
    const std::string_view id = fromHeld ? std::string_view(*p) : textView(u);
    const size_t at = static_cast<size_t>(fromHeld ? p - Held.begin() : u - Universe->begin());
    if (fromHeld && u != universeEnd && textView(u) == id) ++u;
    if (fromHeld) {
      ++p;
    } else {
      ++u;
    }
    if (markedTested(*this, fromHeld, at)) visit(id);
  }
}

void writeStreamedJSON(const json::Value& record, const plainCommandRows& plain, std::string_view layout,
                       const std::function<void(std::string_view)>& write, const unknownRefFailures* unknown,
                       const projectedTests* tests, const plainInvariantRows* invariants, const rowClasses* classes,
                       const deadZoneRows* zones, const madeRequirementRows* requirements) {
  stablejson::PieceBuffer out(write);
  stablejson::TextEmitter e(layout, out);
  emitWholeRecord(e, record, plain, unknown, tests, invariants, classes, zones, requirements);
  e.Finish();
}

json::Value wholeRecord(const json::Value& record, const plainCommandRows& plain, const unknownRefFailures* unknown,
                        const projectedTests* tests, const plainInvariantRows* invariants, const rowClasses* classes,
                        const deadZoneRows* zones, const madeRequirementRows* requirements) {
  stablejson::ValueEmitter e;
  emitWholeRecord(e, record, plain, unknown, tests, invariants, classes, zones, requirements);
  return e.Done();
}

}  // namespace corvane::requirementcoverageview
