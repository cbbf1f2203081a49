// The page's language: the browser's (Chinese for Simplified Chinese, as the
// window chooses it; English otherwise) until the operator switches, and the
// window's texts from the core's table (GET /api/v1/texts).

const KEY = 'orbtallix.lang';
let current = initial();
let table = {};
const listeners = new Set();

// Simplified Chinese: "zh", "zh-CN", "zh-SG", "zh-Hans…"; the traditional
// variants (zh-TW, zh-HK, zh-Hant) get English, as in the window.
function chineseTag(tag) {
  const t = String(tag || '').toLowerCase();
  return t === 'zh' || t === 'zh-cn' || t === 'zh-sg' || t.startsWith('zh-hans');
}

function initial() {
  let saved = null;
  try {
    saved = localStorage.getItem(KEY);
  } catch {
    // storage off: the browser's language each time
  }
  if (saved === 'en' || saved === 'zh') return saved;
  const first = (navigator.languages && navigator.languages[0]) || navigator.language;
  return chineseTag(first) ? 'zh' : 'en';
}

// Loads the core's text table; the page calls it once before drawing.
export async function loadTexts(fetchTexts) {
  table = await fetchTexts();
  document.documentElement.lang = current === 'zh' ? 'zh-CN' : 'en';
}

// "en" or "zh".
export function lang() {
  return current;
}

export function setLang(value) {
  if (value !== 'en' && value !== 'zh' || value === current) return;
  current = value;
  try {
    localStorage.setItem(KEY, value);
  } catch {
    // kept for this page only
  }
  document.documentElement.lang = value === 'zh' ? 'zh-CN' : 'en';
  for (const fn of [...listeners]) fn(value);
}

// fn(lang) after every switch; returns the function that stops it.
export function onLang(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

// The API's texts come as {"en": …, "zh": …}.
export function words(obj) {
  if (obj === null || obj === undefined) return '';
  if (typeof obj === 'string') return obj;
  return (current === 'zh' ? obj.zh : obj.en) ?? obj.en ?? obj.zh ?? '';
}

// A text of the core's table by its stable key, in the current language;
// %1, %2… filled with `args`.
export function ui(key, ...args) {
  const entry = table[key];
  if (!entry) {
    console.warn(`no text "${key}"`);
    return key;
  }
  // One pass: an argument holding "%2" stays as it is.
  return words(entry).replace(/%([1-9])/g, (m, d) => (d <= args.length ? String(args[d - 1]) : m));
}
