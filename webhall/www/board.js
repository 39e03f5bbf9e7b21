"use strict";
// The display board: the call in large type, the last calls, every queue's waiting numbers,
// the announcement spoken from the sound the gateway makes.
const state = { queues: new Map(), order: [], calls: [], etas: {} };
const params = new URLSearchParams(location.search);
const query = new URLSearchParams({ role: "board" });
for (const k of ["queues", "counters"]) if (params.get(k)) query.set(k, params.get(k));
const speechQueue = [];
let speaking = false;
let soundBlocked = false;

function sameCall(a, b) { return a.number === b.number && a.counter === b.counter; }

function renderCalls() {
  const latest = state.calls[0];
  document.getElementById("now-number").textContent = latest ? latest.number : "—";
  document.getElementById("now-counter").textContent = latest ? latest.counter_name : "";
  document.getElementById("now-text").textContent = latest && latest.number ? latest.text : "";
  const list = document.getElementById("recent-list");
  list.replaceChildren(...state.calls.slice(1, 7).map(c =>
    el("li", {}, el("b", {}, c.number || c.text), el("span", {}, c.counter_name || ""))));
}

// What the queue's last waiting client can expect; the next ticket waits at least as long.
function etaText(id) {
  const e = state.etas[id];
  return e ? "队尾" + e.text : "";
}

function renderQueues() {
  const box = document.getElementById("queues");
  box.replaceChildren(...state.order.map(id => {
    const q = state.queues.get(id);
    return el("div", { class: "queue", "data-queue": q.id },
      el("h3", {}, el("span", { class: "name", title: q.name }, q.name),
         el("span", { class: "count" }, "等候 " + q.waiting + " 人")),
      el("div", { class: "eta", title: etaText(q.id) }, etaText(q.id)),
      el("div", { class: "numbers" }, ...q.clients.slice(0, 12).map(c => el("span", { class: "waiting" }, c.number))));
  }));
}

function playNext() {
  if (speaking || speechQueue.length === 0) return;
  speaking = true;
  const url = speechQueue.shift();
  const audio = new Audio(url);
  const done = () => { speaking = false; setTimeout(playNext, 300); };
  audio.onended = done;
  audio.onerror = done;
  audio.play().then(() => {
    document.body.dataset.played = url;
  }).catch(() => {
    soundBlocked = true;
    document.getElementById("sound").classList.remove("hidden");
    speechQueue.unshift(url);
    speaking = false;
  });
}

document.getElementById("sound").addEventListener("click", () => {
  soundBlocked = false;
  document.getElementById("sound").classList.add("hidden");
  playNext();
});

connectHall(query.toString(), (m) => {
  if (m.t === "snapshot") {
    state.queues.clear();
    state.order = m.queues.map(q => q.id);
    for (const q of m.queues) state.queues.set(q.id, q);
    state.etas = m.eta || {};
    state.calls = m.calls.filter(c => c.number)
      .filter((c, i, all) => all.findIndex(d => sameCall(c, d)) === i);
    renderQueues();
    renderCalls();
  } else if (m.t === "queue") {
    if (!state.queues.has(m.queue.id)) state.order.push(m.queue.id);
    state.queues.set(m.queue.id, m.queue);
    renderQueues();
  } else if (m.t === "eta") {
    state.etas = m.queues;
    renderQueues();
  } else if (m.t === "call") {
    if (!m.call.number) {
      // A notice without a ticket number (a counter's pause): shown small, the call stays.
      document.getElementById("now-text").textContent = (m.call.counter_name ? m.call.counter_name + "：" : "") + m.call.text;
      return;
    }
    // A recall moves its number to the top instead of listing it twice.
    state.calls = [m.call, ...state.calls.filter(c => !sameCall(c, m.call))].slice(0, 8);
    renderCalls();
    const now = document.getElementById("now");
    now.classList.remove("flash");
    void now.offsetWidth;
    now.classList.add("flash");
    document.body.dataset.lastCall = m.call.seq;
  } else if (m.t === "speech") {
    speechQueue.push(m.url);
    if (!soundBlocked) playNext();
  }
}, (up) => {
  document.getElementById("offline").classList.toggle("hidden", up);
  document.body.dataset.connected = up ? "1" : "0";
});
