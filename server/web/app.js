// The page's shell: the adapter selector, Search, the module list and its
// tools, the status line; every text from the core's table.
import { call, errorText, streamReady, subscribe } from './api.js';
import { lang, loadTexts, onLang, setLang, ui, words } from './i18n.js';
import { ModuleList } from './list_view.js';
import { openApply, openModule } from './editor/editor.js';

const $ = (id) => document.getElementById(id);

// The status line: the prefix and one message, redrawn in a new language.
// A message is a function of nothing, so that it is worded when shown.
let statusMessage = () => '';
function status(message) {
  statusMessage = typeof message === 'function' ? message : () => String(message ?? '');
  $('status').textContent = ui('statusPrefix') + statusMessage();
}

let adapters = [];
let search = null;  // {job, buffered rows} while a search runs
let doctorJob = null;
let openRow = null;  // the module last opened: the source of "Apply to selected"

const list = new ModuleList($('grid'), {
  lang: lang(),
  onOpen: (row) => open(row),
  onChange: () => showCounts(),
  onActive: (row) => showMark(row),
});
list.titleOf = (row) => ui('rowAdapter', row.adapter);

function showCounts() {
  const all = list.entries.length;
  const shown = list.shown.length;
  $('listTitle').textContent = list.filterText.trim() ? ui('listShown', shown, all) : ui('moduleListGroup');
  $('apply').disabled = list.selected.size === 0;
  $('export').disabled = shown === 0;
}

// The marks of the focused row: what is wrong and the doctor's fix.
function showMark(row) {
  const el = $('mark');
  const marks = (row && row.marks) || [];
  el.hidden = marks.length === 0;
  el.textContent = marks.map((m) => `${words(m.label)}: ${m.finding.text}\n${ui('diagnosisFix')}${words(m.finding.fix_words ?? m.finding.fix)}`).join('\n');
}

function applyTexts() {
  document.title = ui('windowTitle');
  $('title').textContent = ui('windowTitle');
  $('langLabel').textContent = ui('languageLabel');
  const langs = $('lang');
  langs.options[0].textContent = ui('languageEnglish');
  langs.options[1].textContent = ui('languageChinese');
  langs.value = lang();
  $('adapterLabel').textContent = ui('adapterLabel');
  $('search').textContent = ui('search');
  $('filterLabel').textContent = ui('filter');
  $('export').textContent = ui('exportList');
  $('apply').textContent = ui('applyToSelected');
  const heads = { name: 'columnName', ip: 'columnIp', mac: 'columnMac', version: 'columnVersion' };
  for (const b of document.querySelectorAll('#grid .head button')) b.textContent = ui(heads[b.dataset.col]);
  fillAdapters();
  showCounts();
  showMark(list.activeRow());
  status(statusMessage);
  list.setLang(lang());
}

// "All adapters" first, then each by its number, as the window lists them.
// First even when one adapter is listed: serve searches on its own adapters
// (--adapter, ORBTALLIX_ADAPTER), which the host's list need not name.
function fillAdapters() {
  const select = $('adapter');
  const chosen = select.value;
  select.replaceChildren();
  const add = (value, text) => {
    const o = document.createElement('option');
    o.value = value;
    o.textContent = text;
    select.append(o);
  };
  add('all', ui('allAdapters'));
  adapters.forEach((a, i) => add(a.name, `${i + 1}.${a.name}${a.ipv4 ? ` (${a.ipv4})` : ''}`));
  if ([...select.options].some((o) => o.value === chosen)) select.value = chosen;
}

async function loadAdapters() {
  const res = await call('GET', '/api/v1/adapters');
  adapters = res.ok ? await res.json() : [];
  fillAdapters();
}

async function loadModules() {
  const res = await call('GET', '/api/v1/modules');
  if (res.ok) list.setRows(await res.json());
}

async function startSearch() {
  if (search) return;
  status('');
  list.clear();
  $('search').disabled = true;
  $('adapter').disabled = true;
  await streamReady();
  search = { job: null, early: [] };
  const res = await call('POST', '/api/v1/search', { json: { adapter: $('adapter').value } });
  if (res.status !== 202) {
    const text = await errorText(res);
    search = null;
    endSearchControls();
    status(text);
    return;
  }
  const { job } = await res.json();
  search.job = job;
  status(() => ui('searching'));
  // Rows that came before the answer told the job's id.
  for (const [id, row] of search.early) if (id === job) list.addRow(row);
  search.early = [];
}

