// Quvo's privacy layer, in the "quvo" script world of the web client's top frame.
//
// What it does:
//  - blurs each category of content the user chose (names, previews, avatars, messages,
//    media, status, typing) through style sheet rules, which are in place from document
//    start, so rows and bubbles the page adds later are blurred before they are painted;
//  - shows a blurred item while the pointer rests on it (CSS :hover with a transition
//    delay, so it follows real pointer motion and the application's synthetic pointer
//    events alike), everything while peeking, and nothing under the shield;
//  - covers a whole pane when the page shows it but a category that must match there
//    finds nothing (the page changed under us), rather than showing it unblurred;
//  - takes hidden chats out of the chat list, by an opaque fingerprint of the chat's name;
//  - adds Quvo's own buttons to the page's navigation rail and a hide item to its chat menu;
//  - applies theme, wallpaper, bubble colours, font and the user's CSS as style sheet text.
//
// The page is found through one table of hooks per category: element ids, roles, test ids,
// data-icon and svg titles, span[title] and, for the earlier page, the bubble markers.
// Generated class names and localized labels change without notice and are never used.
//
// The application replaces the three values below before installing the script; each
// arrives as a JSON literal (the settings or live object, this script's style sheet, and
// the wallpaper's CSS background or null).
(function () {
  'use strict';

  var CONFIG = /*QUVO_CONFIG*/null;
  var BASE_CSS = /*QUVO_CSS*/'';
  var WALL = /*QUVO_WALL*/null;

  // Evaluated again into a page that still has the layer (the application's repair): keep
  // the one layer, with its listeners, rules and buttons, and take the newer values.
  if (typeof window.__quvo === 'object' && window.__quvo && window.__quvo.__layer) {
    window.__quvo.__layer.reinstall(CONFIG, BASE_CSS, WALL);
    return;
  }

  // The names and limits shared with the application.
  var PROTOCOL = window.__quvoProtocol;
  var TYPE = PROTOCOL.message, FIELD = PROTOCOL.field, TOOL = PROTOCOL.tool;
  var SETTING = PROTOCOL.setting, LIVE = PROTOCOL.live, THEME = PROTOCOL.theme, LIMIT = PROTOCOL.limit;

  var CATEGORIES = ['names', 'previews', 'avatars', 'messages', 'media', 'status', 'typing'];
  var DEFAULT_CATS = ['avatars', 'media', 'messages', 'names', 'previews', 'status'];

  // ------------------------------------------------------------------ the hook table
  // Per category, the selectors that find its content: structural hooks and test ids of
  // the current page first, the earlier forms after them as fall-backs. Each selector
  // becomes a rule of its own, so one the engine cannot parse drops only itself.
  var BUBBLE = ':is(.message-in, .message-out)';
  var MSGS = '[data-testid="conversation-panel-messages"]';
  var VIEWER = ':is([data-animate-media-viewer], [data-testid="media-viewer-modal"])';
  var STORY = '[data-animate-status-viewer]';
  var PICTURE = ':is(img, video, canvas):not(.emoji)';
  var BACKDROP = '[style*="background-image"]';
  var HOOKS = {
    names: [
      '[data-testid="cell-frame-title"] span[title]',
      '[data-testid="cell-frame-title"] span[dir]',
      '[role="row"]:not(#main *) span[title][dir="auto"]',
      '[role="grid"] [role="row"] [role="gridcell"] span[title]:not([data-testid="cell-frame-secondary"] *, [data-testid="last-msg-status"] *)',
      '[role="listitem"] span[title][dir="auto"]',
      '[role="listitem"] span[title]:not([role="row"] *)',
      '[data-testid="conversation-info-header-chat-title"]',
      '[data-testid="chat-subtitle"]',
      '[data-testid="community-tab-drawer"] span[title]',
      '#main header span[title]',
      '#main header span[dir="auto"]',
    ],
    previews: [
      '[data-testid="last-msg-status"]',
      '[data-testid="cell-frame-secondary"] span[title]',
      '[role="row"]:not(#main *) span[title]:not([dir="auto"])',
      // A group's preview: the sender beside the text, in the span that holds both.
      '[role="row"]:not(#main *) span:has(> span[title]:not([dir="auto"]))',
      '[role="listitem"] span[title]:not([dir="auto"])',
    ],
    avatars: [
      '[data-testid="cell-frame-container"] img:not(.emoji)',
      '[role="grid"] [role="row"] img:not(.emoji)',
      '#pane-side img:not(.emoji)',
      '[data-testid="conversation-header"] img:not(.emoji)',
      '#main header img:not(.emoji)',
      '[data-testid="community-tab-drawer"] img:not(.emoji)',
      '[role="row"]:not(#main *) img:not(span img)',
      'header:not(#main *) img:not(span img)',
      '[role="listitem"] img:not(span img)',
    ],
    messages: [
      '[data-pre-plain-text]',
      '[data-id] .selectable-text',
      '[data-id] span[dir]',
      '[data-id] [data-testid="author"]',
      MSGS + ' [role="row"] span[dir]',
      VIEWER + ' span[dir]',
      BUBBLE + ' span.selectable-text:not([data-pre-plain-text] *)',
      BUBBLE + ' .copyable-text:not([data-pre-plain-text], [data-pre-plain-text] *)',
      BUBBLE + ' span[dir="auto"]:not([data-pre-plain-text] *)',
    ],
    media: [
      '[data-id] ' + PICTURE,
      '[data-id] ' + BACKDROP,
      MSGS + ' [role="row"] ' + PICTURE,
      MSGS + ' [role="row"] ' + BACKDROP,
      '#main [role="row"] ' + PICTURE,
      VIEWER + ' ' + PICTURE,
      // A document the viewer shows in a frame (a PDF).
      VIEWER + ' :is(iframe, embed, object)',
      BUBBLE + ' :is(img, video, canvas):not([data-pre-plain-text] *)',
      '#main :is(img[src^="blob:"], video)',
      BUBBLE + ' :has(> [data-icon^="document"])',
      '[role="dialog"] :is(img[src^="blob:"], video)',
    ],
    status: [
      '[data-testid="status-row-cell"] :is(img, span[title], ' + BACKDROP + ')',
      '[data-testid="status-thumbnail"]',
      '[data-testid="status-list-drawer"] :is(img, span[title], ' + BACKDROP + ')',
      STORY + ' :is([data-testid="status-image"], [data-testid="status-text"], [data-testid="status-video"], [data-testid="status-player-contact-name"])',
      STORY + ' :is(img, video, canvas):not(.emoji)',
      STORY + ' span[dir]:not([contenteditable] *)',
      '[role="listitem"]:has(svg circle) :is(img, span[title], ' + BACKDROP + ')',
      '[role="dialog"]:has([data-icon^="status"]) :is(img, video, canvas, span[dir="auto"])',
    ],
    typing: [
      '[data-testid="conversation-compose-box-input"]',
      '#main footer [contenteditable="true"]',
      '#main footer [role="textbox"]',
      '[data-testid="media-caption-input-container"]',
      STORY + ' :is([contenteditable="true"], [role="textbox"], input, textarea)',
      '#side [contenteditable="true"]',
      '#side input',
      '#side [role="textbox"]',
    ],
  };
  // Hovering one of these shows the blurred content inside it: a chat row, a message row,
  // the conversation's header and footer, a viewer.
  var UNITS = '[role="row"], [role="listitem"], header, footer, .message-in, .message-out, [role="dialog"], ' + VIEWER + ', ' + STORY;
  // A message row whose content no hook knows (text or pictures no hook of its category
  // matches) carries the categories it lacks here, and is blurred whole as those
  // categories' content: it shows on hover like any message, and the rest of the
  // conversation stays as it is.
  var UNKNOWN_ATTR = 'data-quvo-unknown';
  // Quvo's own tools strip in the open chat: never blurred or covered with the page.
  var STRIP = '#quvo-r7-bar';

  // Panes that, when on screen (`shows` finds something), must be matched, or are covered
  // whole. `needs`: categories that must find something there. `pictures`: the category
  // that must match every picture the pane shows. `conversation`: what its message rows show
  // decides, found by structure alone: text in them needs `messages`, pictures need `media`
  // (so a screen of pictures only, or a new chat that holds only the page's notice, asks
  // for nothing it does not show).
  var LIST_ROWS = '[role="row"], [role="listitem"]';
  var PANES = [
    { id: 'list', selector: '#pane-side', shows: LIST_ROWS, needs: ['names', 'previews'], pictures: 'avatars' },
    { id: 'archived', selector: '[role="grid"]:not(#pane-side *, #main *)', shows: LIST_ROWS, needs: ['names', 'previews'], pictures: 'avatars', outside: true },
    { id: 'community', selector: '[data-testid="community-tab-drawer"]', shows: LIST_ROWS + ', [data-testid="community-tab-community-cell"]', needs: ['names'], pictures: 'avatars', outside: true },
    { id: 'header', selector: '#main header', shows: 'span', needs: ['names'], pictures: 'avatars' },
    { id: 'chat', selector: '#main', shows: '[role="row"], [data-id], .message-in, .message-out', conversation: true },
    { id: 'viewer', selector: VIEWER, shows: PICTURE, needs: [], pictures: 'media', outside: true },
    { id: 'status list', selector: '[data-testid="status-list-drawer"]', shows: LIST_ROWS + ', [data-testid="status-row-cell"]', needs: ['status'], outside: true },
    { id: 'status viewer', selector: STORY, shows: '*', needs: ['status'], outside: true },
  ];
  // Panes marked `outside` are drawers and overlays beside the chat list and the
  // conversation; they are looked for without entering those two, which hold nearly all of
  // a large page (see panesOutside).
  var ROW = '[role="row"], [role="listitem"]';
  var MESSAGE_ROWS = '[data-id], .message-in, .message-out';
  var MENUS = '[role="application"] > ul, [role="menu"]';
  var HIDDEN_ATTR = 'data-quvo-hidden';
  // A protected item's own title, kept aside while its category blurs (see the tooltips).
  var TITLE_ATTR = 'data-quvo-title';
  // On the root while the pointer is away from the page: no item shows on hover.
  var AWAY_ATTR = 'data-quvo-away';

  // Rail buttons' labels are kept under their tool ids.
  var STRINGS = {
    en: {
      [TOOL.quvo]: 'Show or blur everything (hold for quick controls)', [TOOL.chat]: 'New chat with a number',
      [TOOL.schedule]: 'Schedule a message', [TOOL.dnd]: 'Do Not Disturb', [TOOL.lock]: 'Lock now',
      [TOOL.settings]: 'Quvo settings', [TOOL.lang]: 'العربية', langMark: 'ع',
      hide: 'Hide chat', unhide: 'Unhide chat', hiddenRow: 'Hidden chat',
    },
    ar: {
      [TOOL.quvo]: 'إظهار الكل أو تمويهه (اضغط مطولًا للتحكم السريع)', [TOOL.chat]: 'محادثة جديدة برقم',
      [TOOL.schedule]: 'جدولة رسالة', [TOOL.dnd]: 'عدم الإزعاج', [TOOL.lock]: 'القفل الآن',
      [TOOL.settings]: 'إعدادات Quvo', [TOOL.lang]: 'English', langMark: 'EN',
      hide: 'إخفاء المحادثة', unhide: 'إظهار المحادثة', hiddenRow: 'محادثة مخفية',
    },
  };

  function post(message) {
    try {
      window.webkit.messageHandlers.quvo.postMessage(message);
    } catch (e) {
      // No handler: nothing to tell.
    }
  }

  // ------------------------------------------------------------------ configuration
  // Every value from the application is checked; what is missing or of the wrong kind takes
  // its default. The live keys default to the safe side: no shield, no peek, hidden chats
  // hidden (a page reloaded with the settings object alone must not show them).
  function bool(value, fallback) { return typeof value === 'boolean' ? value : fallback; }
  function num(value, fallback, low, high) {
    return typeof value === 'number' && isFinite(value) ? Math.min(high, Math.max(low, value)) : fallback;
  }
  function str(value, fallback, limit) {
    return typeof value === 'string' && value.length <= limit ? value : fallback;
  }
  function normalize(config) {
    var c = config && typeof config === 'object' && !Array.isArray(config) ? config : {};
    var cs = c[SETTING.cats], hs = c[SETTING.hidden], th = c[SETTING.theme];
    var cats = Array.isArray(cs) ? CATEGORIES.filter(function (x) { return cs.indexOf(x) !== -1; }) : DEFAULT_CATS.slice();
    var hidden = Array.isArray(hs) ? hs.filter(function (x) { return typeof x === 'string' && x.length > 0 && x.length <= LIMIT.fp; }).slice(0, 10000) : [];
    var theme = th && typeof th === 'object' && !Array.isArray(th) ? th : {};
    return {
      on: bool(c[SETTING.on], true),
      cats: cats,
      hover: bool(c[SETTING.hover], true),
      blur: num(c[SETTING.blur], 8, 0, 200),
      delay: num(c[SETTING.delay], 150, 0, 60000),
      dur: Math.round(num(c[SETTING.dur], 220, 0, 10000)),
      css: str(c[SETTING.css], '', 1000000),
      theme: theme,
      hidden: hidden,
      hiddenSalt: str(c[SETTING.hiddenSalt], '', 1024),
      fab: bool(c[SETTING.fab], true),
      lock: bool(c[SETTING.lock], true),
      lang: c[SETTING.lang] === 'ar' ? 'ar' : 'en',
      shield: bool(c[LIVE.shield], false),
      peek: bool(c[LIVE.peek], false),
      hiddenOn: bool(c[LIVE.hiddenOn], true),
    };
  }

  var state = normalize(CONFIG);
  var baseCss = typeof BASE_CSS === 'string' ? BASE_CSS : '';
  var wallCss = null;
  var hiddenSet = new Set(state.hidden);

  // ------------------------------------------------------------------- fingerprints
  // A hidden chat is known by a fingerprint of its name and the application's salt: the
  // first 120 bits of SHA-256, hex. The application stores fingerprints, never names.
  var K = [], H0 = [];
  (function () {
    var n = 2, count = 0;
    function prime(x) { for (var f = 2; f * f <= x; f++) if (x % f === 0) return false; return true; }
    function frac(x) { return ((x - Math.floor(x)) * 4294967296) | 0; }
    while (count < 64) {
      if (prime(n)) {
        if (count < 8) H0[count] = frac(Math.pow(n, 1 / 2));
        K[count] = frac(Math.pow(n, 1 / 3));
        count++;
      }
      n++;
    }
  })();
  function sha256hex(message) {
    var bytes = new TextEncoder().encode(message), len = bytes.length;
    var nWords = (((len + 8) >> 6) + 1) * 16;
    var words = new Int32Array(nWords);
    for (var i = 0; i < len; i++) words[i >> 2] |= bytes[i] << (24 - (i % 4) * 8);
    words[len >> 2] |= 0x80 << (24 - (len % 4) * 8);
    words[nWords - 1] = len * 8;
    var h = H0.slice(), w = new Int32Array(64);
    for (var b = 0; b < nWords; b += 16) {
      var a = h[0], bb = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
      for (var t = 0; t < 64; t++) {
        if (t < 16) {
          w[t] = words[b + t];
        } else {
          var x = w[t - 15], y = w[t - 2];
          w[t] = (((x >>> 7) | (x << 25)) ^ ((x >>> 18) | (x << 14)) ^ (x >>> 3)) + w[t - 7] +
            (((y >>> 17) | (y << 15)) ^ ((y >>> 19) | (y << 13)) ^ (y >>> 10)) + w[t - 16] | 0;
        }
        var t1 = hh + (((e >>> 6) | (e << 26)) ^ ((e >>> 11) | (e << 21)) ^ ((e >>> 25) | (e << 7))) + ((e & f) ^ (~e & g)) + K[t] + w[t] | 0;
        var t2 = (((a >>> 2) | (a << 30)) ^ ((a >>> 13) | (a << 19)) ^ ((a >>> 22) | (a << 10))) + ((a & bb) ^ (a & c) ^ (bb & c)) | 0;
        hh = g; g = f; f = e; e = d + t1 | 0; d = c; c = bb; bb = a; a = t1 + t2 | 0;
      }
      h[0] = h[0] + a | 0; h[1] = h[1] + bb | 0; h[2] = h[2] + c | 0; h[3] = h[3] + d | 0;
      h[4] = h[4] + e | 0; h[5] = h[5] + f | 0; h[6] = h[6] + g | 0; h[7] = h[7] + hh | 0;
    }
    var out = '';
    for (var k = 0; k < 8; k++) out += ('0000000' + (h[k] >>> 0).toString(16)).slice(-8);
    return out;
  }
  // The same chat name as shown in a row, a header or a notification title.
  function normalName(name) {
    return String(name).normalize('NFC').replace(/[\s\u200e\u200f\u202a-\u202e\u2066-\u2069]+/g, ' ').trim();
  }
  var fpCache = new Map();
  function fingerprint(name) {
    var key = normalName(name);
    if (!key) return '';
    var fp = fpCache.get(key);
    if (!fp) {
      fp = 'h1' + sha256hex(state.hiddenSalt + '\u0000' + key).slice(0, 30);
      if (fpCache.size > 5000) fpCache.clear();
      fpCache.set(key, fp);
    }
    return fp;
  }
  function isHiddenName(name) {
    return hiddenSet.size > 0 && !!name && hiddenSet.has(fingerprint(name));
  }

  // ------------------------------------------------------------------ reading the page
  function nameIn(scope, selectors) {
    for (var i = 0; i < selectors.length; i++) {
      var span = scope.querySelector(selectors[i]);
      if (!span) continue;
      var name = (span.getAttribute('title') || span.getAttribute(TITLE_ATTR) || span.textContent || '').trim();
      if (name) return name;
    }
    return '';
  }
  function rowName(row) {
    return nameIn(row, ['[data-testid="cell-frame-title"] span[title]', 'span[title][dir="auto"]', 'span[title]']);
  }
  function headerName(main) {
    return nameIn(main, ['[data-testid="conversation-info-header-chat-title"]', 'header span[title][dir="auto"]', 'header span[dir="auto"]',
      'header span[title]']);
  }
  function inChat(node) { var main = document.getElementById('main'); return !!main && main.contains(node); }
  function composer() {
    return document.querySelector('#main footer [data-testid="conversation-compose-box-input"]') ||
      document.querySelector('#main footer [contenteditable="true"][role="textbox"]') ||
      document.querySelector('#main footer [contenteditable="true"]');
  }

  // ------------------------------------------------------------------------ style sheets
  // Five style elements of our own, in this order: the static sheet, the look (theme and
  // wallpaper), the user's CSS (alone, so an unclosed rule there cannot swallow ours), the
  // live rules (blur, reveal, hidden rows, shield) and the pane covers.
  var SHEETS = ['quvo-base', 'quvo-look', 'quvo-custom', 'quvo-live', 'quvo-cover'];
  var sheetText = { 'quvo-base': '', 'quvo-look': '', 'quvo-custom': '', 'quvo-live': '', 'quvo-cover': '' };
  var sheets = {};

  // Our sheets stay children of the root element, in our order. When the page removed any
  // of them, all are put back at the front together; an intact set is never moved.
  function ensureSheets() {
    var root = document.documentElement;
    if (!root) return;
    var intact = true;
    for (var i = 0; i < SHEETS.length; i++) {
      var node = sheets[SHEETS[i]];
      if (!node || node.parentNode !== root) { intact = false; break; }
    }
    if (intact) return;
    SHEETS.forEach(function (id) {
      var node = sheets[id];
      var stale = document.getElementById(id);
      if (stale && stale !== node && stale.parentNode) stale.parentNode.removeChild(stale);
      if (!node) {
        node = sheets[id] = document.createElement('style');
        node.id = id;
        node.textContent = sheetText[id];
      }
      if (node.parentNode) node.parentNode.removeChild(node);
    });
    var anchor = root.firstChild;
    SHEETS.forEach(function (id) { root.insertBefore(sheets[id], anchor); });
  }
  function setSheet(id, text) {
    if (sheetText[id] === text) return;
    sheetText[id] = text;
    if (sheets[id]) sheets[id].textContent = text;
  }

  function activeCategories() {
    if (state.shield) return CATEGORIES;
    if (!state.on || state.peek) return [];
    return state.cats;
  }
  // The hooks the live rules blur for a category: its table, and for the conversation's
  // categories the rows marked as holding content of theirs that no hook knows.
  function blurHooks(category) {
    var hooks = HOOKS[category];
    if (category === 'messages' || category === 'media') hooks = hooks.concat(['[' + UNKNOWN_ATTR + '~="' + category + '"]']);
    return hooks;
  }
  // Nodes that need no blur of their own: inside a blurred node that lies in a hover unit
  // (or is one). Whatever shows that node (a hover on it or on a unit around it) shows the
  // unit's whole content, so the inner node can never be shown while the outer one is
  // blurred, nor hidden while it shows; a blur of its own would only cost the engine
  // another filter buffer. Outside any unit each node keeps its own blur. One rule after
  // the blur rules takes the blur off them: its specificity is the list's highest, so it
  // wins over each of them (written into every blur rule instead, the list would be
  // compiled once per rule, at a cost of tens of megabytes).
  function blurredOnceRule(active) {
    var outer = [];
    active.forEach(function (category) {
      blurHooks(category).forEach(function (hook) {
        if (hookValid(hook) && outer.indexOf(hook) === -1) outer.push(hook);
      });
    });
    if (!outer.length) return '';
    var list = outer.join(', ');
    return ':where(:is(' + UNITS + ') :is(' + list + ') *, :is(' + list + '):is(' + UNITS + ') *):is(' + list + ')' +
      '{filter:none!important;transition:none!important}';
  }
  var validHooks = {};
  function hookValid(hook) {
    if (!(hook in validHooks)) {
      try { document.createDocumentFragment().querySelector(hook); validHooks[hook] = true; } catch (e) { validHooks[hook] = false; }
    }
    return validHooks[hook];
  }
  function buildLive() {
    var out = [];
    var active = activeCategories();
    var radius = state.shield ? Math.max(state.blur, 8) : state.blur;
    var transition = state.shield ? 'none' : 'filter ' + state.dur + 'ms ease';
    active.forEach(function (category) {
      blurHooks(category).forEach(function (hook) {
        out.push(hook + '{filter:blur(' + radius + 'px)!important;transition:' + transition + '!important}');
      });
    });
    var once = blurredOnceRule(active);
    if (once) out.push(once);
    if (!state.shield && state.hover) {
      // Not while the pointer is away: the engine keeps :hover where the pointer crossed
      // into a window that now lies over the page.
      var here = 'html:not([' + AWAY_ATTR + ']) ';
      active.forEach(function (category) {
        blurHooks(category).forEach(function (hook) {
          out.push(here + ':is(' + UNITS + '):hover :is(' + hook + '),' + here + ':is(' + hook + '):hover{filter:none!important;transition:filter ' +
            state.dur + 'ms ease ' + state.delay + 'ms!important}');
        });
      });
    }
    if (state.hiddenOn || state.shield) out.push(lockedRowRules());
    if (state.shield) {
      out.push('html::after{content:"";position:fixed;inset:0;z-index:2147483647;background:#0b141a;pointer-events:auto}');
    }
    return out.join('\n');
  }

  // Theme values are colours that the application already checked; they are checked again
  // here, and anything else is dropped, so no value can end a rule and start another.
  function colour(value) {
    if (typeof value !== 'string') return '';
    var v = value.trim();
    return /^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.test(v) ? (v.charAt(0) === '#' ? v : '#' + v) : '';
  }
  function fontFamily(value) {
    if (typeof value !== 'string' || value.length > 300) return '';
    if (/[;{}<>\\\r\n\f]|\/\*|url\(|@/i.test(value)) return '';
    // An unclosed quote would run on into the next rule.
    if ((value.split('"').length - 1) % 2 || (value.split("'").length - 1) % 2) return '';
    return value;
  }
  var WALL_FORMS = [
    /^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/,
    /^(linear|radial)-gradient\([#0-9a-zA-Z%,.() -]{1,400}\)$/,
    /^center \/ cover no-repeat url\("data:image\/jpeg;base64,[A-Za-z0-9+/=]+"\)$/,
  ];
  function wallpaper(value) {
    if (typeof value !== 'string') return '';
    var v = value.trim();
    for (var i = 0; i < WALL_FORMS.length; i++) if (WALL_FORMS[i].test(v)) return i === 0 ? colour(v) : v;
    return '';
  }
  function buildLook() {
    var theme = state.theme, out = [];
    var accent = colour(theme[THEME.accent]);
    if (accent) {
      out.push('html body{--teal:' + accent + '!important;--quvo-accent:' + accent + '!important}');
      out.push('#pane-side :is([role="row"] span[aria-label], [data-testid="icon-unread-count"]){background-color:' + accent + '!important}');
    }
    var bubbleOut = colour(theme[THEME.bubbleOut]), bubbleIn = colour(theme[THEME.bubbleIn]);
    if (bubbleOut) {
      var outText = colour(theme[THEME.bubbleOutText]) || '#F1F4F6';
      out.push('html body{--outgoing-background:' + bubbleOut + '!important;--outgoing-background-deeper:' + bubbleOut + '!important}');
      out.push('.message-out :is([data-pre-plain-text], span.selectable-text){color:' + outText + '!important}');
    }
    if (bubbleIn) {
      var inText = colour(theme[THEME.bubbleInText]) || '#F1F4F6';
      out.push('html body{--incoming-background:' + bubbleIn + '!important;--incoming-background-deeper:' + bubbleIn + '!important}');
      out.push('.message-in :is([data-pre-plain-text], span.selectable-text){color:' + inText + '!important}');
    }
    var font = fontFamily(theme[THEME.font]);
    if (font) out.push('#app, #app :is(div, span, p, input, button, [contenteditable]){font-family:' + font + '!important}');
    var wall = wallpaper(wallCss);
    if (wall) {
      var dim = num(theme[THEME.dim], 0, 0, 1);
      out.push('html body{--conversation-panel-background:transparent!important}');
      out.push('#main [data-asset-chat-background-dark], #main [data-asset-chat-background-light]{opacity:0!important}');
      out.push('#main{background:linear-gradient(rgba(0,0,0,' + dim + '),rgba(0,0,0,' + dim + ')),' + wall + '!important}');
    }
    return out.join('\n');
  }

  // --------------------------------------------------------------------- hidden chats
  function markRow(row) {
    if (inChat(row)) return;
    var hide = isHiddenName(rowName(row));
    if (hide) {
      if (row.getAttribute(HIDDEN_ATTR) !== '1') row.setAttribute(HIDDEN_ATTR, '1');
    } else if (row.hasAttribute(HIDDEN_ATTR)) {
      row.removeAttribute(HIDDEN_ATTR);
    }
  }
  function markAllRows() {
    var marked = document.querySelectorAll('[' + HIDDEN_ATTR + ']');
    for (var i = 0; i < marked.length; i++) markRow(marked[i]);
    if (!hiddenSet.size) return;
    var rows = document.querySelectorAll(ROW);
    for (var j = 0; j < rows.length; j++) markRow(rows[j]);
  }
  // While hidden chats are hidden, a hidden chat's row keeps its place in the list (the
  // list places its rows itself, so a row taken out would leave a gap) and shows as a
  // locked row: a lock where the photo was and "Hidden chat", with no name, photo or
  // preview. Nothing in it can be hovered, focused or clicked open.
  function cssText(text) {
    return '"' + String(text).replace(/[\\"]/g, '\\$&').replace(/[\r\n\f]/g, ' ') + '"';
  }
  function lockedRowRules() {
    var row = '[' + HIDDEN_ATTR + ']';
    var lock = "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'%3E%3Cpath fill='%238696a0' " +
      "d='M12 2a5 5 0 0 1 5 5v3h1a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-8a2 2 0 0 1 2-2h1V7a5 5 0 0 1 5-5zm0 2a3 3 0 0 0-3 3v3h6V7a3 3 0 0 0-3-3z'/%3E%3C/svg%3E\")";
    var shared = 'visibility:visible!important;position:absolute!important;top:50%!important;pointer-events:none!important;';
    return [
      row + ',' + row + ' *{visibility:hidden!important}',
      row + '::after{content:""!important;' + shared + 'inset-inline-start:13px!important;inset-inline-end:auto!important;' +
        'width:49px!important;height:49px!important;margin-top:-24.5px!important;border-radius:50%!important;' +
        'background:rgba(134,150,160,0.18) center/22px 22px no-repeat ' + lock + '!important}',
      row + '::before{content:' + cssText(STRINGS[state.lang].hiddenRow) + '!important;' + shared +
        'inset-inline-start:76px!important;transform:translateY(-50%)!important;color:#8696a0!important;' +
        'font:italic 15px/20px system-ui,sans-serif!important;white-space:nowrap!important}',
    ].join('\n');
  }

  // ---------------------------------------------------------------------- tooltips
  // The page keeps a chat's whole name and a preview's whole text in `title` attributes,
  // which the engine shows as a tooltip, blur or not. While a category blurs, the titles of
  // its items, of anything inside them and of what holds them within a row or a message are
  // emptied and their text kept aside in TITLE_ATTR (an empty title also keeps an outer
  // element's tooltip from showing). The text comes back when the category no longer
  // blurs, and within a row or message while the pointer reveals it. Titles the page adds
  // or sets again later are caught by the observer.
  var titles = { selector: '', revealed: null, pending: null, timer: 0 };

  function titleGuarded(node) {
    if (!titles.selector) return false;
    if (titles.revealed && titles.revealed.contains(node)) return false;
    if (node.closest(titles.selector)) return true;
    return !!node.closest(UNITS) && !!node.querySelector(titles.selector);
  }
  function guardTitle(node) {
    var title = node.getAttribute('title');
    if (title === null) {
      // The page took the title away: what was kept of it goes too.
      if (node.hasAttribute(TITLE_ATTR)) node.removeAttribute(TITLE_ATTR);
      return;
    }
    if (titleGuarded(node)) {
      if (title) {
        node.setAttribute(TITLE_ATTR, title);
        node.setAttribute('title', '');
      }
    } else if (node.hasAttribute(TITLE_ATTR)) {
      var kept = node.getAttribute(TITLE_ATTR);
      node.removeAttribute(TITLE_ATTR);
      // A title the page set meanwhile is the page's to keep.
      if (!title) node.setAttribute('title', kept);
    }
  }
  function guardTitlesIn(scope) {
    if (scope.nodeType !== 1) return;
    if (scope.hasAttribute('title') || scope.hasAttribute(TITLE_ATTR)) guardTitle(scope);
    var inner = scope.querySelectorAll('[title], [' + TITLE_ATTR + ']');
    for (var i = 0; i < inner.length; i++) guardTitle(inner[i]);
  }
  // After a change of settings: which categories blur, and every title of the page again.
  function guardAllTitles() {
    var active = activeCategories();
    titles.selector = active.map(hookList).concat(active.some(function (c) { return c === 'messages' || c === 'media'; })
      ? ['[' + UNKNOWN_ATTR + ']'] : []).join(', ');
    if (!titles.selector && !document.querySelector('[' + TITLE_ATTR + ']')) return;
    if (!state.hover || state.shield) endTitleReveal(false);
    if (document.documentElement) guardTitlesIn(document.documentElement);
  }
  // What the page changed: titles set and nodes added.
  function guardTitleChanges(records) {
    if (!titles.selector) return;
    for (var i = 0; i < records.length; i++) {
      var record = records[i];
      if (record.type === 'attributes') {
        if (record.attributeName === 'title' && record.target.nodeType === 1) guardTitle(record.target);
      } else if (record.type === 'childList') {
        for (var k = 0; k < record.addedNodes.length; k++) guardTitlesIn(record.addedNodes[k]);
      }
    }
  }
  // The row or message the pointer rests on shows its titles once the blur lifts there.
  function revealTitlesSoon(target) {
    var scope = target && target.closest ? target.closest(UNITS) || (titles.selector && target.closest(titles.selector)) : null;
    if (scope && (scope === titles.revealed || scope === titles.pending)) return;
    endTitleReveal(true);
    if (!scope || !titles.selector || !state.hover || state.shield) return;
    titles.pending = scope;
    titles.timer = setTimeout(function () {
      titles.timer = 0;
      if (titles.pending !== scope) return;
      titles.pending = null;
      if (pointer.away || !scope.isConnected || !scope.matches(':hover')) return;
      titles.revealed = scope;
      guardTitlesIn(scope);
    }, state.delay);
  }
  function endTitleReveal(guardAgain) {
    if (titles.timer) { clearTimeout(titles.timer); titles.timer = 0; }
    titles.pending = null;
    var scope = titles.revealed;
    titles.revealed = null;
    if (scope && guardAgain && scope.isConnected) guardTitlesIn(scope);
  }

  // -------------------------------------------------------------- the pointer away
  // When a window comes between the pointer and the page, the engine keeps :hover on what
  // the pointer last crossed, and the item stays revealed under the other window; leaving
  // onto such a window, the engine even passes a move to the crossing point, inside the
  // page. The application says when the pointer left the view or the window lost the
  // focus; then no item shows on hover (AWAY_ATTR), whatever moves the page sees, until the
  // application says the pointer entered the view again and the pointer moves on from
  // there. A move to where the pointer already was (the engine replays the last position)
  // does not count.
  var pointer = { away: false, entered: false, x: NaN, y: NaN, awayX: NaN, awayY: NaN };

  function onPointerMove(event) {
    if (!event.isTrusted) return;
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    if (pointer.away && pointer.entered && (event.clientX !== pointer.awayX || event.clientY !== pointer.awayY)) {
      pointer.away = false;
      if (document.documentElement) document.documentElement.removeAttribute(AWAY_ATTR);
      revealTitlesSoon(event.target);
    }
  }
  function onPointerOver(event) {
    if (event.isTrusted && !pointer.away) revealTitlesSoon(event.target);
  }
  function pointerEntered() {
    pointer.entered = true;
    pointer.awayX = pointer.x;
    pointer.awayY = pointer.y;
  }
  function pointerLeft() {
    pointer.away = true;
    pointer.entered = false;
    pointer.awayX = pointer.x;
    pointer.awayY = pointer.y;
    if (document.documentElement) document.documentElement.setAttribute(AWAY_ATTR, '');
    endTitleReveal(true);
  }

  // ------------------------------------------------------------------------ drags
  // The engine draws a drag's image from the content itself, without its blur: a selected
  // message, a picture or a link dragged out of blurred content would follow the pointer in
  // clear across the window (and carry its text or address to wherever it is dropped). So a
  // drag whose content is blurred now does not start. Content shown by hover, peek or
  // show-everything is drawn without a blur at that moment and drags as usual. What counts
  // is what the screen shows: a blur on the node or on any node around it, whichever rule
  // put it there (a category, a message no hook knows, a covered pane).
  function dragBlur() {
    var seen = new Map();
    function blurred(node) {
      var element = node && node.nodeType === 1 ? node : node && node.parentElement;
      var path = [];
      var found = false;
      for (var n = element; n && n.nodeType === 1; n = n.parentElement) {
        if (seen.has(n)) { found = seen.get(n); break; }
        path.push(n);
        if (/blur\(/.test(getComputedStyle(n).filter)) { found = true; break; }
      }
      path.forEach(function (p) { seen.set(p, found); });
      return found;
    }
    return blurred;
  }
  var SHOWN_ALONE = 'img, video, canvas, svg, picture, iframe, embed, object, input, textarea';
  // A selection: every text of it that is not blank and every picture in it. A boundary
  // that only touches a node (a triple click's selection ends at the start of the next
  // message) does not take that node in.
  function selectionBlurred(range, blurred) {
    var root = range.commonAncestorContainer;
    if (root.nodeType === 3) {
      return /\S/.test(root.data.slice(range.startOffset, range.endOffset)) && blurred(root);
    }
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
      acceptNode: function (node) { return range.intersectsNode(node) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT; },
    });
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node.nodeType === 3) {
        var start = node === range.startContainer ? range.startOffset : 0;
        var end = node === range.endContainer ? range.endOffset : node.data.length;
        if (/\S/.test(node.data.slice(start, end)) && blurred(node)) return true;
      } else if (node.matches(SHOWN_ALONE) && blurred(node)) {
        return true;
      }
    }
    return false;
  }
  // A dragged element (a picture, a link, anything the page made draggable): itself, what
  // is around it and everything in it.
  function elementBlurred(element, blurred) {
    if (blurred(element)) return true;
    var inner = element.querySelectorAll('*');
    for (var i = 0; i < inner.length; i++) if (blurred(inner[i])) return true;
    return false;
  }
  function onDragStart(event) {
    var target = event.target;
    if (!target || (target.nodeType !== 1 && target.nodeType !== 3)) return;
    var blurred = dragBlur();
    var selection = getSelection();
    var range = selection && selection.rangeCount && !selection.isCollapsed ? selection.getRangeAt(0) : null;
    // A drag that starts in the selection carries the selection.
    var stop = range && range.intersectsNode(target)
      ? selectionBlurred(range, blurred) || blurred(target)
      : target.nodeType === 1 ? elementBlurred(target, blurred) : blurred(target);
    if (stop || state.shield) event.preventDefault();
  }

  // ------------------------------------------------------------------- pane check
  var check = { covered: {}, coverText: '', degradedAt: {}, nodes: {}, hiddenChatOpen: false, headerName: null, headerFp: '' };

  // Each category's hooks as one selector list, without the hooks this engine cannot parse
  // (checked against an empty fragment, so the check costs no query of the page).
  var hookLists = {};
  function hookList(category) {
    if (!hookLists[category]) {
      var probe = document.createDocumentFragment();
      var valid = HOOKS[category].filter(function (hook) {
        try { probe.querySelector(hook); return true; } catch (e) { return false; }
      });
      hookLists[category] = valid.length ? valid.join(', ') : ':not(*)';
    }
    return hookLists[category];
  }
  function categoryFinds(scope, category) {
    return !!scope.querySelector(hookList(category));
  }
  function matchedBy(node, category) {
    return !!node.closest(hookList(category));
  }

  // What a pane shows, found by structure alone, so a hook the page dropped cannot hide it:
  // pictures (not emoji, not icons), and in message rows, text with letters in it (a time
  // stamp is not text). Gives the first node of that kind no hook of the category matches.
  var PICTURES = 'img:not(.emoji), video, canvas, ' + BACKDROP;
  var LETTERS = /[^\s\p{N}\p{P}\p{S}]/u;
  function unmatchedPicture(scope, category) {
    var pictures = scope.querySelectorAll(PICTURES);
    for (var i = 0; i < pictures.length; i++) {
      if (!matchedBy(pictures[i], category)) return pictures[i];
    }
    return null;
  }
  // Text inside something another chosen category blurs whole (a document card of the
  // earlier page) is not shown either.
  function unmatchedText(row, categories) {
    var walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
    for (var text = walker.nextNode(); text; text = walker.nextNode()) {
      var parent = text.parentElement;
      if (!parent || !LETTERS.test(text.data) || parent.closest('svg, style, script')) continue;
      if (!categories.some(function (category) { return matchedBy(parent, category); })) return text;
    }
    return null;
  }
  // The conversation's message rows: rows holding a message id or bubble marker; should
  // both be gone, every row of a run of them (a new chat holds only a date and a notice,
  // and must not be covered for that). With `fresh` (what the page added since the last
  // look), only rows among or around those. Every row is looked at: each one the hooks do
  // not know is blurred on its own.
  function messageRows(pane, fresh) {
    var marked = !!pane.querySelector(MESSAGE_ROWS);
    if (!marked && !pane.querySelector('[role="row"] ~ [role="row"] ~ [role="row"] ~ [role="row"]')) return [];
    var rows;
    if (fresh) {
      var found = new Set();
      for (var f = 0; f < fresh.length; f++) {
        var node = fresh[f];
        var around = node.closest('[role="row"]') || (node.closest(MESSAGE_ROWS));
        if (around) { found.add(around); continue; }
        var inner = node.querySelectorAll('[role="row"]');
        for (var n = 0; n < inner.length; n++) found.add(inner[n]);
        if (!inner.length && node.matches(MESSAGE_ROWS)) found.add(node);
      }
      rows = Array.from(found);
    } else {
      rows = pane.querySelectorAll('[role="row"]');
      if (!rows.length && marked) rows = pane.querySelectorAll(MESSAGE_ROWS);
    }
    var out = [];
    for (var i = 0; i < rows.length; i++) {
      var row = rows[i];
      if (row.closest(STRIP)) continue;
      if (!marked || row.matches(MESSAGE_ROWS) || row.querySelector(MESSAGE_ROWS)) out.push(row);
    }
    return out;
  }
  // Marks a message row with the categories whose content in it no hook knows ('' for a
  // row the hooks know whole). Gives whether the mark changed.
  function markUnknown(row, lacking) {
    var now = row.getAttribute(UNKNOWN_ATTR) || '';
    var next = lacking.join(' ');
    if (now === next) return false;
    if (next) row.setAttribute(UNKNOWN_ATTR, next); else row.removeAttribute(UNKNOWN_ATTR);
    return true;
  }
  function unmatchedPictureIn(nodes, category) {
    for (var i = 0; i < nodes.length; i++) {
      if (nodes[i].matches(PICTURES) && !matchedBy(nodes[i], category)) return nodes[i];
      var inner = unmatchedPicture(nodes[i], category);
      if (inner) return inner;
    }
    return null;
  }
  // The categories a pane on screen lacks: a category it must always match that finds
  // nothing there, or content of a kind that its category does not match. `fresh` limits
  // the content looked at to what the page added since the last look.
  function paneLacks(pane, node, active, fresh) {
    var lacking = [];
    function lack(category) { if (lacking.indexOf(category) === -1) lacking.push(category); }
    (pane.needs || []).forEach(function (category) {
      if (active.indexOf(category) !== -1 && !categoryFinds(node, category)) lack(category);
    });
    if (pane.pictures && active.indexOf(pane.pictures) !== -1 &&
        (fresh ? unmatchedPictureIn(fresh, pane.pictures) : unmatchedPicture(node, pane.pictures))) {
      lack(pane.pictures);
    }
    if (pane.conversation) {
      // A row the hooks do not know costs that row: it is blurred whole. Only a
      // conversation in which a category finds nothing at all while its rows show that
      // kind of content (the page's structure is not recognised) is covered whole.
      var wantText = active.indexOf('messages') !== -1, wantPictures = active.indexOf('media') !== -1;
      var textHooks = wantPictures ? ['messages', 'media'] : ['messages'];
      var rows = wantText || wantPictures ? messageRows(node, fresh) : [];
      var unknown = { messages: false, media: false };
      for (var i = 0; i < rows.length; i++) {
        var row = rows[i];
        var rowLacks = [];
        if (wantText && unmatchedText(row, textHooks)) rowLacks.push('messages');
        if (wantPictures && unmatchedPicture(row, 'media')) rowLacks.push('media');
        rowLacks.forEach(function (category) { unknown[category] = true; });
        // A row newly blurred whole keeps its titles to itself as well.
        if (markUnknown(row, rowLacks) && rowLacks.length) guardTitlesIn(row);
      }
      if (unknown.messages && !categoryFinds(node, 'messages')) lack('messages');
      if (unknown.media && !categoryFinds(node, 'media')) lack('media');
    }
    return lacking;
  }

  // What the page added since the panes were last looked at, or null to look at everything
  // (at start, after a change of settings, and when too much arrived at once to list).
  var freshNodes = null;
  function noteFresh(records) {
    if (freshNodes === null) return;
    for (var i = 0; i < records.length; i++) {
      if (records[i].type !== 'childList') continue;
      var nodes = records[i].addedNodes;
      for (var k = 0; k < nodes.length; k++) {
        if (nodes[k].nodeType !== 1) continue;
        if (freshNodes.length >= 2000) { freshNodes = null; return; }
        freshNodes.push(nodes[k]);
      }
    }
  }
  // The first node of each `outside` pane, by one walk of the page that skips the chat
  // list's and the conversation's subtrees.
  function panesOutside() {
    var found = {};
    var wanted = PANES.filter(function (pane) { return pane.outside; });
    if (!document.body) return found;
    var walker = document.createTreeWalker(document.body, NodeFilter.SHOW_ELEMENT, {
      acceptNode: function (node) {
        return node.id === 'pane-side' || node.id === 'main' || node.id === 'quvo-rail' ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT;
      },
    });
    var left = wanted.length;
    for (var node = walker.nextNode(); node && left; node = walker.nextNode()) {
      for (var i = 0; i < wanted.length; i++) {
        var pane = wanted[i];
        if (found[pane.id]) continue;
        try {
          if (node.matches(pane.selector)) { found[pane.id] = node; left--; }
        } catch (e) {
          found[pane.id] = null;
        }
      }
    }
    return found;
  }
  function paneNode(pane, outside) {
    return pane.outside ? outside[pane.id] || null : document.querySelector(pane.selector);
  }
  // A pane's cover: the pane whole, or, when Quvo's strip lies inside it, everything of the
  // pane beside the strip and beside the nodes that hold it.
  function coverSelector(pane) {
    var holds = ':has(' + STRIP + ')';
    return ':is(' + pane + '):not(' + holds + '), :is(' + pane + ', :is(' + pane + ') ' + holds + ') > :not(' + STRIP + ', ' + holds + ')';
  }
  // Which panes must be covered now. A pane is looked at whole when it is new, when the
  // settings changed, and, while covered, again at most every 300 ms; otherwise only what
  // the page added to it is, so a large chat list or conversation costs little per change.
  function checkPanes() {
    var active = activeCategories();
    var covered = {};
    var now = Date.now();
    var fresh = freshNodes;
    freshNodes = [];
    if (state.on && !state.peek && !state.shield) {
      var outside = panesOutside();
      PANES.forEach(function (pane) {
        var node = paneNode(pane, outside);
        var seen = check.nodes[pane.id];
        check.nodes[pane.id] = node;
        if (!node || !node.querySelector(pane.shows)) return;
        var whole = !fresh || seen !== node || !!check.covered[pane.id];
        if (check.covered[pane.id] && now - (check.degradedAt[pane.id] || 0) < 300) {
          covered[pane.id] = check.covered[pane.id];
          lookAgain(300 - (now - (check.degradedAt[pane.id] || 0)));
          return;
        }
        var mine = null;
        if (!whole) {
          mine = fresh.filter(function (added) { return added.isConnected && node.contains(added); });
        }
        var missing = paneLacks(pane, node, active, mine);
        if (missing.length) {
          covered[pane.id] = missing;
          check.degradedAt[pane.id] = now;
        }
      });
    } else {
      check.nodes = {};
    }
    check.covered = covered;
    // The open conversation of a hidden chat stays out of sight too.
    var main = document.getElementById('main');
    var name = main ? headerName(main) : '';
    if (name !== check.headerName) {
      check.headerName = name;
      check.headerFp = name ? fingerprint(name) : '';
    }
    check.hiddenChatOpen = !!check.headerFp && hiddenSet.has(check.headerFp) && (state.hiddenOn || state.shield);

    var rules = [];
    PANES.forEach(function (pane) {
      if (covered[pane.id]) rules.push(coverSelector(pane.selector) + '{filter:blur(' + Math.max(state.blur, 12) + 'px)!important;transition:none!important}');
    });
    if (check.hiddenChatOpen) rules.push('#main > *{visibility:hidden!important}');
    setSheet('quvo-cover', rules.join('\n'));
  }

  // ---------------------------------------------------------------------- the rail
  var ICONS = {
    eyeOpen: 'M12 5C6.5 5 2.7 9.1 1.5 12c1.2 2.9 5 7 10.5 7s9.3-4.1 10.5-7C21.3 9.1 17.5 5 12 5zm0 11.5A4.5 4.5 0 1 1 12 7.5a4.5 4.5 0 0 1 0 9zm0-7a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5z',
    eyeClosed: 'M2.3 3.7l1.4-1.4 18 18-1.4 1.4-3.2-3.2A11.3 11.3 0 0 1 12 19C6.5 19 2.7 14.9 1.5 12a13.6 13.6 0 0 1 4.1-5.1L2.3 3.7zM12 5c5.5 0 9.3 4.1 10.5 7a13.4 13.4 0 0 1-3 4.2l-3.3-3.3A4.5 4.5 0 0 0 11.1 7.6L8.8 5.4C9.8 5.1 10.9 5 12 5z',
    [TOOL.chat]: 'M4 3h16a2 2 0 0 1 2 2v11a2 2 0 0 1-2 2H8l-5 4V5a2 2 0 0 1 1-2zm7 4v3H8v2h3v3h2v-3h3v-2h-3V7h-2z',
    [TOOL.schedule]: 'M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm0 2a8 8 0 1 0 0 16 8 8 0 0 0 0-16zm1 3v4.6l3.5 2.1-1 1.7L11 12.7V7h2z',
    [TOOL.dnd]: 'M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm-5 9v2h10v-2H7z',
    [TOOL.lock]: 'M12 2a5 5 0 0 1 5 5v3h1a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2v-8a2 2 0 0 1 2-2h1V7a5 5 0 0 1 5-5zm0 2a3 3 0 0 0-3 3v3h6V7a3 3 0 0 0-3-3z',
    [TOOL.settings]: 'M19.4 13a7.5 7.5 0 0 0 0-2l2.1-1.6-2-3.5-2.5 1a7.6 7.6 0 0 0-1.7-1L15 3.3h-4l-.4 2.6a7.6 7.6 0 0 0-1.7 1l-2.5-1-2 3.5L6.6 11a7.5 7.5 0 0 0 0 2l-2.1 1.6 2 3.5 2.5-1c.5.4 1.1.7 1.7 1l.4 2.6h4l.4-2.6c.6-.3 1.2-.6 1.7-1l2.5 1 2-3.5-2.1-1.6zM13 15.5a3.5 3.5 0 1 1 0-7 3.5 3.5 0 0 1 0 7z',
  };
  // The rail's buttons, in order; a long press of the eye is the tool TOOL.quvoHold.
  var TOOLS = [TOOL.quvo, TOOL.chat, TOOL.schedule, TOOL.dnd, TOOL.lock, TOOL.settings, TOOL.lang];
  var rail = { node: null, buttons: {}, eyePath: null, holdTimer: 0, held: false, eyeShown: null, rtl: null };

  function svgIcon(d) {
    var svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    var path = document.createElementNS('http://www.w3.org/2000/svg', 'path');
    path.setAttribute('d', d);
    path.setAttribute('fill', 'currentColor');
    svg.appendChild(path);
    return { svg: svg, path: path };
  }
  function buildRail() {
    var node = document.createElement('div');
    node.id = 'quvo-rail';
    node.setAttribute('role', 'group');
    TOOLS.forEach(function (tool) {
      var button = document.createElement('button');
      button.type = 'button';
      button.id = 'quvo-tool-' + tool;
      button.setAttribute('data-quvo-tool', tool);
      if (tool === TOOL.lang) {
        var mark = document.createElement('span');
        mark.className = 'quvo-lang-mark';
        button.appendChild(mark);
      } else {
        var icon = svgIcon(ICONS[tool === TOOL.quvo ? 'eyeClosed' : tool]);
        if (tool === TOOL.quvo) rail.eyePath = icon.path;
        button.appendChild(icon.svg);
      }
      rail.buttons[tool] = button;
      node.appendChild(button);
    });
    // Only a person's own click counts: the page's code can click our buttons too (it
    // shares the DOM), and must not lock, relaunch or open anything through them.
    node.addEventListener('click', function (event) {
      var button = event.target.closest && event.target.closest('[data-quvo-tool]');
      if (!button) return;
      event.preventDefault();
      event.stopPropagation();
      if (!event.isTrusted) return;
      var tool = button.getAttribute('data-quvo-tool');
      if (tool === TOOL.quvo && rail.held) { rail.held = false; return; }
      post({ [FIELD.type]: TYPE.tool, [FIELD.tool]: tool });
    });
    // Holding the eye, or its context menu, opens the quick controls.
    var eye = rail.buttons[TOOL.quvo];
    function stopHold() { if (rail.holdTimer) { clearTimeout(rail.holdTimer); rail.holdTimer = 0; } }
    eye.addEventListener('pointerdown', function (event) {
      if (!event.isTrusted || event.button !== 0) return;
      rail.held = false;
      stopHold();
      rail.holdTimer = setTimeout(function () {
        rail.holdTimer = 0;
        rail.held = true;
        post({ [FIELD.type]: TYPE.tool, [FIELD.tool]: TOOL.quvoHold });
      }, 600);
    });
    ['pointerup', 'pointerleave', 'pointercancel'].forEach(function (type) { eye.addEventListener(type, stopHold); });
    eye.addEventListener('contextmenu', function (event) {
      event.preventDefault();
      event.stopPropagation();
      if (!event.isTrusted) return;
      stopHold();
      post({ [FIELD.type]: TYPE.tool, [FIELD.tool]: TOOL.quvoHold });
    });
    return node;
  }
  function updateRail() {
    if (!rail.node) return;
    var t = STRINGS[state.lang];
    TOOLS.forEach(function (tool) {
      var button = rail.buttons[tool];
      var label = t[tool];
      if (button.getAttribute('aria-label') !== label) {
        button.setAttribute('aria-label', label);
        button.title = label;
      }
      var hidden = (tool === TOOL.quvo && state.fab) || (tool === TOOL.lock && !state.lock);
      if (button.hidden !== hidden) button.hidden = hidden;
    });
    var mark = rail.buttons[TOOL.lang].firstChild;
    if (mark.textContent !== t.langMark) mark.textContent = t.langMark;
    var shows = state.peek || !state.on;
    rail.buttons[TOOL.quvo].setAttribute('aria-pressed', shows ? 'true' : 'false');
    var d = shows ? ICONS.eyeOpen : ICONS.eyeClosed;
    if (rail.eyePath.getAttribute('d') !== d) rail.eyePath.setAttribute('d', d);
  }
  // The rail is the page's group of navigation buttons: button[data-navbar-item] in its
  // primary section; failing that, the button of an icon named like "chats" (as data-icon
  // or as an svg title) and the group of pressed-state buttons around it. Never inside the
  // chat list or the conversation: the list's filter chips carry aria-pressed too. Our
  // group goes right after the section.
  var CHATS_ICON = /(^|[-_])chats?([-_]|$)/i;
  function inPanes(node) { return !!node.closest('#side, #main, #pane-side'); }
  function railGroup(button) {
    var group = button.parentElement;
    for (var n = 0; group && n < 5 && group.querySelectorAll('[aria-pressed], [data-navbar-item]').length < 2; n++) group = group.parentElement;
    if (!group || group === document.body || group === document.documentElement || inPanes(group)) return null;
    return group.querySelector('#side, #main, #pane-side') ? null : group;
  }
  function findRailAnchor() {
    var buttons = document.querySelectorAll('button[data-navbar-item]');
    for (var i = 0; i < buttons.length; i++) {
      if (inPanes(buttons[i])) continue;
      var section = buttons[i].closest('[data-testid="navbar-primary-section"]');
      var group = section && !inPanes(section) ? section : railGroup(buttons[i]);
      if (group) return group;
    }
    var primary = document.querySelector('[data-testid="navbar-primary-section"]');
    if (primary && !inPanes(primary) && primary.querySelector('button, [role="button"]')) return primary;
    var icons = document.querySelectorAll('[data-icon], svg > title');
    for (var k = 0; k < icons.length; k++) {
      var icon = icons[k];
      var name = icon.hasAttribute('data-icon') ? icon.getAttribute('data-icon') : icon.textContent;
      if (!CHATS_ICON.test(name || '') || inPanes(icon)) continue;
      var button = icon.closest('button, [role="button"]');
      var around = button && railGroup(button);
      if (around) return around;
    }
    return null;
  }
  function checkRail() {
    if (!rail.node || !rail.node.isConnected) {
      var anchor = findRailAnchor();
      if (anchor && anchor.parentNode) {
        if (!rail.node) {
          var stale = document.getElementById('quvo-rail');
          if (stale && stale.parentNode) stale.parentNode.removeChild(stale);
          rail.node = buildRail();
          updateRail();
        }
        anchor.parentNode.insertBefore(rail.node, anchor.nextSibling);
      }
    }
    // Whether the page shows its own eye, and which way the page reads (the window's
    // floating eye keeps to the side away from the rail): reported once the page shows a
    // rail or a chat list, and again when either changes.
    var shown = null;
    if (rail.node && rail.node.isConnected) shown = !state.fab;
    else if (document.getElementById('pane-side')) shown = false;
    // Read from the attribute, not the computed style: this runs on every change of the page.
    var rtl = (document.documentElement.dir || (document.body && document.body.dir) || '').toLowerCase() === 'rtl';
    if (shown !== null && (shown !== rail.eyeShown || rtl !== rail.rtl)) {
      rail.eyeShown = shown;
      rail.rtl = rtl;
      post({ [FIELD.type]: TYPE.eyeShown, [FIELD.shown]: shown, [FIELD.rtl]: rtl });
    }
  }

  // -------------------------------------------------------- hide item in the chat menu
  // The page's chat menu is known by its shape: after a person's right click on a chat row
  // or the conversation header, an element the page adds that holds several button-like
  // entries side by side. The earlier forms (role=menu, a list in role=application) remain.
  var ENTRY = 'button, [role="button"], [role="menuitem"], li';
  var menu = { fp: '', at: 0, item: null, list: null, foundAt: 0 };
  function noteMenuTarget(event) {
    if (!event.isTrusted || !event.target || !event.target.closest) return;
    var row = event.target.closest(ROW);
    if (row && !inChat(row)) {
      var name = rowName(row);
      if (name) { menu.fp = fingerprint(name); menu.at = Date.now(); menu.list = null; }
      return;
    }
    if (event.target.closest('#main header')) {
      var main = document.getElementById('main');
      var open = main ? headerName(main) : '';
      if (open) { menu.fp = fingerprint(open); menu.at = Date.now(); menu.list = null; }
    }
  }
  function menuWaiting() { return !!menu.fp && Date.now() - menu.at <= 3000; }
  // The parent of two or more entries inside an element the page just added.
  function menuShape(node) {
    if (node.nodeType !== 1 || node.id === 'quvo-hide-item' || node.closest('#quvo-rail') || inPanes(node)) return null;
    var entries = node.querySelectorAll(ENTRY);
    for (var i = 0; i < entries.length; i++) {
      var parent = entries[i].parentElement;
      var siblings = 0;
      for (var c = parent.firstElementChild; c; c = c.nextElementSibling) if (c.matches(ENTRY) && c.id !== 'quvo-hide-item') siblings++;
      if (siblings >= 2) return parent;
    }
    return null;
  }
  function noteAddedMenu(records) {
    for (var i = 0; i < records.length; i++) {
      var added = records[i].addedNodes;
      for (var k = 0; added && k < added.length; k++) {
        var list = menuShape(added[k]);
        if (list) { menu.list = list; return; }
      }
    }
  }
  function checkMenu() {
    if (!menuWaiting()) return;
    var list = menu.list && menu.list.isConnected ? menu.list : document.querySelector(MENUS);
    if (!list) return;
    menu.foundAt = Date.now();
    if (menu.item && menu.item.parentNode === list) return;
    var entry = null;
    for (var c = list.firstElementChild; c && !entry; c = c.nextElementSibling) if (c.matches(ENTRY) && c.id !== 'quvo-hide-item') entry = c;
    var tag = entry && entry.tagName === 'LI' ? 'li' : 'div';
    if (!menu.item || menu.item.tagName.toLowerCase() !== tag) menu.item = buildMenuItem(tag);
    var item = menu.item;
    var t = STRINGS[state.lang];
    var unhide = hiddenSet.has(menu.fp);
    item.setAttribute('data-quvo-unhide', unhide ? '1' : '0');
    item.firstChild.textContent = unhide ? t.unhide : t.hide;
    item.setAttribute('data-quvo-fp', menu.fp);
    list.appendChild(item);
  }
  // Whether the menu of the last right click was found, for the diagnostics.
  function menuStatus() {
    if (!menu.at) return 'not opened yet';
    if (menu.foundAt >= menu.at) return 'found';
    return Date.now() - menu.at > 500 ? 'not found' : 'looking';
  }
  function buildMenuItem(tag) {
    var item = document.createElement(tag);
    item.id = 'quvo-hide-item';
    item.setAttribute('role', 'button');
    item.tabIndex = 0;
    item.appendChild(document.createElement('div'));
    item.addEventListener('click', function (event) {
      event.preventDefault();
      event.stopPropagation();
      if (!event.isTrusted) return;
      var fp = item.getAttribute('data-quvo-fp');
      if (fp) post({ [FIELD.type]: TYPE.hideChat, [FIELD.fp]: fp, [FIELD.unhide]: item.getAttribute('data-quvo-unhide') === '1' });
      menu.fp = '';
      menu.list = null;
      var target = document.activeElement || document.body;
      ['keydown', 'keyup'].forEach(function (type) {
        target.dispatchEvent(new KeyboardEvent(type, { key: 'Escape', code: 'Escape', keyCode: 27, which: 27, bubbles: true, cancelable: true }));
      });
    });
    return item;
  }

  // A hidden chat's row, while hidden chats are revealed, carries a lock at its inline end;
  // a person's click on the lock asks the application to unhide the chat.
  function onRowLockClick(event) {
    if (!event.isTrusted || state.hiddenOn || state.shield || !event.target || !event.target.closest) return;
    var row = event.target.closest('[' + HIDDEN_ATTR + ']');
    if (!row) return;
    var rect = row.getBoundingClientRect();
    var rtl = getComputedStyle(row).direction === 'rtl';
    var onLock = rtl ? event.clientX <= rect.left + 44 : event.clientX >= rect.right - 44;
    if (!onLock) return;
    event.preventDefault();
    event.stopPropagation();
    event.stopImmediatePropagation();
    var fp = fingerprint(rowName(row));
    if (fp) post({ [FIELD.type]: TYPE.hiddenRow, [FIELD.fp]: fp, [FIELD.action]: PROTOCOL.rowAction.unhide });
  }

  // ----------------------------------------------------------------- the one observer
  // Every change of the page comes through here. Rows get their hidden mark before the
  // page paints them (observer callbacks run before rendering); the cheap checks of panes,
  // rail, menu and our own style elements follow.
  function onMutations(records) {
    noteFresh(records);
    guardTitleChanges(records);
    if (menuWaiting()) noteAddedMenu(records);
    if (hiddenSet.size) {
      var main = document.getElementById('main');
      var rows = new Set();
      for (var i = 0; i < records.length; i++) {
        var record = records[i];
        var target = record.target.nodeType === 1 ? record.target : record.target.parentElement;
        if (!target || (main && main.contains(target))) continue;
        var row = target.closest(ROW);
        if (row) rows.add(row);
        if (record.type !== 'childList') continue;
        for (var k = 0; k < record.addedNodes.length; k++) {
          var added = record.addedNodes[k];
          if (added.nodeType !== 1) continue;
          if (added.matches(ROW)) rows.add(added);
          var inner = added.querySelectorAll(ROW);
          for (var m = 0; m < inner.length; m++) rows.add(inner[m]);
        }
      }
      rows.forEach(markRow);
    }
    settle();
  }
  function settle() {
    ensureSheets();
    checkPanes();
    checkRail();
    checkMenu();
  }
  // A covered pane is looked at whole at most every 300 ms: what the page changed sooner is
  // looked at once that time is up. Nothing waits while the page stands still.
  var again = 0;
  function lookAgain(ms) {
    if (again) return;
    again = setTimeout(function () {
      again = 0;
      settle();
    }, Math.max(0, ms));
  }

  var observer = new MutationObserver(onMutations);
  var observedRoot = null;
  // Gives whether it took a new root.
  function observe() {
    var root = document.documentElement;
    if (!root || root === observedRoot) return false;
    observer.disconnect();
    observedRoot = root;
    observer.observe(root, {
      childList: true, subtree: true, attributes: true, attributeFilter: ['title'], characterData: hiddenSet.size > 0,
    });
    return true;
  }
  function reobserve() { observedRoot = null; observe(); }
  // A page that replaces its whole document (document.open, a new root element) gets the
  // observer again: the document's own children are all this one watches.
  new MutationObserver(function () {
    if (!observe()) return;
    guardAllTitles();
    settle();
  }).observe(document, { childList: true });

  // ----------------------------------------------------------------------- applying
  function apply(next) {
    var hiddenChanged = next.hiddenSalt !== state.hiddenSalt || next.hidden.join('\n') !== state.hidden.join('\n');
    var watchText = (next.hidden.length > 0) !== (hiddenSet.size > 0);
    if (next.hiddenSalt !== state.hiddenSalt) fpCache.clear();
    state = next;
    if (hiddenChanged) {
      hiddenSet = new Set(state.hidden);
      check.headerName = null;
      if (watchText) reobserve();
      markAllRows();
    }
    setSheet('quvo-base', baseCss);
    setSheet('quvo-look', buildLook());
    setSheet('quvo-custom', state.css);
    setSheet('quvo-live', buildLive());
    updateRail();
    guardAllTitles();
    freshNodes = null;
    settle();
  }

  // ------------------------------------------------------------------------- focus
  var savedFocus = { node: null, range: null, composer: false };

  function caretToEnd(node) {
    var range = document.createRange();
    range.selectNodeContents(node);
    range.collapse(false);
    var selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }
  // The last character a field shows: '\n' for a line break or an empty paragraph, ''
  // for an empty field. Read from its nodes, not from innerText, which puts line breaks of
  // its own after paragraphs.
  function lastShown(node) {
    if (node.nodeType === 3) return node.data.replace(/[\u200b\ufeff]+$/, '').slice(-1);
    if (node.nodeType !== 1) return '';
    if (node.nodeName === 'BR') return '\n';
    for (var c = node.lastChild; c; c = c.previousSibling) {
      var ch = lastShown(c);
      if (ch) return ch;
    }
    return '';
  }
  function plain(value) {
    return String(value).replace(/\r\n?/g, '\n').replace(/\u00a0/g, ' ');
  }
  function fieldHolds(field, text) {
    return plain(field.innerText || field.textContent || '').indexOf(plain(text)) !== -1;
  }

  // ----------------------------------------------------------------------- the global
  var api = {
    version: 1,
    // Applies a settings or live object; gives whether it was an object.
    set: function (config) {
      if (!config || typeof config !== 'object' || Array.isArray(config)) return false;
      apply(normalize(config));
      return true;
    },
    // The wallpaper's CSS background value, or null for the page's own.
    setWall: function (css) {
      wallCss = typeof css === 'string' ? css : null;
      setSheet('quvo-look', buildLook());
      return true;
    },
    // The open chat: {fingerprint, phone, group}, or null when none is open.
    currentChat: function () {
      var main = document.getElementById('main');
      if (!main) return null;
      var name = headerName(main);
      if (!name) return null;
      // Message ids may be bare (no direction and chat prefix); the chat's id comes from the
      // first one that still carries it. Without any, a group shows its senders' names.
      var jid = '';
      var marked = main.querySelectorAll('[data-id]');
      for (var i = 0; i < marked.length && !jid; i++) {
        var m = /^(?:true|false)_([^_@]+@[a-z.]+)_/.exec(marked[i].getAttribute('data-id') || '');
        if (m) jid = m[1];
      }
      var group = jid ? /@g\.us$/.test(jid)
        : !!main.querySelector('header [data-icon^="default-group"], [data-id] [data-testid="author"]');
      var phone = null;
      if (!group) {
        var digits = '';
        if (/@c\.us$/.test(jid)) digits = jid.split('@')[0];
        else if (/^\+?[\d\s().-]+$/.test(name)) digits = name.replace(/\D/g, '');
        if (/^\d{7,15}$/.test(digits)) phone = digits;
      }
      return { fingerprint: fingerprint(name), phone: phone, group: group };
    },
    // Types the text into the open chat's message field as typing would (the editor sees
    // the same input events) and gives true only when the text is then in the field. After
    // words already in the field it goes one space apart from them, as a person would type.
    insertText: function (text) {
      if (typeof text !== 'string' || text.length === 0 || text.length > 65536) return false;
      var field = composer();
      if (!field) return false;
      var before = plain(field.innerText || field.textContent || '');
      var last = lastShown(field);
      if (last && !/\s/.test(last) && !/^\s/.test(text)) text = ' ' + text;
      try { field.focus({ preventScroll: true }); } catch (e) { field.focus(); }
      caretToEnd(field);
      var lines = plain(text).split('\n');
      for (var i = 0; i < lines.length; i++) {
        if (i > 0) document.execCommand('insertLineBreak');
        if (lines[i]) document.execCommand('insertText', false, lines[i]);
      }
      if (fieldHolds(field, text)) return true;
      // An editor that ignored the typed input may still take a paste; one that changed
      // but does not hold the text is left alone rather than given the text twice.
      if (plain(field.innerText || field.textContent || '') !== before) return false;
      try {
        var data = new DataTransfer();
        data.setData('text/plain', plain(text));
        field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      } catch (e) {
        return false;
      }
      return fieldHolds(field, text);
    },
    // Counts of what the layer matches, per category and pane; never names or text.
    diagnostics: function () {
      settle();
      var lines = ['Quvo page layer ' + api.version];
      lines.push('state: ' + (state.on ? 'on' : 'off') + ', shield ' + (state.shield ? 'on' : 'off') + ', peek ' + (state.peek ? 'on' : 'off') +
        ', hover ' + (state.hover ? 'on' : 'off') + ', hidden chats ' + (state.hiddenOn ? 'hidden' : 'shown'));
      lines.push('blurred: ' + (activeCategories().join(', ') || 'none'));
      // Per pane: whether it is on screen, what each category matches in it, and whether
      // it is covered for lack of a match.
      var outside = panesOutside();
      PANES.forEach(function (pane) {
        var node = paneNode(pane, outside);
        var shows = !!node && !!node.querySelector(pane.shows);
        var line = 'pane ' + pane.id + ': ' + (node ? (shows ? 'on screen' : 'empty') : 'absent');
        if (shows) {
          line += ' (' + CATEGORIES.map(function (category) {
            return category + ' ' + node.querySelectorAll(hookList(category)).length;
          }).join(', ') + ')';
        }
        // Rows blurred whole because the hooks do not know what they show.
        if (shows && pane.conversation) line += ', unknown rows ' + node.querySelectorAll('[' + UNKNOWN_ATTR + ']').length;
        lines.push(line + (check.covered[pane.id] ? ', covered (' + check.covered[pane.id].join(', ') + ' found nothing)' : ''));
      });
      CATEGORIES.forEach(function (category) {
        var counts = HOOKS[category].map(function (hook) {
          try { return document.querySelectorAll(hook).length; } catch (e) { return -1; }
        });
        var sum = document.querySelectorAll(hookList(category)).length;
        lines.push(category + ': ' + sum + ' (hooks ' + counts.join(', ') + ')');
      });
      var rows = document.querySelectorAll(ROW).length;
      lines.push('rows: ' + rows + ', hidden: ' + document.querySelectorAll('[' + HIDDEN_ATTR + ']').length + ' of ' + hiddenSet.size + ' fingerprints');
      lines.push('rail: ' + (rail.node && rail.node.isConnected ? 'in place' : 'not found') + ', eye ' + (rail.eyeShown === null ? 'unreported' : rail.eyeShown ? 'shown' : 'not shown'));
      lines.push('chat menu: ' + menuStatus());
      lines.push('sheets: ' + SHEETS.filter(function (id) { return sheets[id] && sheets[id].isConnected; }).length + ' of ' + SHEETS.length);
      var bridge = window.__quvoBridge;
      if (bridge && typeof bridge.stats === 'function') {
        var s = bridge.stats();
        lines.push('bridge: ' + s.notify + ' notifications, ' + s.dropped + ' dropped, ' + s.badge + ' badge updates, ' + s.read + ' read updates, ' + s.rows + ' list rows');
      } else {
        lines.push('bridge: missing');
      }
      return lines.join('\n');
    },
    // The pointer left the page's view, or its window lost the focus: every reveal on hover
    // ends until the pointer moves over the page again.
    pointerLeft: function () {
      pointerLeft();
      return true;
    },
    pointerEntered: function () {
      pointerEntered();
      return true;
    },
    // Keeps the page's own focus (the message field and its caret) while a cover holds the
    // keyboard, and gives it back afterwards.
    saveFocus: function () {
      var node = document.activeElement;
      if (!node || node === document.body || node === document.documentElement) {
        savedFocus = { node: null, range: null, composer: false };
        return false;
      }
      var selection = getSelection();
      var range = selection.rangeCount ? selection.getRangeAt(0) : null;
      savedFocus = {
        node: node,
        range: range && node.contains(range.startContainer) ? range.cloneRange() : null,
        composer: node === composer(),
      };
      return true;
    },
    restoreFocus: function () {
      var node = savedFocus.node;
      if (node && !node.isConnected) node = savedFocus.composer ? composer() : null;
      if (!node) return false;
      try { node.focus({ preventScroll: true }); } catch (e) { node.focus(); }
      var range = savedFocus.range;
      if (range && node.contains(range.startContainer) && node.contains(range.endContainer)) {
        var selection = getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
      } else if (node.isContentEditable) {
        caretToEnd(node);
      }
      return document.activeElement === node;
    },
    // For the page tools: one category's hooks as a selector list, so they find the open
    // chat's messages and media the way the layer does.
    hooks: function (category) { return HOOKS.hasOwnProperty(category) ? hookList(category) : ''; },
    // For the bridge and the page tools: fingerprints and the hidden-chat test.
    fingerprint: function (name) { return typeof name === 'string' ? fingerprint(name) : ''; },
    isHiddenTitle: function (title) {
      if (typeof title !== 'string' || !hiddenSet.size) return false;
      if (isHiddenName(title)) return true;
      // A group message's title may read "sender @ group".
      var at = title.lastIndexOf(' @ ');
      return at !== -1 && isHiddenName(title.slice(at + 3));
    },
  };
  Object.defineProperty(api, '__layer', {
    value: {
      reinstall: function (config, css, wall) {
        if (typeof css === 'string') baseCss = css;
        wallCss = typeof wall === 'string' ? wall : null;
        if (config && typeof config === 'object' && !Array.isArray(config)) apply(normalize(config));
        else apply(state);
      },
    },
  });
  window.__quvo = api;
  // The application's calls that are the layer's own.
  var CALL = PROTOCOL.call, channel = window.__quvoChannel;
  channel.on(CALL.setLive, api.set);
  channel.on(CALL.setWall, api.setWall);
  channel.on(CALL.currentChat, api.currentChat);
  channel.on(CALL.insertText, api.insertText);
  channel.on(CALL.diagnostics, api.diagnostics);
  channel.on(CALL.saveFocus, api.saveFocus);
  channel.on(CALL.restoreFocus, api.restoreFocus);
  channel.on(CALL.pointerLeft, api.pointerLeft);
  channel.on(CALL.pointerEntered, api.pointerEntered);

  // ------------------------------------------------------------------------- start
  wallCss = typeof WALL === 'string' ? WALL : null;
  sheetText['quvo-base'] = baseCss;
  sheetText['quvo-look'] = buildLook();
  sheetText['quvo-custom'] = state.css;
  sheetText['quvo-live'] = buildLive();
  ensureSheets();
  observe();
  document.addEventListener('contextmenu', noteMenuTarget, true);
  document.addEventListener('click', noteMenuTarget, true);
  document.addEventListener('click', onRowLockClick, true);
  document.addEventListener('mousemove', onPointerMove, { capture: true, passive: true });
  document.addEventListener('mouseover', onPointerOver, { capture: true, passive: true });
  // First of all the page's listeners, and where the page cannot stop it on the way.
  window.addEventListener('dragstart', onDragStart, true);
  document.addEventListener('DOMContentLoaded', settle);
  guardAllTitles();
  settle();
})();
