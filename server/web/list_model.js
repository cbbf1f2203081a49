// The module list as the operator narrows and orders it, as the window does:
// a row stays while its name, IP or MAC contains the filter text (any letter
// case; a MAC typed with ":", "-" or no separators); a column sorts by its
// meaning: addresses and versions as numbers, names in the language's order.

// Text that could be part of a MAC written any usual way: its hex digits,
// upper case; empty when it holds anything else.
export function macDigits(text) {
  let digits = '';
  for (const c of text) {
    if (c === ':' || c === '-') continue;
    if (!/^[0-9a-fA-F]$/.test(c)) return '';
    digits += c.toUpperCase();
  }
  return digits;
}

// A dotted IPv4 address as one number; null for anything else.
export function ipValue(text) {
  const parts = String(text).split('.');
  if (parts.length !== 4) return null;
  let v = 0;
  for (const p of parts) {
    if (!/^\d{1,3}$/.test(p) || Number(p) > 255) return null;
    v = v * 256 + Number(p);
  }
  return v;
}

// Versions are decimal numbers ("16", "1.0" for the legacy modules).
export function versionValue(text) {
  const t = String(text).trim();
  return t !== '' && Number.isFinite(Number(t)) ? Number(t) : null;
}

// What the filter and the sort look at, made once per row.
export function entryOf(row) {
  return {
    row,
    key: `${row.mac}\n${row.adapter}`,
    name: String(row.name).toLowerCase(),
    ip: String(row.ip).toLowerCase(),
    mac: String(row.mac).toLowerCase(),
    macDigits: macDigits(String(row.mac)),
    ipValue: ipValue(row.ip),
    versionValue: versionValue(row.version),
  };
}

// The test of the filter text: a function of an entry.
export function matcher(text) {
  const t = String(text).trim();
  if (!t) return () => true;
  const lower = t.toLowerCase();
  const digits = macDigits(t);
  return (e) => e.name.includes(lower) || e.ip.includes(lower) || e.mac.includes(lower) ||
    (digits !== '' && e.macDigits.includes(digits));
}

// Numbers first, in their order; what is no number after them, by its text.
function numberOrder(a, b, ta, tb) {
  if (a !== null && b !== null) return a - b;
  if (a !== null || b !== null) return a !== null ? -1 : 1;
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

// The order of a column ("name", "ip", "mac", "version"), ascending.
export function comparator(column, lang) {
  // "Line 9" before "Line 10", any letter case, pinyin order for Chinese.
  const collator = new Intl.Collator(lang === 'zh' ? 'zh-CN' : 'en', { numeric: true, sensitivity: 'base' });
  switch (column) {
    case 'ip': return (a, b) => numberOrder(a.ipValue, b.ipValue, a.row.ip, b.row.ip);
    case 'version': return (a, b) => numberOrder(a.versionValue, b.versionValue, a.row.version, b.row.version);
    case 'name': return (a, b) => collator.compare(a.row.name, b.row.name);
    default: return (a, b) => (a.row[column] < b.row[column] ? -1 : a.row[column] > b.row[column] ? 1 : 0);
  }
}

// The entries shown: those the filter keeps, in the column's order (a
// stable sort: equal rows keep their arrival order), or in arrival order.
export function shownEntries(entries, filterText, sort, lang) {
  const keep = matcher(filterText);
  const out = entries.filter(keep);
  if (sort) {
    const cmp = comparator(sort.column, lang);
    out.sort(sort.descending ? (a, b) => cmp(b, a) : cmp);
  }
  return out;
}
