// The page-facing half of the bridge: the pattern descriptor, the ipc entry point, the
// callback registry, invoke, and the function that hands host events to page listeners.
(function () {
  const bridge = window.__ORVANE_BRIDGE__;
  const osName = __TEMPLATE_OS_NAME__;
  const protocolScheme = __TEMPLATE_PROTOCOL_SCHEME__;

  if (__TEMPLATE_FREEZE_PROTOTYPE__) {
    Object.freeze(Object.prototype);
  }

  function deepFreeze(object) {
    for (const name of Reflect.ownKeys(object)) {
      const value = object[name];
      if (value !== null && typeof value === 'object') {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  Object.defineProperty(bridge, '__ORVANE_PATTERN__', {
    value: deepFreeze({ pattern: 'brownfield' }),
  });

  Object.defineProperty(bridge, 'ipc', {
    value: Object.freeze(function (message) {
      bridge.postMessage(message);
    }),
  });

  function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows'
      ? protocolScheme + '://' + protocol + '.localhost/' + path
      : protocol + '://localhost/' + path;
  }

  const callbacks = new Map();

  function randomId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  function transformCallback(callback, once) {
    let id = randomId();
    while (callbacks.has(id)) {
      id = randomId();
    }
    if (once) {
      callbacks.set(id, (data) => {
        callbacks.delete(id);
        return callback && callback(data);
      });
    } else {
      callbacks.set(id, callback);
    }
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        `[Orvane] Couldn't find callback id ${id}. This might happen when the page is reloaded while a call is still running.`,
      );
    }
  }

  // Calls made before ipc exists wait here, in order, and a poll sends them once it does.
  const pending = [];
  let waitingForIpc = false;

  function flushWhenReady() {
    if (typeof bridge.ipc !== 'function') {
      setTimeout(flushWhenReady, 50);
      return;
    }
    waitingForIpc = false;
    while (pending.length > 0) {
      bridge.ipc(pending.shift());
    }
  }

  function send(message) {
    if (typeof bridge.ipc === 'function' && !waitingForIpc) {
      bridge.ipc(message);
      return;
    }
    pending.push(message);
    if (!waitingForIpc) {
      waitingForIpc = true;
      setTimeout(flushWhenReady, 50);
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((result) => {
        resolve(result);
        callbacks.delete(error);
      }, true);
      const error = transformCallback((reason) => {
        reject(reason);
        callbacks.delete(callback);
      }, true);
      send({ cmd, callback, error, payload, options });
    });
  }

  for (const [name, value] of Object.entries({
    convertFileSrc,
    transformCallback,
    unregisterCallback,
    runCallback,
    callbacks,
    invoke,
  })) {
    Object.defineProperty(bridge, name, { value });
  }

  // Per event name, the page's listeners by event id; filled by the host's listen command.
  Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: {} });

  // Delivers one emission to the listed listeners of the event.
  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: function (eventData, ids) {
      const listeners = window.__internal_unstable_listeners_object_id__[eventData.event] || {};
      for (const id of ids) {
        const listener = listeners[id];
        if (listener) {
          eventData.id = id;
          bridge.runCallback(listener.handlerId, eventData);
        }
      }
    },
  });
})();
