// Carries a call from the page to the host: an HTTP POST on the "ipc" protocol first, the
// web view's message channel once the protocol has failed in this document. The invoke key
// is a constant of this closure, so no page global can reveal it.
(function () {
  const invokeKey = __TEMPLATE_INVOKE_KEY__;
  const osName = __TEMPLATE_OS_NAME__;
  const protocolScheme = __TEMPLATE_PROTOCOL_SCHEME__;
  const bridge = window.__ORVANE_BRIDGE__;
  // Taken before page scripts run, so a page that wraps fetch later never sees the key.
  const nativeFetch = window.fetch;

  // Set by the first failed request and kept until the document is replaced.
  let customProtocolFailed = false;

  function replacer(_key, value) {
    if (value instanceof Map) {
      return Object.fromEntries(value.entries());
    }
    if (value instanceof Uint8Array) {
      return Array.from(value);
    }
    if (value instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(value));
    }
    if (value !== null && typeof value === 'object' && 'toOrvaneIpc' in value) {
      return value.toOrvaneIpc();
    }
    return value;
  }

  function serialize(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      return { contentType: 'application/octet-stream', data: payload };
    }
    return { contentType: 'application/json', data: JSON.stringify(payload, replacer) };
  }

  function ipcAddress(cmd) {
    const path = encodeURIComponent(cmd);
    return osName === 'windows'
      ? protocolScheme + '://ipc.localhost/' + path
      : 'ipc://localhost/' + path;
  }

  function sendThroughMessageChannel(message) {
    const { cmd, callback, error, payload, options } = message;
    const envelope = {
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolFailed },
      payload,
      invokeKey,
    };
    window.ipc.postMessage(JSON.stringify(envelope, replacer));
  }

  function readBody(response, callbackId) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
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
    const headers = new Headers((options && options.headers) || {});
    headers.set('Content-Type', contentType);
    headers.set('Orvane-Callback', String(callback));
    headers.set('Orvane-Error', String(error));
    headers.set('Orvane-Invoke-Key', invokeKey);
    nativeFetch(ipcAddress(cmd), { method: 'POST', body: data, headers })
      .then((response) => {
        const callbackId = response.headers.get('Orvane-Response') === 'ok' ? callback : error;
        return readBody(response, callbackId);
      })
      .then(
        ([callbackId, body]) => {
          bridge.runCallback(callbackId, body);
        },
        (reason) => {
          // An HTTP error status still reads as an answer above; only a request that could
          // not be made or read lands here, and then it never will in this document.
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
