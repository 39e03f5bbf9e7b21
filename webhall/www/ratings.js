// The dashboard's ratings of the day per counter and per staff member, and how well today's wait
// estimates (given at ticket time) matched the waits that followed.
"use strict";

async function loadRatings(date) {
  const r = await fetch("/api/ratings?date=" + encodeURIComponent(date));
  const s = await r.json();
  if (s.ok === false) { document.getElementById("ratings-error").textContent = s.msg; return; }
  document.getElementById("ratings-error").textContent = "";
  const rows = (groups, kind) => groups.map(g => el("tr", { ["data-" + kind]: g.id },
    el("td", {}, g.name === g.id ? g.id : g.name + "（" + g.id + "）"), el("td", { class: "count" }, g.count),
    el("td", { class: "mean" }, g.mean.toFixed(1)), el("td", {}, g.stars.join(" / "))));
  const none = (n) => el("tr", {}, el("td", { colspan: n }, "当日暂无评价"));
  document.querySelector("#ratings-counters tbody").replaceChildren(
    ...(s.counters.length ? rows(s.counters, "counter") : [none(4)]));
  document.querySelector("#ratings-staffers tbody").replaceChildren(
    ...(s.staffers.length ? rows(s.staffers, "staffer") : [none(4)]));
  const acc = document.getElementById("eta-accuracy");
  if (!s.eta) acc.textContent = "等候时间估计的准确度只统计当天";
  else if (!s.eta.count) acc.textContent = "等候时间估计：当天尚无已叫号的估计";
  else acc.textContent = "等候时间估计（取号时）与实际等候之差：平均 " + s.eta.mae_min.toFixed(1) +
    " 分钟，90% 在 " + s.eta.p90_min.toFixed(1) + " 分钟以内（" + s.eta.count + " 人）";
  document.body.dataset.ratingsDate = s.date;
}
