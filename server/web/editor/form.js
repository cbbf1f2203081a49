// A module's pages drawn from the field table the server gives
// (GET /api/v1/fields): labels, help, choices and ranges are the core's.
// The page shows values and collects what the operator typed; every check
// is the server's, so a value the page cannot read as a number goes as typed
// and the server's refusal says why.
import { el, say } from "./dom.js";

let serial = 0;

// The pages of a generation, in the window's order; a legacy module has one port.
export function pagesOf(table, generation) {
  const fields = table[generation] || [];
  const order = generation === "legacy" ? ["basic", "port1"] : ["basic", "port1", "port2"];
  const pages = [];
  for (const name of order) {
    const list = fields.filter((f) => f.page === name);
    if (list.length) pages.push({ name, title: list[0].pageTitle, fields: list });
  }
  return pages;
}

// The fields the window shows beside the pages (the second port's switch).
export function windowFields(table, generation) {
  return (table[generation] || []).filter((f) => f.page === "window");
}

export function valueAt(config, name) {
  let v = config;
  for (const part of name.split(".")) v = v == null ? undefined : v[part];
  return v;
}

export function setAt(target, name, value) {
  const parts = name.split(".");
  let o = target;
  for (const p of parts.slice(0, -1)) o = o[p] && typeof o[p] === "object" ? o[p] : (o[p] = {});
  o[parts[parts.length - 1]] = value;
}

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

// The baud rates the table lists ("300, 600, ...").
function listed(field) {
  if (field.choices) return field.choices;
  if (field.kind === "baud") return String(field.values || "").split(/,\s*/).filter(Boolean);
  return null;
}

// One control per field: {field, element, show(value), value()}.
function makeControl(field, texts, labelId) {
  const id = `ed-f${++serial}`;
  const options = listed(field);
  if (field.kind === "bool" && field.choiceWords) {
    // A switch the window shows as a two-item list (IP / domain).
    const select = el("select", { id, "aria-labelledby": labelId, "data-field": field.name });
    [false, true].forEach((v, i) => {
      const o = el("option", { value: String(v) });
      texts.bind(o, field.choiceWords[i]);
      select.append(o);
    });
    return {
      field,
      element: select,
      show: (v) => (select.value = String(Boolean(v))),
      value: () => select.value === "true",
    };
  }
  if (field.kind === "bool") {
    const box = el("input", { type: "checkbox", id, "data-field": field.name });
    const caption = el("label", { for: id, class: "ed-check", id: `${id}-c` });
    if (field.check) texts.bind(caption, field.check);
    box.setAttribute(
      "aria-labelledby",
      !field.check ? labelId : same(field.check, field.label) ? `${id}-c` : `${labelId} ${id}-c`,
    );
    return {
      field,
      element: el("span", { class: "ed-bool" }, [box, caption]),
      focus: box,
      show: (v) => (box.checked = Boolean(v)),
      value: () => box.checked,
    };
  }
  if (options) {
    const select = el("select", { id, "aria-labelledby": labelId, "data-field": field.name });
    options.forEach((c, i) => {
      const o = el("option", { value: String(c) });
      if (field.choiceWords?.[i]) texts.bind(o, field.choiceWords[i]);
      else o.textContent = String(c);
      select.append(o);
    });
    const numeric = field.kind === "baud";
    return {
      field,
      element: select,
      show: (v) => {
        // A value outside the list is shown as the module holds it, and kept.
        if (v !== undefined && v !== null && ![...select.options].some((o) => o.value === String(v)))
          select.append(el("option", { value: String(v), text: String(v), class: "ed-unlisted" }));
        select.value = String(v);
      },
      value: () => (numeric && /^\d+$/.test(select.value) ? Number(select.value) : select.value),
    };
  }
  const input = el("input", {
    type: "text",
    id,
    "aria-labelledby": labelId,
    "data-field": field.name,
    spellcheck: false,
    autocomplete: "off",
  });
  if (field.kind === "uint") {
    input.inputMode = "numeric";
    input.classList.add("ed-number");
  }
  if (field.kind === "ipv4") input.classList.add("ed-ip");
  return {
    field,
    element: input,
    show: (v) => (input.value = v === null || v === undefined ? "" : String(v)),
    value: () => {
      const t = input.value.trim();
      return field.kind === "uint" && /^\d+$/.test(t) ? Number(t) : field.kind === "text" ? input.value : t;
    },
  };
}

