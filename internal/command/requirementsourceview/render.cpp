// The Markdown document and the HTML page of a view record. Both read the
// record leniently and pass every text through the kits' escaping.
#include <map>

#include "internal/command/requirementsourceview/internal.h"
#include "internal/kernel/browserdoc/browserdoc.h"
#include "internal/kernel/markdownfmt/markdownfmt.h"

namespace corvane::requirementsourceview {
namespace {

namespace bd = browserdoc;
namespace md = markdownfmt;

// Spells a boolean for both renderings. The result is a C string, so the Markdown lines that
// prefix it start from a std::string: a literal and a char pointer cannot be added.
const char* flag(bool b) { return b ? "true" : "false"; }

// The Markdown text, its lines joined by line feeds as each is added and
// handed to `write` in pieces of about kPiece bytes: neither a list of the
// lines nor the whole text is held.
class markdownLines {
 public:
  // Keeps a reference to `write`, not a copy, so the function must outlive this object. The
  // destructor hands nothing on: whoever fills the object must end with flush().
  explicit markdownLines(const std::function<void(std::string_view)>& write) : write_(write) {}
  // Puts the line feed before each line except the first, so the text ends without one unless an
  // empty line is pushed last: "a", "", "b" gives "a\n\nb".
  void push_back(std::string_view line) {
    if (started_) out_ += '\n';
    started_ = true;
    out_ += line;
    // Tested after a whole line has gone in, so a piece ends at the end of a line and may exceed
    // kPiece by up to that line's length. The next piece then opens with the line feed that
    // separates the two.
    if (out_.size() >= kPiece) flush();
  }
  // The views may point at strings built inside the caller's braces: those temporaries live until
  // the call returns, and push_back has copied their text by then.
  void add(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) push_back(line);
  }
  // Hands on what is left of the text.
  void flush() {
    // Skips the call when nothing is pending, so `write` gets no empty piece. Clearing `out_`
    // leaves `started_` set, which keeps the line feed between two pieces.
    if (out_.empty()) return;
    write_(out_);
    out_.clear();
  }

