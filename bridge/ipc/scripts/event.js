// Lets the host's unlisten command remove a listener from the page's registry together
// with the callback that served it.
Object.defineProperty(window.__ORVANE_BRIDGE__.plugins, 'event', {
  value: Object.freeze({
    unregisterListener: function (event, eventId) {
      const listeners = window.__internal_unstable_listeners_object_id__[event];
      if (listeners && listeners[eventId]) {
        window.__ORVANE_BRIDGE__.unregisterCallback(listeners[eventId].handlerId);
        delete listeners[eventId];
      }
    },
  }),
});
