// Quvo's notification bridge, in the "quvo" script world of the web client's top frame.
//
// It posts to the application's "quvo" handler (names from window.__quvoProtocol):
//   {type: "notify", id, title, body, silent, hidden, tag, away[, sound]}
//       for every notification the page raises (handed over by bridge-page.js, which runs
//       in the page's own world and has no way to the application itself);
//   {type: "closeNotification", id}    when the page closes one;
//   {type: "badge", count}             the unread count read from the chat list;
//   {type: "read", titles: [...]}      chats whose unread marks went away.
// and answers the application's "click-notification" call (window.__quvoBridge.click(id)),
// which opens a clicked notification's chat.
//
// The page's own code shares the DOM with us. The hand-over events are named with a secret
// of this launch that only this bridge and the wrapper hold, so the page and its frames
// cannot dispatch them; every event detail is still untrusted text all the same: checked
// for type and length, never evaluated.
(function () {
  'use strict';

  if (typeof window.__quvoBridge === 'object' && window.__quvoBridge) return;

  // The names and limits shared with the application.
  var PROTOCOL = window.__quvoProtocol;
  var TYPE = PROTOCOL.message, FIELD = PROTOCOL.field, LIMIT = PROTOCOL.limit;

  // Shared with bridge-page.js: the names carry this launch's secret, written in by the
  // application. Without one, nothing is handed over.
  var SECRET = /*QUVO_SECRET*/'';
  var EV_NOTIFY = 'quvo-notify-' + SECRET;
  var EV_CLOSE = 'quvo-close-' + SECRET;
  var EV_CLICK = 'quvo-click-' + SECRET;

  var MAX_DETAIL = 32768;   // a notification's JSON text; anything longer is garbage
  var MAX_ID = LIMIT.id;
  var RATE_WINDOW = 10000;  // a page flooding notifications gets at most
  var RATE_MAX = 60;        // this many through in any ten seconds
  var SOUND_NAME = new RegExp('^[A-Za-z0-9 _.-]{1,' + LIMIT.sound + '}$');

  // The web client's exact origin (https, its host and port), written in by the
  // application. Another origin (http, another port on the same host) is somebody else's
  // page and is told nothing.
  var CLIENT_ORIGIN = /*QUVO_ORIGIN*/'';

  function post(message) {
    if (!CLIENT_ORIGIN || location.origin !== CLIENT_ORIGIN || window.top !== window) return;
    try {
      window.webkit.messageHandlers.quvo.postMessage(message);
    } catch (e) {
      // No handler (a page the application no longer serves): nothing to tell.
    }
  }
  function text(value, limit) {
    if (typeof value !== 'string') return '';
    return value.length > limit ? value.slice(0, limit) : value;
  }

  // ---------------------------------------------------------------- notifications
  var recentTitles = new Map();  // id -> chat title, so a click can still find its chat
  var sent = { notify: 0, dropped: 0, badge: 0, read: 0 };
  var rate = { start: 0, count: 0 };

  function allowed() {
    var now = Date.now();
    if (now - rate.start > RATE_WINDOW) { rate.start = now; rate.count = 0; }
    rate.count += 1;
    return rate.count <= RATE_MAX;
  }
  // Whether the chat is one of the user's hidden chats. Without the privacy layer there is
  // no way to tell, and a hidden chat must never be named: then every chat counts as hidden.
  function hiddenChat(title) {
    var layer = window.__quvo;
    if (!layer || typeof layer.isHiddenTitle !== 'function') return true;
    try { return layer.isHiddenTitle(title) === true; } catch (e) { return true; }
  }
  // A page sound for this chat, when the page tools chose one (they may set soundFor).
  function soundFor(title) {
    var pick = bridge.soundFor;
    if (typeof pick !== 'function') return '';
    try {
      var name = pick(title);
      return typeof name === 'string' && SOUND_NAME.test(name) && name.indexOf('..') === -1 ? name : '';
    } catch (e) {
      return '';
    }
  }
  function remember(id, title) {
    recentTitles.set(id, title);
    if (recentTitles.size > 200) recentTitles.delete(recentTitles.keys().next().value);
  }

  function onNotify(event) {
    var detail = event.detail;
    if (typeof detail !== 'string' || detail.length === 0 || detail.length > MAX_DETAIL) return;
    var data;
    try { data = JSON.parse(detail); } catch (e) { return; }
    if (!data || typeof data !== 'object' || Array.isArray(data)) return;
    var id = data.id;
    if (typeof id !== 'string' || id.length === 0 || id.length > MAX_ID) return;
    if (!allowed()) { sent.dropped += 1; return; }
    var title = text(data.title, LIMIT.title);
    var message = {
      [FIELD.type]: TYPE.notify,
      [FIELD.id]: id,
      [FIELD.title]: title,
      [FIELD.body]: text(data.body, LIMIT.body),
      [FIELD.silent]: data.silent === true,
      [FIELD.hidden]: hiddenChat(title),
      [FIELD.tag]: text(data.tag, LIMIT.tag),
      [FIELD.away]: document.visibilityState !== 'visible',
    };
    var sound = soundFor(title);
    if (sound) message[FIELD.sound] = sound;
    remember(id, title);
    sent.notify += 1;
    post(message);
  }
  function onClose(event) {
    var id = event.detail;
    if (typeof id !== 'string' || id.length === 0 || id.length > MAX_ID) return;
    post({ [FIELD.type]: TYPE.closeNotification, [FIELD.id]: id });
  }
  if (SECRET) {
    document.addEventListener(EV_NOTIFY, onNotify);
    document.addEventListener(EV_CLOSE, onClose);
  }

  // ------------------------------------------------------------------- chat rows
  // A chat row's name: the row's name span (its title attribute holds the whole name; the
  // privacy layer keeps it aside, in data-quvo-title, while names are blurred).
  function rowName(row) {
    var span = row.querySelector('[data-testid="cell-frame-title"] span[title]') || row.querySelector('span[title][dir="auto"]') ||
      row.querySelector('span[title]');
    if (!span) return '';
    return (span.getAttribute('title') || span.getAttribute('data-quvo-title') || span.textContent || '').trim();
  }
  // A row's unread count. Its badge is a labelled element (not always a span) whose text is
  // the number; the label's wording is localized and never read, only its digits. A badge
  // with no number at all is a chat marked unread by hand: one unread chat.
  function digits(text) {
    return String(text).replace(/[\u0660-\u0669]/g, function (d) { return String(d.charCodeAt(0) - 0x0660); })
      .replace(/[\u06f0-\u06f9]/g, function (d) { return String(d.charCodeAt(0) - 0x06f0); });
  }
  function rowUnread(row) {
    var badges = row.querySelectorAll('[aria-label], [data-testid="icon-unread-count"]');
    var marked = false;
    for (var i = 0; i < badges.length; i++) {
      var badge = badges[i];
      if (badge.getClientRects().length === 0) continue;
      var t = digits(badge.textContent || '').trim();
      var m = /^(\d{1,5})\+?$/.exec(t);
      if (m) return parseInt(m[1], 10);
      if (t || badge.firstElementChild) continue;
      var label = /(\d{1,5})/.exec(digits(badge.getAttribute('aria-label') || ''));
      if (label) return parseInt(label[1], 10);
      marked = true;
    }
    return marked ? 1 : 0;
  }
  // Rows of the chat list: grid rows, or the list items of the earlier layout.
  function rows() {
    var pane = document.getElementById('pane-side');
    return pane ? pane.querySelectorAll('[role="row"], [role="listitem"]:not(:has([role="row"]))') : [];
  }

  // Opens a chat by its title when the page can no longer answer for the notification
  // (it was reloaded, or the notification came through a service worker).
  function openByTitle(title) {
    if (!title) return false;
    var list = rows();
    for (var i = 0; i < list.length; i++) {
      if (rowName(list[i]) !== title) continue;
      var row = list[i];
      var r = row.getBoundingClientRect();
      var init = { bubbles: true, cancelable: true, view: window, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, button: 0 };
      ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'].forEach(function (type) {
        var Ctor = type.indexOf('pointer') === 0 && typeof PointerEvent === 'function' ? PointerEvent : MouseEvent;
        row.dispatchEvent(new Ctor(type, init));
      });
      return true;
    }
    return false;
  }

  // -------------------------------------------------------------- badge and read
  // The unread count is read from the chat list. The list is virtualised: only the rows on
  // screen exist. The title's "(N)" counts unread chats roughly; the unread chats it knows
  // of beyond the rendered rows are counted with what their rows last showed (most recently
  // seen first), and at least one message each when they were never seen.
  var lastBadge = null;
  var unreadByName = new Map();  // chat title -> count its row last showed, oldest first
  var scanTimer = 0;
  var observed = null;
  var lastTitle = '';
  var observer = new MutationObserver(schedule);

  function titleCount() {
    var m = /^\((\d{1,6})\)/.exec(document.title || '');
    return m ? parseInt(m[1], 10) : 0;
  }
  function schedule() {
    if (!scanTimer) scanTimer = setTimeout(scan, 200);
  }
  function scan() {
    scanTimer = 0;
    var list = rows();
    if (!list.length) return;
    var sum = 0, unreadRows = 0, read = [], rendered = new Set();
    for (var i = 0; i < list.length; i++) {
      var name = rowName(list[i]);
      var n = rowUnread(list[i]);
      if (n > 0) { sum += n; unreadRows += 1; }
      if (!name || rendered.has(name)) continue;
      rendered.add(name);
      // A name too long to report, or one past the most a message carries, stays unread
      // with the application; its notification stays up.
      if (n === 0 && (unreadByName.get(name) || 0) > 0 && name.length <= LIMIT.title && read.length < LIMIT.titles) {
        read.push(name);
      }
      unreadByName.delete(name);
      unreadByName.set(name, n);
    }
    while (unreadByName.size > 5000) unreadByName.delete(unreadByName.keys().next().value);
    var slots = Math.max(0, titleCount() - unreadRows);
    var remembered = [];
    unreadByName.forEach(function (count, name) { if (count > 0 && !rendered.has(name)) remembered.push(count); });
    for (var k = remembered.length - 1; k >= 0 && slots > 0; k--, slots--) sum += remembered[k];
    var count = sum + slots;
    if (count !== lastBadge) {
      lastBadge = count;
      sent.badge += 1;
      post({ [FIELD.type]: TYPE.badge, [FIELD.count]: count });
    }
    if (read.length) {
      sent.read += 1;
      post({ [FIELD.type]: TYPE.read, [FIELD.titles]: read });
    }
  }
  // Follows the chat list as the page makes and replaces it, and the title. Nothing polls,
  // so a still page costs nothing: a second observer sees only what can change either.
  // While the list is there, that is the child lists of its ancestors (the list cannot
  // leave the document without a change in one of them) and its id; while it is missing,
  // the structure of the whole document. And always the title element, its parent (or,
  // without one, where the page would put it) and the document's own children.
  var structure = new MutationObserver(watch);
  var armed = { pane: undefined, title: undefined, chain: [] };

  function ancestors(node) {
    var chain = [];
    for (var at = node && node.parentNode; at; at = at.parentNode) chain.push(at);
    return chain;
  }
  function sameChain(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }
  function arm(pane, title, chain) {
    armed = { pane: pane, title: title, chain: chain };
    var targets = new Map();
    function add(node, options) {
      if (!node) return;
      var merged = targets.get(node) || {};
      for (var key in options) merged[key] = merged[key] || options[key];
      targets.set(node, merged);
    }
    add(document, { childList: true });
    if (pane) {
      chain.forEach(function (node) { add(node, { childList: true }); });
      add(pane, { attributes: true });
    } else {
      add(document, { childList: true, subtree: true, attributes: true });
    }
    if (title) {
      add(title, { childList: true, subtree: true, characterData: true });
      add(title.parentNode, { childList: true });
    } else {
      add(document.head || document.documentElement, { childList: true });
    }
    structure.disconnect();
    targets.forEach(function (options, node) {
      if (options.attributes) options.attributeFilter = ['id'];
      structure.observe(node, options);
    });
  }
  function watch() {
    var pane = document.getElementById('pane-side');
    var title = document.querySelector('title');
    var chain = pane ? ancestors(pane) : [];
    if (pane !== armed.pane || title !== armed.title || !sameChain(chain, armed.chain)) arm(pane, title, chain);
    if (pane !== observed) {
      observer.disconnect();
      observed = pane;
      if (pane) {
        observer.observe(pane, { childList: true, subtree: true, characterData: true, attributes: true, attributeFilter: ['aria-label', 'title'] });
      }
      schedule();
    }
    if (document.title !== lastTitle) {
      lastTitle = document.title;
      schedule();
    }
  }
  watch();
  document.addEventListener('DOMContentLoaded', watch);
  window.addEventListener('load', watch);

  // ------------------------------------------------------------------------ global
  var bridge = {
    version: 1,
    // Opens the chat of a clicked notification. The page's own notification object gets
    // its click when the page still knows it; otherwise the chat row with its title is
    // clicked. Gives whether anything was done.
    click: function (id) {
      if (typeof id !== 'string' || id.length === 0 || id.length > MAX_ID) return false;
      var event = new CustomEvent(EV_CLICK, { detail: id, cancelable: true });
      var handled = !document.dispatchEvent(event);
      if (handled) return true;
      return openByTitle(recentTitles.get(id) || '');
    },
    // Of the titles given (of notifications on screen), those of hidden chats: a chat just
    // hidden takes its notifications with it.
    hiddenTitles: function (titles) {
      if (!Array.isArray(titles)) return [];
      return titles.slice(0, LIMIT.titles).filter(function (title) {
        return typeof title === 'string' && title.length <= LIMIT.title && hiddenChat(title);
      });
    },
    // Set by the page tools when they pick a page sound per chat: (title) -> sound name.
    soundFor: null,
    // Counts for the diagnostics; never names or message text.
    stats: function () {
      return { notify: sent.notify, dropped: sent.dropped, badge: sent.badge, read: sent.read, rows: rows().length };
    },
  };
  window.__quvoBridge = bridge;
  window.__quvoChannel.on(PROTOCOL.call.clickNotification, bridge.click);
  window.__quvoChannel.on(PROTOCOL.call.hiddenTitles, bridge.hiddenTitles);
})();
