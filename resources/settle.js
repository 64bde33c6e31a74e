// Quvo: lets blur transitions settle while the window is away.
//
// A blur that starts animating while the page is hidden would otherwise play its remaining
// frames when the window shows again, briefly showing content half blurred. When the page
// becomes visible, every running filter transition jumps to its end state instead.
(function () {
  'use strict';
  if (window.__quvoSettle) return;
  window.__quvoSettle = true;
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState !== 'visible' || !document.getAnimations) return;
    document.getAnimations().forEach(function (animation) {
      if (animation.transitionProperty !== 'filter') return;
      try {
        animation.finish();
      } catch (e) {
        // An animation that cannot finish (an infinite one) is left as it is.
      }
    });
  }, true);
})();
