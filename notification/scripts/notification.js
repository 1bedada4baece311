// Replaces the page's standard notification object so that the terminal page's ordinary
// notification calls reach the host's notification commands and become desktop
// notifications. Runs at document start, before the page's own scripts.
(function () {
  // The permission the page sees. The host grants notifications without asking anyone, so
  // this value exists only to give the page the usual shape; the page cannot overwrite it.
  var permissionValue = 'default';
  // True only while this script itself assigns the permission through its accessor.
  var internalWrite = false;

  function setPermission(value) {
    internalWrite = true;
    try {
      window.Notification.permission = value;
    } finally {
      internalWrite = false;
    }
  }

  function Notification(title, options) {
    // The caller's own object is sent, not a copy, and frozen so that what the page holds
    // afterwards is exactly what the host was given.
    var notificationOptions = options || {};
    notificationOptions.title = title;
    Object.freeze(notificationOptions);
    // Deliberately neither awaited nor caught: a refusal surfaces in the page as an
    // unhandled rejection, where the page's own error reporting sees it.
    window.__ORVANE_BRIDGE__.invoke('plugin:notification|notify', { options: notificationOptions });
  }

  window.Notification = Notification;

  window.Notification.requestPermission = async function () {
    var answer = await window.__ORVANE_BRIDGE__.invoke('plugin:notification|request_permission', {});
    setPermission(answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer);
    return answer;
  };

  Object.defineProperty(window.Notification, 'permission', {
    enumerable: true,
    configurable: false,
    get: function () {
      return permissionValue;
    },
    set: function (value) {
      if (!internalWrite) {
        throw new Error('Readonly property');
      }
      permissionValue = value;
    },
  });

  // The host grants notifications without asking anyone, so the start-up check answers
  // from the value as it stands instead of asking the host. It settles in the microtask
  // checkpoint that follows this script, so the page's first script already reads the
  // settled value.
  async function isPermissionGranted() {
    return permissionValue === 'granted';
  }
  isPermissionGranted().then(function (granted) {
    setPermission(granted ? 'granted' : 'denied');
  });
})();
