// The skill document: the fixed template rendered with the consumed routes and
// the integration identity.
#include <map>

#include "internal/command/agentintegration/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/commandroute/commandroute.h"
#include "internal/kernel/digest/digest.h"
#include "internal/kernel/errors/errors.h"

namespace corvane::agentintegration {
namespace {

// Generates the skill document for a tool from a fixed front matter and a body template. Source
// checks the caller's capabilities against consumedCommands, hashes them into a capability digest,
// and combines that with the template digest, tool and target path into the identity. It then
// renders the body with the command routes and the identity, and hashes the finished content last.
// The tables and the template have to agree, because a placeholder without a matching key makes
// rendering fail.
struct toolDescriptor {
  std::string_view name;
  std::string_view path;
};

// The path is part of the identity, so moving a target changes the identity of that tool's
// document. The refusal text in Source spells out the tool names and has to follow this table.
constexpr toolDescriptor tools[] = {
    {"claude", ".claude/skills/corvane/SKILL.md"},
    {"codex", ".agents/skills/corvane/SKILL.md"},
};

// The order is binding: Source compares capability i with entry i. The names also serve as the
// placeholder keys of the template.
constexpr std::string_view consumedCommands[] = {
    "adopt-plan", "agent-route", "change-workflow-plan", "help", "native-evidence-guidance", "next", "status",
};

// Put before the body without rendering, so a placeholder in here would reach the output as plain
// text. Its bytes count as metadata and not towards the body's budget.
constexpr std::string_view frontMatter =
    "---\n"
    "name: corvane\n"
    "description: \"Use when repository authority requests Tessal-governed specification, change planning, "
    "evidence, or closeout work. Route to the installed CLI; do not infer governance from file presence alone.\"\n"
    "---\n"
    "\n";

// The body template, hashed as stored: every placeholder looks up one key.
constexpr std::string_view bodyTemplate = R"template(# Tessal Workflow

<!-- Integration identity: {{index . "identity"}} -->

## Authority And Launcher

Read the nearest repository instructions and the selected task owner first. This
bootstrap routes work; it neither replaces repository policy nor approves actions.
Use the repository-approved, already-installed Tessal launcher and resolve its
concrete executable for this session only. If it is absent or ambiguous, ask the
owner; do not install, download, select a package manager or guess a launcher.
The command routes below are arguments to that approved launcher, not scripts.

## Start With One Next Action

1. Run {{index . "status"}} --repo-root <repository> for the bounded current state.
2. Run {{index . "next"}} --repo-root <repository> for the next owner-defined action.
3. Read only the references needed for that action, use {{index . "help"}} <route>
   for exact invocation flags, and do not rebuild a state table from this file.
4. Obtain missing inputs or authorization from the repository owner: a plan or a
   recovery suggestion is not permission to write files or execute witnesses.

## Plan And Request Detail

For initial adoption use {{index . "adopt-plan"}} with an explicit owner-selected
mode, and do not silently treat existing code as intended behaviour. For changes
use {{index . "change-workflow-plan"}} with admitted caller-owned input. For bounded
routing use {{index . "agent-route"}} --agent-envelope --agent-envelope-mode brief
after supplying its required input. Follow a returned detailAccess only when a
selected action needs detail. Do not cache schemas or fabricate file references,
selectors, proof results or a missing prerequisite.

## Repository-Specific Evidence

Request {{index . "native-evidence-guidance"}} when creating or assessing local
checks. Bind each promised invariant to its repository owner, an independently
falsifying oracle, an executable native witness and its environment. Generate
repository-specific scripts only under that owner's rules: this bootstrap holds
no consumer policy or test implementation. Run authorized native checks and keep
their actual outcomes. Admitted metadata and generated reports do not prove
execution, complete coverage, merge approval, publication or production
readiness. Stop on failed, unknown or stale evidence; never promote it to success.
)template";

// Matched character by character: a placeholder with a different space is refused, not left in the
// text.
constexpr std::string_view placeholderOpen = "{{index . \"";
constexpr std::string_view placeholderClose = "\"}}";

// Returns the template with every placeholder replaced by its key's value;
// throws for a malformed placeholder or a key the map does not hold.
std::string render(std::string_view text, const std::map<std::string, std::string, std::less<>>& values) {
  std::string out;
  size_t at = 0;
  while (true) {
    // Searches for the bare braces and not the full opening, so that a misspelled placeholder is
    // found and refused below.
    const size_t open = text.find("{{", at);
    if (open == std::string_view::npos) break;
    if (text.compare(open, placeholderOpen.size(), placeholderOpen) != 0) {
      throw errors::Error("integration bootstrap template is invalid");
    }
    // Example: with a placeholder for "next" opening at 10, the opening mark is 11 characters
    // long, so the key starts at 21, the closing mark is found at 25, and the search goes on at
    // 28.
    const size_t keyStart = open + placeholderOpen.size();
    const size_t close = text.find(placeholderClose, keyStart);
    if (close == std::string_view::npos) throw errors::Error("integration bootstrap template is invalid");
    // The transparent comparator std::less<> lets the map be searched with a string_view, without
    // building a string for the key.
    const auto value = values.find(text.substr(keyStart, close - keyStart));
    if (value == values.end()) throw errors::Error("integration bootstrap rendering failed");
    out.append(text.substr(at, open - at));
    // The search resumes in the template and not in the output, so braces inside a value are never
    // expanded.
    out += value->second;
    at = close + placeholderClose.size();
  }
  // Adds the text after the last placeholder, or the whole template if it has none.
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::vector<std::string> Tools() {
  std::vector<std::string> names;
  for (const toolDescriptor& t : tools) names.emplace_back(t.name);
  return names;
}

// Gives callers the names in the order in which Source expects their capabilities.
std::vector<std::string> ConsumedCommands() { return {std::begin(consumedCommands), std::end(consumedCommands)}; }

// Unrendered on purpose: its digest goes into the identity, and the identity is itself one of the
// rendered values.
std::string templateText() { return std::string(frontMatter) + std::string(bodyTemplate); }

// For "claude" this gives tessal/integrations/claude.v1.json. Planning and recognition both take
// the path from here, so they look at the same record.
std::string baselinePath(std::string_view tool) { return "tessal/integrations/" + std::string(tool) + ".v1.json"; }

json::Value Document::JSONValue() const {
  return json::Object{
      {"bodyBytes", BodyBytes},
      {"capabilityDigest", CapabilityDigest},
      {"content", content},
      {"contentDigest", ContentDigest},
      {"integrationId", Identity},
      {"kind", "tessal.integration-source.v1"},
      {"metadataBytes", MetadataBytes},
      {"nonClaims",
       json::List{"Generation does not install instructions, activate a host skill, or authorize execution.",
                  "The identity binds materialization and consumed registered contracts, not every "
                  "transitive runtime behavior."}},
      {"schemaVersion", 1},
      {"targetPath", Path},
      {"tool", Tool},
  };
}

// The same tool and capabilities give the same document, as nothing else is read apart from the
// constants above.
Document Source(std::string_view tool, const std::vector<Capability>& capabilities) {
  const toolDescriptor* selected = nullptr;
  for (const toolDescriptor& t : tools) {
    if (t.name == tool) selected = &t;
  }
  if (selected == nullptr) throw errors::Error("integration tool must be claude or codex");
  // Has to precede the loop, which uses the same index for both lists and would otherwise run past
  // the end of consumedCommands.
  if (capabilities.size() != std::size(consumedCommands)) {
    throw errors::Error("integration requires its exact consumed command set");
  }
  std::map<std::string, std::string, std::less<>> routes;
  json::List records;
  for (size_t i = 0; i < capabilities.size(); ++i) {
    const Capability& c = capabilities[i];
    // A right set in the wrong order is refused too, as the comparison goes by position.
    bool valid = c.Command == consumedCommands[i] && commandroute::Valid(c.Route);
    if (valid) {
      try {
        // Called for its check alone; the result is dropped and the digest is recorded below as
        // given.
        admit::SHA256Ref(json::Value(c.ContractDigest), "integration consumed contract digest");
      } catch (const errors::Error& caught) {
        errors::PassEnvironmentFailure(caught);
        valid = false;
      }
    }
    if (!valid) throw errors::Error("integration consumed command identity is invalid");
    // The parts of a route become one command text, so {"plan", "show"} is rendered as "plan
    // show".
    routes[c.Command] = errors::JoinText(c.Route, " ");
    records.push_back(json::Object{
        {"command", c.Command}, {"contractDigest", c.ContractDigest}, {"route", admit::StringSliceToAny(c.Route)}});
  }
  Document d;
  // Covers command, route and contract digest, so a change in one consumed contract changes the
  // identity even when the rendered text would otherwise stay the same.
  d.CapabilityDigest = digest::StableJSONSHA256Ref(json::Value(std::move(records)));
  const std::string templateDigest = digest::SHA256BytesRef(templateText());
  // Must be computed before rendering, because the body contains it. It can therefore not cover
  // the content itself; ContentDigest does that afterwards.
  d.Identity = digest::StableJSONSHA256Ref(json::Object{{"capabilityDigest", d.CapabilityDigest},
                                                        {"schemaVersion", 1},
                                                        {"targetPath", std::string(selected->path)},
                                                        {"templateDigest", templateDigest},
                                                        {"tool", std::string(selected->name)}});
  // Shares the map with the routes; no consumed command is called "identity", so no route is
  // overwritten.
  routes["identity"] = d.Identity;
  const std::string body = render(bodyTemplate, routes);
  // Measured after rendering, so longer routes count against the budget while the front matter
  // does not.
  if (body.size() > static_cast<size_t>(MaximumBodyBytes)) {
    throw errors::Error("integration bootstrap exceeds its byte budget");
  }
  d.Tool = selected->name;
  d.Path = selected->path;
  d.content = std::string(frontMatter) + body;
  // Taken over the final bytes, front matter included. The check and the baseline record compare
  // files on disk with exactly this content.
  d.ContentDigest = digest::SHA256BytesRef(d.content);
  // This and BodyBytes add up to the size of the content.
  d.MetadataBytes = static_cast<int64_t>(frontMatter.size());
  d.BodyBytes = static_cast<int64_t>(body.size());
  return d;
}

}  // namespace corvane::agentintegration
