// Stands in for the module editor until its own file comes: the list can
// already open a module and ask for "Apply to selected". Replaced whole by
// the editor's file.
import { ui } from '../i18n.js';

function placeholder(host, title, text, onClose) {
  host.replaceChildren();
  const h = document.createElement('h2');
  h.textContent = title;
  const p = document.createElement('p');
  p.textContent = text;
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = ui('applyClose');
  close.addEventListener('click', () => onClose && onClose());
  host.append(h, p, close);
  close.focus();
  return { close() { host.replaceChildren(); } };
}

export function openModule(host, row, { onClose } = {}) {
  return placeholder(host, `${row.name} ${row.mac}`, `${row.ip} ${row.version}`, onClose);
}

export function openApply(host, sourceRow, targetRows, { onClose } = {}) {
  const names = targetRows.map((r) => r.mac).join(', ');
  return placeholder(host, ui('applyDialogTitle'), names, onClose);
}
