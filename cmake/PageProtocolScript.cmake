# Writes the page table of the shared protocol: cmake -DDEF=<PageProtocol.def> -DOUT=<page-protocol.js> -P this.
cmake_minimum_required(VERSION 3.25)
# Each entry line of the table, KIND(identifier, value), becomes `identifier: value` in the group of its kind;
# any other line (comments, blank lines) is skipped. An entry that does not read as one stops the build.
set(groups MESSAGE message FIELD field ROW_ACTION rowAction TOOL tool SETTING setting LIVE live THEME theme LIMIT limit)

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
  string(APPEND entries_${group} "        ${name}: ${value}")
endforeach()

set(body "")
foreach(group IN LISTS order)
  if(body)
    string(APPEND body ",\n")
  endif()
  string(APPEND body "      ${group}: Object.freeze({\n${entries_${group}},\n      })")
endforeach()

file(WRITE "${OUT}.tmp" "// Quvo's page protocol: the names and limits the page scripts share with the application.
// Made by the build from src/web/PageProtocol.def; change that file, never this one.
// Installed in the \"quvo\" world before the other page scripts, which read it as
// window.__quvoProtocol.
(function () {
  'use strict';
  if (typeof window.__quvoProtocol === 'object' && window.__quvoProtocol) return;
  Object.defineProperty(window, '__quvoProtocol', {
    value: Object.freeze({
${body},
    }),
  });
})();
")
# Rewritten only when it changed, so the bundle is not rebuilt for nothing.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
