// The visitor's ticket page: its own ticket only, live over the push channel; an alert with
// sound, vibration and a system notification when few are ahead and when a counter calls.
"use strict";

const token = location.pathname.split("/")[2] || "";
const $ = (id) => document.getElementById(id);
let audio = null;
let lastAlert = "";

function beep() {
  try {
    audio = audio || new (window.AudioContext || window.webkitAudioContext)();
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.frequency.value = 880;
    gain.gain.value = 0.3;
    osc.connect(gain).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + 0.6);
  } catch (e) { /* no sound where the browser refuses it */ }
}

function alertVisitor(kind, text) {
  if (lastAlert === kind + text) return;
  lastAlert = kind + text;
  const box = $("alert");
  box.textContent = text;
  box.className = "tk-alert " + kind;
  document.body.dataset.alert = kind;
  beep();
  if (navigator.vibrate) navigator.vibrate(kind === "called" ? [400, 200, 400, 200, 400] : [300]);
  if (window.Notification && Notification.permission === "granted") {
    try { new Notification("排队提醒", { body: text }); } catch (e) { /* page-only alert */ }
  }
}

function show(m) {
  document.body.dataset.state = m.state;
  if (m.queue) $("queue").textContent = m.queue;
  if (m.number) $("number").textContent = m.number;
  if (m.state === "waiting") {
    $("status").textContent = m.ahead === 0 ? "下一位就是您" : "您前面还有 " + m.ahead + " 人";
    $("status").dataset.ahead = m.ahead;
    $("eta").textContent = m.eta || "";
    if (m.near) alertVisitor("near", "快到您了，请回到大厅等候");
    else { $("alert").className = "tk-alert hidden"; lastAlert = ""; }
  } else if (m.state === "called") {
    $("eta").textContent = "";
    $("status").textContent = "正在为您办理";
    alertVisitor("called", m.counter ? "请到" + m.counter : "请到窗口办理");
  } else {
    $("eta").textContent = "";
    $("status").textContent = "本次办理已结束，谢谢您的光临";
    $("alert").className = "tk-alert hidden";
    if (!rated) $("rate").classList.remove("hidden");
  }
}

// The rating of a finished visit: 1 to 5 stars and a short remark, sent once.
let rated = false;
let score = 0;
for (let i = 1; i <= 5; i++) {
  $("stars").append(el("button", { type: "button", class: "star", "data-score": i, onclick: () => {
    score = i;
    document.querySelectorAll(".star").forEach((s) => s.classList.toggle("on", Number(s.dataset.score) <= i));
    $("rate-send").disabled = false;
  } }, "★"));
}
$("rate").addEventListener("submit", async (ev) => {
  ev.preventDefault();
  $("rate-send").disabled = true;
  let r = { ok: false, result: "error", msg: "评价未能提交，请稍后再试" };
  try {
    const res = await fetch("/api/rate", { method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: formBody({ token, score, remark: $("remark").value }) });
    r = await res.json();
  } catch (e) { /* shown as not sent */ }
  $("rate-result").textContent = r.msg;
  $("rate-result").dataset.result = r.result;
  $("rate-result").classList.remove("hidden");
  if (r.ok || r.result === "already_rated") {
    rated = true;
    $("rate").classList.add("hidden");
  } else {
    $("rate-send").disabled = false;
  }
});

if (window.Notification && Notification.permission === "default") {
  $("notify").classList.remove("hidden");
  $("notify").addEventListener("click", () => {
    beep();  // a user gesture unlocks the sound as well
    Notification.requestPermission().finally(() => $("notify").classList.add("hidden"));
  });
}

// A gateway started again learns the ticket when its page is asked for: asked before the
// channel is tried again.
connectHall("role=ticket&token=" + encodeURIComponent(token), (m) => {
  if (m.t === "ticket") show(m);
}, (up) => $("offline").classList.toggle("hidden", up),
() => fetch(location.pathname, { cache: "no-store" }));
