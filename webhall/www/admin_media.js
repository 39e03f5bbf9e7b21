// The media content of a queue or a counter on /admin (what is spoken and shown when a visitor is
// called): sound and show slices as rows, a list of the placeholders the server fills in, inserted
// into the text last edited. Read-only for a 主管. Needs admin.js (post, canChange).
"use strict";

const mediaColumns = {
  sound: [["address", "地址"], ["state", "状态"], ["text", "声音内容（分段用 `|` 隔开）", "wide"]],
  show: [["address", "地址"], ["state", "状态"], ["align", "对齐"], ["color", "颜色", "color"],
    ["text", "显示内容（分段用 | 隔开）", "wide"]],
};
let mediaTarget = null, lastText = null;

function mediaRow(slice, values) {
  const tr = el("tr", {}, ...mediaColumns[slice].map(([key, , type]) => {
    const input = el("input", { name: key, type: type === "color" ? "color" : "text", autocomplete: "off",
      class: type === "wide" ? "wide" : "" });
    input.value = values[key] ?? (type === "color" ? "#FF0000" : key === "text" ? "" : "0");
    input.disabled = !canChange;
    if (key === "text") input.addEventListener("focus", () => { lastText = input; });
    return el("td", {}, input);
  }));
  if (canChange) tr.append(el("td", {}, el("button", { type: "button", class: "secondary",
    onclick: () => tr.remove() }, "删除")));
  $("media-" + slice).tBodies[0].append(tr);
}

async function openMedia(kind, id, noun) {
  const j = await (await fetch("/api/admin/media?kind=" + kind + "&id=" + encodeURIComponent(id))).json();
  if (!j.ok) { $("message").textContent = j.msg; return; }
  mediaTarget = { kind, id };
  lastText = null;
  $("media-title").textContent = "媒体内容：" + noun + " " + id;
  for (const slice of ["sound", "show"]) {
    $("media-" + slice).replaceChildren(el("thead", {}, el("tr", {},
      ...mediaColumns[slice].map(([, caption]) => el("th", {}, caption)))), el("tbody"));
    for (const values of j[slice + "s"]) mediaRow(slice, values);
  }
  $("media-placeholder").replaceChildren(...j.placeholders.map((p) => el("option", {}, p)));
  for (const b of $("media").querySelectorAll("button.change")) b.classList.toggle("hidden", !canChange);
  $("media").classList.remove("hidden");
  $("media").scrollIntoView();
}

$("media-insert").addEventListener("click", () => {
  const input = lastText || $("media-show").querySelector("tbody tr:last-child input[name=text]") ||
    $("media-sound").querySelector("tbody tr:last-child input[name=text]");
  if (!input) return;
  const at = input.selectionStart ?? input.value.length;
  input.value = input.value.slice(0, at) + $("media-placeholder").value + input.value.slice(at);
});
$("media-add-sound").addEventListener("click", () => mediaRow("sound", {}));
$("media-add-show").addEventListener("click", () => mediaRow("show", {}));
$("media-close").addEventListener("click", () => $("media").classList.add("hidden"));
$("media-save").addEventListener("click", async () => {
  const fields = { kind: mediaTarget.kind, id: mediaTarget.id };
  for (const slice of ["sound", "show"]) {
    [...$("media-" + slice).tBodies[0].rows].forEach((tr, n) => {
      for (const input of tr.querySelectorAll("input")) fields[slice + "_" + input.name + "_" + n] = input.value;
    });
  }
  if (await post("/api/admin/media", fields)) await openMedia(mediaTarget.kind, mediaTarget.id, $("media-title").textContent.split("：")[1].split(" ")[0]);
});
