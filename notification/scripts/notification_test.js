'use strict';
// Behaviour of the notification page script in a bare script context with a fake bridge.
// Usage: node notification_test.js <path of notification.js>

const assert = require('node:assert/strict');
const fs = require('node:fs');
const vm = require('node:vm');

const source = fs.readFileSync(process.argv[2] || `${__dirname}/notification.js`, 'utf8');

// Loads the script into a fresh global, the way the host injects it into a new document.
// `answer(command, args)` decides what the fake bridge returns for each call.
function loadPage(answer = () => Promise.resolve(null)) {
  const calls = [];
  const window = vm.createContext({});
  window.window = window;
  window.__ORVANE_BRIDGE__ = {
    invoke(command, args, ...rest) {
      calls.push({ command, args, rest });
      return answer(command, args);
    },
  };
  vm.runInContext(source, window);
  return { window, calls };
}

// The page's next script runs as a later task, after the microtask checkpoint.
const nextTask = () => new Promise((resolve) => setImmediate(resolve));

const cases = {
  async 'start-up check settles to denied without asking the host'() {
    const { window, calls } = loadPage();
    assert.equal(window.Notification.permission, 'default');
    await nextTask();
    assert.equal(window.Notification.permission, 'denied');
    assert.deepEqual(calls, []);
  },

  async 'permission is an enumerable, fixed accessor that the page cannot assign'() {
    const { window } = loadPage();
    await nextTask();
    const descriptor = Object.getOwnPropertyDescriptor(window.Notification, 'permission');
    assert.equal(descriptor.enumerable, true);
    assert.equal(descriptor.configurable, false);
    assert.equal(typeof descriptor.get, 'function');
    assert.throws(
      () => {
        window.Notification.permission = 'granted';
      },
      (error) => error instanceof vm.runInContext('Error', window) && error.message === 'Readonly property',
    );
    assert.equal(window.Notification.permission, 'denied');
    assert.throws(() => Object.defineProperty(window.Notification, 'permission', { value: 'granted' }), TypeError);
  },

  async 'new with options sends the caller object itself, titled and frozen'() {
    const { window, calls } = loadPage();
    await nextTask();
    const options = { body: 'x', title: 'old', tag: 't' };
    const made = new window.Notification('Hi', options);

    assert.equal(calls.length, 1);
    assert.equal(calls[0].command, 'plugin:notification|notify');
    assert.deepEqual(Object.keys(calls[0].args), ['options']);
    assert.equal(calls[0].args.options, options);
    assert.deepEqual(calls[0].rest, []);
    assert.equal(options.title, 'Hi');
    assert.ok(Object.isFrozen(options));
    assert.throws(() => {
      options.body = 'changed';
    }, TypeError);

    assert.equal(typeof made, 'object');
    assert.deepEqual(Object.getOwnPropertyNames(made), []);
    assert.equal(made.close, undefined);
    assert.equal(made.onclick, undefined);
    // The notify call is made although the permission reads denied.
    assert.equal(window.Notification.permission, 'denied');
  },

  async 'plain call and missing arguments send a fresh options object'() {
    const { window, calls } = loadPage();
    assert.equal(window.Notification('Hi'), undefined);
    assert.deepEqual({ ...calls[0].args.options }, { title: 'Hi' });
    assert.ok(Object.isFrozen(calls[0].args.options));

    new window.Notification();
    const sent = calls[1].args.options;
    assert.ok('title' in sent);
    assert.equal(sent.title, undefined);
    // The bridge's JSON encoding drops the undefined title, so the host uses its fallback.
    assert.equal(JSON.stringify({ options: sent }), '{"options":{}}');
  },

  async 'a refused notify is neither awaited nor caught'() {
    let touched = false;
    const untouchable = new Proxy(
      {},
      {
        get(target, key) {
          touched = true;
          return undefined;
        },
      },
    );
    const { window } = loadPage(() => untouchable);
    new window.Notification('Hi', { body: 'x' });
    await nextTask();
    assert.equal(touched, false);
  },

  async 'requestPermission stores the answer, mapping prompt answers to default'() {
    const table = [
      ['granted', 'granted'],
      ['denied', 'denied'],
      ['prompt', 'default'],
      ['prompt-with-rationale', 'default'],
    ];
    for (const [answer, stored] of table) {
      const { window, calls } = loadPage(() => Promise.resolve(answer));
      const pending = window.Notification.requestPermission(() => {
        throw new Error('callback must be ignored');
      });
      assert.equal(await pending, answer);
      assert.equal(window.Notification.permission, stored, answer);
      assert.equal(
        JSON.stringify(calls.map((call) => [call.command, call.args, call.rest])),
        '[["plugin:notification|request_permission",{},[]]]',
      );
    }
  },

  async 'requestPermission made at once still ends with the host answer'() {
    const { window } = loadPage(() => Promise.resolve('granted'));
    // Called in the same task as the load, before the start-up check has settled.
    const pending = window.Notification.requestPermission();
    assert.equal(await pending, 'granted');
    await nextTask();
    assert.equal(window.Notification.permission, 'granted');
  },

  async 'a refused requestPermission rejects and leaves the value alone'() {
    const { window } = loadPage(() => Promise.reject('not allowed'));
    await nextTask();
    await assert.rejects(window.Notification.requestPermission(), (error) => error === 'not allowed');
    assert.equal(window.Notification.permission, 'denied');
  },
};

(async () => {
  let failed = 0;
  for (const [name, run] of Object.entries(cases)) {
    try {
      await run();
      console.log(`ok   ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${name}\n${error.stack}`);
    }
  }
  process.exitCode = failed ? 1 : 0;
})();
