// Quvo's extra chat tool: translating the open chat's messages into the interface
// language. It asks the application (the answers come through window.__quvoR7.reply, one
// or more per request), says on the tools' line what is happening and why a request
// failed, and writes each translation under its message. A message already in the
// interface language gets no line.
(function () {
  'use strict';
  var r7 = window.__quvoR7;
  if (!r7 || typeof r7 !== 'object' || r7.translateTool) return;
  var PROTOCOL = window.__quvoProtocol;
  var TYPE = PROTOCOL.message, FIELD = PROTOCOL.field;
  var AR = r7.lang === 'ar';
  var TEXTS = {
    translate: ['Translate chat', 'ترجمة الدردشة'],
    nothing: ['No messages to translate', 'لا توجد رسائل لترجمتها'],
    working: ['Translating {} messages…', 'جارٍ ترجمة {} من الرسائل…'],
    workingOne: ['Translating 1 message…', 'جارٍ ترجمة رسالة واحدة…'],
    downloading: ['Downloading the {} model, {} %', 'جارٍ تنزيل نموذج {}، {}٪'],
    loading: ['Preparing the {} model…', 'جارٍ تجهيز نموذج {}…'],
    done: ['Translated {} messages', 'تُرجمت {} من الرسائل'],
    doneOne: ['Translated 1 message', 'تُرجمت رسالة واحدة'],
    same: ['Nothing to translate: the messages are already in {}', 'لا شيء للترجمة: الرسائل باللغة {} أصلًا'],
    partly: ['Translated {} messages. {}', 'تُرجمت {} من الرسائل. {}'],
    partlyOne: ['Translated 1 message. {}', 'تُرجمت رسالة واحدة. {}'],
    unavailable: ['Translation is not available in this version', 'الترجمة غير متاحة في هذا الإصدار'],
    download: ["Couldn't download the {} model: no connection to the server. Check the internet connection and try again.",
      'تعذّر تنزيل نموذج {}: لا اتصال بالخادم. تحقّق من الاتصال بالإنترنت وحاول مرة أخرى.'],
    downloadMany: ["Couldn't download the {} models: no connection to the server. Check the internet connection and try again.",
      'تعذّر تنزيل نماذج {}: لا اتصال بالخادم. تحقّق من الاتصال بالإنترنت وحاول مرة أخرى.'],
    checksum: ['The {} model that arrived was damaged. Try again later.', 'وصل نموذج {} تالفًا. حاول مرة أخرى لاحقًا.'],
    checksumMany: ['The {} models that arrived were damaged. Try again later.', 'وصلت نماذج {} تالفة. حاول مرة أخرى لاحقًا.'],
    store: ["Couldn't keep the {} model on this computer.", 'تعذّر حفظ نموذج {} على هذا الحاسوب.'],
    storeMany: ["Couldn't keep the {} models on this computer.", 'تعذّر حفظ نماذج {} على هذا الحاسوب.'],
    pair: ['Translation from {} to {} is not available.', 'الترجمة من {} إلى {} غير متاحة.'],
    timeout: ['Translation took too long and was stopped.', 'استغرقت الترجمة وقتًا طويلًا فأُوقفت.'],
    detect: ["Couldn't tell which language the messages are in.", 'تعذّر التعرّف على لغة الرسائل.'],
    tooLarge: ['There is too much text here to translate at once.', 'النص هنا أطول من أن يُترجم دفعة واحدة.'],
    failed: ['Translation failed: {}', 'تعذّرت الترجمة: {}'],
    busyOther: ['Still translating another chat: try again when it is done', 'ما زالت ترجمة دردشة أخرى جارية: حاول مرة أخرى عند انتهائها'],
  };
  function t(key) {
    var text = TEXTS[key][AR ? 1 : 0];
    for (var i = 1; i < arguments.length; i++) text = text.replace('{}', String(arguments[i]));
    return text;
  }

  // A language's name in the interface language ("de" -> "German"), or its code.
  var names = null;
  try { names = new Intl.DisplayNames([AR ? 'ar' : 'en'], { type: 'language' }); } catch (e) { names = null; }
  function language(code) {
    code = typeof code === 'string' ? code : '';
    if (!code) return '';
    try { return (names && names.of(code)) || code; } catch (e) { return code; }
  }
  // A model pair ("ende") as its two languages ("English–German").
  function pairName(pair) {
    if (typeof pair !== 'string' || pair.length !== 4) return language(pair);
    return language(pair.slice(0, 2)) + '\u2013' + language(pair.slice(2));
  }
  // Names as one list in the interface language ("A, B and C").
  var listing = null;
  try { listing = new Intl.ListFormat(AR ? 'ar' : 'en', { type: 'conjunction' }); } catch (e) { listing = null; }
  function list(items) {
    try { return listing ? listing.format(items) : items.join(', '); } catch (e) { return items.join(', '); }
  }
  // Why a request failed, in words: the groups of texts that failed (one per language) are
  // told by what went wrong, each cause once with every model or language it hit, so its
  // advice is given once.
  function reason(answer) {
    var failures = Array.isArray(answer[FIELD.failures]) ? answer[FIELD.failures].filter(function (f) {
      return f && typeof f === 'object';
    }) : [];
    if (!failures.length) return reasonOf(answer, [answer]);
    var causes = [], byCause = Object.create(null);
    failures.forEach(function (failure) {
      var cause = String(failure[FIELD.error]);
      if (!byCause[cause]) { byCause[cause] = []; causes.push(cause); }
      byCause[cause].push(failure);
    });
    var said = [];
    causes.forEach(function (cause) {
      var text = reasonOf(byCause[cause][0], byCause[cause]);
      if (said.indexOf(text) === -1) said.push(text);
    });
    return said.join(' ');
  }
  function langOf(answer) { return answer[FIELD.failed] || answer[FIELD.from]; }
  function pairOf(answer) {
    var lang = langOf(answer);
    var pair = answer[FIELD.pair];
    if (typeof pair !== 'string' || !pair) pair = (typeof lang === 'string' ? lang : '') + (lang === 'en' ? r7.lang : 'en');
    return pairName(pair);
  }
  // Each name once, in the order first met.
  function distinct(group, name) {
    var out = [];
    group.forEach(function (g) { var n = name(g); if (n && out.indexOf(n) === -1) out.push(n); });
    return out;
  }
  // One cause of failure, said of `group`, every failure with that cause.
  function reasonOf(answer, group) {
    var error = answer[FIELD.error];
    function models(key) {
      var pairs = distinct(group, pairOf);
      return pairs.length > 1 ? t(key + 'Many', list(pairs)) : t(key, pairs[0] || pairOf(answer));
    }
    switch (error) {
      case 'unavailable': return t('unavailable');
      case 'download': return models('download');
      case 'checksum': return models('checksum');
      case 'store': return models('store');
      case 'pair': return t('pair', list(distinct(group, function (g) { return language(langOf(g)); })), language(r7.lang));
      case 'timeout': return t('timeout');
      case 'detect': return t('detect');
      case 'too-large': return t('tooLarge');
      default: return t('failed', typeof error === 'string' && error ? error : '?');
    }
  }

  // The text of each message: the outermost node the messages hooks find in it.
  function messageTexts() {
    var list = r7.hooks('messages');
    var out = [];
    r7.messageRows().forEach(function (row) {
      var found = list ? Array.prototype.slice.call(row.querySelectorAll(list)) : [];
      found = found.filter(function (n) { return !n.closest('.quvo-r7-translation') && !found.some(function (o) { return o !== n && o.contains(n); }); });
      var text = found.map(function (n) { return (n.innerText || n.textContent || '').trim(); }).filter(Boolean).join('\n');
      if (text) out.push({ row: row, text: text, last: found[found.length - 1] });
    });
    return out;
  }

  // Writes the translations that differ from their messages; gives how many it wrote. A
  // message that came back as it was (already in the interface language) gets no line, and
  // loses one an earlier request wrote.
  function write(items, texts) {
    var written = 0;
    items.forEach(function (item, k) {
      // A message this request did not carry is left as it is.
      if (texts[k] === null) return;
      var text = typeof texts[k] === 'string' ? texts[k].trim() : '';
      var note = item.row.querySelector('.quvo-r7-translation');
      if (!text || text === item.text.trim()) {
        if (note) note.remove();
        return;
      }
      if (!note) note = document.createElement('span');
      note.className = 'quvo-r7-translation';
      note.setAttribute('dir', 'auto');
      note.textContent = text;
      // Right under the message's text, inside its bubble: the row itself may lay its
      // children side by side.
      if (!note.isConnected) {
        if (item.last && item.last.isConnected) item.last.insertAdjacentElement('afterend', note);
        else item.row.appendChild(note);
      }
      written += 1;
    });
    return written;
  }

  var busy = false, busyChat = '';
  function translate() {
    if (busy) {
      // One translation at a time: a request from another chat is told so, not dropped
      // without a word (this chat's own request already says what it is doing).
      if (busyChat !== r7.chatKey()) r7.say(t('busyOther'));
      return Promise.resolve(null);
    }
    var items = messageTexts();
    if (!items.length) { r7.say(t('nothing')); return Promise.resolve(null); }
    busy = true;
    // The lines of this request are about the chat it was made in.
    var chat = busyChat = r7.chatKey();
    function say(text, options) {
      options = options || {};
      options.chat = chat;
      r7.say(text, null, options);
    }
    say(items.length === 1 ? t('workingOne') : t('working', items.length), { sticky: true });
    var fields = {};
    fields[FIELD.texts] = items.map(function (i) { return i.text; });
    fields[FIELD.to] = r7.lang;
    var id = r7.newID();
    // Answers keep coming until one carries "ok": progress first, while a model arrives.
    return r7.send(TYPE.r7Translate, id, fields, true).then(function handle(answer) {
      if (!answer || typeof answer !== 'object') return null;
      if (!(FIELD.ok in answer)) {
        var phase = answer[FIELD.phase];
        var share = Number(answer[FIELD.progress]);
        if (phase === 'download') {
          say(t('downloading', pairName(answer[FIELD.pair]), Math.floor(Math.max(0, Math.min(1, share || 0)) * 100)), { sticky: true });
        } else if (phase === 'load') {
          say(t('loading', pairName(answer[FIELD.pair])), { sticky: true });
        }
        return r7.next(id).then(handle);
      }
      if (!answer[FIELD.ok]) {
        say(reason(answer), { sticky: true, dismiss: true });
        r7.play('error');
        return answer;
      }
      var texts = answer[FIELD.texts];
      if (!Array.isArray(texts)) texts = [];
      function finish() {
        var now = items, given = texts;
        // Back in the chat after leaving it: its rows are new ones, found by their texts.
        if (!items.every(function (i) { return i.row.isConnected; })) {
          var byText = new Map();
          items.forEach(function (item, k) { if (!byText.has(item.text)) byText.set(item.text, texts[k]); });
          now = messageTexts();
          given = now.map(function (item) { return byText.has(item.text) ? byText.get(item.text) : null; });
        }
        var written = write(now, given);
        if (FIELD.error in answer) {
          say(written === 1 ? t('partlyOne', reason(answer)) : t('partly', written, reason(answer)), { sticky: true, dismiss: true });
        } else if (written) {
          say(written === 1 ? t('doneOne') : t('done', written));
        } else {
          say(t('same', language(r7.lang)));
        }
      }
      // Another chat is open by now: nothing of this one is written over it; it is written,
      // and said, when its chat is open again.
      if (r7.chatKey() === chat) finish(); else r7.onReturn(chat, finish);
      return answer;
    }).then(function (result) { busy = false; return result; }, function () { busy = false; return null; });
  }

  r7.translateTool = translate;
  r7.addTool({ id: 'translate', label: t('translate'), run: translate });
})();
