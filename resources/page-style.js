// Quvo: puts one of the page tools' style sheets into the page, at once and again when the
// document has its head and when it has loaded, but never twice. The application writes in
// the style sheet's text and the element's id, each as a literal.
(function () {
  var css = /*QUVO_STYLE*/'';
  var id = /*QUVO_STYLE_ID*/'';
  function add() {
    if (document.getElementById(id)) return;
    var style = document.createElement('style');
    style.id = id;
    style.textContent = css;
    (document.head || document.documentElement).appendChild(style);
  }
  add();
  document.addEventListener('DOMContentLoaded', add);
  window.addEventListener('load', add);
})();
