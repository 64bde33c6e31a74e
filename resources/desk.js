// Quvo's desk: the page calls that belong to the window around the page rather than to the
// privacy layer. The application makes them through the page's channel:
//   "cancel-pdf"        the user gave up waiting for a PDF;
//   "close-doc-viewer"  the PDF is now shown by the application, so the page's own document
//                       viewer goes away.
// And it hands the application the PDFs the web client opens: the client shows a PDF
// document in a viewer of its own, a body-level overlay that loads the file into a frame
// from a blob: or data: address. The desk announces it ("pdf-ask") and makes the same file
// a download of the page, which the application's downloads take into its private folder
// and show in the window's viewer (the next PDF after the announcement is that one). Other
// documents, and PDFs the user downloads, download as they always do.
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

  // ------------------------------------------------------------ the PDFs the page opens
  var PROTOCOL = window.__quvoProtocol;
  var TYPE = PROTOCOL.message, FIELD = PROTOCOL.field;
  // What a viewer loads a document into, and the addresses a file of the page has: the
  // client's own blobs and data. Anything else is left to the page.
  var LOADERS = 'iframe, embed, object';
  var PAGE_FILE = /^(blob|data):/i;
  var PDF_NAME = /\S\.pdf$/i;
  var MAX_NAME = 200;
  // The object address the download reads stays valid this long: the engine fetches it at
  // once, and asks again a little later when it found nothing yet.
  var KEEP_ADDRESS_MS = 60000;

  function post(message) {
    try {
      window.webkit.messageHandlers.quvo.postMessage(message);
    } catch (e) {
      // No handler: nothing to tell.
    }
  }
  function addressOf(loader) {
    return (loader.getAttribute(loader.localName === 'object' ? 'data' : 'src') || '').trim();
  }
  // The document's name as the viewer shows it (a title or a line of its own that ends in
  // ".pdf"); none when it shows no such name.
  function nameIn(viewer) {
    var nodes = viewer.querySelectorAll('[title], [download], span, div');
    for (var i = 0; i < nodes.length && i < 400; i++) {
      var node = nodes[i];
      var texts = [node.getAttribute('title'), node.getAttribute('download')];
      if (node.childElementCount === 0) texts.push(node.textContent);
      for (var k = 0; k < texts.length; k++) {
        var text = (texts[k] || '').trim();
        if (text.length <= MAX_NAME && PDF_NAME.test(text)) return text;
      }
    }
    return '';
  }
  // A PDF by its type, or else by the first bytes every PDF starts with.
  function isPdf(blob) {
    if (blob.type === 'application/pdf') return Promise.resolve(true);
    return blob.slice(0, 5).text().then(function (head) { return head === '%PDF-'; });
  }
  // The file becomes a download of the page, under the name the viewer shows.
  function download(blob, name) {
    var file = blob.type === 'application/pdf' ? blob : new Blob([blob], { type: 'application/pdf' });
    var address = URL.createObjectURL(file);
    var link = document.createElement('a');
    link.href = address;
    link.download = name;
    link.hidden = true;
    (document.body || document.documentElement).appendChild(link);
    link.click();
    link.remove();
    setTimeout(function () { URL.revokeObjectURL(address); }, KEEP_ADDRESS_MS);
  }

  // Each loader is looked at once per address it loads.
  var seen = new WeakMap();
  function take(viewer, loader) {
    var address = addressOf(loader);
    if (!PAGE_FILE.test(address) || seen.get(loader) === address) return;
    seen.set(loader, address);
    // Read at once, while the page still holds the address.
    fetch(address).then(function (response) { return response.blob(); }).then(function (blob) {
      return isPdf(blob).then(function (pdf) {
        if (!pdf || !loader.isConnected || addressOf(loader) !== address) return;
        var ask = {};
        ask[FIELD.type] = TYPE.pdfAsk;
        post(ask);
        try {
          download(blob, nameIn(viewer));
        } catch (e) {
          var fail = {};
          fail[FIELD.type] = TYPE.pdfFail;
          post(fail);
        }
      });
    }).catch(function () {
      // Gone before it could be read, or nothing the page can read: the page's viewer
      // stays as it is.
    });
  }

  // The viewers are body-level overlays: the body's own children are watched, and each
  // viewer, while it is there, for what it loads.
  var watched = new Map();
  function look(viewer) {
    var loaders = viewer.querySelectorAll(LOADERS);
    for (var i = 0; i < loaders.length; i++) take(viewer, loaders[i]);
  }
  function watchViewer(viewer) {
    if (watched.has(viewer)) return;
    var observer = new MutationObserver(function () { look(viewer); });
    observer.observe(viewer, { childList: true, subtree: true, attributes: true, attributeFilter: ['src', 'data'] });
    watched.set(viewer, observer);
    look(viewer);
  }
  function viewersIn(node) {
    if (node.nodeType !== 1) return [];
    if (node.matches(VIEWERS)) return [node];
    return Array.prototype.slice.call(node.querySelectorAll(VIEWERS));
  }
  function bodyChanged(records) {
    watched.forEach(function (observer, viewer) {
      if (viewer.isConnected) return;
      observer.disconnect();
      watched.delete(viewer);
    });
    records.forEach(function (record) {
      for (var i = 0; i < record.addedNodes.length; i++) viewersIn(record.addedNodes[i]).forEach(watchViewer);
    });
  }
  function watchBody() {
    if (!document.body) return false;
    new MutationObserver(bodyChanged).observe(document.body, { childList: true });
    for (var i = 0; i < document.body.children.length; i++) viewersIn(document.body.children[i]).forEach(watchViewer);
    return true;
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
  var CALL = PROTOCOL.call;
  window.__quvoChannel.on(CALL.cancelPdf, desk.cancelPdf);
  window.__quvoChannel.on(CALL.closeDocViewer, desk.closeDocViewer);
  if (!watchBody()) document.addEventListener('DOMContentLoaded', watchBody, { once: true });
})();
