// The hall's configuration (/admin): queues, counters, staff and the hall's settings. A 管理员
// changes them; a 主管 sees them read-only (the server refuses a 主管's change in any case).
"use strict";

const $ = (id) => document.getElementById(id);

// Each kind: its API, its list's key, the form's fields [key, caption, type] and the list's columns.
const kinds = {
  queues: { api: "/api/admin/queues", list: "queues", noun: "队列",
    fields: [["new_id", "业务 ID"], ["name_show", "业务名称"], ["name_call", "呼叫名称"], ["prefix", "ID 前缀"],
      ["first_id", "开始数字", "1"], ["last_id", "结束数字（0 不限）", "0"], ["max_count", "数量上限", "0"],
      ["attach", "附属队列（队列ID:级别，逗号隔开）"], ["area", "区域"], ["priority", "级别", "0"],
      ["second_doing", "用时（秒）", "10"], ["min_count", "下限", "0"], ["same_kind", "同等队列"],
      ["print_count", "打印张数", "1"], ["tip_minutes", "后续提示间隔（分钟，0 不提示）", "0"],
      ["tip_content", "后续提示内容"]],
    columns: [["id", "ID"], ["name_show", "名称"], ["prefix", "前缀"], ["first_id", "开始"], ["last_id", "结束"],
      ["max_count", "上限"], ["attach", "附属队列"], ["visitors", "现有客户"]] },
  counters: { api: "/api/admin/counters", list: "counters", noun: "诊室",
    fields: [["new_id", "ID（最多 6 个字母、数字）"], ["name_show", "显示名称"], ["name_call", "呼叫名称"],
      ["attach", "附属队列（队列ID:级别，逗号隔开）"]],
    columns: [["id", "ID"], ["name_show", "显示名称"], ["name_call", "呼叫名称"], ["attach", "附属队列"]] },
  staff: { api: "/api/admin/staff", list: "staff", noun: "员工",
    fields: [["new_id", "ID"], ["name", "姓名"], ["dept", "部门"], ["attach", "附属队列（队列ID:级别，逗号隔开）"],
      ["password", "密码（空着不改）", "", "password"]],
    columns: [["id", "ID"], ["name", "姓名"], ["dept", "部门"], ["attach", "附属队列"], ["has_password", "密码"]] },
};
const settingNames = { port_play: "播放器端口", port_viropr: "呼叫器端口", port_eye: "管理器端口",
  port_3pary: "第三方端口", port_hard: "导检器端口", port_print: "打印端口", number_length: "号码长度",
  name_length: "名字长度", count_alarm: "警报数量", hold_day: "数据保留天数", first_id: "开始数字",
  last_id: "结束数字", prefix: "号码前缀", organ: "机构代码", hall_address: "手机访问地址" };
let canChange = false;

async function post(api, fields) {
  const r = await fetch(api, { method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: formBody(fields) });
  let j;
  try { j = await r.json(); } catch (e) { j = { ok: false, msg: "服务器没有回答（" + r.status + "）" }; }
  $("message").textContent = j.ok ? "" : j.msg;
  $("done").textContent = j.ok ? "已保存" : "";
  return j.ok;
}

function shown(key, value) {
  if (key === "has_password") return value ? "已设" : "没有";
  return String(value);
}

