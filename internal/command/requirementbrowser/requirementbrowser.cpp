// Rendering the chosen view and the server plan.
#include "internal/command/requirementbrowser/requirementbrowser.h"

#include "internal/command/requirementbrowser/workspace.h"
#include "internal/command/requirementcoverageview/requirementcoverageview.h"
#include "internal/command/requirementproofview/requirementproofview.h"
#include "internal/command/requirementsourceview/requirementsourceview.h"
#include "internal/command/requirementspectree/requirementspectree.h"
#include "internal/kernel/admit/admit.h"

namespace corvane::requirementbrowser {
namespace {

// The marker is 37 bytes long, a size that counts only when a plan predicts the length of the page
// after replacement.
constexpr std::string_view kPlaceholder = "TESSAL_BROWSER_CAPABILITY_PLACEHOLDER";

// A missing member and one that is not a string both give an empty text, so an incomplete record
// still yields a view instead of an error.
std::string TextMember(const json::Value& record, std::string_view key) {
  const json::Value* v = record.Find(key);
  return v != nullptr && v->IsString() ? v->AsString() : "";
}

// The null workspace marks the page as static: the plan then counts its bytes unchanged, and the
// router picks the policy that admits inline scripts. The initializers are positional and the
// first three are all strings, so swapping two of them would still compile.
RenderedView FromRecord(const json::Value& record, std::string html) {
  return RenderedView{TextMember(record, "authority"), std::move(html), TextMember(record, "viewKind"), nullptr};
}

}  // namespace

RenderedView Render(const json::Value& raw, const Options& options) {
  if (options.view == "workspace") {
    BuiltWorkspace built = BuildWorkspace(raw);
    return RenderedView{"presentation_adapter", std::move(built.html), "tessal.requirement-workspace",
                        std::move(built.session)};
  }
  if (options.view == "source") {
    auto doc = requirementsourceview::BuildBrowserDocument(raw);
    return FromRecord(doc.Record, std::move(doc.HTML));
  }
  if (options.view == "coverage") {
    auto doc = requirementcoverageview::BuildBrowserDocument(raw);
    return FromRecord(doc.Record, std::move(doc.HTML));
  }
  if (options.view == "spec-tree") {
    auto doc = requirementspectree::BuildBrowserDocument(raw);
    return FromRecord(doc.Record, std::move(doc.HTML));
  }
  if (options.view == "proof") {
    // Only compact input must choose its environment explicitly. The empty-policy flag just opens
    // this gate and is not handed on, so the proof view then receives an empty class list.
    if (requirementproofview::IsCompact(raw) && options.localEnvironmentClasses.empty() &&
        !options.emptyLocalEnvironmentPolicy) {
      throw errors::Error(
          "compact requirement browser proof view requires --local-environment-class or "
          "--empty-local-environment-policy");
    }
    requirementproofview::Options proof{options.proofViewScope, options.localEnvironmentClasses};
    auto doc = requirementproofview::BuildBrowserDocument(raw, proof);
    return FromRecord(doc.Record, std::move(doc.HTML));
  }
  // An empty view name ends here too, since no default view is chosen.
  throw errors::Error("--view requires one of: coverage, proof, source, spec-tree, workspace");
}

namespace {

// The plan of a rendered view; a workspace page is served with its capability
// placeholder replaced.
json::Value planOf(const RenderedView& view, bool workspace, const Options& options) {
  int64_t length = static_cast<int64_t>(view.html.size());
  // The served page holds a 43-character capability where the marker stood, so a page of 1000
  // bytes is planned as 1000 - 37 + 43 = 1006.
  if (workspace) length = length - static_cast<int64_t>(kPlaceholder.size()) + 43;
  // Port 0 leaves the choice to the system at listen time, so the plan says "ephemeral" and its
  // url is null; port 8123 gives "fixed" and a complete url.
  int port = static_cast<int>(options.port);
  return json::Object{{"authority", "presentation_adapter_plan"},
                      {"host", options.host},
                      {"htmlByteLength", length},
                      {"nonClaims", admit::StringSliceToAny(ServerNonClaims())},
                      {"planKind", "tessal.requirement-browser-server-plan"},
                      {"port", options.port},
                      {"portSelection", port != 0 ? "fixed" : "ephemeral"},
                      {"renderedAuthority", view.authority},
                      {"renderedViewKind", view.viewKind},
                      {"schemaVersion", 1},
                      {"url", port != 0 ? json::Value(BrowserURL(options.host, port)) : json::Value()},
                      {"view", options.view}};
}

}  // namespace

json::Value RenderedPlan(const RenderedView& view, const Options& options) {
  return planOf(view, view.workspace != nullptr, options);
}

json::Value BuildPlan(const json::Value& raw, const Options& options) {
  Options admitted = AdmitServerAddress(options);
  if (admitted.view == "workspace") {
    // A plan reads the page's length alone: the session that the data routes
    // read (a lookup row and anchor per requirement) is not built.
    const RenderedView view{"presentation_adapter", AdmitWorkspacePage(raw), "tessal.requirement-workspace", nullptr};
    // The view carries no session here, so RenderedPlan would take it for a static page and leave
    // the length uncorrected; the flag is therefore passed by hand.
    return planOf(view, true, admitted);
  }
  return RenderedPlan(Render(raw, admitted), admitted);
}

ServerHandle StartServer(const json::Value& raw, const Options& options) {
  // Admission comes before rendering, so a bad host or port is reported before the input is looked
  // at.
  Options admitted = AdmitServerAddress(options);
  return StartRenderedServer(Render(raw, admitted), admitted);
}

std::optional<errors::Error> Serve(const StopSource& stop, const json::Value& raw, const Options& options,
                                   const OutputWriter& out) {
  // Declared outside the try block because the session below still needs the handle after a
  // successful start.
  ServerHandle handle;
  try {
    handle = StartServer(raw, options);
  } catch (const errors::Error& e) {
    return e;
  }
  // These are the caller's own options; the admitted copy stays inside StartServer, and the actual
  // address is held by the handle.
  return ServeHandleWithOpener(stop, handle, options, out, OpenBrowser);
}

}  // namespace corvane::requirementbrowser
