#include "shell/MainWindowController.h"

#include "model/Accounts.h"
#include "model/Bidi.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Defaults.h"
#include "platform/SelfTranslating.h"
#include "web/WebController.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <sstream>

namespace quvo {

namespace {

constexpr int kWidth = 1240;
constexpr int kHeight = 820;
constexpr int kMinWidth = 780;
constexpr int kMinHeight = 540;
constexpr double kCoverHideSeconds = 0.25;
constexpr double kRecentPressSeconds = 1.0;
constexpr const char* kFrameKey = "QuvoMainWindow";

GtkWidget* widgetOf(const WebController& c) { return GTK_WIDGET(c.webView()); }

bool takesKeyboard(const Cover& cover) {
  return (cover.kind == Cover::Kind::soft && cover.reason == SoftReason::manual) ||
         cover.kind == Cover::Kind::panic || cover.kind == Cover::Kind::locked;
}

}  // namespace

MainWindowController::MainWindowController(Preferences& prefs, AppState& state, Accounts& accounts, Clock& clock,
                                           WebController& web, const DesktopServices& desktop, Toolbar toolbar)
    : m_prefs(prefs),
      m_state(state),
      m_accounts(accounts),
      m_clock(clock),
      m_files(desktop.files),
      m_pdfLauncher(desktop.pdf),
      m_toolbarMakers(std::move(toolbar)),
      m_web(&web),
      m_coverView(m_state, m_prefs, m_accounts, m_clock),
      m_toastView(m_state, desktop.files),
      m_pdfSlot(prefs, state, clock, desktop.files, desktop.pdf) {
  m_window.set_default_size(kWidth, kHeight);
  m_window.set_size_request(kMinWidth, kMinHeight);
  m_header.set_title(L::t("Quvo"));
  m_header.set_show_close_button(true);
  m_window.set_titlebar(m_header);
  // The window draws its own title bar, so it asks the window manager for no frame: unless
  // the bar is shown, the window has no title, no buttons and nothing to move it by.
  m_header.show();
  m_window.add_events(Gdk::POINTER_MOTION_MASK);

  // Layers from the bottom: the pages, the PDF viewer's slot, the eye's slot, the cover,
  // the toast and the mini shield.
  m_pages.set_hexpand(true);
  m_pages.set_vexpand(true);
  m_container.add(m_pages);
  m_container.add_overlay(m_pdfSlot.widget());
  m_pdfSlot.signalClosed().connect([this](bool capture) {
    if (capture) m_web->cancelPdf();
    restoreKeyboardFocus();
  });
  m_pdfSlot.signalCaptureShown().connect([this] { m_web->channel().call(PageCall::closeDocViewer); });
  m_eyeSlot.set_no_show_all(true);
  m_container.add_overlay(m_eyeSlot);
  // The eye's slot is exactly the eye's box, so the page gets every click around it.
  m_eyeSlot.add(m_eye);
  m_eye.show();
  m_eye.fraction = {m_prefs.floatingEyeX(), m_prefs.floatingEyeY()};
  m_eye.onMoved = [this](FloatingEyeButton::Fraction f) {
    m_prefs.floatingEyeX = f.x;
    m_prefs.floatingEyeY = f.y;
  };
  m_container.signal_get_child_position().connect(
      [this](Gtk::Widget* child, Gdk::Rectangle& box) {
        if (child != &m_eyeSlot) return false;
        const Gtk::Allocation area = m_container.get_allocation();
        box = m_eye.allocationIn(area.get_width(), area.get_height());
        return true;
      },
      false);
  // GTK looks a tooltip up in the overlay's first child under the pointer, the pages; the
  // overlay itself answers for the layers over them (see layerTooltip).
  m_container.set_has_tooltip(true);
  m_container.signal_query_tooltip().connect(
      [this](int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
        bool shown = false;
        return !keyboard && layerTooltip(GTK_WIDGET(m_container.gobj()), x, y, tooltip->gobj(), shown) && shown;
      },
      false);
  m_container.add_overlay(m_coverView);
  m_container.add_overlay(m_toastView);
  m_coverView.set_no_show_all(true);
  m_toastView.show();
  // A drag that enters the window while a soft cover shows lifts the soft cover.
  m_coverView.onDragEnter = [this] {
    if (!m_state.softReasons().empty()) m_state.softReasons = {};
  };
  m_miniShieldIcon.set_from_icon_name(QUVO_APP_ID, Gtk::ICON_SIZE_DIALOG);
  m_miniShieldIcon.set_pixel_size(160);
  m_miniShield.add(m_miniShieldIcon);
  m_miniShield.get_style_context()->add_class("background");
  m_miniShieldIcon.show();
  m_miniShield.set_no_show_all(true);
  m_container.add_overlay(m_miniShield);

  m_toolbar.set_spacing(8);
  m_toolbar.set_margin_start(8);
  m_toolbar.set_margin_end(8);
  m_toolbar.set_no_show_all(true);
  m_column.pack_start(m_notices, Gtk::PACK_SHRINK);
  m_column.pack_start(m_toolbar, Gtk::PACK_SHRINK);
  m_column.pack_start(m_container, Gtk::PACK_EXPAND_WIDGET);
  m_window.add(m_column);
  m_column.show();
  m_container.show();
  m_pages.show();

  gtk_box_pack_start(GTK_BOX(m_pages.gobj()), widgetOf(web), TRUE, TRUE, 0);
  gtk_widget_show(widgetOf(web));
  m_webs.push_back(&web);
  watchTooltips(web);
  watchPointerLeaving(web);

  // Presses inside the page are seen before the page handles them (capture phase), and
  // never consumed.
  m_pressMonitor = Gtk::GestureMultiPress::create(m_window);
  m_pressMonitor->set_button(0);
  m_pressMonitor->set_propagation_phase(Gtk::PHASE_CAPTURE);
  m_pressMonitor->signal_pressed().connect([this](int, double x, double y) {
    onPagePress(static_cast<int>(m_pressMonitor->get_current_button()), x, y);
  });

  m_window.signal_delete_event().connect(sigc::mem_fun(*this, &MainWindowController::onDelete));
  m_window.signal_window_state_event().connect(sigc::mem_fun(*this, &MainWindowController::onWindowState));
  m_window.signal_configure_event().connect(
      [this](GdkEventConfigure*) {
        m_saveFrame = m_clock.after(0.5, [this] { saveFrame(); });
        return false;
      },
      false);
  m_window.property_is_active().signal_changed().connect([this] {
    if (m_window.is_active()) {
      if (m_state.cover().kind == Cover::Kind::none) restoreKeyboardFocus();
      // The focus may come back with no crossing at all (the other window was elsewhere).
      if (pointerOverPage()) m_web->engine().pointerEntered();
    } else {
      // Whatever took the focus may lie over the page now, where the pointer rests.
      m_web->engine().pointerLeft();
    }
  });

  m_numbersCount = m_accounts.all().size();
  buildToolbar();
  m_window.set_position(Gtk::WIN_POS_CENTER);
  restoreFrame();
  syncCover(false);
  applyWindowPrefs();
}

MainWindowController::~MainWindowController() {
  m_lifetime.end();
  m_pdfSlot.signalClosed().clear();
  m_pdfSlot.close();
  for (WebController* c : m_webs) {
    g_signal_handlers_disconnect_by_data(widgetOf(*c), this);
    if (gtk_widget_get_parent(widgetOf(*c)) == GTK_WIDGET(m_pages.gobj())) {
      gtk_container_remove(GTK_CONTAINER(m_pages.gobj()), widgetOf(*c));
    }
  }
}

// ---- Toolbar --------------------------------------------------------------------------

void MainWindowController::buildToolbar() {
  for (Gtk::Widget* child : m_toolbar.get_children()) m_toolbar.remove(*child);
  m_pill = nullptr;
  if (!m_toolbarMakers.items) {
    m_toolbar.hide();
    return;
  }
  const std::vector<std::string> items = {kNumbersItem, "", kCategoriesItem, kActionsItem, kPrivacyPillItem};
  bool any = false;
  for (const std::string& id : items) {
    if (id.empty()) {
      auto* space = Gtk::make_managed<Gtk::Box>();
      space->set_hexpand(true);
      m_toolbar.pack_start(*space, Gtk::PACK_EXPAND_WIDGET);
      space->show();
      continue;
    }
    Gtk::Widget* item = m_toolbarMakers.items(id, *this);
    if (!item) continue;
    // Toolbar controls never take the keyboard from the page.
    item->set_can_focus(false);
    m_toolbar.pack_start(*item, Gtk::PACK_SHRINK);
    item->show();
    if (id == kPrivacyPillItem) m_pill = item;
    any = true;
  }
  m_toolbar.set_visible(any);
}

std::size_t MainWindowController::showNotice(const std::string& text) {
  auto bar = std::make_unique<Gtk::InfoBar>();
  bar->set_message_type(Gtk::MESSAGE_WARNING);
  bar->set_show_close_button(true);
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_line_wrap(true);
  label->set_xalign(0);
  label->set_selectable(true);  // the path of a kept copy is there to be copied
  label->set_can_focus(false);
  // Already in the interface language, and it names paths: the relabelling sweep would
  // brand a folder called "Quvo" as if it were the product's name.
  markLiteral(G_OBJECT(label->gobj()));
  dynamic_cast<Gtk::Container*>(bar->get_content_area())->add(*label);
  Gtk::InfoBar* shown = bar.get();
  bar->signal_response().connect([shown](int) { shown->hide(); });
  m_notices.pack_start(*bar, Gtk::PACK_SHRINK);
  bar->show_all();
  m_notices.show();
  m_noticeBars.push_back(std::move(bar));
  return m_noticeBars.size() - 1;
}

void MainWindowController::dismissNotice(std::size_t notice) {
  if (notice < m_noticeBars.size()) m_noticeBars[notice]->hide();
}

std::vector<std::string> MainWindowController::notices() const {
  std::vector<std::string> out;
  for (const auto& bar : m_noticeBars) {
    if (!bar->get_visible()) continue;
    for (Gtk::Widget* child : dynamic_cast<Gtk::Container*>(bar->get_content_area())->get_children()) {
      if (auto* label = dynamic_cast<Gtk::Label*>(child)) out.push_back(label->get_text());
    }
  }
  return out;
}

void MainWindowController::numbersChanged() {
  syncCover(false);
  if (m_accounts.all().size() == m_numbersCount) return;
  m_numbersCount = m_accounts.all().size();
  buildToolbar();
}

void MainWindowController::togglePopover() {
  if (m_popover && m_popover->get_visible()) {
    m_popover->popdown();
    return;
  }
  if (!m_pill || !m_pill->get_toplevel() || !m_toolbarMakers.popover) return;
  auto popover = std::make_unique<Gtk::Popover>(*m_pill);
  popover->set_position(Gtk::POS_BOTTOM);
  Gtk::Popover* raw = popover.get();
  Lifetime::Token alive = m_lifetime.token();
  Gtk::Widget* content = m_toolbarMakers.popover([this, alive, raw] {
    if (!alive.expired() && m_popover.get() == raw) raw->popdown();
  });
  if (content) {
    popover->add(*content);
    content->show();
  }
  popover->signal_closed().connect([this] { restoreKeyboardFocus(); });
  m_popover = std::move(popover);
  m_popover->popup();
}

bool MainWindowController::popoverShown() const { return m_popover && m_popover->get_visible(); }

// ---- Pages ----------------------------------------------------------------------------

void MainWindowController::add(WebController& controller) {
  if (std::find(m_webs.begin(), m_webs.end(), &controller) != m_webs.end()) return;
  GtkWidget* view = widgetOf(controller);
  gtk_widget_hide(view);
  gtk_box_pack_start(GTK_BOX(m_pages.gobj()), view, TRUE, TRUE, 0);
  m_webs.push_back(&controller);
  watchTooltips(controller);
  watchPointerLeaving(controller);
}

void MainWindowController::show(WebController& controller) {
  add(controller);
  if (&controller == m_web) {
    syncCover(false);
    return;
  }
  if (webHoldsKeyboard()) m_web->channel().call(PageCall::saveFocus);
  // The viewer belongs to the number that was shown.
  closePdf();
  m_web = &controller;
  syncCover(false);
  restoreKeyboardFocus();
  refreshHover();
}

void MainWindowController::remove(WebController& controller) {
  if (&controller == m_web) return;
  auto it = std::find(m_webs.begin(), m_webs.end(), &controller);
  if (it == m_webs.end()) return;
  m_webs.erase(it);
  GtkWidget* view = widgetOf(controller);
  g_signal_handlers_disconnect_by_data(view, this);
  if (gtk_widget_get_parent(view) == GTK_WIDGET(m_pages.gobj())) {
    gtk_container_remove(GTK_CONTAINER(m_pages.gobj()), view);
  }
}

WebKitWebView* MainWindowController::shownView() const { return m_web->webView(); }

void MainWindowController::watchPointerLeaving(WebController& controller) {
  g_signal_connect(widgetOf(controller), "leave-notify-event", G_CALLBACK(onViewCrossing), this);
  g_signal_connect(widgetOf(controller), "enter-notify-event", G_CALLBACK(onViewCrossing), this);
}

bool MainWindowController::pointerOverPage() const {
  GtkWidget* view = GTK_WIDGET(shownView());
  if (!gtk_widget_is_drawable(view)) return false;
  GdkDisplay* display = gtk_widget_get_display(view);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  // The window under the pointer, when it is one of Quvo's (another program's window lying
  // over the page gives none).
  GdkWindow* under = pointer ? gdk_device_get_window_at_position(pointer, nullptr, nullptr) : nullptr;
  if (!under || gdk_window_get_toplevel(under) != gdk_window_get_toplevel(gtk_widget_get_window(view))) return false;
  int x = 0, y = 0;
  gdk_window_get_device_position(gtk_widget_get_window(view), pointer, &x, &y, nullptr);
  GtkAllocation area;
  gtk_widget_get_allocation(view, &area);
  if (gtk_widget_get_has_window(view)) area.x = area.y = 0;
  return x >= area.x && y >= area.y && x < area.x + area.width && y < area.y + area.height;
}

gboolean MainWindowController::onViewCrossing(GtkWidget* view, GdkEventCrossing* event, gpointer self) {
  // Into or back from a window inside the view: still over the page.
  if (event->detail == GDK_NOTIFY_INFERIOR) return FALSE;
  auto* me = static_cast<MainWindowController*>(self);
  // The engine keeps the hover of a pointer that left by a window coming over the page
  // (the pointer itself never moved), and passes a leave onto a window over the page on as
  // a move inside it: the page is told, and no item stays revealed. Told before the engine
  // passes the crossing on, so the page knows which moves come after it.
  for (WebController* c : me->m_webs) {
    if (widgetOf(*c) != view) continue;
    if (event->type == GDK_ENTER_NOTIFY) {
      c->engine().pointerEntered();
    } else {
      c->engine().pointerLeft();
    }
  }
  return FALSE;
}

bool MainWindowController::webHoldsKeyboard() const {
  Gtk::Widget* focus = const_cast<Gtk::ApplicationWindow&>(m_window).get_focus();
  if (!focus) return false;
  GtkWidget* shown = GTK_WIDGET(shownView());
  return focus->gobj() == shown || gtk_widget_is_ancestor(focus->gobj(), shown);
}

// ---- Tooltips over the layers ---------------------------------------------------------

namespace {

// The deepest shown widget under a point of `root` (in its coordinates).
GtkWidget* widgetAt(GtkWidget* root, int x, int y) {
  if (!GTK_IS_CONTAINER(root)) return root;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  // The last child is drawn last, over the others.
  for (GList* c = g_list_last(children); c && !found; c = c->prev) {
    GtkWidget* child = GTK_WIDGET(c->data);
    if (!gtk_widget_is_drawable(child)) continue;
    int cx = 0, cy = 0;
    if (!gtk_widget_translate_coordinates(root, child, x, y, &cx, &cy)) continue;
    if (cx < 0 || cy < 0 || cx >= gtk_widget_get_allocated_width(child) || cy >= gtk_widget_get_allocated_height(child))
      continue;
    found = widgetAt(child, cx, cy);
  }
  g_list_free(children);
  return found ? found : root;
}

}  // namespace

void MainWindowController::watchTooltips(WebController& controller) {
  GtkWidget* view = widgetOf(controller);
  g_signal_handlers_disconnect_by_data(view, this);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(onPageTooltip), this);
}

