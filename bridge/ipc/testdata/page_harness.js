// Runs the injected scripts in node with a stand-in window, fetch and message handler, then
// drives invoke through both transports and prints what the page and the host would see.
'use strict';
const fs = require('fs');
const { scripts, key: invokeKey } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

const posted = [];
const fetches = [];
const warnings = [];
let answer = () => Promise.reject(new TypeError('blocked'));
globalThis.window = globalThis;
// The platform's message channel entry point, made before any script runs.
window.ipc = Object.freeze({ postMessage: (m) => posted.push(m) });
window.document = { addEventListener() {} };
if (!globalThis.crypto) globalThis.crypto = require('crypto').webcrypto;
console.warn = (...args) => warnings.push(args.map(String).join(' '));
window.fetch = (url, init) => {
  const body = typeof init.body === 'string' ? init.body : Array.from(new Uint8Array(init.body.buffer || init.body));
  // Read as the engine reads a headers record: own properties only.
  const headers = {};
  for (const name of Object.keys(init.headers)) headers[name.toLowerCase()] = init.headers[name];
  fetches.push({ url, headers, body });
  return answer(url, init);
};
for (const script of scripts) (0, eval)(script);

const bridge = window.__ORVANE_BRIDGE__;
const reply = (status, headers, body) => () => Promise.resolve(new Response(body, { status, headers }));

// A page that replaces every global and prototype member the transport could reach. Each
// replacement notes whether it was ever handed the key, or an object or text holding it;
// the page's own fetch must never be used by the bridge. Returns a function that puts
// everything back and reports.
function hostilePage() {
  const leaks = [];
  let pageFetchCalls = 0;
  const restore = [];
  let checking = false;
  const originalApply = Reflect.apply;
  const originalOwnKeys = Reflect.ownKeys;
  const describe = Object.getOwnPropertyDescriptor;
  const define = Object.defineProperty;
  const holdsKey = (value, depth = 0) => {
    if (value === invokeKey) return true;
    if (typeof value === 'string') return value.includes(invokeKey);
    if (depth > 3 || value === null || (typeof value !== 'object' && typeof value !== 'function')) return false;
    for (const name of originalOwnKeys(value)) {
      const d = describe(value, name);
      if (d && 'value' in d && holdsKey(d.value, depth + 1)) return true;
    }
    return false;
  };
  const put = (object, name, descriptor) => {
    const before = describe(object, name);
    restore.push(() => (before ? define(object, name, before) : delete object[name]));
    define(object, name, { configurable: true, ...descriptor });
  };
  const spy = (object, name, label) => {
    const original = object[name];
    put(object, name, {
      writable: true,
      value: function (...args) {
        // The checks themselves iterate and call; they must not count as the page's own use.
        if (!checking) {
          checking = true;
          try {
            if (holdsKey(this) || args.some((a) => holdsKey(a))) leaks.push(label);
          } finally {
            checking = false;
          }
        }
        return originalApply(original, this, args);
      },
    });
  };
  spy(JSON, 'stringify', 'JSON.stringify');
  spy(window, 'encodeURIComponent', 'encodeURIComponent');
  spy(window, 'String', 'String');
  spy(Reflect, 'apply', 'Reflect.apply');
  spy(Function.prototype, 'call', 'Function.prototype.call');
  spy(Function.prototype, 'apply', 'Function.prototype.apply');
  spy(Object, 'fromEntries', 'Object.fromEntries');
  spy(Array, 'from', 'Array.from');
  spy(Array.prototype, Symbol.iterator, 'Array.prototype[Symbol.iterator]');
  spy(String.prototype, 'toLowerCase', 'String.prototype.toLowerCase');
  for (const name of ['set', 'append', 'get', 'has', 'entries', 'forEach', Symbol.iterator])
    spy(Headers.prototype, name, 'Headers.prototype.' + String(name));
  const OriginalHeaders = Headers;
  put(window, 'Headers', {
    writable: true,
    value: function (...args) {
      if (!checking && args.some((a) => holdsKey(a))) leaks.push('Headers');
      return new OriginalHeaders(...args);
    },
  });
  put(window, 'fetch', {
    writable: true,
    value: () => {
      pageFetchCalls++;
      return Promise.reject(new TypeError('page fetch'));
    },
  });
  for (const name of ['signal', 'headers', 'body', 'method', 'credentials', 'mode', 'invokeKey']) {
    put(Object.prototype, name, {
      get() {
        if (!checking && holdsKey(this)) leaks.push('Object.prototype.' + name);
        return undefined;
      },
      set(value) {
        define(this, name, { value, writable: true, enumerable: true, configurable: true });
      },
    });
  }
  for (const name of ['toJSON', 'toOrvaneIpc']) {
    put(Object.prototype, name, {
      writable: true,
      value: function () {
        if (!checking && holdsKey(this)) leaks.push('Object.prototype.' + name);
        return Object.assign({}, this);
      },
    });
  }
  return () => {
    while (restore.length > 0) restore.pop()();
    return { leaks, pageFetchCalls };
  };
}

