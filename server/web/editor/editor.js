// One module's window in the page: its pages (Basic, Port 1, Port 2; one
// port for a legacy module), Set ALL, Reset, Save and Load. Everything the
// window decides by a rule is asked of the server: the diff and the checks
// (PATCH ?dry_run=1), the write with its echo (PATCH with If-Match), the
// .cfg bytes both ways (GET ?format=cfg, POST /api/v1/convert).
import { call, fields } from "../api.js";
import { lang } from "../i18n.js";
import { Texts, ask, changeList, download, el, jsonOf, refusalText, say, tell } from "./dom.js";
import { Form, valueAt } from "./form.js";

import { openApply as openApplyDialog } from "./apply.js";

// As the window: after a write the module restarts, and its operations wait 5 s.
export const REBOOT_LOCK_MS = 5000;

// What each module's pages showed, by MAC, while open and after: the apply
// dialog copies what the operator last had on screen, as the window does.
const open = new Map();
const lastShown = new Map();
export function shownConfig(mac) {
  return open.get(mac)?.() ?? lastShown.get(mac) ?? null;
}

const enc = encodeURIComponent;

// Apply to selected: what the source module's pages show when it is open
// here, else its configuration as read.
export function openApply(host, sourceRow, targetRows, options = {}) {
  return openApplyDialog(host, sourceRow, targetRows, { source: () => shownConfig(sourceRow.mac), ...options });
}