gboolean MainWindowController::onPageTooltip(GtkWidget* view, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                             gpointer self) {
  if (keyboard) return FALSE;
  bool shown = false;
  if (!static_cast<MainWindowController*>(self)->layerTooltip(view, x, y, tooltip, shown)) return FALSE;
  // The page's own answer (its last hovered title) is not asked for: GTK goes on to the
  // pages' parents, where the overlay answers for the layer.
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

bool MainWindowController::layerTooltip(GtkWidget* view, int x, int y, GtkTooltip* tooltip, bool& shown) {
  // GTK looks a tooltip up in the first of the overlay's children under the pointer, which is
  // always the pages: over the PDF viewer or the eye, the page's last hovered title would show
  // (and over a cover, a text of the page the cover hides). The layer over the point answers.
  GtkWidget* container = GTK_WIDGET(m_container.gobj());
  int cx = 0, cy = 0;
  if (!gtk_widget_translate_coordinates(view, container, x, y, &cx, &cy)) return false;
  GtkWidget* layer = nullptr;
  for (Gtk::Widget* child : m_container.get_children()) {
    if (child == &m_pages || !child->get_is_drawable()) continue;
    // A layer that lets the pointer through (the toast's empty area, a cover not in use)
    // is not over the page, except a cover, which hides what the page's tooltips would say.
    if (m_container.get_overlay_pass_through(*child) && child != &m_coverView) continue;
    int lx = 0, ly = 0;
    if (!m_container.translate_coordinates(*child, cx, cy, lx, ly)) continue;
    if (lx < 0 || ly < 0 || lx >= child->get_allocated_width() || ly >= child->get_allocated_height()) continue;
    layer = child->gobj();  // later children lie over earlier ones
  }
  if (!layer) return false;
  int lx = 0, ly = 0;
  gtk_widget_translate_coordinates(container, layer, cx, cy, &lx, &ly);
  GtkWidget* target = widgetAt(layer, lx, ly);
  shown = false;
  // From the widget under the pointer out to the layer, the first that has a tooltip answers.
  for (GtkWidget* w = target; w && !shown; w = w == layer ? nullptr : gtk_widget_get_parent(w)) {
    if (!gtk_widget_get_has_tooltip(w)) continue;
    int wx = 0, wy = 0;
    gtk_widget_translate_coordinates(layer, w, lx, ly, &wx, &wy);
    gboolean answer = FALSE;
    g_signal_emit_by_name(w, "query-tooltip", wx, wy, FALSE, tooltip, &answer);
    shown = answer;
  }
  return true;
}

// ---- Window settings ------------------------------------------------------------------

void MainWindowController::applyWindowPrefs() {
  // Keeping the window out of screen captures has no counterpart on X11 or Wayland; the
  // setting is kept and does nothing here.
  m_window.set_keep_above(m_prefs.alwaysOnTop());
  syncEye();
}

bool MainWindowController::onDelete(GdkEventAny*) {
  if (m_prefs.keepRunning()) {
    m_window.hide();
  } else if (!m_signalQuitAsked.empty()) {
    m_signalQuitAsked.emit();  // the Quit command, which asks first when settings are unsaved
  } else if (auto app = m_window.get_application()) {
    app->quit();
  }
  return true;  // the window itself is never destroyed
}

bool MainWindowController::onWindowState(GdkEventWindowState* event) {
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return false;
  if (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) {
    // The desktop has already taken its picture of the window by now on most
    // compositors: this is the best that can be done.
    if (m_prefs.privacyEnabled() || m_prefs.shieldOnDeactivate() || m_prefs.lockEnabled()) m_miniShield.show();
  } else {
    m_miniShield.hide();
  }
  return false;
}

void MainWindowController::saveFrame() {
  if (!m_window.get_realized() || !m_window.get_visible()) return;
  int x = 0, y = 0, w = 0, h = 0;
  m_window.get_position(x, y);
  m_window.get_size(w, h);
  std::ostringstream frame;
  frame << x << ' ' << y << ' ' << w << ' ' << h;
  Defaults& d = m_prefs.defaults();
  if (d.object(kFrameKey) != std::optional<DefaultsValue>(DefaultsValue(frame.str()))) d.set(kFrameKey, frame.str());
}

void MainWindowController::restoreFrame() {
  auto stored = m_prefs.defaults().object(kFrameKey);
  if (!stored || !stored->get<std::string>()) return;
  std::istringstream frame(*stored->get<std::string>());
  int x = 0, y = 0, w = 0, h = 0;
  if (!(frame >> x >> y >> w >> h) || w < kMinWidth || h < kMinHeight || w > 20000 || h > 20000) return;
  m_window.resize(w, h);
  m_window.move(x, y);
}

// ---- Presses in the page --------------------------------------------------------------

void MainWindowController::onPagePress(int button, double x, double y) {
  GtkWidget* shown = GTK_WIDGET(shownView());
  if (!gtk_widget_get_visible(shown) || !gtk_widget_get_mapped(shown)) return;
  int wx = 0, wy = 0;
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(m_window.gobj()), shown, static_cast<int>(x), static_cast<int>(y),
                                        &wx, &wy)) {
    return;
  }
  if (wx < 0 || wy < 0 || wx >= gtk_widget_get_allocated_width(shown) || wy >= gtk_widget_get_allocated_height(shown))
    return;
  m_lastPagePress = m_clock.now();
  if (button != 3) return;
  if (takesKeyboard(m_state.cover())) return;
  if (!webHoldsKeyboard()) gtk_widget_grab_focus(shown);
}

