"use strict";
// The ticket kiosk: one large button per queue; a ticket is shown and printed by the hall's
// print terminal.
const $ = (id) => document.getElementById(id);
let queues = [];
let busy = false;
let closeTimer = null;
let online = false;
let etas = {};    // each queue's last waiting client and its estimate
let shown = null; // the ticket on the screen

function render() {
  $("buttons").replaceChildren(...queues.map(q =>
    el("button", { "data-queue": q.id, onclick: () => take(q.id) }, q.name,
       el("small", {}, "等候 " + q.waiting + " 人"))));
  for (const b of document.querySelectorAll(".buttons button")) b.disabled = !online;
}

async function take(id) {
  if (busy) return;
  busy = true;
  $("error").textContent = "";
  try {
    const r = await fetch("/api/ticket", { method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" }, body: formBody({ queue: id }) });
    const t = await r.json();
    if (!t.ok) {
      $("error").textContent = t.msg;
    } else {
      $("t-queue").textContent = t.queue_name;
      $("t-number").textContent = t.number;
      $("t-ahead").textContent = "前面还有 " + t.ahead + " 人等候";
      $("t-time").textContent = "取号时间 " + t.time;
      shown = t;
      $("t-eta").textContent = "";
      showEta();
      showTicketCode(t.token);
      $("t-print").textContent = "请留意叫号显示屏和语音提示";
      $("ticket").classList.remove("hidden");
      clearTimeout(closeTimer);
      closeTimer = setTimeout(closeTicket, 15000);
    }
  } catch (e) {
    $("error").textContent = "取号失败，请重试";
  }
  busy = false;
}
// The ticket's own estimate once the hall has worked it out (it is then its queue's last).
function showEta() {
  const e = shown && etas[shown.queue];
  if (e && e.number === shown.number) $("t-eta").textContent = e.text;
}
function closeTicket() { $("ticket").classList.add("hidden"); }
$("t-close").addEventListener("click", closeTicket);

connectHall("role=kiosk", (m) => {
  if (m.t === "snapshot") {
    queues = m.queues.map(q => ({ id: q.id, name: q.name, waiting: q.waiting }));
    etas = m.eta || {};
    render();
  } else if (m.t === "eta") {
    etas = m.queues;
    showEta();
  } else if (m.t === "queue") {
    const q = queues.find(x => x.id === m.queue.id);
    if (q) { q.waiting = m.queue.waiting; render(); }
  }
}, (up) => {
  online = up;
  $("offline").classList.toggle("hidden", up);
  render();
});

// The code of the ticket's own page, for the visitor's phone; nothing without a token.
function showTicketCode(token) {
  const img = document.getElementById("t-qr");
  const note = document.getElementById("t-qr-note");
  img.classList.toggle("hidden", !token);
  note.classList.toggle("hidden", !token);
  if (token) img.src = "/t/" + encodeURIComponent(token) + "/qr.svg";
  else img.removeAttribute("src");
}
