/*
 * Holds the status page as text compiled into the program: the HTML, its script and the content
 * policy. The HTML loads the script from /app.js, and the script fills the table and chart from
 * /events: a snapshot event sets rows and history, a device event changes one row, and a round
 * event moves last-seen times and adds chart points. Element ids, event names and JSON field names
 * tie the parts together, so they must change together.
 */
#include "serve_page.h"

namespace fpdcli {

namespace {

// The script tag stands last in the body, so the elements the script looks up exist when it runs.
// The ten headings match the ten cells that upsert makes for a row and the ten texts in draw, in
// the same order.
const char kHtml[] = R"html(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>fpdscan</title>
<style>
body { font: 14px system-ui, sans-serif; margin: 1em 2em; color: #222; background: #fafafa; }
h1 { font-size: 1.3em; margin: 0 0 .3em; }
#status { color: #666; margin-bottom: .8em; }
#status.down { color: #b00; }
#bar { display: flex; gap: 2em; align-items: flex-end; margin-bottom: 1em; }
#filter { font: inherit; padding: .3em .5em; width: 22em; }
#chart { border: 1px solid #ccc; background: #fff; }
table { border-collapse: collapse; width: 100%; background: #fff; }
th, td { text-align: left; padding: .3em .6em; border-bottom: 1px solid #e3e3e3;
         white-space: pre-wrap; word-break: break-all; }
th { background: #eee; }
tr.new td:first-child { border-left: 4px solid #2a2; }
tr.changed td:first-child { border-left: 4px solid #d90; }
tr.lost { color: #999; }
tr.lost td:first-child { border-left: 4px solid #b00; }
.mark { font-weight: bold; }
.note { color: #b60; }
</style>
</head>
<body>
<h1>Detectors seen by fpdscan</h1>
<div id="status">connecting&hellip;</div>
<div id="bar">
<label>Filter <input id="filter" type="search" placeholder="serial, address, adapter, model&hellip;"></label>
<div><div>Devices over the last hour</div><canvas id="chart" width="360" height="60"></canvas></div>
</div>
<table>
<thead><tr><th>State</th><th>Source</th><th>Address</th><th>Adapter</th><th>Serial / name</th>
<th>Product</th><th>Model</th><th>Notes</th><th>First seen</th><th>Last seen</th></tr></thead>
<tbody id="devices"></tbody>
</table>
<script src="/app.js"></script>
</body>
</html>
)html";

// Rows are kept under keyOf: the name for USB, address plus serial for the network, so two serials
// on one address get two rows. The round handler builds the same keys from the stale list, so both
// must change together. A known row keeps its first-seen time when its device returns, and a '-'
// event leaves its last-seen time alone. New and changed marks go at the first draw after 60
// seconds. In chart, max is at least 1 to avoid dividing by zero; on the 360 by 60 canvas a point
// 1800 seconds old has x 180, and a total equal to max has y 8.
const char kScript[] = R"js("use strict";
// Rows by device key; every untrusted text goes in through textContent only.
const rows = new Map();
let history = [];
const MARK_MS = 60000;

function keyOf(d) {
  return d.source === "usb" ? "usb\n" + d.name : "net\n" + d.address + "\n" + d.serial;
}
function timeText(t) {
  const d = new Date(t);
  return isNaN(d) ? "" : d.toLocaleString();
}
function notes(d) {
  const n = [];
  if (d.source === "network" && d.interface === null) n.push("off-subnet");
  if (d.conflict) n.push(d.conflict + " conflict");
  return n.join(", ");
}
function upsert(d, state) {
  const key = keyOf(d);
  let row = rows.get(key);
  if (!row) {
    row = { tr: document.createElement("tr"), cells: [] };
    for (let i = 0; i < 10; ++i) row.cells.push(row.tr.appendChild(document.createElement("td")));
    row.cells[0].className = "mark";
    row.cells[7].className = "note";
    row.tr.dataset.key = key;
    rows.set(key, row);
    document.getElementById("devices").appendChild(row.tr);
  }
  row.device = d;
  Object.assign(row, state);
  draw(row);
}
function draw(row) {
  const d = row.device, c = row.cells;
  const fresh = Date.now() - new Date(row.markedAt).getTime() < MARK_MS;
  let cls = "", label = "present";
  if (!row.up) { cls = "lost"; label = "lost"; }
  else if (fresh && row.mark === "+") { cls = "new"; label = "new"; }
  else if (fresh && row.mark === "=") { cls = "changed"; label = "changed"; }
  row.tr.className = cls;
  const texts = [label, d.source, d.address || "", d.interface || "",
                 d.source === "usb" ? d.name : d.serial, String(d.product_code), d.model || "",
                 notes(d), timeText(row.firstSeen), timeText(row.lastSeen)];
  texts.forEach((t, i) => { if (c[i].textContent !== t) c[i].textContent = t; });
  filterRow(row);
}
function filterRow(row) {
  const f = document.getElementById("filter").value.trim().toLowerCase();
  row.tr.hidden = f !== "" && !row.tr.textContent.toLowerCase().includes(f);
}
function chart() {
  const cv = document.getElementById("chart"), g = cv.getContext("2d");
  g.clearRect(0, 0, cv.width, cv.height);
  const now = Date.now() / 1000, span = 3600;
  const pts = history.filter(p => p[0] > now - span);
  const max = Math.max(1, ...pts.map(p => p[1] + p[2]));
  g.strokeStyle = "#36c"; g.lineWidth = 1.5; g.beginPath();
  pts.forEach((p, i) => {
    const x = (p[0] - (now - span)) / span * cv.width;
    const y = cv.height - 4 - (p[1] + p[2]) / max * (cv.height - 12);
    if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
  });
  g.stroke();
  g.fillStyle = "#444"; g.font = "11px sans-serif";
  g.fillText("max " + max, 4, 11);
}
function status(text, down) {
  const s = document.getElementById("status");
  s.textContent = text;
  s.className = down ? "down" : "";
}
const events = new EventSource("/events");
events.addEventListener("snapshot", e => {
  const snap = JSON.parse(e.data);
  for (const entry of snap.devices)
    upsert(entry.device, { up: entry.up, mark: entry.mark, markedAt: entry.marked_at,
                           firstSeen: entry.first_seen, lastSeen: entry.last_seen });
  history = snap.history;
  chart();
  status("live: " + snap.devices.filter(x => x.up).length + " devices present", false);
});
events.addEventListener("device", e => {
  const ev = JSON.parse(e.data);
  const row = rows.get(keyOf(ev));
  const first = row && row.up ? row.firstSeen : (row ? row.firstSeen : ev.time);
  upsert(ev, { up: ev.event !== "-", mark: ev.event, markedAt: ev.time,
               firstSeen: ev.event === "+" && !row ? ev.time : first,
               lastSeen: ev.event === "-" && row ? row.lastSeen : ev.time });
});
events.addEventListener("round", e => {
  const r = JSON.parse(e.data);
  const stale = new Set(r.stale.map(s => s.name !== undefined ? "usb\n" + s.name
                                                            : "net\n" + s.address + "\n" + s.serial));
  let present = 0;
  for (const [key, row] of rows) {
    if (!row.up) { draw(row); continue; }
    ++present;
    if (!stale.has(key)) row.lastSeen = r.time;
    draw(row);
  }
  history.push(...r.point);
  chart();
  status("live: " + present + " devices present, last scan " + timeText(r.time), false);
});
events.onerror = () => status("connection to fpdscan lost; reconnecting\u2026", true);
document.getElementById("filter").addEventListener("input", () => rows.forEach(filterRow));
)js";

}  // namespace

// Built on the first call, which C++ makes thread-safe for a local static, then shared by
// reference until exit. The copy from the array ends at the first NUL, so the page text must hold
// none.
const std::string& PageHtml() {
    static const std::string html(kHtml);
    return html;
}

const std::string& PageScript() {
    static const std::string script(kScript);
    return script;
}

// default-src 'none' blocks what is not listed, so the page's needs are named: script-src for
// /app.js, connect-src for the EventSource, 'unsafe-inline' for the style block. Inline script
// stays blocked, hence the separate script. base-uri, form-action and frame-ancestors do not fall
// back to default-src, and browsers ignore frame-ancestors in a meta tag, so the policy must go
// out as a response header.
const char* PagePolicy() {
    return "default-src 'none'; script-src 'self'; style-src 'unsafe-inline'; connect-src 'self'; "
           "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace fpdcli
