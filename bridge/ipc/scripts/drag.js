// Elements marked with data-orvane-drag-region move the window when pressed and toggle its
// maximised state when double-pressed. The host decides whether the page may do either.
(function () {
  const bridge = window.__ORVANE_BRIDGE__;
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) {
      return;
    }
    if (!event.target.closest('[data-orvane-drag-region]')) {
      return;
    }
    const cmd =
      event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
    // A refusal is the expected answer where the window area is not granted; it is not an
    // error the page can act on.
    bridge.invoke(cmd).catch(() => {});
  });
})();
