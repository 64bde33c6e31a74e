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
    showFiles: ['Show in Folder', 'إظهار في المجلد'],
    failed: ['Could not save: {}', 'تعذّر الحفظ: {}'],
    pdfSaved: ['Chat saved as PDF', 'حُفظت الدردشة بصيغة PDF'],
    unavailable: ['Not available in this version', 'غير متاح في هذا الإصدار'],
    noChat: ['Open a chat first', 'افتح دردشة أولا'],
    close: ['Close', 'إغلاق'],
    picture: ['[picture]', '[صورة]'],
    video: ['[video]', '[فيديو]'],
    voice: ['[voice message {}]', '[رسالة صوتية {}]'],
    voiceBare: ['[voice message]', '[رسالة صوتية]'],
    document: ['[document: {}]', '[مستند: {}]'],
    documentBare: ['[document]', '[مستند]'],
    forwarded: ['Forwarded', 'مُعاد توجيهها'],
    votes: ['{}: {} votes', '{} (الأصوات: {})'],
    vote: ['{}: 1 vote', '{} (الأصوات: 1)'],
    you: ['You', 'أنت'],
    busy: ['Another save is still open', 'ما زالت عملية حفظ أخرى مفتوحة'],
    pdfEmpty: ['This chat shows nothing to export', 'لا يظهر في هذه الدردشة ما يمكن تصديره'],
    pdfRender: ["Couldn't make the PDF of this chat", 'تعذّر إنشاء ملف PDF لهذه الدردشة'],
    pdfPrinter: ["Couldn't make the PDF: this computer's printing to a file is missing", 'تعذّر إنشاء ملف PDF: الطباعة إلى ملف غير متاحة على هذا الحاسوب'],
    pdfTimeout: ["Couldn't make the PDF: the chat took too long to lay out", 'تعذّر إنشاء ملف PDF: استغرق تنسيق الدردشة وقتًا طويلًا'],
    pdfTooLarge: ["Couldn't make the PDF: this chat is too long to export in one piece", 'تعذّر إنشاء ملف PDF: هذه الدردشة أطول من أن تُصدَّر دفعة واحدة'],
    pdfWrite: ["Couldn't save the PDF: {}", 'تعذّر حفظ ملف PDF: {}'],
  };
  // A text with its "{}" filled in order; what fills one is never filled again.
  function t(key) {
    var pieces = TEXTS[key][AR ? 1 : 0].split('{}');
    var text = pieces[0];
    for (var i = 1; i < pieces.length; i++) text += (i < arguments.length ? String(arguments[i]) : '{}') + pieces[i];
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
  // Which chat is open, as the tools tell one from another: its title ('' with none).
  function chatKey() { return chatTitle(); }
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
  var bar = null, status = null, statusTimer = 0, statusChat = '';
  // What waits for a chat the user left: its last line and the work to do there (writing a
  // translation that came meanwhile), by chat.
  var held = Object.create(null), heldChats = 0;
  function onReturn(chat, run) {
    if (!held[chat]) { held[chat] = { line: null, tasks: [] }; heldChats += 1; }
    held[chat].tasks.push(run);
  }
  function returned() {
    var chat = chatKey();
    var waiting = held[chat];
    if (!waiting) return;
    delete held[chat];
    heldChats -= 1;
    // The last line first: what the work says when it is done comes after it.
    if (waiting.line) say(waiting.line.text, waiting.line.action, waiting.line.options);
    waiting.tasks.forEach(function (run) { try { run(); } catch (e) {} });
  }
  // `options.sticky` keeps the line until the next one replaces it (progress, or a failure
  // the user has to read); `options.dismiss` adds a mark that closes it. A line is about
  // one chat, `options.chat` (chatKey() when the work started), else the chat on screen:
  // a line about a chat that is no longer open is not shown, and a chat opened later
  // starts without the last one's line.
  function say(text, action, options) {
    if (!status) return;
    options = options || {};
    var chat = typeof options.chat === 'string' ? options.chat : chatKey();
    // A line about a chat the user has left waits for that chat: the last one is said when
    // it is open again.
    if (text && chat !== chatKey()) {
      if (!held[chat]) heldChats += 1;
      held[chat] = held[chat] || { line: null, tasks: [] };
      held[chat].line = { text: text, action: action, options: options };
      return;
    }
    if (held[chat]) held[chat].line = null;
    statusChat = chat;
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
        else if (begun[FIELD.error] === 'not-owner') {
          say(t('otherQuvo'), null, { sticky: true, dismiss: true });
          // Answered again once this Quvo holds the home: the line goes, unless another
          // replaced it meanwhile.
          var line = status && status.firstChild;
          api.next(job).then(function () { if (status && !status.hidden && status.firstChild === line) say(''); });
        }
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
        if (emojiOf(img) || pictures.indexOf(img) !== -1) return;
        // Only what shows as a picture: not the small faces of voice notes and documents. The
        // room the page gives it tells, not the file's own size: a picture still loading has
        // none yet, and a preview is a small file drawn large.
        var box = img.getBoundingClientRect();
        var shown = box.width > 0 && box.height > 0;
        var loaded = img.complete && img.naturalWidth > 0;
        var width = shown ? box.width : loaded ? img.naturalWidth : +img.getAttribute('width') || 0;
        var height = shown ? box.height : loaded ? img.naturalHeight : +img.getAttribute('height') || 0;
        if (width < 64 && height < 64) return;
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
  // ------------------------------------------------------------------ the chat's rows
  // What a message row holds, found by structure: the page marks only text messages with
  // their sender and time (data-pre-plain-text), and names neither videos, voice notes nor
  // stickers by anything but generated classes.
  var CLOCK = /^\s*[0-9\u0660-\u0669]{1,2}[:.\u066B][0-9\u0660-\u0669]{2}(\s*([AaPp]\.?\s?[Mm]\.?|[\u0635\u0645]))?\s*$/;
  var DURATION = /^\s*[0-9\u0660-\u0669]{1,2}:[0-9\u0660-\u0669]{2}\s*$/;
  var WORD = /[^\s\p{N}\p{P}\p{S}]/u;
  function iconsIn(scope, pattern) {
    return Array.prototype.filter.call(scope.querySelectorAll('[data-icon], svg > title'), function (icon) {
      return pattern.test((icon.hasAttribute('data-icon') ? icon.getAttribute('data-icon') : icon.textContent) || '');
    });
  }
  // The text nodes of a node a reader sees, in order: not inside svg, style or script, not
  // this program's own translations, not inside any of `skip`.
  function textNodes(node, skip) {
    var out = [];
    var walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT);
    for (var text = walker.nextNode(); text; text = walker.nextNode()) {
      var parent = text.parentElement;
      if (!parent || !text.data.trim() || parent.closest('svg, style, script, .quvo-r7-translation')) continue;
      if (skip && skip.some(function (s) { return s.contains(text); })) continue;
      out.push(text);
    }
    return out;
  }
  // An emoji the page draws as a picture stands for the character in its alt: the page
  // marks it as an emoji, or its alt is nothing but emoji. '' for any other picture.
  var EMOJI_ALT = /^[\p{Extended_Pictographic}\p{Emoji_Component}\u200d\ufe0f\u20e3]+$/u;
  var EMOJI_MARK = /[\p{Extended_Pictographic}\p{Regional_Indicator}\u20e3]/u;
  function isEmoji(img) {
    if (!img || img.tagName !== 'IMG') return false;
    if (img.classList.contains('emoji')) return true;
    var alt = img.getAttribute('alt') || '';
    return alt.length <= 32 && EMOJI_ALT.test(alt) && EMOJI_MARK.test(alt);
  }
  function emojiOf(img) { return isEmoji(img) ? (img.getAttribute('alt') || '').trim() : ''; }
  // A text as the reader sees it, as innerText gives it, with its emoji as their characters.
  function shownText(node) {
    var out = '';
    function breakLine() { if (out && out.charAt(out.length - 1) !== '\n') out += '\n'; }
    function walk(parent) {
      for (var c = parent.firstChild; c; c = c.nextSibling) {
        if (c.nodeType === 3) { out += c.data; continue; }
        if (c.nodeType !== 1 || c.matches('svg, style, script, .quvo-r7-translation')) continue;
        if (c.tagName === 'BR') { out += '\n'; continue; }
        if (c.tagName === 'IMG') { out += emojiOf(c); continue; }
        var display = getComputedStyle(c).display;
        if (display === 'none') continue;
        var block = !/^inline/.test(display) && display !== 'contents';
        if (block) breakLine();
        walk(c);
        if (block) breakLine();
      }
    }
    walk(node);
    return out;
  }
  // The lines a node shows: each text, with the emoji beside it in the same element, is one
  // line; the time stamps are left out.
  function lines(node, skip) {
    var out = [];
    var last = null;
    var walker = document.createTreeWalker(node, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
    for (var n = walker.nextNode(); n; n = walker.nextNode()) {
      var text = n.nodeType === 3 ? n.data : emojiOf(n);
      var parent = n.parentElement;
      if (!text || !parent || parent.closest('svg, style, script, .quvo-r7-translation')) continue;
      if (skip && skip.some(function (s) { return s.contains(n); })) continue;
      if (parent === last && out.length) out[out.length - 1] += text; else out.push(text);
      last = parent;
    }
    return out.map(function (l) { return l.trim(); }).filter(function (l) { return l && !CLOCK.test(l); });
  }
  // A node's name as the page shows it: its own title (kept aside while its category
  // blurs), or its first line of words.
  function nameOf(node) {
    var titled = node.matches('[title], [data-quvo-title]') ? node : node.querySelector('[title]:not([title=""]), [data-quvo-title]');
    var name = titled ? (titled.getAttribute('title') || titled.getAttribute('data-quvo-title') || '') : '';
    if (name.trim()) return name.trim();
    var words = lines(node).filter(function (l) { return WORD.test(l); });
    return words.length ? words[0] : '';
  }
  // The outermost of the nodes around each of `nodes`, found by `around`, within `row`.
  function containers(row, nodes, around) {
    var out = [];
    nodes.forEach(function (node) {
      var box = around(node);
      if (!box || box === row || !row.contains(box) || out.indexOf(box) !== -1) return;
      if (out.some(function (o) { return o.contains(box); })) return;
      out = out.filter(function (o) { return !box.contains(o); });
      out.push(box);
    });
    return out;
  }
  function upTo(node, row, test) {
    for (var n = node.parentElement; n && n !== row; n = n.parentElement) if (test(n)) return n;
    return null;
  }
  // A message row's parts in the order they show: pictures, notes for what cannot be put in
  // a PDF (video, voice note, document), a link's preview, a quoted message and the text.
  function rowParts(row) {
    var parts = [];
    var documents = containers(row, iconsIn(row, /(^|[-_])document/i), function (icon) {
      var card = icon.closest('[role="button"]');
      return card && WORD.test(nameOf(card)) ? card : null;
    });
    var voices = containers(row, iconsIn(row, /(^|[-_])(audio|ptt|voice)/i).concat(Array.prototype.slice.call(row.querySelectorAll('audio'))),
      function (icon) {
        return upTo(icon, row, function (n) { return textNodes(n).some(function (t) { return DURATION.test(t.data); }); }) || icon.parentElement;
      });
    var previews = Array.prototype.slice.call(row.querySelectorAll('[data-testid="link-preview-container"]'));
    var list = hooks('messages');
    // A quoted message: a block the reader can click to reach it, holding message text of
    // its own, beside (not inside) the message's text.
    var quotes = containers(row, Array.prototype.slice.call(row.querySelectorAll('[data-testid="quoted-message"], [role="button"]')), function (node) {
      if (!list || node.closest(list) || !node.querySelector(list) || node.querySelector('[data-pre-plain-text]')) return null;
      if (documents.concat(voices, previews).some(function (o) { return o.contains(node) || node.contains(o); })) return null;
      return node;
    });
    var special = documents.concat(voices, previews, quotes);
    documents.forEach(function (card) {
      var name = nameOf(card);
      parts.push({ at: card, kind: 'note', text: name ? t('document', name) : t('documentBare') });
    });
    voices.forEach(function (voice) {
      var length = textNodes(voice).filter(function (n) { return DURATION.test(n.data); })[0];
      parts.push({ at: voice, kind: 'note', text: length ? t('voice', length.data.trim()) : t('voiceBare') });
    });
    Array.prototype.forEach.call(row.querySelectorAll('video'), function (video) {
      if (!special.some(function (o) { return o.contains(video); })) parts.push({ at: video, kind: 'note', text: t('video') });
    });
    previews.forEach(function (preview) { parts.push({ at: preview, kind: 'preview', lines: lines(preview) }); });
    quotes.forEach(function (quote) { parts.push({ at: quote, kind: 'quote', lines: lines(quote) }); });
    messagePictures(row).forEach(function (img) {
      if (!special.some(function (o) { return o.contains(img); })) parts.push({ at: img, kind: 'picture', img: img });
    });
    var texts = list ? Array.prototype.slice.call(row.querySelectorAll(list)) : [];
    // The outermost matches only: a text and the span inside it are one line. The
    // translations this program wrote under a message are not the message.
    texts = texts.filter(function (n) {
      return !n.closest('.quvo-r7-translation') && !special.some(function (o) { return o.contains(n); }) &&
        !n.closest('[data-testid="author"]') && !texts.some(function (o) { return o !== n && o.contains(n); });
    });
    texts.forEach(function (node) {
      var text = shownText(node).trim();
      if (text) parts.push({ at: node, kind: 'text', text: text });
    });
    // A row no hook and no structure here knows: what it shows, as it reads.
    if (!parts.length) {
      var shown = lines(row).filter(function (l) { return WORD.test(l) || EMOJI_MARK.test(l); }).join('\n');
      if (shown) parts.push({ at: row, kind: 'text', text: shown });
    } else {
      countsBeside(row, parts);
      parts = parts.concat(labelsOf(row, parts));
    }
    parts.sort(function (a, b) {
      if (a.at === b.at) return 0;
      return a.at.compareDocumentPosition(b.at) & Node.DOCUMENT_POSITION_FOLLOWING ? -1 : 1;
    });
    return parts;
  }
  // Votes: bare numbers that each stand beside one text of the row, as a poll's options
  // carry them. Two texts at least must have one, so that a lone number (a reaction's
  // count) is never taken for votes.
  var COUNT = /^\s*[0-9\u0660-\u0669]+\s*$/;
  function countsBeside(row, parts) {
    var found = [];
    textNodes(row).forEach(function (n) {
      if (!COUNT.test(n.data) || n.parentElement.closest('[data-testid="reaction-bubble"]')) return;
      if (parts.some(function (p) { return p.at.contains(n); })) return;
      var box = n.parentElement;
      for (var level = 0; box && box !== row && level < 3; level++, box = box.parentElement) {
        var owners = parts.filter(function (p) { return p.kind === 'text' && box.contains(p.at); });
        if (!owners.length) continue;
        if (owners.length === 1 && found.every(function (f) { return f.part !== owners[0]; })) {
          found.push({ part: owners[0], count: n.data.trim() });
        }
        return;
      }
    });
    if (found.length < 2) return;
    found.forEach(function (f) { f.part.count = f.count; });
  }
  // The page's own labels of a message, as it words them: "Forwarded" beside its arrow
  // above the content, and the words beside the time ("Edited").
  function labelsOf(row, parts) {
    var out = [];
    function inside(node) { return parts.some(function (p) { return p.at.contains(node); }); }
    iconsIn(row, /forward/i).forEach(function (icon) {
      if (inside(icon)) return;
      for (var n = icon.parentElement; n && n !== row; n = n.parentElement) {
        if (parts.some(function (p) { return n.contains(p.at); })) return;
        var words = lines(n).filter(function (l) { return WORD.test(l); });
        if (words.length) { out.push({ at: n, kind: 'label', text: words.join(' ') }); return; }
      }
    });
    var clock = textNodes(row).filter(function (n) { return CLOCK.test(n.data) && !inside(n); }).pop();
    var meta = clock && clock.parentElement;
    // The time may stand in an element of its own beside its labels.
    if (meta && meta !== row && textNodes(meta).length === 1 && meta.parentElement !== row) meta = meta.parentElement;
    if (meta && meta !== row && !parts.some(function (p) { return meta.contains(p.at); }) &&
        !out.some(function (l) { return l.at.contains(meta) || meta.contains(l.at); })) {
      var said = lines(meta).filter(function (l) { return WORD.test(l); });
      if (said.length) out.push({ at: meta, kind: 'label', text: said.join(' ') });
    }
    return out;
  }
  // The date each row was written on. The page writes it only into the sender lines of text
  // messages; a row without one takes the date of the text message nearest before it, or
  // else after it, as long as no date line of the page stands between them; with none, the
  // date line's own words ("Yesterday").
  var STAMP = /^\s*\[([^\]]*?)\s*([,\u060C])\s*([^\],\u060C]*)\]/;
  function stampOf(row) {
    var block = row.querySelector('[data-pre-plain-text]');
    var found = block && STAMP.exec(block.getAttribute('data-pre-plain-text') || '');
    return found && found[3].trim() ? { sep: found[2], date: found[3].trim() } : null;
  }
  function rowDates(rows) {
    var m = main();
    var marked = rows.length && rows[0].hasAttribute('data-id');
    var dividers = m && marked ? Array.prototype.filter.call(m.querySelectorAll('[role="row"]'), function (r) {
      return !r.closest('[data-id]') && !r.querySelector('[data-id]') && !r.closest('#quvo-r7-bar') &&
        lines(r).some(function (l) { return WORD.test(l) || /[0-9\u0660-\u0669]/.test(l); });
    }) : [];
    var k = 0;
    var segment = rows.map(function (row) {
      while (k < dividers.length && dividers[k].compareDocumentPosition(row) & Node.DOCUMENT_POSITION_FOLLOWING) k++;
      return k;
    });
    var stamps = rows.map(stampOf);
    function near(i, step) {
      for (var j = i + step; j >= 0 && j < rows.length && segment[j] === segment[i]; j += step) if (stamps[j]) return stamps[j];
      return null;
    }
    return rows.map(function (row, i) {
      if (stamps[i]) return stamps[i];
      var found = near(i, -1) || near(i, 1);
      if (found) return found;
      var divider = segment[i] > 0 ? dividers[segment[i] - 1] : null;
      return divider ? { sep: ',', date: lines(divider).join(' ') } : null;
    });
  }
  // The message rows of the open chat, in order: the rows with a message id, or, where the
  // page gives none, the conversation's rows that show words.
  function exportRows() {
    var rows = messageRows();
    if (rows.length) return rows;
    var m = main();
    if (!m) return [];
    return Array.prototype.filter.call(m.querySelectorAll('[role="row"]'), function (row) {
      return !row.closest('#quvo-r7-bar') && !row.parentElement.closest('[role="row"]') &&
        lines(row).some(function (l) { return WORD.test(l) || EMOJI_MARK.test(l); });
    });
  }
  // Whether a message went out: its id says so, or else where its bubble stands (outgoing
  // ones keep to the end of the line); null when neither tells.
  function outgoing(row) {
    var id = row.getAttribute('data-id') || '';
    if (/^true_/.test(id)) return true;
    if (/^false_/.test(id)) return false;
    var bubble = row.querySelector('[data-testid="msg-container"]');
    if (!bubble) return null;
    var r = bubble.getBoundingClientRect(), whole = row.getBoundingClientRect();
    var before = r.left - whole.left, after = whole.right - r.right;
    if (!r.width || Math.abs(before - after) < 8) return null;
    var rtl = getComputedStyle(row).direction === 'rtl';
    return rtl ? after > before : before > after;
  }
  // The sender and time of a row the page marks with neither: its author, "You" for one that
  // went out, else the chat's name (in a group, the last sender named), and its clock time.
  function rowMeta(row, chat, stamp) {
    var block = row.querySelector('[data-pre-plain-text]');
    var author = row.querySelector('[data-testid="author"]');
    var sender = author ? nameOf(author) : '';
    if (block) {
      if (sender) chat.lastSender = sender;
      return block.getAttribute('data-pre-plain-text').trim();
    }
    var out = outgoing(row);
    if (sender) chat.lastSender = sender;
    else if (out) sender = t('you');
    else if (out === false || !chat.group) sender = chat.group ? chat.lastSender : chat.title;
    var clock = textNodes(row).filter(function (n) { return CLOCK.test(n.data); }).pop();
    var when = clock ? clock.data.trim() : '';
    if (stamp) when = when ? when + stamp.sep + ' ' + stamp.date : stamp.date;
    return (when ? '[' + when + '] ' : '') + (sender ? sender + ':' : '');
  }
  function chatHtml(title) {
    var messages = [];
    var budget = PICTURES_BYTES;
    var open = layer() && typeof layer().currentChat === 'function' ? layer().currentChat() : null;
    var chat = { title: title, group: !!(open && open.group), lastSender: '' };
    var rows = exportRows();
    var dates = rowDates(rows);
    rows.forEach(function (row, index) {
      var parts = rowParts(row);
      if (!parts.length) return;
      var meta = rowMeta(row, chat, dates[index]);
      var words = [];
      parts.forEach(function (part) {
        if (part.kind === 'text') words.push(part.text);
        else if (part.lines) words = words.concat(part.lines);
      });
      // Each message reads in its own direction, whatever the chat's other messages do.
      var dir = textDir(words.join(' ')) || textDir(meta);
      // A note is in the interface's language and reads in its direction, on the message's
      // side of the paper.
      var note = ' dir="' + (AR ? 'rtl' : 'ltr') + '"' + (dir ? ' style="text-align:' + (dir === 'rtl' ? 'right' : 'left') + '"' : '');
      var html = parts.map(function (part) {
        if (part.kind === 'picture') {
          var data = pictureData(part.img);
          if (!data || data.length > PICTURE_BYTES || data.length > budget) return '<div class="n"' + note + '>' + escapeHtml(t('picture')) + '</div>';
          budget -= data.length;
          return '<img class="p" alt="" src="' + escapeHtml(data) + '">';
        }
        if (part.kind === 'note') return '<div class="n"' + note + '>' + escapeHtml(part.text) + '</div>';
        // The page's own labels, in its words and their own direction.
        if (part.kind === 'label') return '<div class="n" dir="auto">' + escapeHtml(part.text) + '</div>';
        if (part.count) {
          var one = /^[1\u0661]$/.test(part.count);
          return '<div class="b" dir="auto">' + escapeHtml(one ? t('vote', part.text) : t('votes', part.text, part.count)) + '</div>';
        }
        if (part.kind === 'preview' || part.kind === 'quote') {
          return '<div class="' + (part.kind === 'quote' ? 'q' : 'l') + '" dir="auto">' + escapeHtml(part.lines.join('\n')) + '</div>';
        }
        return '<div class="b" dir="auto">' + escapeHtml(part.text) + '</div>';
      });
      messages.push('<div class="m"' + (dir ? ' dir="' + dir + '"' : '') + '><div class="h" dir="auto">' + escapeHtml(meta) + '</div>' +
        html.join('') + '</div>');
    });
    var pageDir = getComputedStyle(document.documentElement).direction === 'rtl' ? 'rtl' : 'ltr';
    return '<!doctype html><html dir="' + pageDir + '"><head><meta charset="utf-8"><title>' + escapeHtml(title) +
      '</title><style>/*QUVO_R7_FONTS*/body{font:12pt sans-serif;margin:24px 24px 0}h1{font-size:16pt;overflow-wrap:anywhere}' +
      // Nothing after the last message: a margin there would start a page of its own.
      '.m{margin:0 0 10px}.m:last-child{margin-bottom:0}.h{color:#667;font-size:9pt}' +
      // A message starts on the page that holds it whole, when one can: its sender line never
      // stands alone at the foot of a page.
      '.m{break-inside:avoid;page-break-inside:avoid}' +
      // Long words and addresses wrap at the paper's edge instead of running off it.
      '.b,.q,.l{white-space:pre-wrap;overflow-wrap:anywhere;word-break:break-word}' +
      '.q{color:#445;border-inline-start:3px solid #9ab;padding-inline-start:8px;margin:2px 0 4px}' +
      '.l{color:#445;border:1px solid #ccd;border-radius:4px;padding:4px 6px;margin:2px 0 4px}' +
      '.p{display:block;max-width:70%;max-height:120mm;width:auto;height:auto;margin:4px 0;border-radius:4px}' +
      '.n{color:#667;font-size:9pt}</style></head><body><h1 dir="auto">' +
      escapeHtml(title) + '</h1>' + messages.join('') + '</body></html>';
  }
  // What a failed export's answer means, in words: the host's codes, or the system's own
  // words for a file it could not write.
  function exportFailure(error) {
    switch (error) {
      case 'unavailable': return t('unavailable');
      case 'busy': return t('busy');
      case 'empty': return t('pdfEmpty');
      case 'no-printer': return t('pdfPrinter');
      case 'timeout': return t('pdfTimeout');
      case 'too-large': return t('pdfTooLarge');
      default:
        return typeof error === 'string' && error && !/^[a-z-]+$/.test(error) ? t('pdfWrite', error) : t('pdfRender');
    }
  }
  // The HTML goes in pieces, each sent once the application has taken the one before, so
  // that no one message holds it for long; the last piece's answer is the export's.
  function sendPdf(id, fileName, html) {
    var seq = 0, at = 0;
    function next() {
      var end = Math.min(html.length, at + LIMIT.htmlPiece);
      // A piece never ends between the two halves of a character.
      var c = html.charCodeAt(end - 1);
      if (end < html.length && end - 1 > at && c >= 0xd800 && c <= 0xdbff) end -= 1;
      var fields = {};
      fields[FIELD.fileName] = fileName;
      fields[FIELD.html] = html.slice(at, end);
      fields[FIELD.seq] = seq;
      fields[FIELD.last] = end >= html.length;
      at = end;
      seq += 1;
      return send(TYPE.r7Pdf, id, fields, true).then(function (answer) {
        return answer[FIELD.ok] && !fields[FIELD.last] ? next() : answer;
      });
    }
    return next();
  }
  function exportPdf() {
    var title = chatTitle();
    if (!title) { say(t('noChat')); return Promise.resolve(null); }
    var chat = chatKey();
    pdfCancelled = false;
    // The application renders the chat itself into the file the user picks and shows it
    // in its own viewer.
    return sendPdf(newID(), title, chatHtml(title)).then(function (answer) {
      if (answer[FIELD.ok]) {
        if (!pdfCancelled) { say(t('pdfSaved'), null, { chat: chat }); play('done'); }
      } else if (!answer[FIELD.cancelled]) {
        say(exportFailure(answer[FIELD.error]), null, { sticky: true, dismiss: true, chat: chat });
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
    // `run` once the chat `chat` is on screen again.
    onReturn: onReturn,
    chatKey: chatKey,
    play: play,
    hooks: hooks,
    messageRows: messageRows,
    mediaItems: mediaItems,
    saveAllMedia: saveAllMedia,
    exportPdf: exportPdf,
    chatHtml: chatHtml,
    sendPdf: sendPdf,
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
    // The line of a chat that is no longer open goes with it.
    if (status && !status.hidden && statusChat !== chatKey()) say('');
    if (heldChats) returned();
    applyHidden();
    if (chatOnScreen() !== reportedScreen) report();
  }
  new MutationObserver(function () { watch(); }).observe(document, { childList: true, subtree: true });
  document.addEventListener('DOMContentLoaded', watch);
  watch();
})();
