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
window.webkit = { messageHandlers: { ipc: { postMessage: (m) => posted.push(m) } } };
window.document = { addEventListener() {} };
if (!globalThis.crypto) globalThis.crypto = require('crypto').webcrypto;
console.warn = (...args) => warnings.push(args.map(String).join(' '));
window.fetch = (url, init) => {
  const body = typeof init.body === 'string' ? init.body : Array.from(new Uint8Array(init.body.buffer || init.body));
  fetches.push({ url, headers: Object.fromEntries(init.headers.entries()), body });
  return answer(url, init);
};
for (const script of scripts) (0, eval)(script);

const bridge = window.__ORVANE_BRIDGE__;
const reply = (status, headers, body) => () => Promise.resolve(new Response(body, { status, headers }));

(async () => {
  const report = {
    hosted: window.__ORVANE_HOSTED__,
    labels: [bridge.metadata.currentWindow.label, bridge.metadata.currentWebview.label],
    pattern: bridge.__ORVANE_PATTERN__.pattern,
    patternFrozen: Object.isFrozen(bridge.__ORVANE_PATTERN__),
    ipcFrozen: Object.isFrozen(window.ipc),
    path: bridge.plugins.path,
    fileSrc: bridge.convertFileSrc('a b/c.png', 'orvane'),
    keyInSource: String(bridge.postMessage).includes(invokeKey),
    keyOnGlobals: Object.getOwnPropertyNames(window).some((n) => { try { return window[n] === invokeKey; } catch (e) { return false; } }),
  };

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
  process.stdout.write(JSON.stringify(report));
})().catch((e) => { process.stdout.write('harness failed: ' + e.stack); process.exit(1); });
