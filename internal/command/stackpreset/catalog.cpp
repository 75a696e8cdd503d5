// The six stored presets and the lookups over them.
#include "internal/command/stackpreset/internal.h"

namespace corvane::stackpreset {

// The rows hold string_views over string literals, and the static vector is never modified, so the
// returned reference and a pointer into a row stay valid until the program exits. Rows are filled
// by position in the field order of preset: several neighbouring fields have the same list type,
// so two swapped lists would still compile. The first command of each row names the row's own id,
// which a new row must keep for the tests to pass.
const std::vector<preset>& catalog() {
  // Built once on first use and never changed; every list keeps its stored order.
  static const std::vector<preset> presets = {
      {"velaric_runtime_repo",
       {"docs/contracts/repo-profile.v1.json", "docs/contracts/requirement-proof-bindings.v1.json",
        "docs/specs/product-capability-spec.md"},
       {"typescript"},
       "Starter profile for repositories that run agent harnesses, queues, or credentialed adapters.",
       {"local-typecheck", "local-unit", "credentialed-live"},
       {"docs/specs/**/*.md", "packages/**/test/**/*.test.ts"},
       {"contract", "falsification", "local-unit", "live-preflight"},
       {{"stack-preset", "--preset", "velaric_runtime_repo"},
        {"requirement-bindings", "--input", "docs/contracts/requirement-proof-bindings.v1.json"},
        {"proof-slice", "--input", "docs/contracts/requirement-proof-bindings.v1.json"}}},
      {"generated_docs_contract_repo",
       {"docs/contracts/repo-profile.v1.json", "docs/contracts/requirement-proof-bindings.v1.json",
        "docs/REQUIREMENT_EVIDENCE_GRAPH.md"},
       {"markdown", "typescript"},
       "Starter profile for repositories with generated lookup docs and machine-readable proof contracts.",
       {"local-docs", "local-generated-artifacts"},
       {"docs/**/*.md", "docs/contracts/**/*"},
       {"docs-surface", "generated-artifact", "schema"},
       {{"stack-preset", "--preset", "generated_docs_contract_repo"},
        {"evidence-graph", "--input", "docs/contracts/requirement-proof-bindings.v1.json"}}},
      {"python_service",
       {"docs/contracts/repo-profile.v1.json", "docs/contracts/requirement-proof-bindings.v1.json",
        "docs/specs/product-capability-spec.md"},
       {"python"},
       "Starter profile for Python services adopting tessal through CLI reports.",
       {"local-pytest", "local-ruff"},
       {"docs/specs/**/*.md", "tests/**/*.py"},
       {"contract", "falsification", "pytest"},
       {{"stack-preset", "--preset", "python_service"},
        {"witness-scheduler-plan", "--input", "tessal/witness-plan.json"}}},
      {"python_typescript_service",
       {"docs/contracts/repo-profile.v1.json", "docs/contracts/requirement-proof-bindings.v1.json",
        "docs/specs/product-capability-spec.md", "package.json", "pyproject.toml"},
       {"python", "typescript"},
       "Starter profile for services with Python runtime code and TypeScript tooling or UI packages.",
       {"local-bun", "local-pytest", "local-typecheck"},
       {"docs/specs/**/*.md", "tests/**/*.py", "packages/**/test/**/*.test.ts"},
       {"contract", "falsification", "pytest", "typescript-unit"},
       {{"stack-preset", "--preset", "python_typescript_service"},
        {"selective-gate-plan", "--input", "tessal/selective-gate-plan.json"}}},
      {"typescript_monorepo",
       {"docs/contracts/typescript-public-api-surfaces.v1.json", "docs/contracts/repo-profile.v1.json", "package.json"},
       {"typescript"},
       "Starter profile for TypeScript monorepos with package graph and public API boundaries.",
       {"local-bun", "local-typecheck"},
       {"docs/specs/**/*.md", "packages/**/test/**/*.test.ts"},
       {"contract", "package-test", "public-api", "typecheck"},
       {{"stack-preset", "--preset", "typescript_monorepo"},
        {"selective-gate-plan", "--input", "tessal/selective-gate-plan.json"}}},
      {"typescript_workspace",
       {"docs/contracts/repo-profile.v1.json", "docs/contracts/requirement-proof-bindings.v1.json", "package.json"},
       {"typescript"},
       "Starter profile for a TypeScript workspace adopting tessal one module at a time.",
       {"local-bun", "local-typecheck"},
       {"docs/specs/**/*.md", "src/**/*.test.ts", "test/**/*.test.ts"},
       {"contract", "falsification", "unit", "typecheck"},
       {{"stack-preset", "--preset", "typescript_workspace"},
        {"gradual-adoption-bootstrap", "--input", "tessal/bootstrap.json"}}},
  };
  return presets;
}

// Scans the rows in order and compares whole ids byte for byte, so "Python_service" or
// "python_service " finds nothing. The pointer leads into the static catalogue, so callers may
// hold it but must not free it.
const preset* findPreset(std::string_view id) {
  for (const preset& p : catalog()) {
    if (p.ID == id) return &p;
  }
  // An unknown id is an ordinary result here, not an error; a caller has to test for null before
  // reading a field.
  return nullptr;
}

// The braces select the vector's iterator-range constructor, which builds each std::string
// explicitly from its view. The explicit step is needed because a string_view does not convert to
// std::string implicitly. An empty list gives an empty vector.
std::vector<std::string> copyTexts(const std::vector<std::string_view>& items) { return {items.begin(), items.end()}; }

std::vector<std::string> IDs() {
  std::vector<std::string> out;
  // Uses emplace_back because std::string's constructor from a string_view is explicit, so
  // push_back of the view would not compile.
  for (const preset& p : catalog()) out.emplace_back(p.ID);
  return out;
}

// Joins in catalogue order, so the text that BuildWithRenderer puts in its refusal follows a
// change of the rows without a second list to maintain.
std::string JoinedIDs() {
  std::string out;
  for (const preset& p : catalog()) {
    // The separator goes before every id but the first, which leaves none at the end. The test for
    // an empty result works because no stored id is empty.
    if (!out.empty()) out += ", ";
    out += p.ID;
  }
  return out;
}

bool IsPresetID(std::string_view id) { return findPreset(id) != nullptr; }

// Copies the row field by field into owned strings, so a caller may change the profile without
// touching the catalogue. The renderer affects only SuggestedCommands; the other fields are the
// same for each launcher.
std::pair<Profile, bool> ProfileForWithRenderer(std::string_view id, const cliexec::Renderer& renderer) {
  const preset* p = findPreset(id);
  // Returns before the renderer is used, so an unknown id never reaches DisplayCommand.
  if (p == nullptr) return {Profile{}, false};
  Profile out;
  out.ExpectedFiles = copyTexts(p->ExpectedFiles);
  out.PrimaryLanguages = copyTexts(p->PrimaryLanguages);
  out.Purpose = std::string(p->Purpose);
  out.StarterEnvironmentClasses = copyTexts(p->StarterEnvironmentClasses);
  out.StarterProofLikePaths = copyTexts(p->StarterProofLikePaths);
  out.StarterWitnessKinds = copyTexts(p->StarterWitnessKinds);
  // Stored argument lists leave out the program name, which the renderer supplies. With the
  // default renderer {"stack-preset", "--preset", "python_service"} becomes "corvane stack-preset
  // --preset python_service".
  for (const auto& args : p->SuggestedCommandArgs)
    out.SuggestedCommands.push_back(renderer.DisplayCommand(copyTexts(args)));
  // The move is needed because the local becomes a member of the returned pair, where the compiler
  // would otherwise copy all its lists.
  return {std::move(out), true};
}

std::pair<Profile, bool> ProfileFor(std::string_view id) { return ProfileForWithRenderer(id, cliexec::Renderer()); }

}  // namespace corvane::stackpreset
