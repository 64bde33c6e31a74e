// Quvo's desk: the page calls that belong to the window around the page rather than to the
// privacy layer. The application makes them through the page's channel:
//   "cancel-pdf"        the user gave up waiting for a chat PDF;
//   "close-doc-viewer"  the PDF is now shown by the application, so the page's own document
//                       viewer goes away.
(function () {
  'use strict';
  if (typeof window.__quvoDesk === 'object' && window.__quvoDesk) return;

  // The page's viewers: body-level overlays with markers of their own (2026), dialogs
  // before. Their close buttons are known by their icons (data-icon or svg title), never by
  // their labels; a viewer whose close icon is none of these gets the Escape key.
  var CLOSE_ICONS = '[data-icon="x-viewer"], [data-icon="x-alt"], [data-icon="x"], [data-icon$="close"]';
  var CLOSE_TITLE = /(^|[-_])(x|close|x-viewer|x-alt)$/i;
  var VIEWERS = '[data-animate-media-viewer], [data-testid="media-viewer-modal"], [role="dialog"]';
  function closeIcon(viewer) {
    var icon = viewer.querySelector(CLOSE_ICONS);
    if (icon) return icon;
    var titles = viewer.querySelectorAll('svg > title');
    for (var i = 0; i < titles.length; i++) if (CLOSE_TITLE.test((titles[i].textContent || '').trim())) return titles[i].parentNode;
    return null;
  }

  function pressEscape(target) {
    ['keydown', 'keyup'].forEach(function (type) {
      target.dispatchEvent(new KeyboardEvent(type, { key: 'Escape', code: 'Escape', keyCode: 27, which: 27, bubbles: true, cancelable: true }));
    });
  }
  function click(node) {
    ['mousedown', 'mouseup', 'click'].forEach(function (type) {
      node.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, button: 0 }));
    });
  }
  function tools() {
    var r7 = window.__quvoR7;
    return r7 && typeof r7 === 'object' ? r7 : null;
  }

  var desk = {
    version: 1,
    cancelledAt: 0,
    // The page tools stop a capture in progress; they hear it through their own function
    // or through the "quvo-pdf-cancel" event on window.
    cancelPdf: function () {
      desk.cancelledAt = Date.now();
      var r7 = tools();
      if (r7 && typeof r7.cancelPdf === 'function') {
        try { r7.cancelPdf(); } catch (e) {}
      }
      window.dispatchEvent(new CustomEvent('quvo-pdf-cancel'));
      return true;
    },
    // Closes the page's own document viewer, if one is open: the page tools' viewer through
    // their function, the web client's through its close button, or else the Escape key the
    // web client listens for. Gives whether a viewer was found.
    closeDocViewer: function () {
      var r7 = tools();
      if (r7 && typeof r7.closeViewer === 'function') {
        try { r7.closeViewer(); } catch (e) {}
      }
      var viewers = document.querySelectorAll(VIEWERS);
      for (var i = viewers.length - 1; i >= 0; i--) {
        var viewer = viewers[i];
        var icon = closeIcon(viewer);
        if (icon) click(icon.closest('button, [role="button"]') || icon);
        if (viewer.isConnected) pressEscape(document.activeElement || document.body);
      }
      return viewers.length > 0;
    },
  };
  window.__quvoDesk = desk;
  var CALL = window.__quvoProtocol.call;
  window.__quvoChannel.on(CALL.cancelPdf, desk.cancelPdf);
  window.__quvoChannel.on(CALL.closeDocViewer, desk.closeDocViewer);
})();
