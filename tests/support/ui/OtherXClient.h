#pragma once

#include <X11/Xlib.h>

namespace quvo::test {

// Another X client on the test's display, for holding a key combination before Quvo
// tries to, as another program on the desktop would.
struct OtherXClient {
  OtherXClient() : display(XOpenDisplay(nullptr)) {}
  ~OtherXClient() {
    if (display) XCloseDisplay(display);
  }
  OtherXClient(const OtherXClient&) = delete;
  OtherXClient& operator=(const OtherXClient&) = delete;

  // Grabs the key with these X modifiers (Ctrl+Alt+Super unless told); gives whether the
  // server agreed, that is whether nobody else held it.
  bool grab(KeySym sym, unsigned modifiers = ControlMask | Mod1Mask | Mod4Mask) {
    static bool refused;
    refused = false;
    auto old = XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) refused = true;
      return 0;
    });
    XGrabKey(display, XKeysymToKeycode(display, sym), modifiers, DefaultRootWindow(display), True, GrabModeAsync,
             GrabModeAsync);
    XSync(display, False);
    XSetErrorHandler(old);
    return !refused;
  }
  void ungrab(KeySym sym, unsigned modifiers = ControlMask | Mod1Mask | Mod4Mask) {
    XUngrabKey(display, XKeysymToKeycode(display, sym), modifiers, DefaultRootWindow(display));
    XSync(display, False);
  }

  Display* display;
};

}  // namespace quvo::test