// The pages of one module: tabs, one panel each, a row per field with its
// "(?)" help. onHelp(field) shows a field's help as the window does.
export class Form {
  constructor(table, generation, texts, onHelp) {
    this.texts = texts;
    this.controls = [];
    this.pages = pagesOf(table, generation);
    this.root = el("div", { class: "ed-form" });
    this.switches = el("div", { class: "ed-switches" });
    for (const f of windowFields(table, generation)) this.switches.append(this.row(f, onHelp));
    this.tabs = el("div", { class: "ed-tabs", role: "tablist" });
    this.panels = el("div", { class: "ed-panels" });
    this.tabOf = {};
    for (const page of this.pages) {
      const tabId = `ed-t${++serial}`;
      const panelId = `ed-p${serial}`;
      const tab = el("button", {
        type: "button",
        role: "tab",
        id: tabId,
        "aria-controls": panelId,
        "data-page": page.name,
        class: "ed-tab",
      });
      texts.bind(tab, page.title);
      tab.addEventListener("click", () => this.select(page.name));
      tab.addEventListener("keydown", (e) => this.arrow(e, page.name));
      const panel = el("div", { role: "tabpanel", id: panelId, "aria-labelledby": tabId, class: "ed-panel" });
      const rows = el("div", { class: "ed-rows" });
      let last = null;
      for (const f of page.fields) {
        // A switch captioned beside the field before it (the random local port) shares its row.
        if (last && f.kind === "bool" && f.check && same(f.label, last.field.label)) {
          const c = makeControl(f, texts, last.labelId);
          this.controls.push(c);
          last.cell.append(c.element);
          continue;
        }
        const r = this.row(f, onHelp);
        rows.append(r);
        last = r.meta;
      }
      panel.append(rows);
      this.panels.append(panel);
      this.tabs.append(tab);
      this.tabOf[page.name] = { tab, panel };
    }
    this.root.append(this.switches, this.tabs, this.panels);
    this.switches.addEventListener("change", () => this.followSwitch());
    this.select(this.pages[0]?.name);
  }

  row(f, onHelp) {
    const labelId = `ed-l${++serial}`;
    const label = el("span", { class: "ed-label", id: labelId });
    // A switch whose caption is its label (the second port's) says it once.
    if (f.kind === "bool" && f.check && same(f.check, f.label)) label.classList.add("ed-same");
    this.texts.bind(label, f.label || f.name);
    const c = makeControl(f, this.texts, labelId);
    this.controls.push(c);
    const cell = el("span", { class: "ed-cell" }, c.element);
    if (f.unit) cell.append(this.texts.bind(el("span", { class: "ed-unit" }), f.unit));
    const help = el("button", { type: "button", class: "ed-help", text: "(?)", "data-help": f.name });
    if (f.help) {
      this.texts.bind(help, () => `${say({ key: "helpPrefix" })}${say(f.label || f.name)}`, "aria-label");
      help.addEventListener("click", () => onHelp(f));
    } else {
      help.hidden = true;
    }
    const row = el("div", { class: "ed-row" }, [label, cell, help]);
    row.meta = { field: f, labelId, cell };
    return row;
  }

  arrow(e, name) {
    const names = this.visiblePages();
    const i = names.indexOf(name);
    if (e.key === "ArrowRight" || e.key === "ArrowLeft") {
      const next = names[(i + (e.key === "ArrowRight" ? 1 : names.length - 1)) % names.length];
      this.select(next);
      this.tabOf[next].tab.focus();
      e.preventDefault();
    }
  }

  visiblePages() {
    return this.pages.map((p) => p.name).filter((n) => !this.tabOf[n].tab.hidden);
  }

  select(name) {
    if (!name || !this.tabOf[name] || this.tabOf[name].tab.hidden) name = this.visiblePages()[0];
    this.current = name;
    for (const [n, { tab, panel }] of Object.entries(this.tabOf)) {
      const on = n === name;
      tab.setAttribute("aria-selected", String(on));
      tab.tabIndex = on ? 0 : -1;
      panel.hidden = !on;
    }
  }

  // Port 2's page shows while its switch is on, as the window's two-port tabs.
  followSwitch() {
    const sw = this.controls.find((c) => c.field.name === "port2Enabled");
    if (!sw || !this.tabOf.port2) return;
    this.tabOf.port2.tab.hidden = !sw.value();
    this.select(this.current);
  }

  show(config) {
    for (const c of this.controls) c.show(valueAt(config, c.field.name));
    this.followSwitch();
  }

  // Every field as the pages now show it.
  values() {
    const out = {};
    for (const c of this.controls) setAt(out, c.field.name, c.value());
    return out;
  }

  // Only the fields whose shown value differs from base: a partial form.
  changedFrom(base) {
    const out = {};
    let any = false;
    for (const c of this.controls) {
      const v = c.value();
      if (!same(v, valueAt(base, c.field.name))) {
        setAt(out, c.field.name, v);
        any = true;
      }
    }
    return any ? out : null;
  }

  // The whole configuration: base with every field of the pages over it.
  over(base) {
    const out = structuredClone(base);
    for (const c of this.controls) setAt(out, c.field.name, c.value());
    return out;
  }

  labelOf(name) {
    const c = this.controls.find((x) => x.field.name === name);
    if (!c?.field.label) return null;
    // The ports' pages share their labels: the page's title says which.
    return c.field.page?.startsWith("port") ? `${say(c.field.pageTitle)} ${say(c.field.label)}` : say(c.field.label);
  }

  control(name) {
    return this.controls.find((c) => c.field.name === name);
  }
}