// ---- Cover, focus, hover, subtitle ----------------------------------------------------

bool MainWindowController::coverShown() const { return m_coverView.get_visible(); }

void MainWindowController::syncCover(bool animated) {
  const Cover cover = m_state.cover();
  const bool keyboard = takesKeyboard(cover);
  const bool hideShown = cover.kind == Cover::Kind::panic || cover.kind == Cover::Kind::locked;
  if (keyboard && webHoldsKeyboard()) m_web->channel().call(PageCall::saveFocus);

  for (WebController* c : m_webs) {
    const bool hidden = c != m_web || hideShown;
    GtkWidget* view = widgetOf(*c);
    if (gtk_widget_get_visible(view) == hidden) gtk_widget_set_visible(view, !hidden);
  }

  if (cover.kind == Cover::Kind::none) {
    if (coverShown()) {
      restoreKeyboardFocus();
      refreshHover();
      m_hideCoverWork = m_clock.after(animated ? kCoverHideSeconds : 0.0, [this] {
        if (m_state.cover().kind != Cover::Kind::none) return;
        m_coverView.hide();
        refreshHover();
      });
    }
  } else {
    m_hideCoverWork.cancel();
    if (!m_coverView.get_visible()) m_coverView.show();
    if (keyboard) {
      if (m_popover && m_popover->get_visible()) m_popover->popdown();
      if (m_coverView.acceptsFocus() && !m_coverView.is_focus()) m_coverView.grab_focus();
    } else {
      restoreKeyboardFocus();
    }
  }
  m_header.set_subtitle(subtitle());
  syncEye();
}