function endSearchControls() {
  $('search').disabled = false;
  $('adapter').disabled = false;
}

async function searchEnded(end) {
  search = null;
  endSearchControls();
  // The list as the server holds it, now with the marks of each row.
  await loadModules();
  if (end.state === 'failed' && end.error) {
    status(end.error.text);
    return;
  }
  status(() => ui('searchFinished'));
  if (list.entries.length === 0) diagnose();
}

// An empty search: the doctor's first finding and its fix.
async function diagnose() {
  const res = await call('GET', '/api/v1/doctor');
  if (res.status !== 202) return;
  doctorJob = (await res.json()).job;
}

function diagnosed(end) {
  doctorJob = null;
  const show = end.end && end.end.show;
  if (!show || list.entries.length > 0) return;
  // The fix in the window's sentence, in the language shown at each redraw.
  const fix = show.fix_words ?? show.fix;
  status(() => `${ui('searchFinished')}\n${show.text}${show.fix ? `\n${ui('diagnosisFix')}${words(fix)}` : ''}`);
}

subscribe((type, data) => {
  if (type === 'row' && search) {
    if (search.job === null) search.early.push([data.job, data.row]);
    else if (data.job === search.job) list.addRow(data.row);
  } else if (type === 'end' && search && data.id === search.job) {
    searchEnded(data);
  } else if (type === 'end' && doctorJob !== null && data.id === doctorJob) {
    diagnosed(data);
  } else if (type === 'missed' || (type === 'watch' && !search)) {
    // Events were lost, or serve's watch ended a round: the list as the
    // server holds it (the selection and the scroll stay).
    loadModules();
  }
});

// The editor in a modal dialog; the list gets the focus back.
function inDialog(label, start) {
  const dialog = $('editor');
  const host = $('editorHost');
  dialog.setAttribute('aria-label', label);
  let handle = null;
  const close = () => {
    if (handle) handle.close();
    handle = null;
    if (dialog.open) dialog.close();
    $('grid').focus();
  };
  dialog.addEventListener('close', close, { once: true });
  dialog.showModal();
  handle = start(host, close);
}

function open(row) {
  openRow = row;
  inDialog(`${row.name} ${row.mac}`, (host, close) => openModule(host, row, { onClose: close, onChanged: () => loadModules() }));
}

function applySelected() {
  const selected = list.selectedRows();
  if (!selected.length) return;
  const source = openRow || list.activeRow() || selected[0];
  const targets = selected.filter((r) => r.mac !== source.mac || r.adapter !== source.adapter);
  inDialog(ui('applyDialogTitle'), (host, close) => openApply(host, source, targets, { onClose: close }));
}

// The rows shown, in their order, as the command line's CSV (made by the core).
async function exportList() {
  const rows = list.shownRows().map((r) => ({ mac: r.mac, adapter: r.adapter }));
  const res = await call('POST', '/api/v1/modules/csv', { json: { rows } });
  if (!res.ok) {
    const text = await errorText(res);
    status(() => ui('exportFailed', text));
    return;
  }
  const blob = await res.blob();
  const name = 'modules.csv';
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  status(() => ui('exportOk', name));
}

async function main() {
  await loadTexts(async () => {
    const res = await call('GET', '/api/v1/texts');
    if (!res.ok) throw new Error(await errorText(res));
    return res.json();
  });
  $('lang').addEventListener('change', (e) => setLang(e.target.value));
  onLang(applyTexts);
  $('search').addEventListener('click', startSearch);
  $('filter').addEventListener('input', (e) => list.setFilter(e.target.value));
  $('export').addEventListener('click', exportList);
  $('apply').addEventListener('click', applySelected);
  applyTexts();
  await Promise.all([loadAdapters(), loadModules()]);
  streamReady();
  document.body.dataset.ready = 'true';
}

main().catch((err) => {
  $('status').textContent = String(err && err.message ? err.message : err);
});
