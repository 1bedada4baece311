// Runs the injected scripts in node with the bridge's ipc entry point held back, as if the
// page called invoke before the bridge was complete, then lets it appear and prints what
// was sent, in order.
'use strict';
const fs = require('fs');
const { scripts } = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));

globalThis.window = globalThis;
window.ipc = Object.freeze({ postMessage() {} });
window.document = { addEventListener() {} };
if (!globalThis.crypto) globalThis.crypto = require('crypto').webcrypto;
const sent = [];
window.fetch = (url) => {
  sent.push(decodeURIComponent(url.slice(url.lastIndexOf('/') + 1)));
  return Promise.resolve(new Response('"answered"', { status: 200,
    headers: { 'Orvane-Response': 'ok', 'Content-Type': 'application/json' } }));
};

const define = Object.defineProperty;
let releaseIpc = null;
Object.defineProperty = function (object, name, descriptor) {
  if (name === 'ipc' && object === window.__ORVANE_BRIDGE__ && releaseIpc === null) {
    releaseIpc = () => define(object, name, descriptor);
    return object;
  }
  return define(object, name, descriptor);
};
for (const script of scripts) (0, eval)(script);
Object.defineProperty = define;

const bridge = window.__ORVANE_BRIDGE__;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
(async () => {
  const early = [bridge.invoke('plugin:probe|first'), bridge.invoke('plugin:probe|second')];
  await sleep(130);
  const sentWhileMissing = sent.length;
  releaseIpc();
  // Made once ipc exists but before the poll has sent the queue: it must wait its turn.
  const late = bridge.invoke('plugin:probe|third');
  const results = await Promise.all([...early, late]);
  process.stdout.write(JSON.stringify({ sentWhileMissing, sent, results }));
})().catch((e) => { process.stdout.write('harness failed: ' + e.stack); process.exit(1); });
