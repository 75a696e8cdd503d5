// The page's icons: a fixed subset of the Lucide icon set, put in place at
// build time from the pinned lucide-static package, whose licence notice
// follows.
/* icon licence */

const SOURCES = /* icon sources */;

const parsed = new Map();

function template(name) {
  if (!Object.hasOwn(SOURCES, name)) return null;
  if (!parsed.has(name)) {
    const doc = new DOMParser().parseFromString(SOURCES[name], "image/svg+xml");
    const svg = doc.documentElement;
    svg.removeAttribute("class");
    svg.setAttribute("class", `icon icon-${name}`);
    svg.setAttribute("aria-hidden", "true");
    svg.setAttribute("focusable", "false");
    parsed.set(name, svg);
  }
  return parsed.get(name);
}

// A new inline SVG element of the named icon; null for a name outside the set.
export function iconElement(name) {
  const svg = template(name);
  return svg ? document.importNode(svg, true) : null;
}

// Replaces the content of every element under `root` carrying `data-icon`
// (and `root` itself) by its icon. Elements already decorated are left alone.
export function decorateIcons(root = document) {
  const elements = [...root.querySelectorAll("[data-icon]")];
  if (root instanceof Element && root.hasAttribute("data-icon")) elements.unshift(root);
  for (const element of elements) {
    const name = element.getAttribute("data-icon");
    const current = element.firstElementChild;
    if (current && current.classList.contains(`icon-${name}`)) continue;
    const svg = iconElement(name);
    if (svg) element.replaceChildren(svg);
  }
}

export const iconNames = Object.freeze(Object.keys(SOURCES));

// Builds an element: `attributes` are set as attributes, except `text`, which
// becomes the text content; children are appended (text is never parsed).
export function element(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === "text") node.textContent = value;
    else node.setAttribute(key, value === true ? "" : String(value));
  }
  node.append(...children.filter((c) => c !== null && c !== undefined));
  return node;
}

// A button with an icon and a visible label, or with the label only as its
// accessible name when `iconOnly` is set.
export function iconButton(icon, label, onClick, { iconOnly = false, ...attributes } = {}) {
  const button = element("button", {
    type: "button",
    class: iconOnly ? "icon-button" : "button",
    ...(iconOnly ? { "aria-label": label, title: label } : {}),
    ...attributes,
  });
  button.append(element("span", { "data-icon": icon }));
  if (!iconOnly) button.append(element("span", { text: label }));
  if (onClick) button.addEventListener("click", onClick);
  decorateIcons(button);
  return button;
}
