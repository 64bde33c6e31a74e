// Quvo: counts what Quvo's own page scripts run, so tests and benchmarks can tell whether
// anything of Quvo's works on a page that stands still.
//
// It runs first in the "quvo" script world, before any other of Quvo's scripts, and wraps
// that world's observer, timer and animation-frame functions: the page's own world keeps
// its own, so only callbacks of Quvo's scripts are counted. The animations are read from
// the document when asked: every one that is running, and of those the filter transitions
// that Quvo's blur rules start.
(function () {
  'use strict';
  if (window.__quvoActivity) return;

  var counts = { observers: 0, timers: 0, frames: 0 };
  var since = Date.now();

  function counting(kind, callback) {
    if (typeof callback !== 'function') return callback;
    return function () {
      counts[kind] += 1;
      return callback.apply(this, arguments);
    };
  }

  ['MutationObserver', 'ResizeObserver', 'IntersectionObserver'].forEach(function (name) {
    var Native = window[name];
    if (typeof Native !== 'function') return;
    var Counting = function (callback, options) {
      return new Native(counting('observers', callback), options);
    };
    Counting.prototype = Native.prototype;
    window[name] = Counting;
  });
  ['setTimeout', 'setInterval'].forEach(function (name) {
    var native = window[name];
    window[name] = function (callback) {
      var args = Array.prototype.slice.call(arguments);
      args[0] = counting('timers', callback);
      return native.apply(window, args);
    };
  });
  var nativeFrame = window.requestAnimationFrame;
  if (typeof nativeFrame === 'function') {
    window.requestAnimationFrame = function (callback) { return nativeFrame.call(window, counting('frames', callback)); };
  }

  function running() {
    var all = 0, own = 0;
    var animations = document.getAnimations ? document.getAnimations() : [];
    for (var i = 0; i < animations.length; i++) {
      if (animations[i].playState !== 'running') continue;
      all += 1;
      if (animations[i].transitionProperty === 'filter') own += 1;
    }
    return { all: all, own: own };
  }

  window.__quvoActivity = {
    // Callbacks run since the start (or the last reset), and the animations running now.
    read: function () {
      var now = running();
      return {
        observers: counts.observers, timers: counts.timers, frames: counts.frames,
        animations: now.all, ownAnimations: now.own, milliseconds: Date.now() - since,
      };
    },
    reset: function () {
      counts = { observers: 0, timers: 0, frames: 0 };
      since = Date.now();
    },
  };
})();
