// Path separators as the page's path helpers expect them.
Object.defineProperty(window.__ORVANE_BRIDGE__.plugins, 'path', {
  value: Object.freeze({ sep: '\\', delimiter: ';' }),
});
