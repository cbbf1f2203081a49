// The module list on screen: a grid that puts in the document only the rows
// in sight (and a few around them), so that thousands of modules scroll as
// smoothly as ten; selection by click, Shift and Ctrl, and by keyboard.
import { ui, words } from './i18n.js';
import { entryOf, shownEntries } from './list_model.js';

const COLUMNS = ['name', 'ip', 'mac', 'version'];
const OVERSCAN = 8;

export class ModuleList {
  // grid: the role="grid" element of index.html. Callbacks: onOpen(row),
  // onChange() (rows, shown rows or selection changed), onActive(row|null).
  constructor(grid, { onOpen, onChange, onActive, lang }) {
    this.grid = grid;
    // The grid scrolls (its header sticks): the one scrolled region is the
    // one the keyboard focuses.
    this.viewport = grid;
    this.head = grid.querySelector('.head');
    this.spacer = grid.querySelector('.spacer');
    this.onOpen = onOpen;
    this.onChange = onChange;
    this.onActive = onActive;
    this.lang = lang;
    this.entries = [];
    this.byKey = new Map();
    this.shown = [];
    this.filterText = '';
    this.sort = null;
    this.selected = new Set();
    this.activeKey = null;
    this.anchorKey = null;
    this.pool = [];
    this.rowHeight = 0;
    this.dirty = false;
    this.frame = 0;
    this.viewport.addEventListener('scroll', () => this.paint(), { passive: true });
    new ResizeObserver(() => this.paint()).observe(this.viewport);
    this.spacer.addEventListener('mousedown', (e) => this.onMouse(e));
    this.spacer.addEventListener('dblclick', (e) => {
      const i = this.indexAt(e);
      if (i !== null) this.onOpen(this.shown[i].row);
    });
    grid.addEventListener('keydown', (e) => this.onKey(e));
    for (const b of grid.querySelectorAll('.head button')) {
      b.addEventListener('click', () => this.sortBy(b.dataset.col));
    }
  }

  // Every row at once (a page load, a read of the list after a search).
  setRows(rows) {
    this.entries = rows.map(entryOf);
    this.byKey = new Map(this.entries.map((e) => [e.key, e]));
    for (const k of [...this.selected]) if (!this.byKey.has(k)) this.selected.delete(k);
    this.refresh();
  }

  // One row as a search's event brings it; a row already listed is updated.
  addRow(row) {
    const e = entryOf(row);
    const old = this.byKey.get(e.key);
    if (old) this.entries[this.entries.indexOf(old)] = e;
    else this.entries.push(e);
    this.byKey.set(e.key, e);
    this.schedule();
  }

  clear() {
    this.entries = [];
    this.byKey.clear();
    this.selected.clear();
    this.activeKey = this.anchorKey = null;
    this.viewport.scrollTop = 0;
    this.refresh();
  }

  setFilter(text) {
    this.filterText = text;
    this.refresh();
  }

  setLang(lang) {
    this.lang = lang;
    this.refresh();
  }

  // Ascending on the first click of a column, then each click the other way.
  sortBy(column) {
    this.sort = this.sort && this.sort.column === column
      ? { column, descending: !this.sort.descending }
      : { column, descending: false };
    this.refresh();
  }

  rows() { return this.entries.map((e) => e.row); }
  shownRows() { return this.shown.map((e) => e.row); }
  selectedRows() { return this.shown.filter((e) => this.selected.has(e.key)).map((e) => e.row); }
  activeRow() { const e = this.byKey.get(this.activeKey); return e ? e.row : null; }

  // Many rows of a search arrive within one frame: the list is ordered and
  // drawn once for them.
  schedule() {
    if (this.dirty) return;
    this.dirty = true;
    requestAnimationFrame(() => this.refresh());
  }

