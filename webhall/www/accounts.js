// The accounts page (管理员 only): list, add, reset a password, change a role, remove (asked first).
"use strict";

const $ = (id) => document.getElementById(id);

async function post(fields) {
  const r = await fetch("/api/accounts", { method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: formBody(fields) });
  let j;
  try { j = await r.json(); } catch (e) { j = { ok: false, msg: "服务器没有回答（" + r.status + "）" }; }
  $("message").textContent = j.ok ? "" : j.msg;
  $("done").textContent = j.ok ? "已保存" : "";
  if (j.ok) await load();
  return j.ok;
}

function row(a) {
  const password = el("input", { type: "password", maxlength: "128", placeholder: "新密码", autocomplete: "new-password" });
  const role = el("select", {}, el("option", {}, "主管"), el("option", {}, "管理员"));
  role.value = a.role;
  return el("tr", { "data-name": a.name }, el("td", {}, a.name), el("td", {}, a.role), el("td", {}, a.made),
    el("td", { class: "actions" },
      password, el("button", { class: "secondary", onclick: () => post({ op: "reset", name: a.name, password: password.value }) }, "重设密码"),
      role, el("button", { class: "secondary", onclick: () => post({ op: "role", name: a.name, role: role.value }) }, "修改角色"),
      el("button", { class: "warn", onclick: () => ask(a.name) }, "删除")));
}

let removing = "";
function ask(name) {
  removing = name;
  $("confirm-text").textContent = "确定删除账户 " + name + "？ ";
  $("confirm").classList.remove("hidden");
}
$("confirm-no").addEventListener("click", () => $("confirm").classList.add("hidden"));
$("confirm-yes").addEventListener("click", async () => {
  $("confirm").classList.add("hidden");
  await post({ op: "remove", name: removing });
});

async function load() {
  const r = await fetch("/api/accounts");
  const j = await r.json();
  if (!j.ok) { $("message").textContent = j.msg; return; }
  $("accounts").tBodies[0].replaceChildren(...j.accounts.map(row));
}

$("add").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  if (await post({ op: "add", name: $("add-name").value, password: $("add-password").value, role: $("add-role").value })) {
    $("add-name").value = ""; $("add-password").value = "";
  }
});

fetch("/api/me").then(r => r.json()).then(j => { if (j.ok) $("me").textContent = j.account + "（" + j.role + "）"; });
load().catch(() => { $("message").textContent = "无法连接网页服务"; });