 private:
  static constexpr size_t kPiece = size_t{64} << 10;
  const std::function<void(std::string_view)>& write_;
  std::string out_;
  // Cannot be replaced by testing `out_` for emptiness: the buffer is also empty right after a
  // flush and after a first line that is itself empty, and the separator would be lost in both
  // cases.
  bool started_ = false;
};

// Returns the texts of the list at `key`, each in place.
template <typename Visit>
void forEachText(const json::Value& v, std::string_view key, Visit visit) {
  for (const json::Value& item : listValue(v, key))
    if (item.IsString()) visit(item.AsString());
}

// Prints the boundaries heading even when there are no references, but drops a declaration section
// with no records altogether, heading included.
void appendDeclarations(const json::Value& record, markdownLines& lines) {
  lines.add({"## Named Source Boundaries", "", md::CodeListOrNone(textValues(record, "sourceNonClaimRefs")), ""});
  for (const declarationSection& section : sourceDeclarationSections(record)) {
    if (section.count == 0) continue;
    lines.add({"## " + section.title, ""});
    for (size_t i = 0; i < section.count; ++i) {
      // Records are made one at a time from their index, and this local keeps the fields alive for
      // the loop below.
      const declarationRecord r = section.record(i);
      lines.add({"### " + md::Text(r.id), ""});
      for (const declarationField& f : r.fields) {
        lines.add({md::Text(f.label) + ":", ""});
        // A field without values keeps its label and says so, rather than leaving the label with
        // nothing under it. The blank line pushed after the values closes the list; otherwise
        // Markdown could read the next label as a continuation of the last bullet.
        if (f.values.empty()) lines.push_back("None.");
        for (const std::string& v : f.values) lines.push_back("- " + (f.code ? md::CodeSpan(v) : md::Text(v)));
        lines.push_back("");
      }
    }
  }
}

// Joins id and stem as "G1: The tool must", or gives plain "G1" when the stem is missing, empty or
// not a string.
std::string groupLabel(const json::Value& group) {
  std::string id = stringValue(group, "groupId");
  std::string stem = stringValue(group, "statementStem");
  return stem.empty() ? id : id + ": " + stem;
}

// Expects an object, which sourceRequirementBody checks before calling. A missing text member
// shows as an empty definition.
bd::Fragment htmlDeferral(const json::Value& d) {
  return bd::Concat({bd::Heading(3, "Deferral"),
                     bd::DefinitionList({{"Owner", bd::Text(stringValue(d, "ownerId"))},
                                         {"Risk accepted by", bd::Text(stringValue(d, "riskAcceptedBy"))},
                                         {"Review condition", bd::Text(stringValue(d, "reviewCondition"))},
                                         {"Expiry ref", bd::Text(stringValue(d, "expiryRef"))},
                                         {"Merge policy", bd::Text(stringValue(d, "mergePolicy"))},
                                         {"Evidence refs", bd::ListOrNone(textValues(d, "evidenceRefs"), true)}})});
}

// Builds what a card shows below its title. The requirement's id and invariant are left out here
// because html() sets them as the card's ID and title.
bd::Fragment sourceRequirementBody(const json::Value& r) {
  // Refers either to the member inside `r` or to a shared empty object, so it stays valid here.
  // Without a policy both flags read "false" and the review owner is empty.
  const json::Value& policy = objectValue(r, "updatePolicy");
  std::vector<bd::Fragment> parts;
  parts.push_back(bd::DefinitionList({
      {"Owner", bd::Text(stringValue(r, "ownerId"))},
      {"Claim level", bd::Text(stringValue(r, "claimLevel"))},
      {"Risk class", bd::Text(stringValue(r, "riskClass"))},
      {"Lifecycle", bd::Text(stringValue(r, "lifecycleState"))},
      {"Replacement requirements", bd::ListOrNone(textValues(r, "replacementRequirementIds"), true)},
      {"Lifecycle evidence", bd::ListOrNone(textValues(r, "lifecycleEvidenceRefs"), true)},
      {"Proof bindings", bd::ListOrNone(textValues(r, "proofBindingRefs"), true)},
      {"Source-local non-claim refs", bd::ListOrNone(textValues(r, "nonClaimRefs"), true)},
      {"External non-claim refs", bd::ListOrNone(textValues(r, "externalNonClaimRefs"), true)},
      {"Shared premises", bd::ListOrNone(textValues(r, "sharedPremises"), false)},
      {"Impact declaration required", bd::Text(flag(boolValue(policy, "requiresImpactDeclaration")))},
      {"Proof-binding review required", bd::Text(flag(boolValue(policy, "requiresProofBindingReview")))},
      {"Review owner", bd::Text(stringValue(policy, "reviewOwnerId"))},
  }));
  // Finding the key is not enough: the view record writes an absent deferral as null, so the value
  // must also be an object before a Deferral block is added.
  const json::Value* deferral = r.IsObject() ? r.Find("deferral") : nullptr;
  if (deferral != nullptr && deferral->IsObject()) parts.push_back(htmlDeferral(*deferral));
  parts.push_back(bd::Heading(3, "Non-claims"));
  parts.push_back(bd::ListOrNone(textValues(r, "nonClaims"), false));
  return bd::Concat(parts);
}

// Yields one summary item for the boundaries and one for each section that has records. Unlike the
// Markdown, it leaves out the boundaries item when there are none.
std::vector<bd::SummaryItem> sourceDeclarationsSummary(const json::Value& record) {
  std::vector<bd::SummaryItem> out;
  std::vector<std::string> boundaries = textValues(record, "sourceNonClaimRefs");
  if (!boundaries.empty()) out.push_back({"Named source boundaries", bd::ListOrNone(boundaries, true)});
  for (const declarationSection& section : sourceDeclarationSections(record)) {
    if (section.count == 0) continue;
    // Each record's list is built once and joined once: a braced list here
    // would copy every record's markup one more time.
    std::vector<bd::Fragment> records;
    records.reserve(section.count);
    // One slot, overwritten for each record, so that the vector is not made anew every time.
    std::vector<bd::Fragment> body(1);
    std::vector<bd::DefinitionItem> items;
    for (size_t i = 0; i < section.count; ++i) {
      const declarationRecord r = section.record(i);
      // The vector is reused across records; without this, each record would also list the fields
      // of those before it.
      items.clear();
      for (const declarationField& f : r.fields) items.push_back({f.label, bd::ListOrNone(f.values, f.code)});
      body[0] = bd::DefinitionList(items);
      records.push_back(bd::Details(r.id, body));
    }
    out.push_back({section.title, bd::Details(section.title, records)});
  }
  return out;
}

// The link is made from "source-group:" plus the group id, the same string html() gives a card as
// its GroupID, so the two must change together. The count takes each string in the list, repeats
// included: R1, R1, R2 shows as "3 requirement(s)".
std::vector<bd::HierarchyItem> sourceGroupHierarchy(const json::List& groups) {
  std::vector<bd::HierarchyItem> out;
  for (const json::Value& g : groups) {
    out.push_back({groupLabel(g), std::to_string(textValues(g, "requirementIds").size()) + " requirement(s)",
                   "#" + bd::FragmentID("source-group:" + stringValue(g, "groupId"))});
  }
  return out;
}

// Counts requirements per owner; a new key starts at zero, and the map yields owners in sorted
// order. Owners b, a, b give a with 1, then b with 2. Requirements without an owner are counted
// together under the empty name.
std::vector<bd::HierarchyItem> ownerHierarchy(const json::List& requirements) {
  std::map<std::string, int64_t> counts;
  for (const json::Value& r : requirements) ++counts[stringValue(r, "ownerId")];
  std::vector<bd::HierarchyItem> out;
  for (const auto& [owner, n] : counts) out.push_back({owner, std::to_string(n) + " requirement(s)", ""});
  return out;
}

}  // namespace