(async () => {
  const report = {
    hosted: window.__ORVANE_HOSTED__,
    labels: [bridge.metadata.currentWindow.label, bridge.metadata.currentWebview.label],
    pattern: bridge.__ORVANE_PATTERN__.pattern,
    patternFrozen: Object.isFrozen(bridge.__ORVANE_PATTERN__),
    path: bridge.plugins.path,
    fileSrc: bridge.convertFileSrc('a b/c.png', 'orvane'),
    keyInSource: String(bridge.postMessage).includes(invokeKey),
    keyOnGlobals: Object.getOwnPropertyNames(window).some((n) => { try { return window[n] === invokeKey; } catch (e) { return false; } }),
  };

  // A hostile page before the first call: the custom protocol.
  let endHostile = hostilePage();
  answer = reply(200, { 'Orvane-Response': 'ok', 'Content-Type': 'application/json' }, '"hostile ok"');
  const hostileResult = await bridge.invoke('plugin:probe|json', { a: 1 }, { headers: { 'X-B': '2' } });
  report.hostileFetch = { result: hostileResult, headers: fetches.pop().headers, ...endHostile() };

  answer = reply(200, { 'Orvane-Response': 'ok', 'Content-Type': 'application/json' }, '{"r":1}');
  const payload = { m: new Map([['k', 1]]), u: new Uint8Array([1, 2]), b: new Uint8Array([3]).buffer,
    c: { toOrvaneIpc: () => 'custom' }, gone: undefined };
  report.jsonResult = await bridge.invoke('plugin:probe|json', payload, { headers: { 'X-A': '1', 'Orvane-Invoke-Key': 'forged' } });
  report.jsonRequest = fetches[0];

  answer = reply(200, { 'Orvane-Response': 'ok', 'Content-Type': 'application/octet-stream' }, new Uint8Array([9, 8]));
  const raw = await bridge.invoke('plugin:probe|raw', new Uint8Array([5, 6]));
  report.rawResult = Array.from(new Uint8Array(raw));
  report.rawRequest = fetches[1];

  answer = reply(200, { 'Orvane-Response': 'error', 'Content-Type': 'application/json' }, '"Command x not allowed by ACL"');
  report.refusal = await bridge.invoke('x').catch((e) => 'rejected: ' + e);
  answer = reply(500, { 'Content-Type': 'text/plain' }, 'missing Origin header');
  report.serverError = await bridge.invoke('x').catch((e) => 'rejected: ' + e);
  report.defaultPayload = fetches[3].body;

  // A blocked protocol falls back once and for good; the host answers by runCallback.
  answer = () => Promise.reject(new TypeError('blocked by CSP'));
  const first = bridge.invoke('plugin:probe|json', { n: 1 });
  await new Promise((r) => setTimeout(r, 10));
  const firstMessage = JSON.parse(posted[0]);
  bridge.runCallback(firstMessage.callback, 'via message');
  report.fallbackResult = await first;
  report.fallbackMessage = firstMessage;
  const fetchCount = fetches.length;
  const second = bridge.invoke('plugin:probe|json', new Uint8Array([7]));
  const secondMessage = JSON.parse(posted[1]);
  bridge.runCallback(secondMessage.error, 'refused');
  report.secondResult = await second.catch((e) => 'rejected: ' + e);
  report.secondWentStraight = fetches.length === fetchCount;
  report.secondPayload = secondMessage.payload;
  report.callbacksLeft = bridge.callbacks.size;

  bridge.runCallback(12345, 'late');
  report.warnings = warnings;
  // The same page turned hostile after the fallback: the message channel.
  endHostile = hostilePage();
  const posting = bridge.invoke('plugin:probe|json', { b: [1, 2] });
  await new Promise((r) => setTimeout(r, 10));
  const last = JSON.parse(posted[posted.length - 1]);
  bridge.runCallback(last.callback, 'posted ok');
  report.hostileMessage = { result: await posting, keyIntact: last.invokeKey === invokeKey, payload: last.payload,
    ...endHostile() };
  process.stdout.write(JSON.stringify(report));
})().catch((e) => { process.stdout.write('harness failed: ' + e.stack); process.exit(1); });
