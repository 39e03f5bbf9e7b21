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
// the channel (or the queue server behind it) comes and goes; reconnects by itself.
function connectHall(query, onMessage, onState) {
  let ws = null;
  let delay = 500;
  const hall = {
    send(text) { if (ws && ws.readyState === 1) { ws.send(text); return true; } return false; },
    close() { hall.closed = true; if (ws) ws.close(); },
    closed: false,
  };
  function open() {
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws?" + query;
    ws = new WebSocket(url);
    ws.onopen = () => { delay = 500; };
    ws.onmessage = (ev) => {
      let m;
      try { m = JSON.parse(ev.data); } catch (e) { return; }
      if (m.t === "snapshot" || m.t === "hello") onState(m.server !== false);
      if (m.t === "server") onState(m.up);
      onMessage(m);
    };
    ws.onclose = () => {
      onState(false);
      if (hall.closed || paused) return;
      setTimeout(open, delay);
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