// Renders a record that already holds its requirements by feeding them to writeMarkdown through a
// visitor and collecting the pieces. The closing line feed that writeViewMarkdown adds is not
// added here.
std::string markdown(const json::Value& record) {
  const json::List& requirements = listValue(record, "requirements");
  std::string text;
  writeMarkdown(
      record,
      [&](const std::function<void(const json::Value&)>& visit) {
        for (const json::Value& r : requirements) visit(r);
      },
      [&](std::string_view piece) { text.append(piece); });
  return text;
}

// Takes the requirements from the visitor and does not read the record's own list, so the record
// may arrive with that list empty, as it does from writeViewMarkdown. The counts in the header
// come from the record's members, not from the number of visits.
void writeMarkdown(const json::Value& record, const requirementVisitor& requirements,
                   const std::function<void(std::string_view)>& write) {
  markdownLines lines(write);
  lines.add({
      "# Requirement Source View: " + stringValue(record, "sourceId"),
      "",
      "Authority: " + stringValue(record, "authority"),
      "Spec package: " + md::CodeSpan(stringValue(record, "specPackagePath")),
      "Overview: " + md::CodeSpan(stringValue(record, "overviewPath")),
      "Requirements source: " + md::CodeSpan(stringValue(record, "requirementsPath")),
      "Requirements: " + std::to_string(intValue(record, "requirementCount")),
      "Active: " + std::to_string(intValue(record, "activeRequirementCount")),
      "Blocking: " + std::to_string(intValue(record, "blockingRequirementCount")),
      "Deferred: " + std::to_string(intValue(record, "deferredRequirementCount")),
      "",
      "## Requirements",
      "",
  });
  // Each entry is needed just for the length of its call, since its text is copied into `lines`.
  // This lets the caller make an entry, have it rendered and drop it before making the next.
  requirements([&](const json::Value& r) {
    const json::Value& policy = objectValue(r, "updatePolicy");
    lines.add({
        "### " + stringValue(r, "requirementId"),
        "",
        md::Text(stringValue(r, "invariant")),
        "",
        "- Owner: " + md::Text(stringValue(r, "ownerId")),
        "- Claim level: " + md::Text(stringValue(r, "claimLevel")),
        "- Risk class: " + md::Text(stringValue(r, "riskClass")),
        "- Lifecycle: " + md::Text(stringValue(r, "lifecycleState")),
        "- Replacement requirements: " + md::CodeListOrNone(textValues(r, "replacementRequirementIds")),
        "- Lifecycle evidence: " + md::CodeListOrNone(textValues(r, "lifecycleEvidenceRefs")),
        "- Proof bindings: " + md::CodeListOrNone(textValues(r, "proofBindingRefs")),
        "- Source-local non-claim refs: " + md::CodeListOrNone(textValues(r, "nonClaimRefs")),
        "- External non-claim refs: " + md::CodeListOrNone(textValues(r, "externalNonClaimRefs")),
        std::string("- Impact declaration required: ") + flag(boolValue(policy, "requiresImpactDeclaration")),
        std::string("- Proof-binding review required: ") + flag(boolValue(policy, "requiresProofBindingReview")),
        "- Review owner: " + stringValue(policy, "reviewOwnerId"),
        "",
        "Shared premises:",
        "",
    });
    forEachText(r, "sharedPremises", [&](const std::string& p) { lines.push_back("- " + md::Text(p)); });
    // The leading empty line ends the premises list, so that the label after it is not read as
    // part of the last bullet.
    lines.add({"", "Non-claims:", ""});
    forEachText(r, "nonClaims", [&](const std::string& n) { lines.push_back("- " + md::Text(n)); });
    lines.push_back("");
    // Null stands for no deferral in the view record, so the block is printed for an object alone.
    const json::Value* deferral = r.IsObject() ? r.Find("deferral") : nullptr;
    if (deferral != nullptr && deferral->IsObject()) {
      const json::Value& d = *deferral;
      lines.add({"Deferral:", "", "- Owner: " + md::Text(stringValue(d, "ownerId")),
                 "- Risk accepted by: " + md::Text(stringValue(d, "riskAcceptedBy")),
                 "- Review condition: " + md::Text(stringValue(d, "reviewCondition")),
                 "- Expiry ref: " + md::Text(stringValue(d, "expiryRef")),
                 "- Merge policy: " + md::Text(stringValue(d, "mergePolicy")),
                 "- Evidence refs: " + md::CodeListOrNone(textValues(d, "evidenceRefs")), ""});
    }
  });
  // Must follow the visitor call, as lines come out in the order they are added and the
  // declarations belong after the last requirement.
  appendDeclarations(record, lines);
  lines.add({"## Source-Local Non-Claim Definitions", ""});
  for (const json::Value& d : listValue(record, "nonClaimDefinitions"))
    lines.push_back("- " + md::CodeSpan(stringValue(d, "nonClaimId")) + ": " + md::Text(stringValue(d, "statement")));
  lines.add({"", "## View Non-Claims", ""});
  forEachText(record, "nonClaims", [&](const std::string& n) { lines.push_back("- " + md::Text(n)); });
  // Ends the last bullet with a line feed, because push_back writes separators and no terminator.
  lines.push_back("");
  // Whatever is below kPiece is still in the buffer; a short document would otherwise not be
  // written at all.
  lines.flush();
}

