// The navigation and inspector panels. On screens up to 64rem wide a panel
// opens as a modal dialog and closes the other; on wider screens both start
// open beside the main area and each can be hidden. The body's
// `data-navigation-open`, `data-inspector-open` and `data-modal-open` follow.

const NARROW = "(max-width: 64rem)";

export function setupPanels() {
  const body = document.body;
  const panels = {
    navigation: document.getElementById("workspace-navigation"),
    inspector: document.getElementById("workspace-inspector"),
  };
  const toggles = {
    navigation: document.getElementById("open-navigation"),
    inspector: document.getElementById("open-inspector"),
  };
  const narrow = window.matchMedia(NARROW);

  function reflect() {
    for (const [name, dialog] of Object.entries(panels)) {
      body.setAttribute(`data-${name}-open`, String(dialog.open));
      toggles[name].setAttribute("aria-expanded", String(dialog.open));
    }
    const modal = Object.values(panels).some((d) => d.open && d.matches(":modal"));
    body.setAttribute("data-modal-open", String(modal));
  }

  function close(name) {
    if (panels[name].open) panels[name].close();
    reflect();
  }

  function open(name) {
    const dialog = panels[name];
    if (narrow.matches) {
      for (const other of Object.keys(panels)) if (other !== name) close(other);
      if (dialog.open && !dialog.matches(":modal")) dialog.close();
      if (!dialog.open) dialog.showModal();
    } else if (!dialog.open) {
      dialog.show();
    }
    reflect();
  }

  function layout() {
    for (const name of Object.keys(panels)) close(name);
    if (!narrow.matches) for (const name of Object.keys(panels)) open(name);
    reflect();
  }

  for (const [name, toggle] of Object.entries(toggles)) {
    toggle.addEventListener("click", () => (panels[name].open ? close(name) : open(name)));
  }
  for (const [name, dialog] of Object.entries(panels)) {
    dialog.querySelector("[data-close-panel]").addEventListener("click", () => close(name));
    // Escape closes a modal dialog by itself; the body attributes follow.
    dialog.addEventListener("close", reflect);
    // A click on the backdrop of a modal panel closes it.
    dialog.addEventListener("click", (event) => {
      if (event.target !== dialog || !dialog.matches(":modal")) return;
      const r = dialog.getBoundingClientRect();
      const inside = event.clientX >= r.left && event.clientX <= r.right && event.clientY >= r.top && event.clientY <= r.bottom;
      if (!inside) close(name);
    });
  }
  narrow.addEventListener("change", layout);
  layout();
  // Showing the side panels moves focus into them; the page starts unfocused.
  if (document.activeElement instanceof HTMLElement && document.activeElement !== document.body) {
    document.activeElement.blur();
  }
  return { open, close, isNarrow: () => narrow.matches };
}
