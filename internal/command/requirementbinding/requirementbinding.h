// Requirement proof bindings: the caller-owned record that ties requirements
// to the native test witnesses that prove them, and everything derived from it.
//
// `Build` is the one entry that turns a bindings document into trusted data:
// it admits the document (closed structure, then field by field), checks that
// it is reference-complete (every binding names a declared requirement and
// cites declared witness commands whose environment classes it carries, every
// command is cited, every proof state agrees with the bindings), and derives
// the evidence graph and the proof slice of the document's own selection. A
// rule failure does not stop it: the report record
// "tessal.requirement-proof-bindings" then has the state "failed".
//
//   requirementbinding::Result r = requirementbinding::Build(doc);  // throws on inadmissible input
//   if (r.Record.State == report::RecordState::passed) use(r.Input, r.Graph);
//   auto [record, exitCode] = requirementbinding::BuildReport(doc);
//
// The package also projects compact proof contracts for resolvers
// (`BuildResolver`) and derives a witness-plan command catalogue from a
// bindings document (`BuildWitnessPlanInput`). Nothing here runs a command or
// opens a file; failures are thrown as errors::Error.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/json/json.h"
#include "internal/kernel/jsonshape/jsonshape.h"
#include "internal/kernel/report/report.h"
#include "internal/kernel/witnesscommand/witnesscommand.h"

