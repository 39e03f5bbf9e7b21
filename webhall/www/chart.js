"use strict";
// Bar charts: groups of bars (one per series) with a value axis and a legend. Drawn by Chart.js
// (Debian's libjs-chart.js, served by the gateway) when the page has it, else by the small
// canvas drawing below.
const CHART_COLORS = ["#1f6feb", "#f59e0b", "#10b981", "#ef4444", "#8b5cf6", "#0ea5e9", "#84cc16", "#ec4899"];

function drawBars(canvas, labels, series) {
  if (window.Chart) {
    const data = {
      labels,
      datasets: series.map((s, j) => ({ label: s.name, data: s.values,
                                        backgroundColor: CHART_COLORS[j % CHART_COLORS.length] })),
    };
    if (canvas.chart) {
      canvas.chart.data = data;
      canvas.chart.update();
    } else {
      canvas.chart = new Chart(canvas, { type: "bar", data, options: {
        animation: false, responsive: true, maintainAspectRatio: false,
        scales: { y: { beginAtZero: true } },
        plugins: { legend: { position: "top", align: "start" } } } });
    }
    return;
  }
  drawCanvasBars(canvas, labels, series);
}

function drawCanvasBars(canvas, labels, series) {
  // Drawn at the size the page gives the canvas, so that text stays sharp and unstretched.
  canvas.width = canvas.clientWidth || canvas.width;
  canvas.height = canvas.clientHeight || canvas.height;
  const ctx = canvas.getContext("2d");
  const W = canvas.width, H = canvas.height;
  ctx.clearRect(0, 0, W, H);
  ctx.font = "13px 'WenQuanYi Zen Hei', sans-serif";
  const left = 44, right = 10, top = 28, bottom = 28;
  let max = 0;
  for (const s of series) for (const v of s.values) max = Math.max(max, v);
  if (max <= 0) max = 1;
  const step = Math.pow(10, Math.floor(Math.log10(max)));
  const nice = [1, 2, 5, 10].map(m => m * step).find(s => max / s <= 5) || step * 10;
  max = Math.ceil(max / nice) * nice;
  ctx.strokeStyle = "#d5dbe3";
  ctx.fillStyle = "#52606d";
  ctx.textAlign = "right";
  for (let v = 0; v <= max + 1e-9; v += nice) {
    const y = top + (H - top - bottom) * (1 - v / max);
    ctx.beginPath(); ctx.moveTo(left, y); ctx.lineTo(W - right, y); ctx.stroke();
    ctx.fillText(String(Math.round(v * 10) / 10), left - 6, y + 4);
  }
  const groupW = (W - left - right) / Math.max(labels.length, 1);
  const barW = Math.max(2, Math.min(28, (groupW * 0.8) / Math.max(series.length, 1)));
  ctx.textAlign = "center";
  labels.forEach((label, i) => {
    const x0 = left + groupW * i + (groupW - barW * series.length) / 2;
    series.forEach((s, j) => {
      const v = s.values[i] || 0;
      const h = (H - top - bottom) * v / max;
      ctx.fillStyle = CHART_COLORS[j % CHART_COLORS.length];
      ctx.fillRect(x0 + j * barW, H - bottom - h, barW - 1, h);
    });
    ctx.fillStyle = "#1d2733";
    if (labels.length <= 24) ctx.fillText(label, left + groupW * i + groupW / 2, H - bottom + 16);
  });
  ctx.textAlign = "left";
  let lx = left;
  series.forEach((s, j) => {
    ctx.fillStyle = CHART_COLORS[j % CHART_COLORS.length];
    ctx.fillRect(lx, 8, 12, 12);
    ctx.fillStyle = "#1d2733";
    ctx.fillText(s.name, lx + 16, 19);
    lx += ctx.measureText(s.name).width + 36;
  });
}
