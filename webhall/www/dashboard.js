"use strict";
// The dashboard: live queues and counters, and a day's figures from the visit history.
const $ = (id) => document.getElementById(id);
const queues = new Map();
let order = [];
const counters = new Map();
let counterOrder = [];
let hall = null;
let refreshTimer = null;

function minutes(s) { return Math.round(s / 6) / 10; }

function renderQueues() {
  $("queues").tBodies[0].replaceChildren(...order.map(id => {
    const q = queues.get(id);
    return el("tr", { "data-queue": q.id }, el("td", {}, q.id), el("td", {}, q.name),
      el("td", { class: "waiting" }, q.waiting), el("td", {}, q.clients.length ? q.clients[0].number : ""));
  }));
}
function renderCounters() {
  $("counters").tBodies[0].replaceChildren(...counterOrder.map(id => {
    const c = counters.get(id);
    return el("tr", { "data-counter": c.id }, el("td", {}, c.name + "（" + c.id + "）"),
      el("td", {}, c.staffer ? c.staffer_name + "（" + c.staffer + "）" : "未登录"),
      el("td", { class: "serving" }, c.client || ""));
  }));
}

async function loadStats() {
  const date = $("date").value;
  const r = await fetch("/api/stats?date=" + encodeURIComponent(date));
  if (r.status === 401) { showLogin("登录已过期，请重新登录"); return; }
  const s = await r.json();
  if (s.ok === false) { $("stats-error").textContent = s.msg; return; }
  $("stats-error").textContent = "";
  const hours = [...Array(24).keys()];
  drawBars($("chart-hours"), hours.map(h => String(h)), s.queues.map(q => ({ name: q.name, values: q.hours })));
  const names = s.queues.map(q => q.name);
  drawBars($("chart-wait"), names, [
    { name: "中位数", values: s.queues.map(q => minutes(q.wait.p50)) },
    { name: "90%", values: s.queues.map(q => minutes(q.wait.p90)) }]);
  drawBars($("chart-service"), names, [
    { name: "中位数", values: s.queues.map(q => minutes(q.service.p50)) },
    { name: "90%", values: s.queues.map(q => minutes(q.service.p90)) }]);
  drawBars($("chart-calls"), s.counters.map(c => c.name), [{ name: "呼叫次数", values: s.counters.map(c => c.calls) }]);
  $("summary").tBodies[0].replaceChildren(...s.queues.map(q => el("tr", { "data-queue": q.id },
    el("td", {}, q.name), el("td", { class: "entries" }, q.entries),
    el("td", {}, minutes(q.wait.p50)), el("td", {}, minutes(q.wait.p90)),
    el("td", {}, minutes(q.service.p50)), el("td", {}, minutes(q.service.p90)))));
  document.body.dataset.statsDate = s.date;
  loadRatings(date).catch(() => {});
}

function scheduleStats() {
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => { loadStats().catch(() => {}); }, 1500);
}

function start() {
  $("login").classList.add("hidden");
  $("board").classList.remove("hidden");
  $("logout").classList.remove("hidden");
  $("date-box").classList.remove("hidden");
  showAdminLinks();
  if (!$("date").value) {
    const d = new Date();
    $("date").value = d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0");
  }
  loadStats().catch(() => {});
  hall = connectHall("role=dashboard", (m) => {
    if (m.t === "snapshot") {
      queues.clear(); counters.clear();
      order = m.queues.map(q => q.id); for (const q of m.queues) queues.set(q.id, q);
      counterOrder = m.counters.map(c => c.id); for (const c of m.counters) counters.set(c.id, c);
      renderQueues(); renderCounters();
    } else if (m.t === "queue") {
      if (!queues.has(m.queue.id)) order.push(m.queue.id);
      queues.set(m.queue.id, m.queue); renderQueues(); scheduleStats();
    } else if (m.t === "expired") {
      showLogin("登录已过期，请重新登录");
    } else if (m.t === "counter") {
      if (!counters.has(m.counter.id)) counterOrder.push(m.counter.id);
      counters.set(m.counter.id, m.counter); renderCounters(); scheduleStats();
    }
  }, (up) => { $("offline").classList.toggle("hidden", up); });
}

function showLogin(msg) {
  if (hall) { hall.close(); hall = null; }
  $("board").classList.add("hidden");
  $("logout").classList.add("hidden");
  $("date-box").classList.add("hidden");
  $("admin-links").classList.add("hidden");
  $("login").classList.remove("hidden");
  $("login-error").textContent = msg || "";
}

$("login").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const r = await fetch("/api/login", { method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: formBody({ name: $("account").value, password: $("password").value }) });
  const j = await r.json();
  if (j.ok) { $("password").value = ""; start(); } else { $("login-error").textContent = j.msg; }
});
$("logout").addEventListener("click", async () => {
  await fetch("/api/logout", { method: "POST", headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: "" });
  showLogin("");
});
$("date").addEventListener("change", () => { loadStats().catch(() => {}); });

// The links to the administration's pages: the accounts for a 管理员 only.
function showAdminLinks() {
  fetch("/api/me").then(r => r.json()).then(j => {
    if (!j.ok) return;
    $("admin-links").classList.remove("hidden");
    $("accounts-link").classList.toggle("hidden", j.role !== "管理员");
  }).catch(() => {});
}

// A login still valid (cookie) opens the dashboard at once.
fetch("/api/stats").then(r => { if (r.ok) start(); }).catch(() => {});
