// Writes a rendered view page with several groups of cards, filters, a table and
// downloads, for the browser test. Usage: browser_page_generator <output-dir>
// It writes page.html and, for every download button, the bytes the button must
// deliver as download-<n>.bin.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "internal/kernel/browserdoc/browserdoc.h"

namespace bd = corvane::browserdoc;

namespace {

struct Requirement {
  std::string id, title, groupID, groupLabel, state, owner;
};

bd::Document buildDocument() {
  const std::vector<Requirement> requirements = {
      {"REQ-AUTH-1", "Login with password", "auth", "Authentication", "covered", "web"},
      {"REQ-AUTH-2", "Logout everywhere", "auth", "Authentication", "uncovered", "web"},
      {"REQ-BILL-1", "Invoice <totals> & taxes", "billing", "Billing", "covered", "ledger"},
      {"REQ-BILL-2", "Refund login attempts", "billing", "Billing", "blocked", "ledger"},
      {"REQ-MISC-1", "Audit trail export", "", "", "covered", "ops"},
  };
  bd::Document doc;
  doc.Title = "Requirement coverage";
  doc.Authority = "tessal.requirement-coverage-view";
  doc.SummaryItems = {bd::Summary("State", "failed", true), bd::Summary("Requirements", "5", false)};
  doc.HierarchySections = {{"Groups",
                            {{"Authentication", "2 requirements", "#" + bd::FragmentID("auth")},
                             {"Billing", "2 requirements", "#" + bd::FragmentID("billing")}}}};
  std::vector<std::string> states, owners;
  bd::Table table;
  table.Columns = {{"id", "ID"}, {"title", "Title"}, {"state", "State"}};
  for (const Requirement& r : requirements) {
    states.push_back(r.state);
    owners.push_back(r.owner);
    std::vector<bd::FilterValue> filters = {{"state", r.state}, {"owner", r.owner}};
    std::string search = bd::SearchText({r.id, r.title, r.state});
    doc.Cards.push_back(bd::Card{
        .ID = r.id,
        .Title = r.title,
        .GroupID = r.groupID,
        .GroupLabel = r.groupLabel,
        .Body = bd::Concat({bd::DefinitionList({{"State", bd::Code(r.state)}, {"Owner", bd::Text(r.owner)}}),
                            bd::Details("Witnesses", {bd::ListOrNone({r.id + "-witness"}, true)})}),
        .SearchText = search,
        .FilterValues = filters,
    });
    table.Rows.push_back(bd::Row{
        .ID = r.id,
        .Cells = {bd::TableCell("id", r.id, true), bd::TableCell("title", r.title, false),
                  bd::TableCell("state", r.state, false)},
        .SearchText = search,
        .FilterValues = filters,
    });
  }
  doc.Filters = {bd::NewFilter("state", "State", states), bd::NewFilter("owner", "Owner", owners)};
  doc.Table = std::move(table);
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  doc.ExportFiles = {
      {"Coverage JSON", "Reports/Coverage View.JSON",
       "{\n  \"state\": \"failed\",\n  \"title\": \"\xc3\xa9t\xc3\xa9\"\n}\n"},
      {"All bytes", "bytes.bin", binary},
      {"Empty file", "", ""},
  };
  doc.NonClaims = {"This page does not prove witness execution."};
  return doc;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "browser_page_generator: write " << path << ": " << std::strerror(errno) << "\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: browser_page_generator <output-dir>\n";
    return 2;
  }
  std::string dir = argv[1];
  bd::Document doc = buildDocument();
  if (!writeFile(dir + "/page.html", bd::HTML(doc))) return 1;
  for (size_t i = 0; i < doc.ExportFiles.size(); ++i) {
    if (!writeFile(dir + "/download-" + std::to_string(i) + ".bin", doc.ExportFiles[i].Content)) return 1;
  }
  return 0;
}
