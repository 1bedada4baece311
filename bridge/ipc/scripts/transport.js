// Carries a call from the page to the host: an HTTP POST on the "ipc" protocol first, the
// web view's message channel once the protocol has failed in this document. The invoke key
// is a constant of this closure, so no page global can reveal it.
//
// This script runs before any script of the page, and everything it hands the key to is
// taken now: the page may later replace any global or prototype (Headers, JSON, fetch,
// Object.prototype getters, iterators), and none of what it puts there is ever called with
// the key or with an object that holds it. The request headers go to fetch as a record
// without prototype, which the engine reads property by property; the posted message is
// written as text around the page's own data.
(function () {
  const invokeKey = __TEMPLATE_INVOKE_KEY__;
  const osName = __TEMPLATE_OS_NAME__;
  const protocolScheme = __TEMPLATE_PROTOCOL_SCHEME__;
  const bridge = window.__ORVANE_BRIDGE__;
  const nativeFetch = window.fetch;
  const stringify = JSON.stringify;
  const encodeComponent = encodeURIComponent;
  const NativeHeaders = window.Headers;
  const apply = Reflect.apply;
  const headersForEach = NativeHeaders.prototype.forEach;
  const headersGet = NativeHeaders.prototype.get;
  const toLowerCase = String.prototype.toLowerCase;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const NativeArrayBuffer = ArrayBuffer;
  const NativeMap = Map;
  const NativeUint8Array = Uint8Array;
  const fromEntries = Object.fromEntries;
  const arrayFrom = Array.from;
  const mapEntries = Map.prototype.entries;
  // The message channel's entry point, made by the platform before this script runs.
  const ipcChannel = window.ipc;
  const postToHost = ipcChannel && ipcChannel.postMessage;

  // Set by the first failed request and kept until the document is replaced.
  let customProtocolFailed = false;

  function replacer(_key, value) {
    if (value instanceof NativeMap) {
      return fromEntries(apply(mapEntries, value, []));
    }
    if (value instanceof NativeUint8Array) {
      return arrayFrom(value);
    }
    if (value instanceof NativeArrayBuffer) {
      return arrayFrom(new NativeUint8Array(value));
    }
    if (value !== null && typeof value === 'object' && 'toOrvaneIpc' in value) {
      return value.toOrvaneIpc();
    }
    return value;
  }

  function serialize(payload) {
    if (payload instanceof NativeArrayBuffer || isView(payload) || isArray(payload)) {
      return { contentType: 'application/octet-stream', data: payload };
    }
    return { contentType: 'application/json', data: stringify(payload, replacer) };
  }

  function ipcAddress(cmd) {
    const path = encodeComponent(cmd);
    return osName === 'windows'
      ? protocolScheme + '://ipc.localhost/' + path
      : 'ipc://localhost/' + path;
  }

  // The page's extra headers as a record without prototype, lower-cased names, read through
  // the engine's own Headers so that every form fetch accepts is accepted here too.
  function pageHeaders(options) {
    const record = { __proto__: null };
    const given = options && options.headers;
    if (!given) return record;
    const parsed = new NativeHeaders(given);
    apply(headersForEach, parsed, [
      (value, name) => {
        record[apply(toLowerCase, name, [])] = value;
      },
    ]);
    return record;
  }

  // `,"name":<JSON>`, or nothing for a value that JSON leaves out (undefined, a function).
  function field(name, value, withReplacer) {
    const json = withReplacer ? stringify(value, replacer) : stringify(value);
    return json === undefined ? '' : ',"' + name + '":' + json;
  }

  function sendThroughMessageChannel(message) {
    const { cmd, callback, error, payload, options } = message;
    const pageOptions = { ...options, customProtocolIpcBlocked: customProtocolFailed };
    // Only the page's own values pass through the replacer; the key is written as a
    // string on its own.
    const text =
      '{"invokeKey":' + stringify(invokeKey) +
      field('cmd', cmd, false) +
      field('callback', callback, false) +
      field('error', error, false) +
      field('options', pageOptions, true) +
      field('payload', payload, true) +
      '}';
    apply(postToHost, ipcChannel, [text]);
  }

  function readBody(response, callbackId) {
    const contentType = (apply(headersGet, response.headers, ['Content-Type']) || '').split(',')[0];
    switch (contentType) {
      case 'application/json':
        return response.json().then((body) => [callbackId, body]);
      case 'text/plain':
        return response.text().then((body) => [callbackId, body]);
      default:
        return response.arrayBuffer().then((body) => [callbackId, body]);
    }
  }

  function postMessage(message) {
    if (customProtocolFailed) {
      sendThroughMessageChannel(message);
      return;
    }
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = serialize(payload);
    // The page's own headers go first so that the bridge's headers win on a clash.
    const headers = pageHeaders(options);
    headers['content-type'] = contentType;
    headers['orvane-callback'] = '' + callback;
    headers['orvane-error'] = '' + error;
    headers['orvane-invoke-key'] = invokeKey;
    const init = { __proto__: null, method: 'POST', body: data, headers };
    nativeFetch(ipcAddress(cmd), init)
      .then((response) => {
        const callbackId = apply(headersGet, response.headers, ['Orvane-Response']) === 'ok' ? callback : error;
        return readBody(response, callbackId);
      })
      .then(
        ([callbackId, body]) => {
          bridge.runCallback(callbackId, body);
        },
        (reason) => {
          // An HTTP error status still reads as an answer above; only a request that could
          // not be made or read lands here, and then it never will in this document.
          // The page's own console: what is written here holds no key.
          console.warn(
            'IPC custom protocol failed, falling back to the message channel for the rest of this document',
            reason,
          );
          customProtocolFailed = true;
          sendThroughMessageChannel(message);
        },
      );
  }

  Object.defineProperty(bridge, 'postMessage', { value: postMessage });
})();
