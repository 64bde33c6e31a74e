// Quvo: the one piece of page code that runs in the web client's own world.
//
// The web client announces new messages with `new Notification(...)`. Only code in the
// page's world can replace that constructor, and that world cannot reach the application
// (it has no `window.webkit`). So this wrapper keeps each notification here and hands a
// plain JSON text of it to Quvo's bridge in the "quvo" world through a DOM event; the
// bridge checks the fields and posts them to the application. Clicks come back the other
// way, as a cancelable event whose detail is the notification's id.
//
// Everything the wrapper needs is taken before the page's own code runs (this script runs
// at document start), so a page that later changes JSON, CustomEvent or dispatchEvent
// cannot bend it. The events' names carry a secret the application makes at each launch
// and writes into this wrapper and the bridge only; it lives in this closure, where no
// code of the page or of its frames can read it, so none of them can pose as the wrapper by
// dispatching the hand-over event itself. The page's own code can still construct
// notifications: that is the page's own trust level, and the bridge treats every event
// detail as untrusted text.
(function () {
  'use strict';

  // The web client's exact origin (https, its host and port), written in by the
  // application. The wrapper is for the web client's top frame only: another origin, or a
  // frame inside the page, keeps the engine's own Notification, whose permission the
  // application never grants.
  var CLIENT_ORIGIN = /*QUVO_ORIGIN*/'';
  var SECRET = /*QUVO_SECRET*/'';
  if (!CLIENT_ORIGIN || !SECRET || window.top !== window || location.origin !== CLIENT_ORIGIN) return;

  var MARK = '__quvoNotificationWrapper';
  if (Object.prototype.hasOwnProperty.call(window, MARK)) return;
  Object.defineProperty(window, MARK, { value: true });

  // Names shared with bridge.js, known to nobody else.
  var EV_NOTIFY = 'quvo-notify-' + SECRET;
  var EV_CLOSE = 'quvo-close-' + SECRET;
  var EV_CLICK = 'quvo-click-' + SECRET;

  var NativeCustomEvent = window.CustomEvent;
  var NativeEvent = window.Event;
  var NativeEventTarget = window.EventTarget;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listen = EventTarget.prototype.addEventListener;
  var stringify = JSON.stringify;
  var NativeMap = Map;
  var mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype.delete;
  var mapKeys = Map.prototype.keys;
  var mapSize = Object.getOwnPropertyDescriptor(Map.prototype, 'size').get;
  var resolve = Promise.resolve.bind(Promise);
  var random = Math.random;
  var StringCtor = String;
  var NativeError = Error;
  var indexOf = String.prototype.indexOf;
  var lengthDescriptor = Object.getOwnPropertyDescriptor(window, 'length');
  var frameCount = lengthDescriptor && lengthDescriptor.get;
  var ownAddress = location.href;
  var doc = document;

  var LIMIT_TEXT = 4000;
  var KEEP = 200;  // notifications remembered for clicks; the oldest are forgotten

  var byId = new NativeMap();
  var serial = 0;

  function text(value, limit) {
    if (value === undefined || value === null) return '';
    var s;
    try { s = StringCtor(value); } catch (e) { return ''; }
    return s.length > limit ? s.slice(0, limit) : s;
  }
  function option(options, key) {
    try { return options ? options[key] : undefined; } catch (e) { return undefined; }
  }
  var createObject = Object.create;
  function send(name, detail) {
    try {
      // The event's options without a prototype: a getter the page put on Object.prototype
      // is never asked for them.
      var init = createObject(null);
      init.detail = detail;
      init.bubbles = false;
      init.cancelable = false;
      init.composed = false;
      dispatch.call(doc, new NativeCustomEvent(name, init));
    } catch (e) {
      // A broken hand-over must never break the page's own code.
    }
  }
  function remember(id, notification) {
    mapSet.call(byId, id, notification);
    if (mapSize.call(byId) > KEEP) mapDelete.call(byId, mapKeys.call(byId).next().value);
  }
  // The addresses of the frames inside the page that this page can reach (a frame of
  // another origin cannot reach this wrapper either). Read through the engine's own getters,
  // which a frame cannot replace.
  function frameAddresses() {
    var found = [];
    (function walk(win, depth) {
      if (depth > 6 || !frameCount) return;
      var n = 0;
      try { n = frameCount.call(win); } catch (e) { return; }
      for (var i = 0; i < n && i < 64; i++) {
        var child;
        try { child = win[i]; found.push(StringCtor(child.location.href)); } catch (e) { continue; }
        walk(child, depth + 1);
      }
    })(window, 0);
    return found;
  }
  // Whether code of a frame inside the page is calling: a same-origin frame can reach this
  // page's Notification (parent.Notification) and must not post through it. Its own code
  // shows in the call stack under its address.
  function calledFromFrame() {
    var stack;
    try { stack = StringCtor(new NativeError().stack || ''); } catch (e) { return false; }
    var addresses = frameAddresses();
    for (var i = 0; i < addresses.length; i++) {
      var address = addresses[i];
      if (address === ownAddress) continue;
      if (indexOf.call(stack, '@' + address + ':') !== -1) return true;
    }
    return false;
  }
  function newId() {
    serial += 1;
    return 'n' + serial + '-' + Math.floor(random() * 0x7fffffff).toString(36);
  }
  function announce(id, title, options) {
    var silent = option(options, 'silent');
    var message = {
      id: id,
      title: text(title, 1000),
      body: text(option(options, 'body'), LIMIT_TEXT),
      tag: text(option(options, 'tag'), 256),
      silent: silent === true,
    };
    var json;
    try { json = stringify(message); } catch (e) { return; }
    send(EV_NOTIFY, json);
  }
  function fire(target, type) {
    var event;
    try { event = new NativeEvent(type, { cancelable: type === 'click' }); } catch (e) { return; }
    var handler = target['on' + type];
    if (typeof handler === 'function') {
      try { handler.call(target, event); } catch (e) { setTimeout(function () { throw e; }); }
    }
    try { dispatch.call(target, event); } catch (e) {}
  }

  // The page's view of notifications: always allowed. Whether the system may show them is
  // the application's business, not the page's.
  class Notification extends NativeEventTarget {
    constructor(title, options) {
      super();
      if (arguments.length < 1) throw new TypeError("Failed to construct 'Notification': 1 argument required.");
      var fromFrame = calledFromFrame();
      var id = newId();
      var self = this;
      this.title = text(title, 1000);
      this.body = text(option(options, 'body'), LIMIT_TEXT);
      this.tag = text(option(options, 'tag'), 256);
      this.icon = text(option(options, 'icon'), 2048);
      this.image = text(option(options, 'image'), 2048);
      this.badge = text(option(options, 'badge'), 2048);
      this.lang = text(option(options, 'lang'), 64);
      this.dir = text(option(options, 'dir'), 8) || 'auto';
      this.data = option(options, 'data') === undefined ? null : option(options, 'data');
      this.silent = option(options, 'silent') === true;
      this.requireInteraction = option(options, 'requireInteraction') === true;
      this.renotify = option(options, 'renotify') === true;
      this.timestamp = Date.now();
      this.actions = [];
      this.onclick = null;
      this.onclose = null;
      this.onshow = null;
      this.onerror = null;
      Object.defineProperty(this, '__quvoId', { value: id });
      if (!fromFrame) {
        remember(id, this);
        announce(id, title, options);
      }
      setTimeout(function () { fire(self, 'show'); }, 0);
    }
    close() {
      var id = this.__quvoId;
      if (!id || !mapGet.call(byId, id)) return;
      mapDelete.call(byId, id);
      send(EV_CLOSE, id);
      fire(this, 'close');
    }
    static get permission() { return 'granted'; }
    static get maxActions() { return 0; }
    static requestPermission(callback) {
      if (typeof callback === 'function') {
        setTimeout(function () { try { callback('granted'); } catch (e) {} }, 0);
      }
      return resolve('granted');
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true, enumerable: false });

  // A page may ask the permissions API instead of the constructor; it gets the same answer.
  try {
    var permissions = navigator.permissions;
    if (permissions && typeof permissions.query === 'function') {
      var query = permissions.query;
      permissions.query = function (descriptor) {
        var name = option(descriptor, 'name');
        if (name === 'notifications') {
          var status = new NativeEventTarget();
          status.state = 'granted';
          status.name = 'notifications';
          status.onchange = null;
          return resolve(status);
        }
        return query.apply(this, arguments);
      };
    }
  } catch (e) {}

  // Notifications shown through a service worker registration take the same road. Their
  // clicks cannot come back to a page object; the bridge opens the chat by its title then.
  try {
    var Registration = window.ServiceWorkerRegistration;
    if (Registration && Registration.prototype) {
      Registration.prototype.showNotification = function (title, options) {
        if (!calledFromFrame()) announce(newId(), title, options);
        return resolve();
      };
      Registration.prototype.getNotifications = function () { return resolve([]); };
    }
  } catch (e) {}

  // A click on the system notification: the bridge dispatches this event with the id. The
  // event is cancelled to tell the bridge the page itself handled it.
  listen.call(doc, EV_CLICK, function (event) {
    var id = event.detail;
    if (typeof id !== 'string') return;
    var notification = mapGet.call(byId, id);
    if (!notification) return;
    event.preventDefault();
    try { window.focus(); } catch (e) {}
    fire(notification, 'click');
  });
})();
