// The monitor's web page: one self-contained document, its style and script inline, so it
// loads on a network that reaches nothing but the monitor.
#include "screen_web.h"

namespace clmonitor {

// Returns a string literal, so the pointer stays valid for the whole run and the caller must not
// free it. The script draws window.screensNow first if it is set, then each message of /events,
// parsed as JSON with the fields that ScreenTable::json() writes; a field renamed there must be
// renamed here. render() clears and rebuilds the room flags and the tiles on every message, so it
// needs the full state each time and not a difference. Texts go in through textContent, so markup
// in a screen's name shows as characters and is not run.
const char* ScreenPage() {
  return R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>colourlink screens</title>
<style>
*{box-sizing:border-box}
html,body{margin:0;padding:0}
body{font:14px/1.35 system-ui,sans-serif;background:#1b1b1b;color:#eee;padding:8px;overflow-wrap:anywhere}
h1{font-size:16px;margin:0 0 8px}
#room{margin:0 0 8px;padding:0;list-style:none}
#room li,.tile li{background:#b00020;color:#fff;padding:2px 6px;margin:2px 0;border-radius:3px}
#tiles{display:grid;grid-template-columns:repeat(auto-fill,minmax(150px,1fr));gap:8px}
.tile{border-radius:6px;padding:8px;min-height:110px;border:1px solid #555}
.tile.silent{opacity:.55}
.tile.expected{border:2px dashed #b00020;background:#2a2a2a}
body.lost #room,body.lost #tiles{opacity:.3;filter:grayscale(1)}
#lost{display:none;background:#b00020;color:#fff;font-weight:bold;padding:6px;margin:0 0 8px;border-radius:3px}
body.lost #lost{display:block}
.tile .name{font-weight:bold;font-size:15px}
.tile ul{margin:4px 0 0;padding:0;list-style:none}
.tile .fig{font-size:12px}
#foot{margin-top:8px;font-size:12px;color:#aaa}
</style>
</head>
<body>
<h1>colourlink screens</h1>
<p id="lost">the monitor cannot be reached: what you see below is old</p>
<ul id="room"></ul>
<div id="tiles"><p>Waiting for status reports&hellip;</p></div>
<p id="foot"></p>
<script>
"use strict";
(function () {
  var tiles = document.getElementById("tiles");
  var room = document.getElementById("room");
  var foot = document.getElementById("foot");
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }
  // Dark text on a light colour, light text on a dark one.
  function ink(hex) {
    if (!hex) return "#eee";
    var n = parseInt(hex.slice(1), 16);
    var y = 0.299 * (n >> 16) + 0.587 * ((n >> 8) & 255) + 0.114 * (n & 255);
    return y > 140 ? "#111" : "#fff";
  }
  function flags(list, into) {
    into.textContent = "";
    list.forEach(function (f) { into.appendChild(el("li", "", f)); });
  }
  function render(d) {
    flags(d.flags || [], room);
    tiles.textContent = "";
    (d.instances || []).forEach(function (s) {
      var t = el("div", "tile");
      t.dataset.name = s.name;
      t.dataset.colour = s.colour || "";
      t.dataset.state = s.state;
      t.style.background = s.swatch || "#333";
      t.style.color = ink(s.swatch);
      var role = s.backup ? "backup server" : s.role;
      t.appendChild(el("div", "name", s.name));
      if (s.state === "expected") {
        // A screen of the room file that has not been heard: no figures to show.
        t.classList.add("expected");
        t.appendChild(el("div", "", role + " \u00b7 expected"));
      } else {
        if (s.heard >= 3 || s.state === "stopped") t.classList.add("silent");
        t.appendChild(el("div", "", role + " \u00b7 " + s.state + (s.detail ? " (" + s.detail + ")" : "")));
        t.appendChild(el("div", "fig", (s.colour || "no colour") + " \u00b7 " + s.fps.toFixed(1) + " fps \u00b7 " +
                                           s.rps.toFixed(1) + " rec/s \u00b7 lost " + s.lost));
        t.appendChild(el("div", "fig", s.group + ":" + s.port + " \u00b7 heard " + s.heard.toFixed(1) + " s ago"));
        t.appendChild(el("div", "fig", s.source + " \u00b7 " + s.platform + " " + s.version));
        if (s.restarts > 0) t.appendChild(el("div", "fig", "restarted " + s.restarts + "\u00d7 in the last hour"));
        if (s.expected === false) t.appendChild(el("div", "fig", "not in the room file"));
      }
      var ul = el("ul");
      flags(s.flags || [], ul);
      t.appendChild(ul);
      tiles.appendChild(t);
    });
    var i = d.ignored || {};
    foot.textContent = (d.instances || []).length + " instances; ignored datagrams: " + (i.malformed || 0) +
        " malformed, " + (i.oversized || 0) + " oversized, " + (i.foreign || 0) + " foreign";
    document.body.dataset.scrollWidth = document.scrollingElement.scrollWidth;
  }
  if (window.screensNow) render(window.screensNow);
  // Once the stream ends the page no longer tells the truth: it dims and says so until the
  // stream is back (the browser tries again by itself).
  function lost(yes) {
    document.body.classList.toggle("lost", yes);
    document.body.dataset.lost = yes ? "1" : "0";
  }
  var events = new EventSource("/events");
  events.onopen = function () { lost(false); };
  events.onmessage = function (e) { lost(false); render(JSON.parse(e.data)); };
  events.onerror = function () { lost(true); foot.textContent = "the monitor cannot be reached; retrying"; };
})();
</script>
</body>
</html>
)html";
}

}  // namespace clmonitor
