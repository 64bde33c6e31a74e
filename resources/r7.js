// Quvo's chat tools in the web client's page, in the "quvo" script world: export the open
// chat to PDF, save all of its media into a folder, hide the open chat, and the page
// sounds. They find the open chat, its messages and its media through the privacy layer's
// hook table (window.__quvo.hooks), post their requests to the application and hear its
// answers through the page's channel ("tools-reply"). Texts follow window.__quvoR7Lang.
(function () {
  'use strict';
  if (typeof window.__quvoR7 === 'object' && window.__quvoR7 && window.__quvoR7.version) return;

  var PROTOCOL = window.__quvoProtocol;
  var TYPE = PROTOCOL.message, FIELD = PROTOCOL.field, LIMIT = PROTOCOL.limit;
  var AR = window.__quvoR7Lang === 'ar';

  var TEXTS = {
    pdf: ['Export chat to PDF', 'تصدير الدردشة إلى PDF'],
    media: ['Save all media', 'حفظ كل الوسائط'],
    hide: ['Hide the open chat', 'إخفاء الدردشة المفتوحة'],
    show: ['Show the open chat', 'إظهار الدردشة المفتوحة'],
    hidden: ['This chat is hidden', 'هذه الدردشة مخفية'],
    noMedia: ['This chat shows no media to save', 'لا توجد وسائط لحفظها في هذه الدردشة'],
    progress: ['Saving {} of {}', 'جارٍ حفظ {} من {}'],
    progressPart: ['Saving {} of {} ({}%)', 'جارٍ حفظ {} من {} ({}٪)'],
    otherQuvo: ['Another Quvo is running for this user: save the media from that one',
      'يعمل Quvo آخر لهذا المستخدم: احفظ الوسائط منه'],
    saved: ['Saved {} files', 'حُفظ {} من الملفات'],
    showFiles: ['Show in Files', 'عرض في الملفات'],
    failed: ['Could not save: {}', 'تعذّر الحفظ: {}'],
    pdfSaved: ['Chat saved as PDF', 'حُفظت الدردشة بصيغة PDF'],
    unavailable: ['Not available in this version', 'غير متاح في هذا الإصدار'],
    noChat: ['Open a chat first', 'افتح دردشة أولا'],
    close: ['Close', 'إغلاق'],
    picture: ['[picture]', '[صورة]'],
    busy: ['Another save is still open', 'ما زالت عملية حفظ أخرى مفتوحة'],
  };
  function t(key) {
    var text = TEXTS[key][AR ? 1 : 0];
    for (var i = 1; i < arguments.length; i++) text = text.replace('{}', String(arguments[i]));
    return text;
  }

  function post(message) {
    try { window.webkit.messageHandlers.quvo.postMessage(message); } catch (e) {}
  }
  function play(name) {
    var m = {}; m[FIELD.type] = TYPE.r7PlaySound; m[FIELD.name] = name; post(m);
  }

  // ------------------------------------------------------------------- requests
  // Each request has its own id; its answers arrive in order and go to the waiting callers
  // of that id in turn (a media job's id carries the begin, every last chunk and the end).
  var serial = 0;
  var waiting = Object.create(null);
  var answers = [];
  function newID() { serial += 1; return 'r7-' + Date.now().toString(36) + '-' + serial; }
  function send(type, id, fields, wantAnswer) {
    var m = fields || {};
    m[FIELD.type] = type;
    m[FIELD.id] = id;
    var answer = null;
    if (wantAnswer) {
      answer = new Promise(function (resolve) { (waiting[id] = waiting[id] || []).push(resolve); });
    }
    post(m);
    return answer;
  }
  function reply(answer) {
    if (!answer || typeof answer !== 'object') return false;
    answers.push(answer);
    if (answers.length > 100) answers.shift();
    var id = String(answer[FIELD.id]);
    var queue = waiting[id];
    if (!queue || !queue.length) return false;
    var resolve = queue.shift();
    if (!queue.length) delete waiting[id];
    resolve(answer);
    return true;
  }

  // ----------------------------------------------------------------- the open chat
  function layer() { return typeof window.__quvo === 'object' && window.__quvo ? window.__quvo : null; }
  function hooks(category) { var l = layer(); return l && typeof l.hooks === 'function' ? l.hooks(category) : ''; }
  function main() { return document.getElementById('main'); }
  function chatTitle() {
    var m = main();
    var header = m && m.querySelector('header');
    if (!header) return '';
    var list = hooks('names');
    var node = list ? header.querySelector(list) : null;
    return node ? (node.getAttribute('title') || node.getAttribute('data-quvo-title') || node.textContent || '').trim() : '';
  }
  function messageRows() {
    var m = main();
    return m ? Array.prototype.slice.call(m.querySelectorAll('[data-id]')) : [];
  }

  // The open chat's media as files: full pictures and videos the page has loaded (blob:
  // addresses; data: ones are only previews), and documents the page offers as links.
  function mediaItems() {
    var items = [];
    var seen = Object.create(null);
    var list = hooks('media');
    messageRows().forEach(function (row) {
      var found = list ? Array.prototype.slice.call(row.querySelectorAll(list)) : [];
      found.forEach(function (node) {
        var inner = node.matches('img, video') ? [node] : Array.prototype.slice.call(node.querySelectorAll('img, video'));
        inner.forEach(function (media) {
          if (media.classList.contains('emoji')) return;
          var url = media.currentSrc || media.getAttribute('src') || '';
          if (!url && media.tagName === 'VIDEO') {
            var source = media.querySelector('source[src]');
            url = source ? source.getAttribute('src') : '';
          }
          if (!/^blob:/.test(url) || seen[url]) return;
          seen[url] = true;
          items.push({ url: url, name: '' });
        });
      });
      row.querySelectorAll('a[download][href]').forEach(function (a) {
        var url = a.getAttribute('href');
        if (!/^(blob:|data:)/.test(url) || seen[url]) return;
        seen[url] = true;
        items.push({ url: url, name: a.getAttribute('download') || '' });
      });
    });
    return items;
  }

  // ------------------------------------------------------------------ the tool bar
  // The bar is a strip of its own between the open chat's header and its messages, so it
  // never lies over a message or the page's notices. Its line under the buttons says what
  // a tool is doing and why it failed; the buttons carry their names as text and no tooltip,
  // which would lie over that line.
  var bar = null, status = null, statusTimer = 0;
  // `options.sticky` keeps the line until the next one replaces it (progress, or a failure
  // the user has to read); `options.dismiss` adds a mark that closes it.
  function say(text, action, options) {
    if (!status) return;
    options = options || {};
    status.textContent = text;
    if (action) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'quvo-r7-link';
      b.textContent = action.label;
      b.addEventListener('click', function (e) { e.stopPropagation(); action.run(); });
      status.appendChild(document.createTextNode(' '));
      status.appendChild(b);
    }
    if (options.dismiss) {
      var close = document.createElement('button');
      close.type = 'button';
      close.className = 'quvo-r7-close';
      close.textContent = '\u2715';
      close.setAttribute('aria-label', t('close'));
      close.addEventListener('click', function (e) { e.stopPropagation(); say(''); });
      status.appendChild(close);
    }
    status.hidden = !text;
    clearTimeout(statusTimer);
    if (text && !action && !options.sticky) statusTimer = setTimeout(function () { status.hidden = true; }, 6000);
  }
  function button(tool, label, run) {
    var b = document.createElement('button');
    b.type = 'button';
    b.className = 'quvo-r7-tool';
    b.setAttribute('data-quvo-r7', tool);
    b.setAttribute('aria-label', label);
    b.textContent = label;
    b.addEventListener('click', function (e) {
      e.stopPropagation();
      if (e.isTrusted) run();
    });
    return b;
  }
  function ensureBar() {
    var m = main();
    var header = m && m.querySelector('header');
    if (!header) {
      if (bar && bar.isConnected) bar.remove();
      return;
    }
    if (bar && bar.parentNode === header.parentNode && bar.previousElementSibling === header) return;
    if (!bar) {
      bar = document.createElement('div');
      bar.id = 'quvo-r7-bar';
      bar.setAttribute('dir', AR ? 'rtl' : 'ltr');
      bar.appendChild(button('pdf', t('pdf'), exportPdf));
      bar.appendChild(button('media', t('media'), saveAllMedia));
      bar.appendChild(button('hide', t('hide'), function () { hide.toggle('chat'); }));
      status = document.createElement('div');
      status.className = 'quvo-r7-status';
      status.setAttribute('role', 'status');
      status.hidden = true;
      bar.appendChild(status);
      api.tools.forEach(function (tool) { bar.insertBefore(button(tool.id, tool.label, tool.run), status); });
    }
    header.insertAdjacentElement('afterend', bar);
  }

  // ------------------------------------------------------------------ save all media
  var saving = false;
  function base64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  // A file goes in pieces, one at a time: each is read from the file when its turn comes and
  // sent once the application answered the one before, so the page holds one piece of a
  // file whatever its size, and the application writes each as it comes.
  var PIECE = Math.min(1024 * 1024, Math.floor(LIMIT.chunkBytes / 2));
  function sendPiece(job, item, k, bytes, last, type) {
    var fields = {};
    fields[FIELD.name] = item.name;
    fields[FIELD.seq] = k;
    fields[FIELD.data] = base64(bytes);
    fields[FIELD.last] = last;
    if (type) fields[FIELD.mime] = type;
    return send(TYPE.r7MediaChunk, job, fields, true);
  }
  // The bytes [from, to) of a file the page has loaded.
  function readRange(url, from, to) {
    return fetch(url, { headers: { Range: 'bytes=' + from + '-' + (to - 1) } });
  }
  function totalOf(response) {
    var found = /\/(\d+)\s*$/.exec(response.headers.get('Content-Range') || '');
    return found ? parseInt(found[1], 10) : -1;
  }
  // `progress(done, pieces)` hears each piece answered.
  function sendFile(job, item, progress) {
    return readRange(item.url, 0, PIECE).then(function (first) {
      var type = first.headers.get('Content-Type') || '';
      var total = first.status === 206 ? totalOf(first) : -1;
      if (total < 0) return sendWhole(job, item, progress);
      var pieces = Math.max(1, Math.ceil(total / PIECE));
      function step(k, response) {
        return response.arrayBuffer().then(function (buffer) {
          var last = k === pieces - 1;
          return sendPiece(job, item, k, new Uint8Array(buffer), last, type).then(function (answer) {
            if (!answer || !answer[FIELD.ok] || last) return answer;
            progress(k + 1, pieces);
            return readRange(item.url, (k + 1) * PIECE, Math.min(total, (k + 2) * PIECE)).then(function (next) {
              if (next.status !== 206) throw new Error('range');
              return step(k + 1, next);
            });
          });
        });
      }
      return step(0, first);
    });
  }
  // A file that cannot be read by ranges (a data: address): read as it streams in, sent a
  // piece at a time all the same.
  function sendWhole(job, item, progress) {
    return fetch(item.url).then(function (response) {
      var type = response.headers.get('Content-Type') || '';
      var reader = response.body.getReader();
      var held = new Uint8Array(0), k = 0;
      function take(chunk) {
        var joined = new Uint8Array(held.length + chunk.length);
        joined.set(held, 0);
        joined.set(chunk, held.length);
        held = joined;
      }
      function pump() {
        return reader.read().then(function (read) {
          if (read.done) return sendPiece(job, item, k, held, true, type);
          take(read.value);
          // A piece goes once more is known to follow it.
          if (held.length <= PIECE) return pump();
          var piece = held.subarray(0, PIECE);
          held = held.slice(PIECE);
          return sendPiece(job, item, k, piece, false, type).then(function (answer) {
            if (!answer || !answer[FIELD.ok]) {
              reader.cancel();
              return answer;
            }
            k += 1;
            progress(k, 0);
            return pump();
          });
        });
      }
      return pump();
    });
  }
  function saveAllMedia() {
    if (saving) return Promise.resolve(null);
    var items = mediaItems();
    if (!chatTitle()) { say(t('noChat')); return Promise.resolve(null); }
    if (!items.length) { say(t('noMedia')); return Promise.resolve(null); }
    saving = true;
    var job = newID();
    var fields = {};
    fields[FIELD.chat] = chatTitle();
    fields[FIELD.count] = items.length;
    return send(TYPE.r7MediaBegin, job, fields, true).then(function (begun) {
      if (!begun[FIELD.ok]) {
        if (begun[FIELD.error] === 'busy') say(t('busy'));
        else if (begun[FIELD.error] === 'not-owner') say(t('otherQuvo'), null, { sticky: true, dismiss: true });
        else if (!begun[FIELD.cancelled]) say(t('failed', begun[FIELD.error]), null, { sticky: true, dismiss: true });
        return begun;
      }
      var done = 0;
      var step = Promise.resolve();
      items.forEach(function (item, index) {
        step = step.then(function () {
          var shown = -1;
          say(t('progress', index + 1, items.length), null, { sticky: true });
          // A file of many pieces shows how far it is.
          function progress(sent, pieces) {
            if (pieces < 2) return;
            var percent = Math.floor(sent * 100 / pieces);
            if (percent === shown) return;
            shown = percent;
            say(t('progressPart', index + 1, items.length, percent), null, { sticky: true });
          }
          return sendFile(job, item, progress).then(function (answer) {
            if (answer && answer[FIELD.ok]) done += 1;
            else if (answer) say(t('failed', answer[FIELD.error]));
          }, function () {});
        });
      });
      return step.then(function () { return send(TYPE.r7MediaEnd, job, {}, true); }).then(function (end) {
        if (end[FIELD.ok]) {
          var folder = end[FIELD.folder];
          say(t('saved', end[FIELD.saved]), { label: t('showFiles'), run: function () {
            var m = {}; m[FIELD.path] = folder; send(TYPE.r7OpenFolder, newID(), m, false);
          } });
          play('done');
        } else {
          play('error');
        }
        return end;
      });
    }).then(function (result) { saving = false; return result; }, function () { saving = false; return null; });
  }

  // ---------------------------------------------------------------- export to PDF
  var pdfCancelled = false;
  function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }
  // Pictures the page has loaded go into the export as data: addresses, the only kind the
  // PDF maker loads: each drawn at most PICTURE_SIDE pixels on its longer side as a JPEG,
  // and left out (a note stands in) when its address would pass PICTURE_BYTES or the
  // pictures together would pass PICTURES_BYTES. A picture the page may not read back
  // (another origin's) is left out the same way, unless the page has it as a data: picture
  // within the bound.
  var PICTURE_SIDE = 1024, PICTURE_BYTES = 1536 * 1024, PICTURES_BYTES = 16 * 1024 * 1024;
  function pictureData(img) {
    if (!img.complete || !img.naturalWidth || !img.naturalHeight) return '';
    var source = img.currentSrc || img.getAttribute('src') || '';
    try {
      var scale = Math.min(1, PICTURE_SIDE / Math.max(img.naturalWidth, img.naturalHeight));
      var canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(img.naturalWidth * scale));
      canvas.height = Math.max(1, Math.round(img.naturalHeight * scale));
      var g = canvas.getContext('2d');
      // JPEG has no transparency: a sticker goes on the paper's white.
      g.fillStyle = '#fff';
      g.fillRect(0, 0, canvas.width, canvas.height);
      g.drawImage(img, 0, 0, canvas.width, canvas.height);
      return canvas.toDataURL('image/jpeg', 0.85);
    } catch (e) {
      return /^data:image\/(png|jpeg|gif|webp);/i.test(source) ? source : '';
    }
  }
  function messagePictures(row) {
    var list = hooks('media');
    var found = list ? Array.prototype.slice.call(row.querySelectorAll(list)) : [];
    var pictures = [];
    found.forEach(function (node) {
      var inner = node.matches('img') ? [node] : Array.prototype.slice.call(node.querySelectorAll('img'));
      inner.forEach(function (img) {
        if (img.classList.contains('emoji') || pictures.indexOf(img) !== -1) return;
        // Only what shows as a picture: not the small faces of voice notes and documents.
        if (img.naturalWidth < 64 && img.naturalHeight < 64) return;
        pictures.push(img);
      });
    });
    return pictures;
  }
  // The direction of a text, from its first letter that has one; '' when none does.
  var RTL_LETTER = /[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFF]/;
  var LTR_LETTER = /[A-Za-z\u00C0-\u024F\u0370-\u03FF\u0400-\u052F\u0900-\u1FFF\u3040-\u9FFF]/;
  function textDir(text) {
    for (var i = 0; i < text.length; i++) {
      var c = text.charAt(i);
      if (RTL_LETTER.test(c)) return 'rtl';
      if (LTR_LETTER.test(c)) return 'ltr';
    }
    return '';
  }
  function chatHtml(title) {
    var list = hooks('messages');
    var lines = [];
    var budget = PICTURES_BYTES;
    messageRows().forEach(function (row) {
      var block = row.querySelector('[data-pre-plain-text]');
      var meta = block ? block.getAttribute('data-pre-plain-text') : '';
      var texts = list ? Array.prototype.slice.call(row.querySelectorAll(list)) : [];
      // The outermost matches only: a text and the span inside it are one line. The
      // translations this program wrote under a message are not the message.
      texts = texts.filter(function (n) { return !n.closest('.quvo-r7-translation') && !texts.some(function (o) { return o !== n && o.contains(n); }); });
      var body = texts.map(function (n) { return (n.innerText || n.textContent || '').trim(); }).filter(Boolean).join('\n');
      var pictures = messagePictures(row).map(function (img) {
        var data = pictureData(img);
        if (!data || data.length > PICTURE_BYTES || data.length > budget) return '<div class="n">' + escapeHtml(t('picture')) + '</div>';
        budget -= data.length;
        return '<img class="p" alt="" src="' + escapeHtml(data) + '">';
      });
      if (!body && !pictures.length) return;
      // Each message reads in its own direction, whatever the chat's other messages do.
      var dir = textDir(body) || textDir(meta);
      lines.push('<div class="m"' + (dir ? ' dir="' + dir + '"' : '') + '><div class="h" dir="auto">' + escapeHtml(meta) + '</div>' +
        pictures.join('') + (body ? '<div class="b" dir="auto">' + escapeHtml(body) + '</div>' : '') + '</div>');
    });
    var pageDir = getComputedStyle(document.documentElement).direction === 'rtl' ? 'rtl' : 'ltr';
    return '<!doctype html><html dir="' + pageDir + '"><head><meta charset="utf-8"><title>' + escapeHtml(title) +
      '</title><style>/*QUVO_R7_FONTS*/body{font:12pt sans-serif;margin:24px 24px 0}h1{font-size:16pt;overflow-wrap:anywhere}' +
      // Nothing after the last message: a margin there would start a page of its own.
      '.m{margin:0 0 10px}.m:last-child{margin-bottom:0}.h{color:#667;font-size:9pt}' +
      // Long words and addresses wrap at the paper's edge instead of running off it.
      '.b{white-space:pre-wrap;overflow-wrap:anywhere;word-break:break-word}' +
      '.p{display:block;max-width:70%;max-height:120mm;width:auto;height:auto;margin:4px 0;border-radius:4px}' +
      '.n{color:#667;font-size:9pt}</style></head><body><h1 dir="auto">' +
      escapeHtml(title) + '</h1>' + lines.join('') + '</body></html>';
  }
  function exportPdf() {
    var title = chatTitle();
    if (!title) { say(t('noChat')); return Promise.resolve(null); }
    pdfCancelled = false;
    // The application renders the chat itself and saves it where the user picks: no
    // download comes, so nothing is announced for the application's PDF viewer.
    var fields = {};
    fields[FIELD.fileName] = title;
    fields[FIELD.html] = chatHtml(title);
    return send(TYPE.r7Pdf, newID(), fields, true).then(function (answer) {
      if (answer[FIELD.ok]) {
        if (!pdfCancelled) { say(t('pdfSaved')); play('done'); }
      } else if (!answer[FIELD.cancelled]) {
        var error = answer[FIELD.error];
        say(error === 'unavailable' ? t('unavailable') : error === 'busy' ? t('busy') : t('failed', error));
        play('error');
      }
      return answer;
    });
  }

  // ------------------------------------------------------------ hiding the open chat
  var hidden = { list: false, chat: false };
  function applyHidden() {
    var root = document.documentElement;
    if (hidden.chat) root.setAttribute('data-quvo-r7-hide-chat', ''); else root.removeAttribute('data-quvo-r7-hide-chat');
    if (hidden.list) root.setAttribute('data-quvo-r7-hide-list', ''); else root.removeAttribute('data-quvo-r7-hide-list');
    var m = main();
    var b = bar && bar.querySelector('[data-quvo-r7="hide"]');
    // Only what changed: the bar's own text is under the observer that calls this.
    var label = hidden.chat ? t('show') : t('hide');
    if (b && b.textContent !== label) { b.textContent = label; b.setAttribute('aria-pressed', String(hidden.chat)); }
    if (m && m.getAttribute('data-quvo-r7-note') !== t('hidden')) m.setAttribute('data-quvo-r7-note', t('hidden'));
  }
  function chatOnScreen() {
    var m = main();
    return !!(m && m.querySelector('header'));
  }
  // The hide state and whether a chat is on screen, told to the application whenever either
  // changes: it never has to ask.
  var reportedScreen = null;
  function report() {
    var m = {};
    m[FIELD.type] = TYPE.r7HideState;
    m[FIELD.list] = hidden.list;
    m[FIELD.chat] = hidden.chat;
    m[FIELD.screen] = reportedScreen = chatOnScreen();
    post(m);
  }
  var hide = {
    toggle: function (kind) {
      if (kind !== 'chat' && kind !== 'list') return false;
      hidden[kind] = !hidden[kind];
      applyHidden();
      report();
      return true;
    },
    // With no chat on screen there is nothing to hide: nothing is done (null), so the next
    // chat does not open hidden, and the eye's click goes on to the blur.
    tap: function () {
      if (!chatOnScreen()) return null;
      hide.toggle('chat');
      return hide.state();
    },
    state: function () { return { list: hidden.list, chat: hidden.chat, screen: chatOnScreen() }; },
    chatOnScreen: chatOnScreen,
  };

  var api = {
    version: 1,
    reply: reply,
    // For the extras: more tool buttons ({id, label, run}), added before the bar is built.
    tools: [],
    addTool: function (tool) {
      api.tools.push(tool);
      if (bar) bar.insertBefore(button(tool.id, tool.label, tool.run), status);
    },
    send: send,
    // The next answer to a request already sent (translation sends progress first).
    next: function (id) { return new Promise(function (resolve) { (waiting[id] = waiting[id] || []).push(resolve); }); },
    newID: newID,
    say: say,
    play: play,
    hooks: hooks,
    messageRows: messageRows,
    mediaItems: mediaItems,
    saveAllMedia: saveAllMedia,
    exportPdf: exportPdf,
    chatHtml: chatHtml,
    cancelPdf: function () { pdfCancelled = true; },
    closeViewer: function () {},
    // The answers heard lately, newest last (for diagnostics).
    answers: function () { return answers.slice(); },
    lang: AR ? 'ar' : 'en',
  };
  window.__quvoR7 = api;
  window.__quvoR7Hide = hide;
  var CALL = PROTOCOL.call;
  window.__quvoChannel.on(CALL.toolsReply, reply);
  window.__quvoChannel.on(CALL.toggleOpenChat, hide.tap);

  function watch() {
    ensureBar();
    applyHidden();
    if (chatOnScreen() !== reportedScreen) report();
  }
  new MutationObserver(function () { watch(); }).observe(document, { childList: true, subtree: true });
  document.addEventListener('DOMContentLoaded', watch);
  watch();
})();