// Needs the whole record, requirements included, unlike writeMarkdown. One pass over the
// requirements fills the cards, the table rows and the filter values together, and the finished
// document is rendered at the end.
std::string html(const json::Value& record) {
  const json::List& requirements = listValue(record, "requirements");
  const json::List& groups = listValue(record, "groups");

  bd::Document doc;
  doc.Title = "Requirement Source View: " + stringValue(record, "sourceId");
  doc.Authority = stringValue(record, "authority");

  std::vector<bd::DefinitionItem> definitions;
  for (const json::Value& d : listValue(record, "nonClaimDefinitions"))
    definitions.push_back({stringValue(d, "nonClaimId"), bd::Text(stringValue(d, "statement"))});
  doc.SummaryItems = {
      bd::Summary("Spec package", stringValue(record, "specPackagePath"), true),
      bd::Summary("Overview", stringValue(record, "overviewPath"), true),
      bd::Summary("Requirements source", stringValue(record, "requirementsPath"), true),
      bd::Summary("Requirements", std::to_string(intValue(record, "requirementCount")), false),
      bd::Summary("Active", std::to_string(intValue(record, "activeRequirementCount")), false),
      bd::Summary("Blocking", std::to_string(intValue(record, "blockingRequirementCount")), false),
      bd::Summary("Deferred", std::to_string(intValue(record, "deferredRequirementCount")), false),
      {"Source-local definitions", bd::Details("Non-claim definitions", {bd::DefinitionList(definitions)})},
  };
  // Has to come after the assignment above, which replaces the whole list. The items are moved out
  // of the returned vector, which lives until the loop ends.
  for (bd::SummaryItem& item : sourceDeclarationsSummary(record)) doc.SummaryItems.push_back(std::move(item));

  doc.HierarchySections = {
      {"Specification hierarchy",
       {{stringValue(record, "specPackagePath"), "package", ""},
        {stringValue(record, "overviewPath"), "overview", ""},
        {stringValue(record, "requirementsPath"), "structured records", ""}}},
      {"Source groups", sourceGroupHierarchy(groups)},
      {"Owners", ownerHierarchy(requirements)},
  };

  // A later group naming the same requirement replaces an earlier one.
  std::map<std::string, const json::Value*> groupOf;
  // Stores pointers into the record's own group list, so the record must stay in place while the
  // map is used. If G1 and G2 both name R1, its card goes under G2, while the count shown for G1
  // still includes it.
  for (const json::Value& g : groups)
    for (const std::string& id : textValues(g, "requirementIds")) groupOf[id] = &g;

  // Get one entry per requirement, repeats and empty texts included; they are passed to the
  // filters after the loop.
  std::vector<std::string> owners, claims, risks, lifecycles;
  bd::Table table;
  // These keys are repeated in the cells of each row below, in the same order; a new column needs
  // its cell there too.
  table.Columns = {{"requirement", "Requirement"},
                   {"owner", "Owner"},
                   {"invariant", "Invariant"},
                   {"claimLevel", "Claim"},
                   {"riskClass", "Risk"},
                   {"lifecycle", "Lifecycle"},
                   {"proofBindings", "Proof bindings"}};
  doc.Cards.reserve(requirements.size());
  table.Rows.reserve(requirements.size());
  for (const json::Value& r : requirements) {
    // These copies are named because the search views below point into them; they must stay
    // unchanged until the search text is made.
    const std::string id = stringValue(r, "requirementId");
    const std::string owner = stringValue(r, "ownerId");
    const std::string invariant = stringValue(r, "invariant");
    const std::string claim = stringValue(r, "claimLevel");
    const std::string risk = stringValue(r, "riskClass");
    const std::string lifecycle = stringValue(r, "lifecycleState");
    owners.push_back(owner);
    claims.push_back(claim);
    risks.push_back(risk);
    lifecycles.push_back(lifecycle);

    // The search text reads the record's texts in place.
    std::vector<std::string_view> searchTexts = {id, owner, invariant, claim, risk, lifecycle};
    // Adds texts that the table has no column for, such as premises and non-claims, so they are
    // part of the search text as well.
    for (const char* key : {"replacementRequirementIds", "lifecycleEvidenceRefs", "proofBindingRefs", "nonClaimRefs",
                            "externalNonClaimRefs", "nonClaims", "sharedPremises"})
      for (const json::Value& t : listValue(r, key))
        if (t.IsString()) searchTexts.push_back(t.AsString());
    std::string search = bd::SearchTextOf(searchTexts);
    // The keys must match those given to the filters after the loop, such as "claim-level", which
    // differs from the table's "claimLevel".
    std::vector<bd::FilterValue> filterValues = {
        {"owner", owner}, {"claim-level", claim}, {"risk-class", risk}, {"lifecycle", lifecycle}};

    // A requirement that no group names is still rendered: its GroupID is the bare "source-group:"
    // prefix and its label is empty.
    auto found = groupOf.find(id);
    bd::Card card;
    card.ID = id;
    card.Title = invariant;
    card.GroupID = "source-group:" + (found != groupOf.end() ? stringValue(*found->second, "groupId") : "");
    card.GroupLabel = found != groupOf.end() ? groupLabel(*found->second) : "";
    card.Body = sourceRequirementBody(r);
    // Copied here, as is the filter list, because the table row below takes both by move. The card
    // must therefore be filled before the row.
    card.SearchText = search;
    card.FilterValues = filterValues;
    doc.Cards.push_back(std::move(card));

    table.Rows.push_back({id,
                          {bd::TableCell("requirement", id, true),
                           bd::TableCell("owner", owner, false),
                           bd::TableCell("invariant", invariant, false),
                           bd::TableCell("claimLevel", claim, false),
                           bd::TableCell("riskClass", risk, false),
                           bd::TableCell("lifecycle", lifecycle, false),
                           {"proofBindings", bd::ListOrNone(textValues(r, "proofBindingRefs"), true)}},
                          std::move(search),
                          std::move(filterValues)});
  }
  // Built once the loop has gathered the values of all requirements.
  doc.Filters = {bd::NewFilter("owner", "Owner", owners), bd::NewFilter("claim-level", "Claim level", claims),
                 bd::NewFilter("risk-class", "Risk class", risks), bd::NewFilter("lifecycle", "Lifecycle", lifecycles)};
  doc.Table = std::move(table);
  doc.NonClaims = textValues(record, "nonClaims");
  return bd::HTML(doc);
}

}  // namespace corvane::requirementsourceview