// The form of one kind: empty for a new record, or filled from `record` (its id kept in `editing`).
function build(name) {
  const k = kinds[name], section = document.querySelector(`[data-kind="${name}"]`);
  const table = el("table", { id: name + "-list" }, el("thead", {}, el("tr", {},
    ...k.columns.map(([, caption]) => el("th", {}, caption)), el("th", {}, "操作"))), el("tbody"));
  const inputs = {};
  const form = el("form", { class: "row", id: name + "-form" },
    ...k.fields.map(([key, caption, initial, type]) => {
      inputs[key] = el("input", { name: key, type: type || "text", autocomplete: type ? "new-password" : "off" });
      inputs[key].value = initial || "";
      return el("label", {}, caption, inputs[key]);
    }),
    el("button", { type: "submit" }, "保存"),
    el("button", { type: "button", class: "secondary", onclick: () => fill(null) }, "新建"));
  let editing = "";
  const fill = (record) => {
    editing = record ? record.id : "";
    for (const [key, , initial] of k.fields) {
      const from = key === "new_id" ? "id" : key;
      inputs[key].value = record ? (key === "password" ? "" : shown(from, record[from])) : (initial || "");
    }
  };
  form.addEventListener("submit", async (ev) => {
    ev.preventDefault();
    const fields = { op: "save", id: editing };
    for (const key of Object.keys(inputs)) fields[key] = inputs[key].value;
    if (await post(k.api, fields)) { fill(null); await load(name); }
  });
  section.append(table);
  if (canChange) section.append(form);
  k.row = (record) => el("tr", { "data-id": record.id },
    ...k.columns.map(([key]) => el("td", {}, shown(key, record[key]))),
    el("td", { class: "actions" }, ...(name === "queues" ? [el("a", { target: "_blank",
      href: "/api/admin/ticket.png?queue=" + encodeURIComponent(record.id) }, "票样")] : []),
      ...(name !== "staff" ? [el("button", { class: "secondary media",
        onclick: () => openMedia(name === "queues" ? "queue" : "counter", record.id, k.noun) }, "媒体")] : []),
      ...(canChange ? [
      el("button", { class: "secondary", onclick: () => fill(record) }, "修改"),
      el("button", { class: "warn", onclick: () => ask(name, record) }, "删除")] : [])));
}

let removing = null;
function ask(name, record) {
  removing = { name, id: record.id };
  const waiting = record.visitors ? "（队列里还有 " + record.visitors + " 位客户）" : "";
  $("confirm-text").textContent = "确定删除" + kinds[name].noun + " " + record.id + waiting + "？删除立即生效，不能撤销。 ";
  $("confirm").classList.remove("hidden");
}
$("confirm-no").addEventListener("click", () => $("confirm").classList.add("hidden"));
$("confirm-yes").addEventListener("click", async () => {
  $("confirm").classList.add("hidden");
  if (await post(kinds[removing.name].api, { op: "delete", id: removing.id })) await load(removing.name);
});

async function load(name) {
  const k = kinds[name];
  const j = await (await fetch(k.api)).json();
  if (!j.ok) { $("message").textContent = j.msg; return; }
  $(name + "-list").tBodies[0].replaceChildren(...j[k.list].map(k.row));
}

async function loadSettings() {
  const j = await (await fetch("/api/admin/settings")).json();
  if (!j.ok) { $("message").textContent = j.msg; return; }
  const form = $("settings");
  form.replaceChildren(...Object.entries(j.settings).map(([key, value]) => {
    const input = el("input", { name: key, autocomplete: "off" });
    input.value = value;
    input.disabled = !canChange;
    return el("label", {}, settingNames[key] || key, input);
  }));
  // The keypads' device word is never sent to the page: typed here only to change it.
  const word = el("input", { name: "device_word", type: "password", autocomplete: "new-password",
    placeholder: "••••（不修改请留空）" });
  word.disabled = !canChange;
  form.append(el("label", {}, "设备口令", word),
    el("p", { class: "note" }, "端口、设备口令等设置在排队服务器下次启动时生效。"));
  if (canChange) form.append(el("button", { type: "submit" }, "保存设置"));
}
$("settings").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  const fields = {};
  for (const input of $("settings").querySelectorAll("input")) fields[input.name] = input.value;
  if (await post("/api/admin/settings", fields)) await loadSettings();
});

fetch("/api/me").then(r => r.json()).then(async (j) => {
  if (!j.ok) { $("message").textContent = j.msg; return; }
  $("me").textContent = j.account + "（" + j.role + "）";
  canChange = j.role === "管理员";
  $("readonly").classList.toggle("hidden", canChange);
  for (const name of Object.keys(kinds)) { build(name); await load(name); }
  await loadSettings();
}).catch(() => { $("message").textContent = "无法连接网页服务"; });
