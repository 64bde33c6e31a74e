#pragma once

#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;

namespace quvo {

// Sees every event GTK hands to any widget of this process, before the widget handles it,
// and never consumes it: the process-wide counterpart of a local event monitor. Events
// for other applications' windows never arrive here. A key event is seen once per widget
// it is offered to, so the callback gets the toplevel's copy only when it asks for it.
// Main thread only; the hook is removed when the object goes.
class WidgetEventHook {
 public:
  using Callback = std::function<void(GtkWidget* widget, GdkEvent* event)>;

  explicit WidgetEventHook(Callback callback);
  ~WidgetEventHook();
  WidgetEventHook(const WidgetEventHook&) = delete;
  WidgetEventHook& operator=(const WidgetEventHook&) = delete;

  // Marks a window whose key presses are private (a password entry): key watchers skip
  // every event inside it.
  static void markPrivate(GtkWidget* window);
  static bool isPrivate(GtkWidget* widget);

 private:
  struct Slot;
  Slot* m_slot;
  unsigned long m_hookId = 0;
};

}  // namespace quvo