  refresh() {
    this.dirty = false;
    this.shown = shownEntries(this.entries, this.filterText, this.sort, this.lang);
    this.shownIndex = new Map(this.shown.map((e, i) => [e.key, i]));
    this.grid.setAttribute('aria-rowcount', String(this.shown.length + 1));
    for (const cell of this.grid.querySelectorAll('.head [role="columnheader"]')) {
      const col = cell.dataset.col;
      if (this.sort && this.sort.column === col) cell.setAttribute('aria-sort', this.sort.descending ? 'descending' : 'ascending');
      else cell.removeAttribute('aria-sort');
    }
    if (this.activeKey !== null && !this.shownIndex.has(this.activeKey)) this.setActive(null);
    this.paint();
    this.onChange();
  }

  measure() {
    if (!this.rowHeight) {
      const probe = this.makeRow();
      this.spacer.append(probe);
      this.rowHeight = probe.getBoundingClientRect().height || 28;
      probe.remove();
    }
    return this.rowHeight;
  }

  makeRow() {
    const row = document.createElement('div');
    row.className = 'row';
    row.setAttribute('role', 'row');
    for (const col of COLUMNS) {
      const cell = document.createElement('div');
      cell.setAttribute('role', 'gridcell');
      cell.className = col;
      row.append(cell);
    }
    row.children[0].append(document.createElement('span'), document.createElement('span'));
    row.children[0].firstChild.className = 'marks';
    row.children[0].lastChild.textContent = 'x';
    return row;
  }

  // Only the rows in sight, from a pool of elements reused as it scrolls.
  paint() {
    const h = this.measure();
    this.spacer.style.height = `${this.shown.length * h}px`;
    const top = this.viewport.scrollTop;
    const height = (this.viewport.clientHeight || h * 10) - this.head.offsetHeight;
    const first = Math.max(0, Math.floor(top / h) - OVERSCAN);
    const last = Math.min(this.shown.length, Math.ceil((top + height) / h) + OVERSCAN);
    const count = Math.max(0, last - first);
    while (this.pool.length < count) {
      const r = this.makeRow();
      this.pool.push(r);
      this.spacer.append(r);
    }
    for (let k = 0; k < this.pool.length; ++k) {
      const el = this.pool[k];
      if (k >= count) {
        el.hidden = true;
        el.removeAttribute('id');
        continue;
      }
      const i = first + k;
      const e = this.shown[i];
      el.hidden = false;
      el.id = `module-row-${i}`;
      el.style.transform = `translateY(${i * h}px)`;
      el.setAttribute('aria-rowindex', String(i + 2));
      el.setAttribute('aria-selected', this.selected.has(e.key) ? 'true' : 'false');
      el.classList.toggle('active', e.key === this.activeKey);
      el.dataset.index = String(i);
      const marks = e.row.marks || [];
      // serve --watch keeps a module that stopped answering, marked down.
      const down = e.row.up === false;
      el.classList.toggle('marked', marks.length > 0);
      el.classList.toggle('down', down);
      const [name, ip, mac, version] = el.children;
      const badge = name.firstChild;
      if (marks.length || down) {
        const label = [...(down ? [ui('moduleDown')] : []), ...marks.map((m) => words(m.label))].join('; ');
        badge.textContent = down ? '✕' : '⚠';
        badge.setAttribute('role', 'img');
        badge.setAttribute('aria-label', label);
        badge.title = label;
      } else {
        badge.textContent = '';
        badge.removeAttribute('role');
        badge.removeAttribute('aria-label');
        badge.removeAttribute('title');
      }
      name.lastChild.textContent = e.row.name;
      ip.textContent = e.row.ip;
      mac.textContent = e.row.mac;
      version.textContent = e.row.version;
      el.title = e.row.adapter ? this.adapterTitle(e.row) : '';
    }
    if (this.activeKey !== null && this.shownIndex.has(this.activeKey)) {
      this.grid.setAttribute('aria-activedescendant', `module-row-${this.shownIndex.get(this.activeKey)}`);
    } else {
      this.grid.removeAttribute('aria-activedescendant');
    }
  }

