// Quvo's extra chat tool: translating the open chat's messages into the interface
// language. It asks the application (the answers come through window.__quvoR7.reply, one
// or more per request) and writes each translation under its message.
(function () {
  'use strict';
  var r7 = window.__quvoR7;
  if (!r7 || typeof r7 !== 'object' || r7.translateTool) return;
  var PROTOCOL = window.__quvoProtocol;
  var TYPE = PROTOCOL.message, FIELD = PROTOCOL.field;
  var AR = r7.lang === 'ar';
  var T = {
    translate: AR ? 'ترجمة الدردشة' : 'Translate chat',
    nothing: AR ? 'لا توجد رسائل لترجمتها' : 'No messages to translate',
    unavailable: AR ? 'الترجمة غير متاحة في هذا الإصدار' : 'Translation is not available in this version',
    failed: AR ? 'تعذّرت الترجمة' : 'Translation failed',
  };

  // The text of each message: the outermost node the messages hooks find in it.
  function messageTexts() {
    var list = r7.hooks('messages');
    var out = [];
    r7.messageRows().forEach(function (row) {
      var found = list ? Array.prototype.slice.call(row.querySelectorAll(list)) : [];
      found = found.filter(function (n) { return !n.closest('.quvo-r7-translation') && !found.some(function (o) { return o !== n && o.contains(n); }); });
      var text = found.map(function (n) { return (n.innerText || n.textContent || '').trim(); }).filter(Boolean).join('\n');
      if (text) out.push({ row: row, text: text });
    });
    return out;
  }

  function translate() {
    var items = messageTexts();
    if (!items.length) { r7.say(T.nothing); return Promise.resolve(null); }
    var fields = {};
    fields[FIELD.texts] = items.map(function (i) { return i.text; });
    fields[FIELD.to] = r7.lang;
    var id = r7.newID();
    // Answers keep coming until one carries the translated texts or an error.
    return r7.send(TYPE.r7Translate, id, fields, true).then(function handle(answer) {
      if (!answer[FIELD.ok]) {
        r7.say(answer[FIELD.error] === 'unavailable' ? T.unavailable : T.failed);
        return answer;
      }
      var texts = answer[FIELD.texts];
      if (!Array.isArray(texts)) return r7.next(id).then(handle);
      items.forEach(function (item, k) {
        if (typeof texts[k] !== 'string') return;
        var note = item.row.querySelector('.quvo-r7-translation') || document.createElement('span');
        note.className = 'quvo-r7-translation';
        note.setAttribute('dir', 'auto');
        note.textContent = texts[k];
        if (!note.isConnected) item.row.appendChild(note);
      });
      return answer;
    });
  }

  r7.translateTool = translate;
  r7.addTool({ id: 'translate', label: T.translate, run: translate });
})();
