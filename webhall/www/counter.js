"use strict";
// The counter page: a staff login over the push channel; the gateway holds the counter's
// caller-terminal connection for the login, which outlives this page and a restart of the gateway
// for a grace period (the page takes it up again with its token when its channel is back).
const $ = (id) => document.getElementById(id);
let me = null;
const queues = new Map();
let order = [];

function show(msg) { $("message").textContent = msg || ""; }
function notice(text) {
  $("notices").prepend(el("li", {}, new Date().toLocaleTimeString("zh-CN") + " " + text));
}

function renderLists() {
  $("lists").replaceChildren(...order.filter(id => queues.has(id)).map(id => {
    const q = queues.get(id);
    return el("div", { class: "card", "data-queue": q.id },
      el("h3", {}, q.name + "（等候 " + q.waiting + " 人）"),
      el("ol", {}, ...q.clients.slice(0, 30).map(c => el("li", {}, c.number + (c.name ? " " + c.name : "")))));
  }));
}

function renderCounter(c) {
  if (!me || c.id !== me.counter) return;
  $("current").textContent = c.client || "—";
  $("current-name").textContent = c.client_name || "";
}

// The counter's login outlives this page for a while (a reload, Back, a new tab): its token is
// kept in the browser, and a new page takes the login up again with it.
const SESSION_KEY = "counter_session";
let nextId = 1;
let waiting = null;  // the id of the command whose answer the buttons wait for
const ACTIONS = ["call", "recall", "done", "pause", "transfer"];
function setBusy(id) {
  waiting = id;
  for (const b of ACTIONS) $(b).disabled = id !== null;
}
function newId() { return Date.now().toString(36) + "-" + (nextId++); }
function showLogin(text) {
  me = null;
  setBusy(null);
  $("desk").classList.add("hidden");
  $("login").classList.remove("hidden");
  $("logout").classList.add("hidden");
  $("who").textContent = "";
  $("login-error").textContent = text || "";
}

const hall = connectHall("role=counter", (m) => {
  if (m.t === "hello" && leaving) {
    location.reload();
  } else if (m.t === "hello") {
    // A new channel (this page's first, or after a break): the login is taken up again.
    const token = localStorage.getItem(SESSION_KEY);
    if (token) hall.send(JSON.stringify({ op: "resume", session: token, id: newId() }));
    else if (me) showLogin("连接中断，请重新登录");
  } else if (m.t === "reply" && m.op === "resume" && !m.ok) {
    // Shown in another tab (its login stays), or gone (the grace ran out, the server restarted).
    if (!m.busy) localStorage.removeItem(SESSION_KEY);
    showLogin(m.msg);
  } else if (m.t === "reply" && m.op === "login" && !m.ok) {
    $("login-button").disabled = false;
    $("login-error").textContent = m.msg;
  } else if (m.t === "login") {
    me = m;
    localStorage.setItem(SESSION_KEY, m.session);
    $("login-button").disabled = false;
    $("login").classList.add("hidden");
    $("desk").classList.remove("hidden");
    $("logout").classList.remove("hidden");
    $("who").textContent = m.name + "（" + m.staffer + "） · 窗口 " + m.counter;
    setBusy(null);
    loadQueueNames();
  } else if (m.t === "snapshot") {
    queues.clear();
    order = m.queues.map(q => q.id);
    for (const q of m.queues) queues.set(q.id, q);
    for (const c of m.counters) renderCounter(c);
    renderLists();
  } else if (m.t === "queue") {
    if (!queues.has(m.queue.id)) order.push(m.queue.id);
    queues.set(m.queue.id, m.queue);
    renderLists();
  } else if (m.t === "counter") {
    renderCounter(m.counter);
  } else if (m.t === "reply") {
    if (m.id && m.id === waiting) setBusy(null);
    if (m.op === "logout") { location.reload(); return; }
    if (!m.ok) show(m.msg);
  } else if (m.t === "error") {
    show(m.msg);
  } else if (m.t === "notice") {
    notice(m.text);
  } else if (m.t === "ended") {
    localStorage.removeItem(SESSION_KEY);
    showLogin(m.text);
  } else if (m.t === "expired") {
    localStorage.removeItem(SESSION_KEY);
    showLogin("长时间未操作，已自动退出登录");
  }
}, (up) => { $("offline").classList.toggle("hidden", up); });

async function loadQueueNames() {
  try {
    const r = await fetch("/api/queues");
    const j = await r.json();
    $("transfer-queue").replaceChildren(el("option", { value: "@Done" }, "完成（离开）"),
      ...j.queues.map(q => el("option", { value: q.id }, q.name + "（" + q.id + "）")));
  } catch (e) { /* the select stays as it was */ }
}

$("login").addEventListener("submit", (ev) => {
  ev.preventDefault();
  $("login-error").textContent = "";
  $("login-button").disabled = true;
  if (!hall.send(JSON.stringify({ op: "login", staff: $("staff").value.trim(), password: $("password").value,
                            counter: $("counter").value.trim() }))) {
    $("login-button").disabled = false;
    $("login-error").textContent = "未连接到服务器";
  }
});
// Each command carries an id: sent again after a break it is not run twice, and the buttons wait
// for its answer, so a double click calls one visitor.
function act(op, extra) {
  if (waiting !== null) return;
  show("");
  const id = newId();
  if (!hall.send(JSON.stringify(Object.assign({ op, id }, extra || {})))) return show("未连接到服务器");
  setBusy(id);
}
$("call").addEventListener("click", () => act("call"));
$("recall").addEventListener("click", () => act("recall"));
$("done").addEventListener("click", () => act("done"));
$("pause").addEventListener("click", () => act("pause", { text: $("pause-text").value }));
$("transfer").addEventListener("click", () => act("transfer", { queue: $("transfer-queue").value }));
let leaving = false;
$("logout").addEventListener("click", () => {
  // No new page takes this login up again, whatever becomes of the answer.
  localStorage.removeItem(SESSION_KEY);
  leaving = true;
  if (!hall.send(JSON.stringify({ op: "logout", id: newId() }))) location.reload();
});
// Leaving the page while a visitor is being served asks first (the login itself waits for the
// page to come back).
window.addEventListener("beforeunload", (ev) => {
  if (me && !leaving && $("current").textContent !== "—" && $("current").textContent !== "") {
    ev.preventDefault();
    ev.returnValue = "";
  }
});
