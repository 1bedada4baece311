// Runs first in every document: marks the document as hosted and makes sure the bridge
// global exists before the other injected scripts hang their parts on it.
(function () {
  Object.defineProperty(window, '__ORVANE_HOSTED__', { value: true });
  if (window.__ORVANE_BRIDGE__ === undefined) {
    Object.defineProperty(window, '__ORVANE_BRIDGE__', { value: { plugins: {} } });
  }
})();
