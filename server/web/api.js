// The page's one way to the server: fetch with the session's cookie and,
// on every change, its CSRF token; one event stream shared by the page.

let csrfToken = null;

async function csrf() {
  if (csrfToken === null) {
    const res = await fetch('/api/v1/session', { credentials: 'same-origin', cache: 'no-store' });
    const body = res.ok ? await res.json() : {};
    csrfToken = body.csrf || '';
  }
  return csrfToken;
}

// The fetch Response of METHOD PATH. `json` is sent as application/json,
// `body` as it is; `accept` sets the Accept header.
export async function call(method, path, { json, body, headers, accept } = {}) {
  const h = new Headers(headers || {});
  if (accept) h.set('Accept', accept);
  let payload = body;
  if (json !== undefined) {
    h.set('Content-Type', 'application/json');
    payload = JSON.stringify(json);
  }
  const safe = method === 'GET' || method === 'HEAD';
  if (!safe) {
    h.set('X-CSRF-Token', await csrf());
    // The library refuses a change without a length: an empty body says 0.
    if (payload === undefined) payload = '';
  }
  const res = await fetch(path, { method, headers: h, body: safe ? undefined : payload, credentials: 'same-origin', cache: 'no-store' });
  // A session opened anew (the server restarted) has another token: read it
  // again next time.
  if (res.status === 403 || res.status === 401) csrfToken = null;
  return res;
}

const handlers = new Set();
let source = null;
const eventTypes = ['row', 'progress', 'end', 'missed', 'watch'];

function openStream() {
  source = new EventSource('/api/v1/events');
  for (const type of eventTypes) {
    source.addEventListener(type, (e) => {
      let data = null;
      try {
        data = JSON.parse(e.data);
      } catch {
        return;
      }
      for (const h of [...handlers]) {
        try {
          h(type, data, e.lastEventId);
        } catch (err) {
          console.error(err);
        }
      }
    });
  }
}

// handler(eventType, data, id) for every event of /api/v1/events; returns
// the function that ends the subscription.
export function subscribe(handler) {
  handlers.add(handler);
  if (!source) openStream();
  return () => handlers.delete(handler);
}

// Whether the shared stream is open: the page starts it before a search so
// that no row of it is missed.
export function streamReady() {
  if (!source) openStream();
  if (source.readyState === EventSource.OPEN) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => { source.removeEventListener('open', done); resolve(); };
    source.addEventListener('open', done);
    // An error still lets the caller go on; the modules are read at the end.
    source.addEventListener('error', done, { once: true });
  });
}

let fieldTable = null;

// GET /api/v1/fields, fetched once.
export async function fields() {
  if (!fieldTable) {
    fieldTable = call('GET', '/api/v1/fields').then((res) => {
      if (!res.ok) throw new Error(`GET /api/v1/fields: ${res.status}`);
      return res.json();
    });
    fieldTable.catch(() => { fieldTable = null; });
  }
  return fieldTable;
}

// An answer's error text ({"error": {"text"}}), or the status line of HTTP.
export async function errorText(res) {
  try {
    const body = await res.json();
    if (body && body.error && body.error.text) return body.error.text;
  } catch {
    // not JSON
  }
  return `${res.status} ${res.statusText}`;
}
