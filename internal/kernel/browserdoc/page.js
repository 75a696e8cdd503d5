/* Search, filters, view mode and downloads of a rendered view page. The build
   joins these lines into one: end every statement with a semicolon and use only
   block comments. */
(function () {
  "use strict";
  function init() {
    var search = document.getElementById("tessal-search");
    var showIds = document.getElementById("tessal-show-ids");
    var openDetails = document.getElementById("tessal-open-details");
    var viewMode = document.getElementById("tessal-view-mode");
    var count = document.getElementById("tessal-visible-count");
    var cards = Array.prototype.slice.call(document.querySelectorAll("[data-tessal-card]"));
    var groups = Array.prototype.slice.call(document.querySelectorAll("[data-tessal-card-group]"));
    var rows = Array.prototype.slice.call(document.querySelectorAll("[data-tessal-table-row]"));
    var filters = Array.prototype.slice.call(document.querySelectorAll("[data-tessal-filter]"));
    var cardSection = document.querySelector("[data-tessal-card-section]");
    var tableSection = document.querySelector("[data-tessal-table-section]");

    function matches(item, query) {
      var text = item.getAttribute("data-search") || "";
      if (query !== "" && text.indexOf(query) === -1) {
        return false;
      }
      for (var i = 0; i < filters.length; i++) {
        var choice = filters[i].value;
        if (choice === "") {
          continue;
        }
        var name = "data-filter-" + filters[i].getAttribute("data-filter-key");
        if (!item.hasAttribute(name) || item.getAttribute(name) !== choice) {
          return false;
        }
      }
      return true;
    }

    function apply() {
      var query = search ? search.value.trim().toLowerCase() : "";
      var visible = 0;
      cards.forEach(function (card) {
        var shown = matches(card, query);
        card.hidden = !shown;
        if (shown) {
          visible++;
        }
      });
      rows.forEach(function (row) {
        row.hidden = !matches(row, query);
      });
      groups.forEach(function (group) {
        var members = group.querySelectorAll("[data-tessal-card]");
        var anyShown = false;
        for (var i = 0; i < members.length; i++) {
          if (!members[i].hidden) {
            anyShown = true;
          }
        }
        group.hidden = !anyShown;
      });
      var mode = viewMode ? viewMode.value : "cards";
      if (cardSection) {
        cardSection.hidden = mode === "table";
      }
      if (tableSection) {
        tableSection.hidden = mode !== "table";
      }
      document.documentElement.setAttribute("data-show-ids", showIds && showIds.checked ? "true" : "false");
      var open = !!(openDetails && openDetails.checked);
      Array.prototype.forEach.call(document.querySelectorAll("details"), function (d) {
        d.open = open;
      });
      if (count) {
        count.textContent = String(visible);
      }
    }

    function download(button) {
      var binary = atob(button.getAttribute("data-download-content") || "");
      var bytes = new Uint8Array(binary.length);
      for (var i = 0; i < binary.length; i++) {
        bytes[i] = binary.charCodeAt(i);
      }
      var blob = new Blob([bytes], { type: "application/octet-stream" });
      var address = URL.createObjectURL(blob);
      var link = document.createElement("a");
      link.href = address;
      link.download = button.getAttribute("data-download-file") || "tessal-rendered-view";
      link.style.display = "none";
      document.body.appendChild(link);
      link.click();
      link.remove();
      URL.revokeObjectURL(address);
    }

    if (search) {
      search.addEventListener("input", apply);
    }
    [showIds, openDetails, viewMode].concat(filters).forEach(function (control) {
      if (control) {
        control.addEventListener("change", apply);
      }
    });
    Array.prototype.forEach.call(document.querySelectorAll("[data-tessal-download]"), function (button) {
      button.addEventListener("click", function () {
        download(button);
      });
    });
    apply();
  }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", init);
  } else {
    init();
  }
})();
