"use strict";
// The reports: a period's figures by queue, counter or staff member beside the period before it,
// with charts, downloads (CSV, Excel) and a printable page. The question is kept in the address
// (?period=month&day=2026-12-01&group=queue), so that a report can be opened again or shared.
const $ = (id) => document.getElementById(id);
const PERIOD_BOXES = { day: ["day-box"], week: ["day-box"], month: ["month-box"], range: ["from-box", "to-box"] };
const GROUP_NAMES = { queue: "按队列", counter: "按窗口", staffer: "按职员" };
const PERIOD_NAMES = { day: "日报", week: "周报", month: "月报", range: "报表" };

function today() {
  const d = new Date();
  return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0");
}

// The query of the form's question.
function question() {
  const period = $("period").value;
  const q = { group: $("group").value, period };
  if (period === "range") { q.from = $("from").value; q.to = $("to").value; }
  else if (period === "month") q.day = $("month").value ? $("month").value + "-01" : "";
  else q.day = $("day").value;
  return formBody(q);
}

function showBoxes() {
  for (const ids of Object.values(PERIOD_BOXES)) for (const id of ids) $(id).classList.add("hidden");
  for (const id of PERIOD_BOXES[$("period").value]) $(id).classList.remove("hidden");
}

// The form from the address (or today's month).
function readAddress() {
  const p = new URLSearchParams(location.search);
  const period = PERIOD_BOXES[p.get("period")] ? p.get("period") : "month";
  $("period").value = period;
  if (GROUP_NAMES[p.get("group")]) $("group").value = p.get("group");
  const day = p.get("day") || today();
  $("day").value = day;
  $("month").value = day.slice(0, 7);
  $("from").value = p.get("from") || day;
  $("to").value = p.get("to") || day;
  showBoxes();
}

const minutes = (s) => Math.round(s / 6) / 10;
const COLUMNS = [
  { field: "entries", value: (f) => f.entries, digits: 0 },
  { field: "served", value: (f) => f.served, digits: 0 },
  { field: "unserved", value: (f) => f.unserved, digits: 0, lowerIsBetter: true },
  { field: "wait-p50", value: (f) => f.wait.count ? minutes(f.wait.p50) : null, digits: 1, lowerIsBetter: true },
  { field: "wait-p90", value: (f) => f.wait.count ? minutes(f.wait.p90) : null, digits: 1, lowerIsBetter: true },
  { field: "service-p50", value: (f) => f.service.count ? minutes(f.service.p50) : null, digits: 1 },
  { field: "service-p90", value: (f) => f.service.count ? minutes(f.service.p90) : null, digits: 1 },
  { field: "ratings", value: (f) => f.rating_count, digits: 0 },
  { field: "rating-mean", value: (f) => f.rating_count ? f.rating_mean : null, digits: 2 },
];

function number(v, digits) { return v === null ? "—" : v.toFixed(digits); }

// One figure: this period's value, and below it the previous one with the difference.
function cell(col, cur, prev) {
  const a = col.value(cur), b = prev.days ? col.value(prev) : null;
  const below = [el("span", {}, "上期 " + number(b, col.digits))];
  if (a !== null && b !== null) {
    const d = Math.round((a - b) * 10 ** col.digits) / 10 ** col.digits;
    const better = col.lowerIsBetter ? d < 0 : d > 0;
    below.push(" ", el("span", { class: "diff " + (d === 0 ? "" : better ? "up" : "down") },
      (d > 0 ? "+" : d < 0 ? "−" : "±") + Math.abs(d).toFixed(col.digits)));
  }
  return el("td", { "data-field": col.field },
    el("span", { class: "cur" }, number(a, col.digits)), el("span", { class: "prev" }, ...below));
}

function row(key, name, cur, prev) {
  return el("tr", { "data-key": key }, el("td", {}, key), el("td", {}, name),
    ...COLUMNS.map(col => cell(col, cur, prev)));
}

function setDownloads(r) {
  const q = question();
  for (const [id, path] of [["csv", "/api/reports.csv"], ["xlsx", "/api/reports.xlsx"]]) {
    const a = $(id);
    a.href = r && r.total.days ? path + "?" + q : "#";
    a.classList.toggle("disabled", !(r && r.total.days));
  }
  $("print").disabled = !(r && r.total.days);
}

function render(r) {
  $("title").textContent = GROUP_NAMES[r.group] + PERIOD_NAMES[r.period] + " " + r.range.from + " 至 " + r.range.to +
    "（上期 " + r.previous.from + " 至 " + r.previous.to + "）";
  const empty = r.total.days === 0;
  $("empty").classList.toggle("hidden", !empty);
  $("result").classList.toggle("hidden", empty);
  document.title = empty ? "报表" : r.file;
  setDownloads(r);
  if (empty) return;
  $("table").tBodies[0].replaceChildren(...r.lines.map(l => row(l.key, l.name, l.current, l.previous)));
  $("table").tFoot.replaceChildren(row("合计", "", r.total, r.previous_total));
  const names = r.lines.map(l => l.name || l.key);
  const pair = (f) => [{ name: "本期", values: r.lines.map(l => f(l.current)) },
                       { name: "上期", values: r.lines.map(l => f(l.previous)) }];
  drawBars($("chart-entries"), names, pair(f => f.entries));
  drawBars($("chart-wait"), names, pair(f => minutes(f.wait.p50)));
  drawBars($("chart-service"), names, pair(f => minutes(f.service.p50)));
}

async function load() {
  const q = question();
  history.replaceState(null, "", "/reports?" + q);
  $("error").textContent = "";
  setDownloads(null);
  const r = await fetch("/api/reports?" + q);
  if (r.status === 401) { showLogin(); return; }
  const j = await r.json();
  if (j.ok === false) {
    $("report").classList.add("hidden");
    $("error").textContent = j.msg;
    return;
  }
  $("report").classList.remove("hidden");
  render(j);
  document.body.dataset.loaded = q;
}

function start() {
  $("login").classList.add("hidden");
  $("page").classList.remove("hidden");
  $("logout").classList.remove("hidden");
  load().catch(() => { $("error").textContent = "无法连接网页服务"; });
}

// The dashboard holds the one login of both pages.
function showLogin() {
  $("page").classList.add("hidden");
  $("logout").classList.add("hidden");
  $("login").classList.remove("hidden");
}

$("logout").addEventListener("click", async () => {
  await fetch("/api/logout", { method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: "" });
  showLogin();
});
$("controls").addEventListener("submit", (ev) => { ev.preventDefault(); load().catch(() => {}); });
$("period").addEventListener("change", showBoxes);
$("print").addEventListener("click", () => window.print());
// Charts drawn for the screen are drawn again at the printed page's width.
addEventListener("beforeprint", () => { if (window.Chart) for (const c of Object.values(Chart.instances)) c.resize(); });

readAddress();
// A login still valid (cookie) opens the report at once.
fetch("/api/reports?" + question()).then(r => { if (r.status === 401) showLogin(); else start(); })
  .catch(() => { $("error").textContent = "无法连接网页服务"; });
