// Tells the page which window and web view it lives in.
Object.defineProperty(window.__ORVANE_BRIDGE__, 'metadata', {
  value: {
    currentWindow: { label: __TEMPLATE_WINDOW_LABEL__ },
    currentWebview: { label: __TEMPLATE_WEBVIEW_LABEL__ },
  },
});
