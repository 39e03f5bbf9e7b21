// Shared by every page: the push channel with automatic reconnection, and small DOM helpers.
"use strict";

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === "class") e.className = v;
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}

// Opens /ws with the query, calls onMessage(obj) for every update and onState(connected) when
// the channel (or the queue server behind it) comes and goes; reconnects by itself. A channel
// refused before it opened (the gateway restarted and does not know the page yet) runs
// beforeRetry(), a promise, before the next try.
function connectHall(query, onMessage, onState, beforeRetry) {
  let ws = null;
  let delay = 500;
  let up = false;
  const state = (v) => { up = v; onState(v); };
  const hall = {
    send(text) { if (ws && ws.readyState === 1) { ws.send(text); return true; } return false; },
    close() { hall.closed = true; if (ws) ws.close(); },
    closed: false,
  };
  function open() {
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws?" + query;
    ws = new WebSocket(url);
    let opened = false;
    ws.onopen = () => { opened = true; delay = 500; };
    ws.onmessage = (ev) => {
      let m;
      try { m = JSON.parse(ev.data); } catch (e) { return; }
      if (m.t === "snapshot" || m.t === "hello") state(m.server !== false);
      else if (m.t === "server") state(m.up);
      else if (m.t === "ticket" && !up) state(true);  // a ticket page hears only its ticket
      onMessage(m);
    };
    ws.onclose = () => {
      state(false);
      if (hall.closed || paused) return;
      const again = () => setTimeout(open, delay);
      if (!opened && beforeRetry) beforeRetry().catch(() => {}).finally(again);
      else again();
      delay = Math.min(delay * 2, 5000);
    };
  }
  // A page the browser leaves (and may keep in its back-forward cache) closes its channel, so
  // that the gateway knows at once; shown again from that cache, it opens a new one.
  let paused = false;
  addEventListener("pagehide", () => { paused = true; if (ws) ws.close(); });
  addEventListener("pageshow", (ev) => {
    if (ev.persisted && paused && !hall.closed) { paused = false; delay = 500; open(); }
  });
  open();
  return hall;
}

function formBody(obj) {
  return Object.entries(obj).map(([k, v]) => encodeURIComponent(k) + "=" + encodeURIComponent(v)).join("&");
}
