// The selection of quoted invariant text. The state is a mode and a list of
// targets; `transition` is the whole state machine, and every state it returns
// holds its own copy of the targets.
//
// A target quotes part of one element marked `data-anchor-id`: its offsets
// count code points of that element's text, the end exclusive.

export const emptySelection = Object.freeze({ mode: "none", targets: Object.freeze([]) });

function state(mode, targets) {
  return Object.freeze({ mode, targets: Object.freeze(targets.map((t) => Object.freeze({ ...t }))) });
}

export class SelectionError extends Error {}

// Events: {type: "button", targets}, {type: "text", targets}, {type: "commit"},
// {type: "collapse"}, {type: "clear"}.
export function transition(current, event) {
  switch (event.type) {
    case "button":
      if (!Array.isArray(event.targets) || event.targets.length !== 1) {
        throw new SelectionError("a button selection holds exactly one target");
      }
      return state("button", event.targets);
    case "text":
      return event.targets.length > 0 ? state("text", event.targets) : emptySelection;
    case "commit":
      return current.mode === "text" ? state("committed_text", current.targets) : current;
    case "collapse":
      return current.mode === "text" ? emptySelection : current;
    case "clear":
      return emptySelection;
    default:
      throw new SelectionError(`unknown selection event ${event.type}`);
  }
}

export function codePointLength(text) {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

const isHighSurrogate = (unit) => unit >= 0xd800 && unit <= 0xdbff;

// The whole invariant of an anchor element as one target.
export function wholeTarget(element) {
  const text = element.textContent;
  return {
    anchorId: element.getAttribute("data-anchor-id"),
    exactQuote: text,
    startCodePoint: 0,
    endCodePoint: codePointLength(text),
  };
}

// The targets of a DOM range: one per anchor element under `root` that the
// range touches with text other than white space. A boundary inside a
// surrogate pair is moved outward, so that a quote never splits a character.
export function targetsFromRange(range, root) {
  const targets = [];
  for (const element of root.querySelectorAll("[data-anchor-id]")) {
    if (!range.intersectsNode(element)) continue;
    const whole = document.createRange();
    whole.selectNodeContents(element);
    const part = whole.cloneRange();
    if (range.compareBoundaryPoints(Range.START_TO_START, whole) > 0) {
      part.setStart(range.startContainer, range.startOffset);
    }
    if (range.compareBoundaryPoints(Range.END_TO_END, whole) < 0) {
      part.setEnd(range.endContainer, range.endOffset);
    }
    const before = whole.cloneRange();
    before.setEnd(part.startContainer, part.startOffset);
    const text = element.textContent;
    let start = before.toString().length;
    let end = start + part.toString().length;
    if (start > 0 && isHighSurrogate(text.charCodeAt(start - 1))) start -= 1;
    if (end > start && end < text.length && isHighSurrogate(text.charCodeAt(end - 1))) end += 1;
    const quote = text.slice(start, end);
    if (quote.trim() === "") continue;
    const startCodePoint = codePointLength(text.slice(0, start));
    targets.push({
      anchorId: element.getAttribute("data-anchor-id"),
      exactQuote: quote,
      startCodePoint,
      endCodePoint: startCodePoint + codePointLength(quote),
    });
  }
  return targets;
}
