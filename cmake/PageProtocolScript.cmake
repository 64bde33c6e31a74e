# Writes the page table of the shared protocol: cmake -DDEF=<PageProtocol.def> -DOUT=<page-protocol.js> -P this.
cmake_minimum_required(VERSION 3.25)
# Each entry line of the table, KIND(identifier, value), becomes `identifier: value` in the group of its kind;
# any other line (comments, blank lines) is skipped. An entry that does not read as one stops the build.
set(groups MESSAGE message FIELD field ROW_ACTION rowAction TOOL tool SETTING setting LIVE live THEME theme LIMIT limit
           CALL call)

file(STRINGS "${DEF}" lines)
set(order "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^QUVO_PAGE_")
    continue()
  endif()
  if(NOT line MATCHES "^QUVO_PAGE_([A-Z_]+)\\(([A-Za-z][A-Za-z0-9]*), (\"[a-zA-Z0-9-]+\"|[0-9]+)\\)$")
    message(FATAL_ERROR "PageProtocol.def: cannot read the entry: ${line}")
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(value "${CMAKE_MATCH_3}")
  list(FIND groups "${kind}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "PageProtocol.def: unknown kind QUVO_PAGE_${kind}")
  endif()
  math(EXPR at "${at} + 1")
  list(GET groups ${at} group)
  if(NOT group IN_LIST order)
    list(APPEND order "${group}")
    set(entries_${group} "")
  endif()
  if(entries_${group})
    string(APPEND entries_${group} ",\n")
  endif()
  string(APPEND entries_${group} "      ${name}: ${value}")
endforeach()

set(body "")
foreach(group IN LISTS order)
  if(body)
    string(APPEND body ",\n")
  endif()
  string(APPEND body "    ${group}: Object.freeze({\n${entries_${group}},\n    })")
endforeach()

file(WRITE "${OUT}.tmp" "// Quvo's page protocol: the names and limits the page scripts share with the application,
// and the one channel through which the application calls into the page.
// Made by the build from src/web/PageProtocol.def; change that file, never this one.
// Installed in the \"quvo\" world before the other page scripts, which read it as
// window.__quvoProtocol and answer their calls through window.__quvoChannel.
(function () {
  'use strict';
  if (typeof window.__quvoProtocol === 'object' && window.__quvoProtocol) return;
  var protocol = Object.freeze({
${body},
  });
  Object.defineProperty(window, '__quvoProtocol', { value: protocol });

  // The application's calls arrive here, by a name of the call table and with their one
  // argument as JSON text; the page script that owns a call answers it (on). A name
  // outside the table cannot be answered. A call no script answers fails with an error
  // naming it, rather than giving null like a script that answers nothing: a script that
  // stopped answering its call shows at once.
  var parse = JSON.parse;
  var handlers = Object.create(null);
  var known = Object.create(null);
  Object.keys(protocol.call).forEach(function (key) { known[protocol.call[key]] = true; });
  Object.defineProperty(window, '__quvoChannel', {
    value: Object.freeze({
      on: function (name, handler) {
        if (known[name] !== true || typeof handler !== 'function') return false;
        handlers[name] = handler;
        return true;
      },
      call: function (name, argument) {
        var handler = known[name] === true ? handlers[name] : undefined;
        if (typeof handler !== 'function') throw new Error('no page script answers the call ' + name);
        var answer = handler(typeof argument === 'string' ? parse(argument) : null);
        return answer === undefined ? null : answer;
      },
    }),
  });

  // Every message to the application goes as JSON text, its type and id first. The engine
  // hands a text over whole at little cost, where an object is rebuilt member by member on
  // the application's main loop before it can even look at it; as text, the application
  // bounds what reading a message may cost before it reads any of it, and reads the type
  // and id of one it refuses from its start. A value that JSON cannot write (a cycle) goes
  // as it is, and is answered as unreadable. A media piece of a few plain fields goes as an
  // object: that costs the engine nothing, and the application takes its megabyte of Base64
  // as the text it is instead of reading it out of JSON.
  var handlers = window.webkit && window.webkit.messageHandlers;
  var application = handlers && handlers.quvo;
  if (application && typeof application.postMessage === 'function') {
    var postMessage = application.postMessage, stringify = JSON.stringify;
    var own = Object.prototype.hasOwnProperty, first = [protocol.field.type, protocol.field.id];
    var plainPiece = function (message) {
      if (message[protocol.field.type] !== protocol.message.r7MediaChunk) return false;
      var keys = Object.keys(message);
      return keys.length <= 8 && keys.every(function (key) {
        return message[key] === null || typeof message[key] !== 'object';
      });
    };
    // A message over what one may hold (its values, its length) is not sent whole: the
    // application would refuse it unread all the same, after the engine had carried it. Its
    // type and id go, with a list nested one level past what a message may nest, which the
    // application refuses unread as too large, under that id.
    var limit = protocol.limit, overBound = {};
    var refusedForm = function (message) {
      var over = [];
      for (var level = 0; level < limit.messageDepth; level++) over = [over];
      var form = {};
      first.forEach(function (key) {
        var value = message[key];
        if (own.call(message, key) && !(typeof value === 'string' && value.length > limit.id)) form[key] = value;
      });
      form.over = over;
      return stringify(form);
    };
    Object.defineProperty(application, 'postMessage', {
      value: function (message) {
        var text = message;
        if (message && typeof message === 'object' && !Array.isArray(message) && !plainPiece(message)) {
          var ordered = Object.create(null);
          first.forEach(function (key) { if (own.call(message, key)) ordered[key] = message[key]; });
          Object.keys(message).forEach(function (key) { if (!own.call(ordered, key)) ordered[key] = message[key]; });
          var values = 0;
          try {
            text = stringify(ordered, function (key, value) {
              if (++values > limit.messageValues) throw overBound;
              return value;
            });
            if (text.length > limit.messageBytes) text = refusedForm(message);
          } catch (e) {
            text = e === overBound ? refusedForm(message) : message;
          }
        }
        return postMessage.call(application, text);
      },
    });
  }
})();
")
# Rewritten only when it changed, so the bundle is not rebuilt for nothing.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
