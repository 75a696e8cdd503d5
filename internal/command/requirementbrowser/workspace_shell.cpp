// The page shell of a workspace session: static apart from the workspace id and
// the capability; the scripts fill it from the data API.
#include "internal/command/requirementbrowser/workspace.h"
#include "internal/kernel/browserdoc/browserdoc.h"

namespace corvane::requirementbrowser::internal {
namespace {

// Assembles the complete HTML page as one string, in document order: a head, this opening part of
// the body, the escaped workspace id, the rest of the body and one module script. The body is
// split in two constants at the only place where it varies, so this one must end right after the
// opening h1 tag and the next must begin with its closing tag. The page starts in a loading state,
// with empty containers and placeholder texts that hold no workspace data.
constexpr std::string_view kBodyStart = R"(<body data-state="bootstrap-loading">
<header class="product-bar">
<button type="button" class="icon-button" id="open-navigation" data-open-panel="navigation" aria-label="Toggle specification navigation" title="Toggle specification navigation" aria-controls="workspace-navigation" aria-expanded="false"><span data-icon="panel-left"></span></button>
<div class="product-identity"><b>Tessal</b><h1>)";

// Element ids, data-view values and icon names are what the shell tests look up, so renaming one
// here means changing the tests and whatever script uses it. A control marked
// data-protected-request must also carry disabled in the markup. The raw literal ends at the first
// closing parenthesis directly followed by a double quote, so an inline handler ending in a call
// would cut the text short.
constexpr std::string_view kBodyRest = R"(</h1></div>
<button type="button" class="icon-button" id="open-inspector" data-open-panel="inspector" aria-label="Toggle question inspector" title="Toggle question inspector" aria-controls="workspace-inspector" aria-expanded="false"><span data-icon="panel-right"></span></button>
</header>
<dialog id="workspace-navigation" class="workspace-panel" aria-labelledby="navigation-heading">
<h2 id="navigation-heading">Browse</h2>
<button type="button" class="icon-button" data-close-panel aria-label="Close navigation" title="Close navigation"><span data-icon="x"></span></button>
<form id="workspace-search" role="search">
<label for="requirement-search">Search requirements</label>
<input id="requirement-search" type="search" autocomplete="off" data-protected-request disabled>
<button type="submit" class="icon-button" data-protected-request disabled aria-label="Search requirements" title="Search requirements"><span data-icon="search"></span></button>
</form>
<label for="requirement-owner">Owner</label>
<select id="requirement-owner" data-protected-request disabled><option value="">All owners</option></select>
<label for="requirement-lifecycle">Lifecycle</label>
<select id="requirement-lifecycle" data-protected-request disabled><option value="">All lifecycle states</option></select>
<button type="button" id="reset-filters" data-protected-request disabled>Reset filters</button>
<section id="selected-scope" aria-label="Selected specification scope"></section>
<h3>Specification hierarchy</h3>
<button type="button" id="all-requirements" data-protected-request disabled>All requirements</button>
<div id="spec-navigation" aria-live="polite"></div>
</dialog>
<main>
<nav class="view-controls" aria-label="Workspace views">
<button type="button" data-view="specifications" data-protected-request disabled><span data-icon="file-text"></span>Specifications</button>
<button type="button" data-view="coverage" data-protected-request disabled><span data-icon="check"></span>Coverage</button>
<button type="button" data-view="diff" data-protected-request disabled><span data-icon="git-compare-arrows"></span>Diff</button>
<button type="button" data-view="graph" data-protected-request disabled><span data-icon="network"></span>Traceability</button>
</nav>
<details id="workspace-authority">
<summary><span data-icon="info"></span>Derived view</summary>
<h2>Authority boundary</h2>
<p data-authority>Loading admitted authority...</p>
<ul data-non-claims></ul>
</details>
<section id="workspace-content" aria-busy="true">
<h2>Loading workspace</h2>
<p role="status">Loading admitted manifest...</p>
</section>
</main>
<dialog id="workspace-inspector" class="workspace-panel" aria-labelledby="inspector-heading">
<h2 id="inspector-heading">Ask about selection</h2>
<button type="button" class="icon-button" data-close-panel aria-label="Close inspector" title="Close inspector"><span data-icon="x"></span></button>
<h3>Selected source text</h3>
<ul id="selected-context"></ul>
<button type="button" class="icon-button" id="clear-selection" disabled aria-label="Clear selection" title="Clear selection"><span data-icon="x"></span></button>
<label for="annotation-question">Question</label>
<textarea id="annotation-question" maxlength="4096"></textarea>
<button type="button" id="submit-question" data-protected-request disabled><span data-icon="message-square"></span>Create handoff packet</button>
<p id="handoff-status" aria-live="polite"></p>
<section id="handoff-output" aria-labelledby="handoff-packet-heading">
<h3 id="handoff-packet-heading">Handoff packet</h3>
<div id="handoff-preview"></div>
<details><summary>Exact JSON</summary><pre id="handoff-packet"></pre></details>
</section>
</dialog>
)";

}  // namespace

// The result depends on the id alone. Two calls with the same id give identical text.
std::string WorkspaceHTML(const std::string& workspaceID) {
  // Escaped once and used in both places, the title and the heading. The raw id must not be
  // appended anywhere, since a less-than sign in it would then open a tag.
  std::string id = browserdoc::Escape(workspaceID);
  std::string out = "<!doctype html>";
  // The charset comes before the title because the id may hold characters outside ASCII, and
  // browsers look for the declaration near the start of the document.
  out +=
      "<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";
  // The capability is not known here, so a fixed token stands in the content attribute. It must
  // occur exactly once in the page, which the shell test checks.
  out += "<meta name=\"tessal-browser-capability\" content=\"TESSAL_BROWSER_CAPABILITY_PLACEHOLDER\">";
  out += "<title>" + id + " - Tessal workspace</title>";
  // The path starts at the root, so it resolves the same way whatever path the page itself was
  // loaded from.
  out += "<link rel=\"stylesheet\" href=\"/assets/workspace.css\"></head>";
  // The explicit strings are needed because a string_view cannot be joined to a std::string with
  // the plus operator in the language versions this code targets.
  out += std::string(kBodyStart) + id + std::string(kBodyRest);
  // A module script runs after the document has been parsed, so the elements above exist by then.
  // Further scripts come in through its imports, which keeps this the only script tag.
  out += "<script type=\"module\" src=\"/assets/workspace.js\"></script></body></html>\n";
  return out;
}

}  // namespace corvane::requirementbrowser::internal
