// The self-contained HTML page of a coverage view record: summary, four
// hierarchies, filters, one card and one table row per requirement row.
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <utility>

#include "internal/command/requirementcoverageview/internal.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/kernel/browserdoc/browserdoc.h"

namespace corvane::requirementcoverageview {
namespace {

namespace bd = ::corvane::browserdoc;

std::string S(const json::Value& row, std::string_view key) { return stringValue(row.Find(key)); }
std::vector<std::string> A(const json::Value& row, std::string_view key) { return stringArray(row.Find(key)); }
bd::Fragment T(const json::Value& row, std::string_view key) { return bd::Text(S(row, key)); }
bd::Fragment C(const json::Value& row, std::string_view key) { return bd::Code(S(row, key)); }
bd::Fragment codeList(const json::Value& row, std::string_view key) { return bd::ListOrNone(A(row, key), true); }
bd::Fragment plainList(const json::Value& row, std::string_view key) { return bd::ListOrNone(A(row, key), false); }

std::vector<std::string> qualityFindingLabels(const json::List& findings) {
  std::vector<std::string> labels;
  for (const auto& f : findings) labels.push_back(S(f, "class") + ":" + S(f, "findingId"));
  std::sort(labels.begin(), labels.end());
  return labels;
}

// One item of a section's definition list: its label and how its value is
// written.
struct definition {
  std::string_view Label;
  std::function<void(const bd::MarkupSink&)> Write;
};

// Calls `body` with a sink that passes its pieces on to `write` gathered in
// pieces of about 64 KiB: a page of many sections would otherwise make several
// writes of a few bytes for each, each a call into the result's writer.
void writeGathered(const bd::MarkupSink& write, const std::function<void(const bd::MarkupSink&)>& body) {
  constexpr size_t pieceBytes = 64 * 1024;
  std::string buffer;
  const bd::MarkupSink gathered = [&](std::string_view piece) {
    if (!buffer.empty() && buffer.size() + piece.size() > pieceBytes) {
      write(buffer);
      buffer.clear();
    }
    if (piece.size() >= pieceBytes) {
      write(piece);
      return;
    }
    buffer += piece;
  };
  body(gathered);
  if (!buffer.empty()) write(buffer);
}

void writeDefinitionList(const std::vector<definition>& items, const bd::MarkupSink& write) {
  bd::WriteDefinitionList(
      items.size(), [&](size_t i) { return items[i].Label; },
      [&](size_t i, const bd::MarkupSink& d) { items[i].Write(d); }, write);
}

// Writes a section of definitions in pieces as they are made: a test or a
// scenario may list millions of refs, whose list joined whole (and again in
// each enclosing fragment) took several times the page's size.
void writeDefinitionSection(std::string_view title, const std::vector<definition>& items, const bd::MarkupSink& write) {
  writeGathered(write, [&](const bd::MarkupSink& gathered) {
    bd::WriteSection(
        title, 1, [&](size_t, const bd::MarkupSink& w) { writeDefinitionList(items, w); }, gathered);
  });
}

// A definition whose value is a fragment made when it is written.
definition made(std::string_view label, std::function<bd::Fragment()> fragment) {
  return {label, [fragment = std::move(fragment)](const bd::MarkupSink& w) { w(fragment().html()); }};
}

// A definition whose value is the list of the texts under `key`, read in
// place (a list with other items, which a checked record does not hold, is
// read as its texts alone, as codeList reads it).
definition listed(std::string_view label, const json::Value& row, std::string_view key, bool code) {
  return {label, [&row, key, code](const bd::MarkupSink& w) {
            const json::List& items = anyArray(row.Find(key));
            if (!std::all_of(items.begin(), items.end(), [](const json::Value& v) { return v.IsString(); })) {
              w(bd::ListOrNone(A(row, key), code).html());
              return;
            }
            bd::WriteListOrNone(
                items.size(), [&](size_t i) { return std::string_view(items[i].AsString()); }, code, w);
          }};
}

// A definition whose value is the list of `texts`, read in place.
definition listedTexts(std::string_view label, const std::vector<std::string>& texts, bool code) {
  return {label, [&texts, code](const bd::MarkupSink& w) {
            bd::WriteListOrNone(
                texts.size(), [&](size_t i) { return std::string_view(texts[i]); }, code, w);
          }};
}

// With `entry`, the test's command and witness refs are read from the entry,
// and `t`'s lists are not read.
void writeTestSection(const json::Value& t, const bd::MarkupSink& write, const tei::Entry* entry) {
  writeDefinitionSection(
      S(t, "testId"),
      {made("Evidence class", [&] { return T(t, "evidenceClass"); }),
       made("Selector", [&] { return C(t, "selector"); }), made("Source path", [&] { return C(t, "sourcePath"); }),
       made("Oracle", [&] { return T(t, "oracleSummary"); }),
       made("Falsifier", [&] { return T(t, "wrongImplementationClassId"); }),
       made("Quality findings",
            [&] { return bd::ListOrNone(qualityFindingLabels(anyArray(t.Find("qualityFindings"))), true); }),
       entry ? listedTexts("Commands", entry->CommandRefs, true) : listed("Commands", t, "commandRefs", true),
       entry ? listedTexts("Witnesses", entry->WitnessRefs, true) : listed("Witnesses", t, "witnessRefs", true)},
      write);
}

void writeTestSection(const json::Value& t, const bd::MarkupSink& write) { writeTestSection(t, write, nullptr); }

// Writes the section of a test made from its entry: its projection is made
// with every list left empty, and the lists the section shows are read from
// the entry (a list made of millions of references took sixteen bytes each).
void writeEntrySection(const tei::Entry& entry, const bd::MarkupSink& write) {
  struct sink {
    json::Object o;
    void text(std::string_view key, const std::string& text) { o[key] = json::Value::Shared(text); }
    void texts(std::string_view key, const std::vector<std::string>&) { o[key] = json::List(); }
    void findings(std::string_view key, const std::vector<tei::QualityFinding>& f) {
      o[key] = qualityFindingsToAny(f, recordTexts{true});
    }
  } members;
  members.o.reserve(21);
  visitTestEntryMembers(entry, members);
  writeTestSection(json::Value(std::move(members.o)), write, &entry);
}

void writeScenarioSection(const json::Value& s, const bd::MarkupSink& write) {
  writeDefinitionSection(
      S(s, "scenarioId"),
      {made("Witness", [&] { return T(s, "witnessId"); }), made("Witness kind", [&] { return T(s, "witnessKind"); }),
       made("Witness path", [&] { return C(s, "witnessPath"); }), listed("Commands", s, "commandIds", true),
       listed("Environments", s, "environmentClasses", false)},
      write);
}

// Writes one section per item, each made when it is written, or "none".
void writeSections(const json::List& items, void (*section)(const json::Value&, const bd::MarkupSink&),
                   const bd::MarkupSink& write) {
  if (items.empty()) {
    write(bd::Text("none").html());
    return;
  }
  bd::WriteConcat(
      items.size(), [&](size_t i, const bd::MarkupSink& w) { section(items[i], w); }, write);
}

// Writes the body of a requirement card in pieces as it is made: a scenario
// of many witnesses has as many sections, and the body joined whole, with the
// lists it was joined from, took about four times its size at once.
// With `tests`, the row's tests are made from it, each as it is written.
void writeRequirementBody(const json::Value& row, const bd::MarkupSink& write, const projectedTests* tests) {
  bd::WriteConcat(
      2,
      [&](size_t part, const bd::MarkupSink& w) {
        if (part == 0) {
          // The lists are written from the row in place: a requirement of
          // millions of commands held its list as copies, a fragment, a copy
          // of the fragment and the joined list at once.
          writeGathered(w, [&](const bd::MarkupSink& gathered) {
            writeDefinitionList(
                {listed("Shared premises", row, "sharedPremises", false),
                 made("Owner", [&] { return T(row, "ownerId"); }),
                 made("Coverage state", [&] { return T(row, "coverageState"); }),
                 made("Evidence class", [&] { return T(row, "evidenceClass"); }),
                 made("Proof state", [&] { return T(row, "proofState"); }), listed("Tests", row, "testIds", true),
                 listed("Commands", row, "commandIds", true), listed("Witness refs", row, "witnessRefs", true),
                 listed("Witness selectors", row, "witnessSelectors", true)},
                gathered);
          });
          return;
        }
        // Each heading, then what it heads.
        const std::pair<std::string_view, std::function<void(const bd::MarkupSink&)>> details[] = {
            {"Test evidence",
             [&](const bd::MarkupSink& d) {
               if (tests == nullptr) {
                 writeSections(anyArray(row.Find("tests")), writeTestSection, d);
                 return;
               }
               const json::List& ids = anyArray(row.Find("testIds"));
               if (ids.empty()) {
                 d(bd::Text("none").html());
                 return;
               }
               bd::WriteConcat(
                   ids.size(),
                   [&](size_t i, const bd::MarkupSink& w) {
                     if (const tei::Entry* entry = tests->Find(textView(&ids[i]))) writeEntrySection(*entry, w);
                   },
                   d);
             }},
            {"Scenarios",
             [&](const bd::MarkupSink& d) { writeSections(anyArray(row.Find("scenarios")), writeScenarioSection, d); }},
            {"Failures", [&](const bd::MarkupSink& d) { d(plainList(row, "failures").html()); }},
            {"Non-claims", [&](const bd::MarkupSink& d) { d(plainList(row, "nonClaims").html()); }},
            {"Source-local non-claim refs", [&](const bd::MarkupSink& d) { d(codeList(row, "nonClaimRefs").html()); }},
            {"External non-claim refs",
             [&](const bd::MarkupSink& d) { d(codeList(row, "externalNonClaimRefs").html()); }},
        };
        bd::WriteDetails(
            "Test evidence, scenarios, failures, and non-claims", 2 * std::size(details),
            [&](size_t i, const bd::MarkupSink& d) {
              if (i % 2 == 0) {
                d(bd::Heading(3, details[i / 2].first).html());
              } else {
                details[i / 2].second(d);
              }
            },
            w);
      },
      write);
}

std::vector<bd::HierarchyItem> hierarchyFromCounts(const std::map<std::string, int64_t>& counts,
                                                   std::string_view prefix) {
  std::vector<bd::HierarchyItem> items;
  for (const auto& [key, n] : counts)
    items.push_back({key, std::to_string(n) + " requirement(s)", "#" + bd::FragmentID(std::string(prefix) + key)});
  return items;
}

std::vector<bd::HierarchyItem> labelled(const json::List& rows, std::string_view label, std::string_view detail) {
  std::vector<bd::HierarchyItem> items;
  for (const auto& r : rows) items.push_back({S(r, label), S(r, detail), ""});
  std::sort(items.begin(), items.end(),
            [](const bd::HierarchyItem& a, const bd::HierarchyItem& b) { return a.Label < b.Label; });
  return items;
}

std::vector<bd::FilterValue> requirementFilters(const json::Value& row) {
  return {{"owner", S(row, "ownerId")},
          {"coverage-state", S(row, "coverageState")},
          {"evidence-class", S(row, "evidenceClass")}};
}

std::string requirementSearchText(const json::Value& row) {
  // The row's texts are joined where they lie, with one space between each
  // two: a list of copies of a row of millions of ids took 56 bytes an id.
  constexpr std::string_view texts[] = {"requirementId", "invariant", "ownerId", "coverageState", "evidenceClass"};
  constexpr std::string_view lists[] = {"testIds",        "commandIds",   "witnessRefs",
                                        "sharedPremises", "nonClaimRefs", "externalNonClaimRefs"};
  const auto each = [&](const auto& visit) {
    for (std::string_view key : texts) visit(textView(row.Find(key)));
    for (std::string_view key : lists)
      for (const json::Value& item : anyArray(row.Find(key)))
        if (item.IsString()) visit(std::string_view(item.AsString()));
  };
  size_t size = 0;
  each([&](std::string_view text) { size += text.size() + 1; });
  std::string joined;
  joined.reserve(size);
  bool first = true;
  each([&](std::string_view text) {
    if (!first) joined += ' ';
    first = false;
    joined += text;
  });
  return bd::SearchTextOfJoined(std::move(joined));
}

bd::Card requirementCard(const json::Value& row) {
  const std::string owner = S(row, "ownerId");
  // The body is left empty: the page writes it with writeRequirementBody.
  bd::Card card;
  card.ID = S(row, "requirementId");
  card.Title = S(row, "invariant");
  card.GroupID = "owner:" + owner;
  card.GroupLabel = "Owner: " + owner;
  card.SearchText = requirementSearchText(row);
  card.FilterValues = requirementFilters(row);
  return card;
}

bd::Row requirementRow(const json::Value& row) {
  bd::Row out;
  out.ID = S(row, "requirementId");
  // Each cell is moved in: a list of cells written as braces is copied, and a
  // row's list of millions of commands was then held twice.
  out.Cells.reserve(6);
  out.Cells.push_back(bd::TableCell("requirement", S(row, "requirementId"), true));
  out.Cells.push_back(bd::TableCell("owner", S(row, "ownerId"), false));
  out.Cells.push_back(bd::TableCell("coverage", S(row, "coverageState"), false));
  out.Cells.push_back(bd::TableCell("evidenceClass", S(row, "evidenceClass"), false));
  out.Cells.push_back({"tests", codeList(row, "testIds")});
  out.Cells.push_back({"commands", codeList(row, "commandIds")});
  out.SearchText = requirementSearchText(row);
  out.FilterValues = requirementFilters(row);
  return out;
}

// Hands the page document of `record` to `use`; the document makes its cards
// and rows from the record and from lists that live only during the call.
// With `plain`, the command hierarchy lists the plain rows too, each made
// as it is written.
// With `requirements`, the requirement rows are made one at a time as the
// page comes to them: a card and its body read the same row, made once.
void withDocument(const json::Value& record, const std::function<void(const bd::Document&)>& use,
                  const plainCommandRows* plain = nullptr, const projectedTests* tests = nullptr,
                  const plainInvariantRows* invariants = nullptr, const deadZoneRows* zones = nullptr,
                  const madeRequirementRows* requirements = nullptr) {
  const json::List& rows = anyArray(record.Find("requirementCoverage"));
  const size_t rowCount = rows.size() + (requirements ? requirements->Count : 0);
  auto rowAt = [&rows, requirements](size_t i) -> const json::Value& {
    return i < rows.size() ? rows[i] : requirements->Row(i - rows.size());
  };
  auto count = [&](std::string_view key) { return std::to_string(intValue(record.Find(key))); };
  bd::Document doc;
  doc.Title = "Requirement Coverage View: " + S(record, "viewInputId");
  doc.Authority = S(record, "authority");
  std::vector<bd::DefinitionItem> definitions;
  for (const auto& d : anyArray(record.Find("nonClaimDefinitions")))
    definitions.push_back({S(d, "nonClaimId"), T(d, "statement")});
  doc.SummaryItems = {
      bd::Summary("Coverage report state", S(record, "state"), false),
      bd::Summary("Caller-declared completeness scope", S(record, "completenessDeclaration"), false),
      bd::Summary("Requirements", count("requirementCoverageCount"), false),
      bd::Summary("Owner invariants", count("ownerInvariantCoverageCount"), false),
      bd::Summary("Commands", count("commandCoverageCount"), false),
      bd::Summary("Failures", count("failureCount"), false),
      bd::Summary("Warnings", count("warningCount"), false),
      // The details block is already mark-up; it goes in as it is.
      bd::SummaryItem{"Source-local definitions",
                      bd::Details("Non-claim definitions", {bd::DefinitionList(definitions)})},
  };
  std::map<std::string, int64_t> owners;
  std::vector<std::string> ownerValues, stateValues, classValues;
  forEachRequirementRow(
      record, requirements,
      [&](const json::Value& row, size_t) {
        std::string owner = S(row, "ownerId");
        owners[owner]++;
        ownerValues.push_back(std::move(owner));
        stateValues.push_back(S(row, "coverageState"));
        classValues.push_back(S(row, "evidenceClass"));
      },
      true);
  // The cards and table rows are made from the record as the page is written,
  // so that a written page never holds them whole.
  doc.MadeCardCount = rowCount;
  doc.MakeCard = [&rowAt](size_t i) { return requirementCard(rowAt(i)); };
  doc.WriteMadeCardBody = [&rowAt, tests](size_t i, const bd::MarkupSink& write) {
    writeRequirementBody(rowAt(i), write, tests);
  };
  doc.MadeCardGroup = [&ownerValues](size_t i) {
    return bd::CardGroupName{"owner:" + ownerValues[i], "Owner: " + ownerValues[i]};
  };
  bd::Table table;
  table.Columns = {{"requirement", "Requirement"}, {"owner", "Owner"}, {"coverage", "Coverage"},
                   {"evidenceClass", "Evidence"},  {"tests", "Tests"}, {"commands", "Commands"}};
  doc.MadeRowCount = rowCount;
  // A table row shows no scenario: it reads the row's summary.
  doc.MakeRow = [&rows, requirements](size_t i) {
    return requirementRow(i < rows.size() ? rows[i] : requirements->Summary(i - rows.size()));
  };
  doc.HierarchySections = {
      {"Owners", hierarchyFromCounts(owners, "owner:")},
      {"Owner invariants",
       invariants ? std::vector<bd::HierarchyItem>{}
                  : labelled(anyArray(record.Find("ownerInvariantCoverage")), "ownerInvariantId", "coverageState")},
      {"Command coverage", plain ? std::vector<bd::HierarchyItem>{}
                                 : labelled(anyArray(record.Find("commandCoverage")), "commandId", "coverageState")},
      {"Dead zones", labelled(anyArray(record.Find("deadZones")), "path", "deadZoneKind")},
  };
  if (plain) {
    // The held rows and the plain ones, each ascending by command id (their
    // label), merged.
    const json::List& commandRows = anyArray(record.Find("commandCoverage"));
    doc.HierarchySections[2].VisitItems = [&commandRows, plain](const auto& visit) {
      size_t r = 0;
      auto held = [&] {
        const json::Value& row = commandRows[r++];
        visit(bd::HierarchyItem{S(row, "commandId"), S(row, "coverageState"), ""});
      };
      bd::HierarchyItem item{"", std::string(missingCommandState), ""};
      plain->forEach([&](std::string_view id) {
        while (r < commandRows.size() && textView(commandRows[r].Find("commandId")) < id) held();
        item.Label.assign(id);
        visit(item);
      });
      while (r < commandRows.size()) held();
    };
  }
  if (invariants) {
    // The held rows and the plain ones, each ascending by invariant id (their
    // label), merged.
    const json::List& invariantRows = anyArray(record.Find("ownerInvariantCoverage"));
    doc.HierarchySections[1].VisitItems = [&invariantRows, invariants](const auto& visit) {
      size_t r = 0;
      auto held = [&] {
        const json::Value& row = invariantRows[r++];
        visit(bd::HierarchyItem{S(row, "ownerInvariantId"), S(row, "coverageState"), ""});
      };
      bd::HierarchyItem item{"", "missing_test_inventory", ""};
      for (const ownerInvariant* inv : invariants->Invariants) {
        while (r < invariantRows.size() && textView(invariantRows[r].Find("ownerInvariantId")) < inv->OwnerInvariantID)
          held();
        item.Label = inv->OwnerInvariantID;
        visit(item);
      }
      while (r < invariantRows.size()) held();
    };
  }
  // The left-out dead zones in the order labelled gives the record's: sorted
  // by path from the record's order, by the same sort, so that zones of one
  // path keep the order they take there.
  std::vector<std::pair<const surface*, std::string_view>> zoneOrder;
  if (zones) {
    zoneOrder.reserve(zones->size());
    zones->forEach([&](const surface& s, std::string_view kind) { zoneOrder.emplace_back(&s, kind); });
    std::sort(zoneOrder.begin(), zoneOrder.end(),
              [](const auto& a, const auto& b) { return a.first->Path < b.first->Path; });
    doc.HierarchySections[3].VisitItems = [&zoneOrder](const auto& visit) {
      bd::HierarchyItem item;
      for (const auto& [s, kind] : zoneOrder) {
        item.Label = s->Path;
        item.Detail.assign(kind);
        visit(item);
      }
    };
  }
  doc.Filters = {bd::NewFilter("owner", "Owner", ownerValues), bd::NewFilter("coverage-state", "Coverage", stateValues),
                 bd::NewFilter("evidence-class", "Evidence class", classValues)};
  doc.Table = std::move(table);
  // Read from the record as they are written rather than copied for the page.
  const json::List& nonClaims = anyArray(record.Find("nonClaims"));
  doc.VisitNonClaims = [&nonClaims](const std::function<void(std::string_view)>& visit) {
    for (const json::Value& text : nonClaims) visit(textView(&text));
  };
  use(doc);
}

}  // namespace

std::string html(const json::Value& record) {
  std::string page;
  withDocument(record, [&](const bd::Document& doc) { page = bd::HTML(doc); });
  return page;
}

void writeHTML(const json::Value& record, const std::function<void(std::string_view)>& write,
               const plainCommandRows* plain, const projectedTests* tests, const plainInvariantRows* invariants,
               const deadZoneRows* zones, const madeRequirementRows* requirements) {
  withDocument(
      record, [&](const bd::Document& doc) { bd::WriteHTML(doc, write); }, plain, tests, invariants, zones,
      requirements);
}

BuildResult BuildHTML(const json::Value& input) {
  BuildResult r = BuildJSON(input, {});
  return {json::Value(html(r.Value)), r.ExitCode};
}

BrowserDocument BuildBrowserDocument(const json::Value& input) {
  json::Value record = build(input);
  std::string page = html(record);
  return {std::move(record), std::move(page)};
}

}  // namespace corvane::requirementcoverageview