namespace corvane::requirementbinding {

struct Requirement {
  std::string RequirementID;
  std::string OwnerID;
  std::string SpecPath;
  std::string ClaimLevel;
  std::string ProofState;
  std::vector<std::string> NonClaims;  // sorted, unique
};

struct WitnessSelector {
  std::string Command;
  std::string Selector;
};

struct Binding {
  std::string RequirementID;
  std::string ScenarioID;
  std::string WitnessID;
  std::string WitnessKind;
  std::string WitnessPath;
  std::vector<WitnessSelector> WitnessSelectors;  // sorted by selector, empty when none
  std::vector<std::string> CommandIDs;            // sorted, unique
  std::vector<std::string> EnvironmentClasses;    // sorted, unique
};

struct WitnessCommand {
  std::string CommandID;
  std::string Command;                          // display-only text, never run
  std::vector<std::string> EnvironmentClasses;  // sorted, unique, at least one
};

struct Selection {
  std::vector<std::string> ChangedPaths;
  std::vector<std::string> OwnerIDs;
  std::vector<std::string> RequirementIDs;
};

// An admitted bindings document. It may still repeat a requirement id, a
// binding key or a command id; those are failures of the report.
struct Input {
  std::string BindingID;
  std::vector<Requirement> Requirements;        // by requirement id
  std::vector<Binding> Bindings;                // by requirement id, scenario id, witness id
  std::vector<WitnessCommand> WitnessCommands;  // by command id
  requirementbinding::Selection Selection;
  std::vector<std::string> NonClaims;  // the defaults and the document's, sorted, unique
};

struct Result {
  report::Record Record;
  json::Value Graph;
  requirementbinding::Input Input;
  json::Value Slice;
};

// Returns the four non-claims every bindings report carries.
// The caller may change the copy.
std::vector<std::string> DefaultNonClaims();

// Returns the report, graph, slice and admitted input of a decoded document.
// Throws the admission error; rule failures only fail the report.
Result Build(const json::Value& raw);

// Returns Build(raw) without its slice, which stays null: for a caller that
// reads the graph, whose slice would be as large again. Throws as Build.
Result BuildWithoutSlice(const json::Value& raw);

// The evidence graph of a bindings document and whether its report passes.
struct CheckedGraph {
  bool Passed = false;
  json::Value Graph;
};

// Returns Build(raw)'s graph and whether its report passes, without building
// the report, its failure texts or the slice. The document is taken by value
// and released once admitted. Throws Build's admission error.
CheckedGraph BuildCheckedGraph(json::Value raw);

// An admitted input and whether it passes every rule of the report.
struct Checked {
  requirementbinding::Input Input;
  bool Passed = false;
};

// Returns the admitted input of a decoded document and whether the report of
// Build would pass, without building the report, graph or slice. Throws
// Build's admission error.
Checked Check(const json::Value& raw);
// As Check, releasing the document once it is admitted, before the rules are
// checked.
Checked Check(json::Value&& raw);

// An admitted input whose bindings hold no environment classes, and whether
// it passes every rule of the report: each binding's classes are checked as
// the binding is admitted and left in the document, where BindingClasses[i]
// is the list of Input.Bindings[i]. The witness commands keep theirs.
struct CheckedLeavingClasses {
  requirementbinding::Input Input;
  std::vector<const json::Value*> BindingClasses;  // views the document
  bool Passed = false;
};

// Returns Check(raw) with the bindings' classes left in `raw`, which must
// outlive the result's BindingClasses: a caller that reads no binding's
// classes holds no copy of them. Throws Check's errors.
CheckedLeavingClasses CheckLeavingBindingClasses(const json::Value& raw);

// Returns, for each of input.Requirements in order, whether the input's own
// selection selects it, as the proof slice does.
std::vector<bool> SelectedRequirements(const Input& input);

// Returns the report record and exit code 0 when it passed, 1 when it failed.
// Throws Build's admission error. Serves `requirement-bindings`. The document
// is taken by value and released once admitted.
std::pair<report::Record, int> BuildReport(json::Value raw);

// Writes the canonical bytes of BuildReport's record in `layout`, final line
// feed included, to `write` in pieces as they are made, and returns its exit
// code: a report of one failure for each of millions of items is never held
// whole as a value. Throws as BuildReport does, before the first piece.
int WriteReport(json::Value&& raw, std::string_view layout, const std::function<void(std::string_view)>& write);

// Return the evidence graph, respectively the proof slice, with exit code 0.
// Throw Build's admission error, or "cannot build evidence graph from failed
// requirement proof bindings: ..." when the report failed. Serve
// `evidence-graph` and `proof-slice`. The document is taken by value and
// released once admitted.
std::pair<json::Value, int> BuildEvidenceGraph(json::Value raw);
std::pair<json::Value, int> BuildProofSlice(json::Value raw);

// Returns the structural shape of a bindings document, for records that embed
// one. Built once.
const jsonshape::Shape& InputShape();

// Returns the canonical JSON form of an admitted input (defaults left out of
// `nonClaims`). Never fails.
json::Value InputValue(const Input& input);
// Writes the pretty canonical text of InputValue(input) at `depth` of a
// document to `write`, the bytes stablejson::WritePrettyAt(InputValue(input),
// depth, write) writes, in pieces of at most 64 KiB, building one binding's
// value at a time and no value of its id lists. Each binding's value, its
// commandIds and environmentClasses empty, goes to `check` with its index
// before its text is written; then the value of the input with an empty
// bindings list goes to `check` with index std::string::npos, before the
// members after the bindings are written. Throws as the canonical writer does,
// or what `check` throws, once some of the bytes before may be written: for
// sinks such as a digest that are dropped on failure.
void WriteInputPrettyAt(const Input& input, int depth, const std::function<void(std::string_view)>& write,
                        const std::function<void(size_t, const json::Value&)>& check);
// The same for an input that CheckLeavingBindingClasses admitted: binding i's
// classes are written from the document's list bindingClasses[i], in the
// order admission sorts them.
void WriteInputPrettyAt(const Input& input, const std::vector<const json::Value*>& bindingClasses, int depth,
                        const std::function<void(std::string_view)>& write,
                        const std::function<void(size_t, const json::Value&)>& check);
// Returns the canonical pretty JSON text of InputValue(input), final line feed
// included, written without building the value. Throws as the canonical
// writer does for text that is not valid UTF-8.
std::string InputText(const Input& input);

// Returns a new input restricted to the requirements of `requirementIDs`,
// their bindings and the witness commands those bindings cite.
Input SelectRequirements(const std::set<std::string>& requirementIDs, const Input& input);

// Returns the selection fragment "tessal.requirement-binding-fragment" of
// SelectRequirements. Never fails.
json::Value SelectionFragmentValue(const std::set<std::string>& requirementIDs, const Input& input);
// Returns the same fragment made of `input`'s own parts: the selected
// requirements, bindings and witness commands are moved out of it instead of
// copied, and `input` is left valid but unspecified. Never fails.
json::Value SelectionFragmentValue(const std::set<std::string>& requirementIDs, Input&& input);
// The same for an input that CheckLeavingBindingClasses admitted, given its
// bindings' classes as bindingClasses[i] for binding i: the document's lists,
// moved out of it. A selected binding's fragment takes its list, sorted as
// admission sorts it, instead of a copy of its texts. Never fails.
json::Value SelectionFragmentValue(const std::set<std::string>& requirementIDs, Input&& input,
                                   std::vector<json::Value>&& bindingClasses);

// Returns the shape every selection fragment conforms to.
// Built once; never fails after start-up.
const jsonshape::Shape& SelectionFragmentShape();

// Options of the resolver projection. More members may follow.
struct ResolverOptions {
  std::vector<std::string> LocalEnvironmentClasses;  // any order, no repeats
};

// Returns the resolver projection of a compact proof contract and exit code 0.
// Throws the contract's admission error or the projection's error unchanged.
std::pair<json::Value, int> BuildResolver(const json::Value& raw,
                                          const std::vector<std::string>& localEnvironmentClasses);
std::pair<json::Value, int> BuildResolver(const json::Value& raw, const ResolverOptions& options);

// Writes the canonical bytes of BuildResolver's projection in `layout` to
// `write` as they are made, and returns its exit code 0. The document is
// released once admitted. Throws as BuildResolver does, before the first piece.
int WriteResolver(json::Value&& raw, const ResolverOptions& options, std::string_view layout,
                  const std::function<void(std::string_view)>& write);

// The arguments of `requirement-proof-resolver` after its route.
struct RequirementProofResolverArgs {
  bool EmptyLocalEnvironmentPolicy = false;
  std::string InputPath;
  std::string InputPointer;
  std::vector<std::string> LocalEnvironmentClasses;  // admitted, in the order given
};

// Returns the parsed arguments of `requirement-proof-resolver`. Throws
// "requirement-proof-resolver requires --input <path|->", "unsupported argument
// for requirement-proof-resolver: %s" and the other argument messages.
RequirementProofResolverArgs ParseRequirementProofResolverArgs(const std::vector<std::string>& args);

// Returns the witness-plan input ({"commands", "vocabulary"}) derived with
// conservative policies from the witness commands of a bindings document.
// Throws the admission errors or "cannot project witness-plan input ...".
json::Value BuildWitnessPlanInput(const json::Value& bindingInput, const json::Value& vocabulary);

// Derives BuildWitnessPlanInput's catalogue one command record at a time:
// each record goes to `take` as it is made, in command order, with the
// admitted vocabulary (the one of the input it would build), and none is kept.
// The bindings document is released once admitted. Throws
// BuildWitnessPlanInput's errors in its order, and what `take` throws.
void ProjectWitnessPlanCommands(json::Value&& bindingInput, const json::Value& vocabulary,
                                const std::function<void(json::Value&&, const witnesscommand::Vocabulary&)>& take);

}  // namespace corvane::requirementbinding
