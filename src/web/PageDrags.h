#pragma once

#include <glib.h>
#include <sigc++/connection.h>

#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _GdkDragContext GdkDragContext;

namespace quvo {

class AppState;

// The drags a number's page starts, ended when a cover comes. The engine draws
// a drag's image in a window of its own, above every other window, from the
// content itself: left running, it would go on showing a message or a picture
// over the lock, the panic cover or any other cover until the button is let go.
// A drag under way when the cover changes from none to anything else is called
// off at once, without the engine's animation back to where it started (which
// would carry the image across the cover once more).
class PageDrags {
 public:
  PageDrags(WebKitWebView* view, AppState& state);
  ~PageDrags();
  PageDrags(const PageDrags&) = delete;
  PageDrags& operator=(const PageDrags&) = delete;

  // A drag of the page is under way.
  bool dragging() const { return m_drag != nullptr; }
  // Ends the drag under way, if any.
  void cancel();

 private:
  void coverChanged();

  static void onBegin(WebKitWebView*, GdkDragContext* context, gpointer self);
  static void onEnd(WebKitWebView*, GdkDragContext* context, gpointer self);
  static gboolean onFailed(WebKitWebView*, GdkDragContext* context, int result, gpointer self);

  WebKitWebView* m_view;
  AppState& m_state;
  GdkDragContext* m_drag = nullptr;  // the engine's drag under way, not owned
  bool m_cancelling = false;
  std::vector<sigc::connection> m_watches;
};

}  // namespace quvo
