#include "web/PageDrags.h"

#include "model/AppState.h"
#include "platform/Escaped.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quvo {

PageDrags::PageDrags(WebKitWebView* view, AppState& state) : m_view(view), m_state(state) {
  g_signal_connect(m_view, "drag-begin", G_CALLBACK(onBegin), this);
  g_signal_connect(m_view, "drag-end", G_CALLBACK(onEnd), this);
  g_signal_connect(m_view, "drag-failed", G_CALLBACK(onFailed), this);
  // Every field the cover is made of.
  auto changed = [this] { coverChanged(); };
  m_watches.push_back(m_state.locked.signalChanged().connect(changed));
  m_watches.push_back(m_state.panic.signalChanged().connect(changed));
  m_watches.push_back(m_state.dnd.signalChanged().connect(changed));
  m_watches.push_back(m_state.softReasons.signalChanged().connect(changed));
  m_watches.push_back(m_state.load.signalChanged().connect(changed));
}

PageDrags::~PageDrags() {
  for (sigc::connection& watch : m_watches) watch.disconnect();
  g_signal_handlers_disconnect_by_data(m_view, this);
}

void PageDrags::coverChanged() {
  if (m_drag && m_state.cover().kind != Cover::Kind::none) cancel();
}

void PageDrags::cancel() {
  if (!m_drag) return;
  m_cancelling = true;
  // Ends with "drag-failed" (answered below) and "drag-end", which the engine
  // hears as a drag dropped nowhere.
  gtk_drag_cancel(m_drag);
  m_cancelling = false;
  m_drag = nullptr;
}

void PageDrags::onBegin(WebKitWebView*, GdkDragContext* context, gpointer self) try {
  auto* drags = static_cast<PageDrags*>(self);
  drags->m_drag = context;
  // A cover that came while the engine was still making its drag.
  drags->coverChanged();
} catch (...) {
  logEscaped("PageDrags::onBegin");
}

void PageDrags::onEnd(WebKitWebView*, GdkDragContext* context, gpointer self) {
  auto* drags = static_cast<PageDrags*>(self);
  if (drags->m_drag == context) drags->m_drag = nullptr;
}

gboolean PageDrags::onFailed(WebKitWebView*, GdkDragContext*, int, gpointer self) {
  // Handled: GTK then drops the image at once instead of moving it back over
  // the cover.
  return static_cast<PageDrags*>(self)->m_cancelling ? TRUE : FALSE;
}

}  // namespace quvo
