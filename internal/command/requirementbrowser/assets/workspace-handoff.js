// The preview of a handoff packet: what each annotation asks about, the
// packet's authorities, snapshot references and non-claims, and the exact
// answer text to copy or download.
import { element, iconButton } from "./workspace-icons.js";
import { displayValue } from "./workspace-json.js";

export const DOWNLOAD_NAME = "tessal-question.json";
export const DOWNLOAD_TYPE = "application/json;charset=utf-8";

const list = (values) => (Array.isArray(values) ? values : []);

// The invariant the packet's context gives a requirement, or null.
export function contextInvariant(context, requirementId) {
  const stack = [context];
  let steps = 0;
  while (stack.length > 0 && steps++ < 100000) {
    const value = stack.pop();
    if (Array.isArray(value)) {
      stack.push(...value);
    } else if (value !== null && typeof value === "object") {
      if (value.requirementId === requirementId && typeof value.invariant === "string") return value.invariant;
      stack.push(...Object.values(value));
    }
  }
  return null;
}

function fields(pairs) {
  const dl = element("dl", { class: "fields" });
  for (const [term, value] of pairs) dl.append(element("dt", { text: term }), element("dd", { text: displayValue(value) }));
  return dl;
}

// The preview of a packet; `text` is the exact answer text.
export function renderHandoffPreview(packet, text, onStatus) {
  const root = element("div", { class: "handoff-preview" });
  root.append(
    fields([
      ["Kind", packet.handoffKind],
      ["State", packet.state],
      ["Instruction authority", packet.instructionAuthority],
      ["Source text authority", packet.sourceTextAuthority],
      ...list(packet.snapshotRefs).map((ref) => [`Snapshot (${displayValue(ref.role)})`, ref.snapshotId]),
    ]),
  );
  for (const annotation of list(packet.annotations)) {
    const anchor = annotation.anchor || {};
    const item = element("article", { class: "annotation", "data-annotation-anchor": anchor.anchorId });
    item.append(
      element("h4", { text: displayValue(anchor.requirementId) }),
      element("p", { class: "question", text: displayValue(annotation.question) }),
      element("blockquote", { text: displayValue(annotation.exactQuote) }),
      element("p", {
        class: "muted",
        text: `Code points ${displayValue(annotation.startCodePoint)}-${displayValue(annotation.endCodePoint)}`,
      }),
    );
    const details = element("details", { class: "boundary" }, element("summary", { text: "Invariant and anchor" }));
    const invariant = contextInvariant(packet.context, anchor.requirementId);
    details.append(
      element("p", { class: "invariant-copy", text: invariant === null ? "Invariant not found in the packet context" : invariant }),
      fields([
        ["Coordinate space", anchor.coordinateSpace],
        ["Source", anchor.sourceId],
        ["Requirement", anchor.requirementId],
        ["Pointer", anchor.jsonPointer],
        ["Digest", anchor.sourceDigest],
      ]),
    );
    item.append(details);
    root.append(item);
  }
  const nonClaims = list(packet.nonClaims);
  if (nonClaims.length > 0) {
    root.append(element("h4", { text: "Non-claims" }), element("ul", { class: "non-claims" }, ...nonClaims.map((c) => element("li", { text: displayValue(c) }))));
  }
  root.append(
    element(
      "div",
      { class: "row-actions" },
      iconButton("copy", "Copy JSON", async () => {
        try {
          await navigator.clipboard.writeText(text);
          onStatus("The packet JSON was copied.");
        } catch {
          onStatus("The packet JSON could not be copied; select it under Exact JSON.");
        }
      }, { "data-copy-json": "" }),
      iconButton("download", "Download JSON", () => {
        const url = URL.createObjectURL(new Blob([text], { type: DOWNLOAD_TYPE }));
        const link = element("a", { href: url, download: DOWNLOAD_NAME });
        document.body.append(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(url), 0);
      }, { "data-download-json": "" }),
    ),
  );
  return root;
}
