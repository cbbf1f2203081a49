// Apply to selected: parts of one module's configuration (Basic, Port 1,
// Port 2) copied to the chosen modules, as the window's dialog does. The
// server makes the plan (POST /api/v1/apply/copy-plan, the core's rule of
// what is each module's own), previews it (POST /api/v1/apply?dry_run=1) and
// applies it as a job whose steps arrive on the event stream.
import { call, subscribe } from "../api.js";
import { Texts, el, jsonOf, refusalText } from "./dom.js";

// The core's words for the outcome, sent with every module's result.
function outcomeWords(m) {
  return m.outcome_words ?? m.outcome ?? "";
}

function detailsOf(m) {
  const lines = (m.changes || []).map((c) => `${c.field}: ${c.before} \u2192 ${c.after}`);
  if (m.reason) lines.push(m.reason);
  return lines.join("\n");
}

// A progress event's module, in whichever form it comes: a value per module
// ({mac, outcome, ...}, perhaps under "module"), or a line of text.
function progressOf(data) {
  const p = data?.progress ?? data;
  if (!p || typeof p !== "object") return { line: String(p ?? "") };
  const m = p.mac ? p : p.module && typeof p.module === "object" && p.module.mac ? { ...p, ...p.module } : null;
  return m ? { module: m } : { line: p.line ?? p.text ?? "" };
}