void MainWindowController::restoreKeyboardFocus() {
  if (takesKeyboard(m_state.cover())) return;
  // The PDF viewer over the page keeps the keyboard, waiting or showing, so Escape closes it
  // when the window comes back.
  if (m_pdfSlot.takeKeyboard()) return;
  GtkWidget* shown = GTK_WIDGET(shownView());
  if (!gtk_widget_get_visible(shown)) return;
  if (webHoldsKeyboard()) return;
  const double sincePress = m_clock.now() - m_lastPagePress;
  gtk_widget_grab_focus(shown);
  if (webHoldsKeyboard() && sincePress >= kRecentPressSeconds) {
    m_web->channel().call(PageCall::restoreFocus);
  }
}

void MainWindowController::refreshHover() {
  GtkWidget* shown = GTK_WIDGET(shownView());
  if (!m_window.get_visible() || !gtk_widget_get_visible(shown)) return;
  GdkWindow* window = gtk_widget_get_window(shown);
  if (!window) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position(window, pointer, &x, &y, &mask);
  GtkAllocation allocation;
  gtk_widget_get_allocation(shown, &allocation);
  const bool inside = x >= 0 && y >= 0 && x < allocation.width && y < allocation.height;
  // A synthetic move (or leave) lets the page update its hover state, and with it the
  // reveal on hover, without waiting for the user to move the pointer.
  GdkEvent* event = gdk_event_new(inside ? GDK_MOTION_NOTIFY : GDK_LEAVE_NOTIFY);
  if (inside) {
    event->motion.window = GDK_WINDOW(g_object_ref(window));
    event->motion.x = x;
    event->motion.y = y;
    event->motion.state = mask;
    event->motion.time = GDK_CURRENT_TIME;
  } else {
    event->crossing.window = GDK_WINDOW(g_object_ref(window));
    event->crossing.x = x;
    event->crossing.y = y;
    event->crossing.state = mask;
    event->crossing.time = GDK_CURRENT_TIME;
    event->crossing.mode = GDK_CROSSING_NORMAL;
  }
  gdk_event_set_device(event, pointer);
  gtk_widget_event(shown, event);
  gdk_event_free(event);
}

