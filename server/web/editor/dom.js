// Small helpers of the editor's views: elements built with properties (never
// HTML text, so the page's CSP holds), texts that follow the language, and
// the window's message boxes as modal <dialog>s.
import { lang, onLang, ui, words } from "../i18n.js";

export function el(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v === undefined || v === null) continue;
    if (k === "class") e.className = v;
    else if (k === "text") e.textContent = v;
    else if (k.startsWith("on")) e.addEventListener(k.slice(2), v);
    else if (k in e && typeof v !== "string") e[k] = v;
    else e.setAttribute(k, v);
  }
  for (const c of [].concat(children)) if (c !== null && c !== undefined && c !== false) e.append(c);
  return e;
}

// A text source: a UiText key, an {en, zh} pair from the API, a function, or a plain string.
export function say(source) {
  if (source === null || source === undefined) return "";
  if (typeof source === "function") return say(source());
  if (typeof source === "string") return source;
  if (source.key) return fill(ui(source.key), source.args || []);
  if ("en" in source || "zh" in source) return words(source) ?? source.en ?? "";
  return String(source);
}

// The core's texts number their blanks %1, %2 as the window fills them.
export function fill(text, args) {
  return String(text ?? "").replace(/%(\d)/g, (m, n) => (args[n - 1] === undefined ? m : String(args[n - 1])));
}

// Texts bound to elements, told again when the language changes.
export class Texts {
  constructor() {
    this.bound = [];
    this.closed = false;
    const off = onLang(() => {
      if (!this.closed) this.refresh();
    });
    this.off = typeof off === "function" ? off : null;
  }
  bind(element, source, attribute = "text") {
    this.bound.push([element, source, attribute]);
    this.apply(element, source, attribute);
    return element;
  }
  apply(element, source, attribute) {
    const t = say(source);
    if (attribute === "text") element.textContent = t;
    else element.setAttribute(attribute, t);
  }
  refresh() {
    this.bound = this.bound.filter(([e]) => e.isConnected || !this.closed);
    for (const [e, s, a] of this.bound) this.apply(e, s, a);
    for (const fn of this.after || []) fn();
  }
  onRefresh(fn) {
    (this.after ||= []).push(fn);
  }
  close() {
    this.closed = true;
    if (this.off) this.off();
  }
}

// The window's message box: a text and OK. Resolves when closed.
export function tell(host, texts, source) {
  return new Promise((resolve) => {
    const msg = el("p", { class: "ed-message" });
    texts.bind(msg, source);
    const ok = texts.bind(el("button", { type: "button", class: "ed-ok" }), { key: "ok" });
    const box = el("dialog", { class: "ed-box", "aria-modal": "true" }, [msg, el("div", { class: "ed-buttons" }, ok)]);
    texts.bind(box, { key: "windowTitle" }, "aria-label");
    box.addEventListener("close", () => {
      box.remove();
      resolve();
    });
    ok.addEventListener("click", () => box.close());
    host.append(box);
    box.showModal();
    ok.focus();
  });
}

// A question with its own content and two buttons; resolves true on yes.
export function ask(host, texts, { title, content, yes, no }) {
  return new Promise((resolve) => {
    let answer = false;
    const yesButton = texts.bind(el("button", { type: "button", class: "ed-yes" }), yes);
    const noButton = texts.bind(el("button", { type: "button", class: "ed-no" }), no);
    const heading = texts.bind(el("h3", { class: "ed-box-title" }), title);
    const box = el("dialog", { class: "ed-box", "aria-modal": "true" }, [
      heading,
      content,
      el("div", { class: "ed-buttons" }, [yesButton, noButton]),
    ]);
    texts.bind(box, title, "aria-label");
    box.addEventListener("close", () => {
      box.remove();
      resolve(answer);
    });
    yesButton.addEventListener("click", () => {
      answer = true;
      box.close();
    });
    noButton.addEventListener("click", () => box.close());
    host.append(box);
    box.showModal();
    noButton.focus();
  });
}

// A list of changes as the core words them: field: before → after.
export function changeList(changes, labelOf) {
  const list = el("ul", { class: "ed-changes" });
  for (const c of changes || []) {
    const item = el("li");
    const name = labelOf ? labelOf(c.field) : null;
    item.append(el("span", { class: "ed-change-field", text: name ?? `${c.field}:` }));
    item.append(` ${c.before} \u2192 ${c.after}`);
    list.append(item);
  }
  return list;
}

// The refusal of a 400 in the current language: the window's words in
// Chinese, the command line's in English, each as the API gives them.
export function refusalText(error) {
  const e = error?.error ?? error ?? {};
  const list = Array.isArray(e.refusals) && e.refusals.length ? e.refusals : [e];
  const zh = lang() === "zh";
  return list
    .map((r) => {
      if (r.text && typeof r.text === "object") return words(r.text);
      if (zh) return r.text_zh || r.zh || r.text || "";
      return r.text_en || r.en || r.text || "";
    })
    .filter(Boolean)
    .join("\n");
}

// An API answer's body as JSON, or null.
export async function jsonOf(response) {
  try {
    return await response.json();
  } catch {
    return null;
  }
}

// A download the browser saves under a name: the bytes as they came.
export function download(bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const a = el("a", { href: url, download: name, class: "ed-hidden" });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