export function openApply(host, sourceRow, targetRows, { onClose, source } = {}) {
  const texts = new Texts();
  let job = null;
  let closed = false;
  let unsubscribe = null;
  let previewed = false;
  // Cancel pressed before the server named the job: sent once it has.
  let cancelAsked = false;

  const rowsByMac = new Map();
  const table = el("table", { class: "ap-results" });
  texts.bind(table, { key: "applyDialogTitle" }, "aria-label");
  const head = el("tr");
  for (const key of ["columnName", "columnMac", "applyColumnResult", "applyColumnDetails"])
    head.append(texts.bind(el("th", { scope: "col" }), { key }));
  const tbody = el("tbody");
  table.append(el("thead", {}, head), tbody);
  for (const r of targetRows) {
    const result = el("td", { class: "ap-result" });
    const details = el("td", { class: "ap-details" });
    const tr = el("tr", { "data-mac": r.mac }, [el("td", { text: r.name ?? "" }), el("td", { text: r.mac }), result, details]);
    tbody.append(tr);
    rowsByMac.set(r.mac.toUpperCase(), { tr, result, details });
  }

  const part = (key, name) => {
    const box = el("input", { type: "checkbox", id: `ap-${name}-${Math.random().toString(36).slice(2, 8)}`, "data-part": name });
    const label = texts.bind(el("label", { for: box.id }), { key });
    box.addEventListener("change", () => {
      previewed = false;
      update();
    });
    return { box, label, name };
  };
  const parts = [part("basicGroup", "basic"), part("port1", "port1"), part("port2", "port2")];
  texts.bind(parts[0].label, { key: "applyPartBasic" }, "title");

  const status = el("p", { class: "ap-status", role: "status", "aria-live": "polite" });
  let statusSource = "";
  const setStatus = (s) => {
    statusSource = s;
    texts.apply(status, s, "text");
  };
  texts.onRefresh(() => setStatus(statusSource));

  const button = (key, cls, fn) => {
    const b = texts.bind(el("button", { type: "button", class: cls }), { key });
    b.addEventListener("click", fn);
    return b;
  };
  const preview = button("applyPreview", "ap-preview", () => start(true));
  const apply = button("applyRun", "ap-run", () => start(false));
  const cancel = button("applyCancel", "ap-cancel", () => (job ? stop() : handle.close()));
  const progress = el("progress", { class: "ap-progress", max: targetRows.length || 1, value: 0 });
  texts.bind(progress, { key: "applyDialogTitle" }, "aria-label");

  const title = texts.bind(el("h2", { class: "ap-title" }), { key: "applyDialogTitle" });
  const root = el("section", { class: "ap-dialog" }, [
    title,
    el("p", { class: "ap-source", text: `${sourceRow.name ?? ""} ${sourceRow.mac}`.trim() }),
    el("div", { class: "ap-parts", role: "group" }, parts.flatMap((p) => [p.box, p.label])),
    table,
    status,
    el("div", { class: "ap-buttons" }, [progress, preview, apply, cancel]),
  ]);
  texts.bind(root, { key: "applyDialogTitle" }, "aria-label");
  host.replaceChildren(root);

  function chosenParts() {
    return parts.filter((p) => p.box.checked).map((p) => p.name);
  }

  function update() {
    const running = job !== null;
    const any = chosenParts().length > 0;
    preview.disabled = running || !any;
    apply.disabled = running || !any || !previewed;
    for (const p of parts) p.box.disabled = running;
    texts.bind(cancel, { key: running ? "applyCancel" : "applyClose" });
  }
  update();

  function showModule(m, final = true) {
    const row = rowsByMac.get(String(m.mac).toUpperCase());
    if (!row) return;
    texts.bind(row.result, outcomeWords(m));
    row.details.textContent = detailsOf(m) || m.text || "";
    row.tr.dataset.outcome = m.outcome ?? "";
    if (final) row.tr.dataset.final = "true";
  }

  function clearRows() {
    for (const { tr, result, details } of rowsByMac.values()) {
      result.textContent = "";
      details.textContent = "";
      delete tr.dataset.outcome;
      delete tr.dataset.final;
    }
    progress.value = 0;
  }

  async function sourceConfig() {
    const shown = source?.();
    if (shown) return shown;
    const r = await call("GET", `/api/v1/modules/${encodeURIComponent(sourceRow.mac)}/config`);
    const a = await jsonOf(r);
    if (!r.ok) throw new Error(refusalText(a) || a?.error?.text || `${r.status}`);
    return a;
  }

  async function start(dryRun) {
    if (job || closed) return;
    clearRows();
    setStatus("");
    job = "starting";
    cancelAsked = false;
    update();
    try {
      const made = await call("POST", "/api/v1/apply/copy-plan", {
        json: { source: await sourceConfig(), parts: chosenParts(), select: targetRows.map((r) => r.mac) },
      });
      const plan = await jsonOf(made);
      if (!made.ok) throw new Error(refusalText(plan) || plan?.error?.text || `${made.status}`);
      // Listening before the job starts: no step of it can be missed.
      const early = [];
      unsubscribe = subscribe((type, data) => {
        if (job === "starting") early.push([type, data]);
        else onEvent(type, data);
      });
      const started = await call("POST", `/api/v1/apply${dryRun ? "?dry_run=1" : ""}`, { json: plan });
      const answer = await jsonOf(started);
      if (!started.ok) throw new Error(refusalText(answer) || answer?.error?.text || `${started.status}`);
      job = answer.job;
      previewed = dryRun;
      if (cancelAsked) stop();
      for (const [type, data] of early) onEvent(type, data);
      // The end may have come before the stream was read: ask once.
      const state = await call("GET", `/api/v1/jobs/${job}`);
      if (state.ok) {
        const s = await state.json();
        if (s.state !== "running" && s.state !== "stopping") finish(s);
        else for (const p of s.progress || []) onEvent("progress", { job, progress: p });
      }
    } catch (e) {
      setStatus(String(e?.message ?? e));
      done();
    }
  }

  function onEvent(type, data) {
    // A progress event names its job as "job"; an end is the job itself ("id").
    const id = type === "end" ? (data?.id ?? data?.job) : data?.job;
    if (closed || job === null || id !== job) {
      if (type === "missed" && job !== null && job !== "starting") recover();
      return;
    }
    if (type === "progress") {
      const p = progressOf(data);
      if (p.module) {
        showModule(p.module, p.module.final !== false);
        progress.value = [...rowsByMac.values()].filter((r) => r.tr.dataset.final).length;
      } else if (p.line) {
        setStatus(p.line);
      }
    } else if (type === "end") {
      finish(data);
    }
  }

  // The stream lost events: the job's state says where it is.
  async function recover() {
    const id = job;
    const r = await call("GET", `/api/v1/jobs/${id}`);
    if (!r.ok || job !== id) return;
    const s = await r.json();
    if (s.state !== "running" && s.state !== "stopping") finish(s);
  }

  function finish(state) {
    if (job === null) return;
    const end = state.end || {};
    const modules = Array.isArray(end.modules) ? end.modules : [];
    const fatal = end.error || state.error?.text;
    if (fatal && !modules.length) {
      // Ended before it reached the modules: none was written.
      // Stopped by the cancel: the job may end "stopped", or "failed" with the stop as its error.
      const stopped = state.state === "stopped" || state.error?.kind === "stopped";
      for (const mac of rowsByMac.keys())
        showModule({
          mac,
          outcome: stopped ? "interrupted" : "failed",
          outcome_words: { key: stopped ? "outcomeInterrupted" : "outcomeFailed" },
          reason: "",
        });
      for (const { details } of rowsByMac.values()) texts.bind(details, { key: "applyNotWritten" });
    }
    for (const m of modules) showModule(m);
    progress.value = progress.max;
    if (fatal) {
      setStatus(typeof fatal === "string" ? fatal : refusalText(end) || fatal.text);
    } else if (end.summary) {
      const s = end.summary;
      setStatus({ key: "applySummary", args: [s.changed + s.ackWrong, s.unchanged, s.failed + s.interrupted, s.wouldChange] });
      if (!s.wouldChange) previewed = false;
    }
    done();
  }

  function done() {
    job = null;
    if (unsubscribe) unsubscribe();
    unsubscribe = null;
    update();
  }

  async function stop() {
    if (job === "starting") cancelAsked = true;
    if (typeof job !== "number") return;
    // As Ctrl-C: the job ends at its next step; its end says what was done.
    await call("DELETE", `/api/v1/jobs/${job}`);
  }

  const handle = {
    close() {
      if (closed) return;
      if (job !== null) stop();
      closed = true;
      if (unsubscribe) unsubscribe();
      texts.close();
      root.remove();
      onClose?.();
    },
  };
  return handle;
}