export function openModule(host, row, { onClose, onChanged } = {}) {
  const mac = row.mac;
  const legacy = row.generation === "legacy" || row.version === "1.0";
  const texts = new Texts();
  const base = `/api/v1/modules/${enc(mac)}/config`;
  let module = null; // {json, etag}: the module's configuration as last read
  let shown = null; // the configuration under the pages (the module's, or a loaded file's)
  let form = null;
  let busy = false;
  let lockTimer = null;
  let closed = false;

  const status = el("p", { class: "ed-status", role: "status", "aria-live": "polite" });
  let statusSource = "";
  const setStatus = (source) => {
    statusSource = source;
    texts.apply(status, () => say({ key: "statusPrefix" }) + say(statusSource), "text");
  };
  texts.onRefresh(() => setStatus(statusSource));

  const title = el("h2", { class: "ed-title", text: `${row.name ?? ""} ${mac}`.trim() });
  const button = (key, cls, fn) => {
    const b = texts.bind(el("button", { type: "button", class: cls }), { key });
    b.addEventListener("click", fn);
    return b;
  };
  const setAll = button("setAll", "ed-set-all", () => run(doSetAll));
  const reset = button("reset", "ed-reset", () => run(doReset));
  const save = button("saveConfig", "ed-save", () => run(doSave, { lock: false }));
  const load = button("loadConfig", "ed-load", () => picker.click());
  const close = button("applyClose", "ed-close", () => handle.close());
  const withPassword = el("input", { type: "checkbox", id: `ed-pw-${mac.replace(/:/g, "")}`, class: "ed-pw" });
  const withPasswordLabel = texts.bind(el("label", { for: withPassword.id }), { key: "savePassword" });
  const picker = el("input", { type: "file", accept: ".cfg", class: "ed-hidden", tabindex: "-1" });
  texts.bind(picker, { key: "loadConfig" }, "aria-label");
  picker.addEventListener("change", () => run(doLoad, { lock: false }));
  const body = el("div", { class: "ed-body" });
  const root = el("section", { class: "ed-module" }, [
    title,
    body,
    el("div", { class: "ed-actions" }, [
      setAll,
      reset,
      save,
      el("span", { class: "ed-pw-row" }, [withPassword, withPasswordLabel]),
      load,
      picker,
      close,
    ]),
    status,
  ]);
  texts.bind(root, () => `${say({ key: "windowTitle" })} ${mac}`, "aria-label");
  host.replaceChildren(root);
  setStatus("");

  const lockables = [setAll, reset];
  const operations = [setAll, reset, save, load];
  const enable = (list, on) => list.forEach((b) => (b.disabled = !on));

  // One operation at a time, as the window's busy flag.
  async function run(fn, { lock = true } = {}) {
    if (busy || closed) return;
    busy = true;
    if (lock) enable(operations, false);
    try {
      await fn();
    } catch (e) {
      if (!closed) setStatus(String(e?.message ?? e));
    } finally {
      busy = false;
      if (!closed) {
        enable([save, load], form !== null);
        if (lock && !lockTimer) enable(lockables, module !== null);
      }
    }
  }

  // The API's own words for an error it answered.
  const errorText = (answer, response) =>
    answer?.error ? refusalText(answer) || answer.error.text : `${response.status} ${response.statusText}`;

  async function read() {
    const response = await call("GET", base);
    const answer = await jsonOf(response);
    if (!response.ok) {
      setStatus({ key: "readFailed" });
      await tell(host, texts, errorText(answer, response));
      return null;
    }
    return { json: answer, etag: response.headers.get("ETag") };
  }

  function showHelp(field) {
    tell(host, texts, field.help);
  }

  async function start() {
    const table = await fields();
    const got = await read();
    if (closed) return;
    form = new Form(table, legacy ? "legacy" : got?.json?.generation || row.generation || "current", texts, showHelp);
    body.replaceChildren(form.root);
    if (!got) {
      enable(lockables, false);
      return;
    }
    module = got;
    shown = got.json;
    form.show(shown);
    setStatus({ key: "readOk" });
    enable(lockables, true);
  }

  // ---- Set ALL --------------------------------------------------------------

  async function patch(partial, dryRun) {
    const response = await call("PATCH", base + (dryRun ? "?dry_run=1" : ""), {
      json: partial,
      headers: module.etag ? { "If-Match": module.etag } : {},
    });
    return { response, answer: await jsonOf(response) };
  }

  async function doSetAll() {
    setStatus("");
    const partial = form.changedFrom(module.json) ?? {};
    let { response, answer } = await patch(partial, true);
    if (await refused(response, answer)) return;
    const content = answer.changes?.length
      ? changeList(answer.changes, (f) => form.labelOf(f))
      : texts.bind(el("p", { class: "ed-none" }), { key: "noChanges" });
    const yes = await ask(host, texts, {
      title: { key: "applyColumnDetails" },
      content,
      yes: { key: "setAll" },
      no: { key: "applyCancel" },
    });
    if (!yes || closed) return;
    ({ response, answer } = await patch(partial, false));
    if (await refused(response, answer)) return;
    module = { json: merge(module.json, partial), etag: response.headers.get("ETag") || module.etag };
    if (!answer.written) {
      setStatus({ key: "noChanges" });
      return;
    }
    onChanged?.(mac);
    if (answer.reboots) {
      setStatus({ key: "writeAllOk" });
      lockForReboot();
    } else {
      setStatus({ key: "writeAllOk" });
    }
  }

  // 400: the refusal in the current language; 412: what changed on the
  // module since it was read; others: the API's error. True when refused.
  async function refused(response, answer) {
    if (response.ok) return false;
    if (response.status === 412) {
      await showStale(answer);
      return true;
    }
    if (answer?.error?.kind === "echo_mismatch") setStatus({ key: "writeFailed" });
    await tell(host, texts, () => errorText(answer, response));
    return true;
  }

  async function showStale(answer) {
    const now = answer?.current ?? {};
    const moved = [];
    for (const c of form.controls) {
      const before = valueAt(module.json, c.field.name);
      const after = valueAt(now, c.field.name);
      if (JSON.stringify(before) !== JSON.stringify(after))
        moved.push({ field: c.field.name, before: JSON.stringify(before), after: JSON.stringify(after) });
    }
    const content = el("div", { class: "ed-stale" }, [
      texts.bind(el("p"), { key: "staleConfig" }),
      texts.bind(el("p", { class: "ed-sub" }), { key: "changedOnModule" }),
      changeList(moved, (f) => form.labelOf(f)),
    ]);
    const again = await ask(host, texts, {
      title: { key: "staleConfig" },
      content,
      yes: { key: "readAgain" },
      no: { key: "applyCancel" },
    });
    if (!again || closed) return;
    // The module's values under the operator's edits: what they typed stays.
    const edits = form.changedFrom(shown);
    module = { json: now, etag: answer.etag };
    shown = now;
    form.show(now);
    if (edits) form.show(merge(now, edits));
  }

  function lockForReboot() {
    enable(lockables, false);
    clearTimeout(lockTimer);
    lockTimer = setTimeout(() => {
      lockTimer = null;
      if (closed) return;
      enable(lockables, !busy);
      setStatus({ key: "rebootDone" });
    }, REBOOT_LOCK_MS);
  }

  // ---- Reset ------------------------------------------------------------------

  async function doReset() {
    setStatus("");
    // A legacy module takes the current reset too; the operator is told first.
    if (legacy) await tell(host, texts, { key: "isOld" });
    if (closed) return;
    const response = await call("POST", `/api/v1/modules/${enc(mac)}/reset`, { body: "" });
    const answer = await jsonOf(response);
    if (!response.ok) {
      await tell(host, texts, () => errorText(answer, response));
      return;
    }
    setStatus({ key: "resetOk" });
    onChanged?.(mac);
  }

  // ---- Save and Load ------------------------------------------------------------

  async function doSave() {
    setStatus("");
    const secrets = withPassword.checked ? "with_secrets=1" : "";
    const name = `${(valueAt(form.values(), "name") || mac.replace(/:/g, "")).replace(/[\\/:*?"<>|]/g, "_")}.cfg`;
    let response;
    if (shown === module?.json && !form.changedFrom(shown)) {
      // The module's own bytes, as `orbtallix read -o FILE.cfg` saves them.
      response = await call("GET", `${base}?format=cfg${secrets ? "&" + secrets : ""}`);
    } else {
      // What the pages show, made into bytes by the server from the
      // configuration under them (its raw bytes keep what no page shows).
      let under = shown;
      if (secrets && shown === module?.json) {
        const r = await call("GET", `${base}?with_secrets=1`);
        if (!r.ok) return tell(host, texts, errorText(await jsonOf(r), r));
        under = await r.json();
      }
      response = await call("POST", `/api/v1/convert?to=cfg${secrets ? "&" + secrets : ""}`, {
        json: form.over(under),
      });
    }
    if (!response.ok) {
      await tell(host, texts, errorText(await jsonOf(response), response));
      return;
    }
    download(await response.arrayBuffer(), name);
    await tell(host, texts, { key: "saveOk" });
  }

  async function doLoad() {
    const file = picker.files?.[0];
    picker.value = "";
    if (!file) return;
    let bytes;
    try {
      bytes = await file.arrayBuffer();
    } catch {
      await tell(host, texts, { key: "loadReadFailed" });
      return;
    }
    // The server reads the bytes (the core's codec); the page shows its JSON.
    // Of the open module's generation: the server refuses another's file.
    const generation = legacy ? "legacy" : "current";
    const response = await call("POST", `/api/v1/convert?to=json&with_secrets=1&generation=${generation}`, {
      body: bytes,
      headers: { "Content-Type": "application/octet-stream" },
    });
    const answer = await jsonOf(response);
    if (!response.ok) {
      await tell(host, texts, errorText(answer, response));
      return;
    }
    shown = answer;
    form.show(shown);
    await tell(host, texts, { key: "loadOk" });
  }

  open.set(mac, () => (form && shown ? form.over(shown) : null));
  enable(operations, false);
  start()
    .catch((e) => setStatus(String(e?.message ?? e)))
    .finally(() => {
      // A legacy module's .cfg is its 55-byte record, as the command line saves it.
      if (!closed) enable([save, load], form !== null);
    });

  const handle = {
    close() {
      if (closed) return;
      closed = true;
      clearTimeout(lockTimer);
      const last = open.get(mac)?.();
      if (last) lastShown.set(mac, last);
      open.delete(mac);
      texts.close();
      root.remove();
      onClose?.();
    },
    // For the list: the language the page shows now.
    get lang() {
      return lang();
    },
  };
  return handle;
}

// base with the fields of partial over it.
function merge(base, partial) {
  const out = structuredClone(base);
  const walk = (o, p) => {
    for (const [k, v] of Object.entries(p)) {
      if (v && typeof v === "object" && !Array.isArray(v)) walk((o[k] ||= {}), v);
      else o[k] = v;
    }
  };
  walk(out, partial || {});
  return out;
}