  adapterTitle(row) { return this.titleOf ? this.titleOf(row) : row.adapter; }

  indexAt(e) {
    const el = e.target.closest('.row[data-index]');
    return el ? Number(el.dataset.index) : null;
  }

  setActive(index, { scroll = true } = {}) {
    const e = index === null ? null : this.shown[index];
    this.activeKey = e ? e.key : null;
    if (e && scroll) this.scrollTo(index);
    this.onActive(e ? e.row : null);
  }

  scrollTo(index) {
    // In the grid's coordinates, under the sticky header.
    const h = this.measure();
    const head = this.head.offsetHeight;
    const top = head + index * h;
    const vp = this.viewport;
    if (top < vp.scrollTop + head) vp.scrollTop = top - head;
    else if (top + h > vp.scrollTop + vp.clientHeight) vp.scrollTop = top + h - vp.clientHeight;
  }

  // Click: this row alone; Ctrl (or Cmd): toggled; Shift: the range from
  // the anchor, added to what Ctrl held.
  pick(index, { shift = false, ctrl = false } = {}) {
    const key = this.shown[index].key;
    if (shift && this.anchorKey !== null && this.shownIndex.has(this.anchorKey)) {
      const a = this.shownIndex.get(this.anchorKey);
      if (!ctrl) this.selected.clear();
      for (let i = Math.min(a, index); i <= Math.max(a, index); ++i) this.selected.add(this.shown[i].key);
    } else if (ctrl) {
      if (this.selected.has(key)) this.selected.delete(key);
      else this.selected.add(key);
      this.anchorKey = key;
    } else {
      this.selected.clear();
      this.selected.add(key);
      this.anchorKey = key;
    }
    this.setActive(index);
    this.paint();
    this.onChange();
  }

  onMouse(e) {
    if (e.button !== 0) return;
    const i = this.indexAt(e);
    if (i === null) return;
    if (e.shiftKey) e.preventDefault();  // no text selection across rows
    this.pick(i, { shift: e.shiftKey, ctrl: e.ctrlKey || e.metaKey });
    this.grid.focus({ preventScroll: true });
  }

  onKey(e) {
    if (e.target !== this.grid) return;  // the headers' buttons keep their keys
    const n = this.shown.length;
    if (!n) return;
    const cur = this.activeKey !== null && this.shownIndex.has(this.activeKey) ? this.shownIndex.get(this.activeKey) : -1;
    const page = Math.max(1, Math.floor((this.viewport.clientHeight - this.head.offsetHeight) / this.measure()) - 1);
    const ctrl = e.ctrlKey || e.metaKey;
    let to = null;
    switch (e.key) {
      case 'ArrowDown': to = Math.min(n - 1, cur + 1); break;
      case 'ArrowUp': to = Math.max(0, cur - 1); break;
      case 'PageDown': to = Math.min(n - 1, Math.max(0, cur) + page); break;
      case 'PageUp': to = Math.max(0, cur - page); break;
      case 'Home': to = 0; break;
      case 'End': to = n - 1; break;
      case ' ':
        e.preventDefault();
        if (cur >= 0) this.pick(cur, { ctrl: true });
        return;
      case 'Enter':
        e.preventDefault();
        if (cur >= 0) this.onOpen(this.shown[cur].row);
        return;
      case 'a':
      case 'A':
        if (!ctrl) return;
        e.preventDefault();
        for (const en of this.shown) this.selected.add(en.key);
        this.paint();
        this.onChange();
        return;
      default: return;
    }
    e.preventDefault();
    if (ctrl && !e.shiftKey) {
      // Ctrl moves the focus and leaves the selection (Space toggles).
      this.setActive(to);
      this.paint();
    } else {
      this.pick(to, { shift: e.shiftKey });
    }
  }
}