std::string MainWindowController::subtitle() const {
  std::vector<std::string> parts;
  if (m_accounts.all().size() >= 2) parts.push_back(m_accounts.active().name);
  std::optional<int> count;
  if (m_accounts.all().size() == 1) {
    count = m_state.unread();
  } else if (auto it = m_state.unreadByAccount().find(m_web->accountID()); it != m_state.unreadByAccount().end()) {
    count = it->second;
  }
  if (count && *count > 0) parts.push_back(L::fill(L::t("{} unread"), {std::to_string(*count)}));
  // Each part isolated: a Latin name next to an Arabic count keeps both in order, and the
  // line runs in the interface's direction even when it starts with the name.
  std::string out;
  for (const auto& part : parts) out += (out.empty() ? "" : " · ") + Bidi::isolate(part);
  return L::line(out);
}

void MainWindowController::syncEye() {
  // Hidden under every cover; otherwise shown when the settings want it or the page shows
  // no eye of its own.
  const bool showEye = m_state.cover().kind == Cover::Kind::none && (m_prefs.floatingEye() || !m_state.railEyeShown());
  m_eyeSlot.set_visible(showEye);
  // Its place is measured from the page's start edge, so it keeps clear of the page's rail
  // whichever way the page reads.
  if (m_eye.rightToLeft != m_state.pageRightToLeft()) {
    m_eye.rightToLeft = m_state.pageRightToLeft();
    m_container.queue_resize();
  }
  // Chat mode while the page has reported its hide state and shows an open chat (the page
  // says so whenever a chat opens or closes).
  PageTools* tools = m_web->r7();
  const auto hide = tools ? tools->hideState() : std::nullopt;
  const auto onScreen = tools ? tools->chatOnScreen() : std::nullopt;
  const bool chatMode = hide && onScreen.value_or(false);
  const bool clear = chatMode ? !hide->chat : !m_state.blurring();
  if (clear != m_eye.clear || chatMode != m_eye.chatMode) {
    m_eye.clear = clear;
    m_eye.chatMode = chatMode;
    m_eye.refresh();
  }
  m_pdfSlot.sync();
}

// ---- PDF wait -------------------------------------------------------------------------

void MainWindowController::pdfWait(WebController& from) { m_pdfSlot.wait(PdfSlot::Source::captured, &from == m_web); }

void MainWindowController::pdfArrived(const std::string& file, WebController& from) {
  m_pdfSlot.arrived(file, PdfSlot::Source::captured, &from == m_web);
}

void MainWindowController::pdfFailed(WebController& from) { m_pdfSlot.failed(PdfSlot::Source::captured, &from == m_web); }

void MainWindowController::exportWait(WebController& from) { m_pdfSlot.wait(PdfSlot::Source::exported, &from == m_web); }

void MainWindowController::exportSaved(const std::string& file, WebController& from) {
  m_pdfSlot.arrived(file, PdfSlot::Source::exported, &from == m_web);
}

void MainWindowController::exportFailed(WebController& from) {
  m_pdfSlot.failed(PdfSlot::Source::exported, &from == m_web);
}

void MainWindowController::closePdf() { m_pdfSlot.close(); }

}  // namespace quvo
