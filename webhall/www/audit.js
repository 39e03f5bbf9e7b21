// The audit page (管理员 and 主管): who changed what, when, from where, before and after.
"use strict";

const $ = (id) => document.getElementById(id);

async function load() {
  const q = new URLSearchParams();
  if ($("from").value) q.set("from", $("from").value);
  if ($("to").value) q.set("to", $("to").value);
  const r = await fetch("/api/audit?" + q.toString());
  const j = await r.json();
  $("message").textContent = j.ok ? (j.rows.length ? "" : "这段时间没有修改") : j.msg;
  if (!j.ok) return;
  $("audit").tBodies[0].replaceChildren(...j.rows.map(e => el("tr", {},
    el("td", {}, e.when), el("td", {}, e.account), el("td", {}, e.address), el("td", {}, e.what),
    el("td", { class: "change" }, e.before), el("td", { class: "change" }, e.after))));
}

$("range").addEventListener("submit", (ev) => { ev.preventDefault(); load().catch(() => {}); });
load().catch(() => { $("message").textContent = "无法连接网页服务"; });
