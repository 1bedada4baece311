// The message channel of this platform's web view lives under window.webkit; pages and the
// transport expect it as window.ipc. The handler is captured now, before any page script
// runs, and the object is frozen so the page cannot reroute what the transport posts.
(function () {
  // The platform layer may already have installed the same frozen object.
  if (Object.prototype.hasOwnProperty.call(window, 'ipc')) return;
  const handler = window.webkit.messageHandlers.ipc;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        handler.postMessage(message);
      },
    }),
  });
})();
