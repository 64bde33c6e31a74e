#pragma once

#include "model/AppState.h"
#include "platform/Clock.h"
#include "platform/Lifetime.h"
#include "settings/DesktopServices.h"
#include "shell/FloatingEyeButton.h"
#include "shell/PdfSlot.h"
#include "shield/CoverHostingView.h"
#include "shield/ToastHostingView.h"

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace quvo {

class Accounts;
class FileManager;
class PdfLauncher;
class PdfViewer;
class Preferences;
class WebController;

// The main window: the pages of every linked number stacked in one place (only the shown
// number's is visible), the layers over them (PDF viewer, floating eye, cover, toast, mini
// shield) and the toolbar row. Keeps the cover, the keyboard focus and the subtitle in step
// with the run state.
class MainWindowController {
 public:
  // The toolbar's item identifiers, in the order they are laid out ("" is the flexible
  // space between them).
  static constexpr const char* kNumbersItem = "quvo.numbers";
  static constexpr const char* kPrivacyPillItem = "quvo.privacyPill";
  static constexpr const char* kCategoriesItem = "quvo.categories";
  static constexpr const char* kActionsItem = "quvo.actions";

  // Makes the widget of a toolbar item, or none for an identifier it does not know.
  using ToolbarItemFactory = std::function<Gtk::Widget*(const std::string& identifier, MainWindowController&)>;
  // Makes the quick-controls popover's content, given the callback that closes it.
  using PopoverContentFactory = std::function<Gtk::Widget*(std::function<void()> close)>;
  // What fills the toolbar row: the application hands in the toolbar views. Without an
  // item factory the row stays empty, and without a content factory the popover does not
  // open.
  struct Toolbar {
    ToolbarItemFactory items;
    PopoverContentFactory popover;
  };

  // Files are shown in their folder through `desktop`'s file manager and PDFs opened
  // outside through its launcher; both must outlive the window.
  MainWindowController(Preferences& prefs, AppState& state, Accounts& accounts, Clock& clock, WebController& web,
                       const DesktopServices& desktop, Toolbar toolbar = {});
  ~MainWindowController();
  MainWindowController(const MainWindowController&) = delete;
  MainWindowController& operator=(const MainWindowController&) = delete;

  Gtk::ApplicationWindow& window() { return m_window; }
  WebController& web() { return *m_web; }
  const std::vector<WebController*>& webs() const { return m_webs; }

  void add(WebController& controller);
  void show(WebController& controller);
  void remove(WebController& controller);
  void numbersChanged();
  void applyWindowPrefs();
  void togglePopover();
  bool popoverShown() const;
  // The shown page (or something inside it) has the keyboard.
  bool webHoldsKeyboard() const;

  void syncCover(bool animated);
  void restoreKeyboardFocus();
  void refreshHover();
  std::string subtitle() const;
  void syncEye();
  // The floating eye; the application wires its click and its menu.
  FloatingEyeButton& eye() { return m_eye; }
  bool eyeShown() const { return m_eyeSlot.get_visible(); }

  // The PDF wait (see PdfSlot). The shown number's page announced a PDF document the user
  // opened in a chat: the viewer covers the page with its spinner until the file comes, for
  // at most as long as the page's downloads take it as that PDF; one that comes later is an
  // ordinary download.
  static constexpr double kPdfGiveUpSeconds = PdfSlot::kGiveUpSeconds;
  void pdfWait(WebController& from);
  // The announced PDF, downloaded by `from` into the private folder: shown when the viewer
  // waits for it, otherwise deleted.
  void pdfArrived(const std::string& file, WebController& from);
  // The capture failed: the shown number's waiting viewer goes.
  void pdfFailed(WebController& from);
  // The chat export of `from`'s page tools: the user chose where to save it (the viewer
  // waits), it was saved there (the viewer shows it), or it failed (the viewer goes).
  void exportWait(WebController& from);
  void exportSaved(const std::string& file, WebController& from);
  void exportFailed(WebController& from);
  // Removes the viewer; a viewer still waiting for a captured PDF cancels the page's capture.
  void closePdf();
  PdfViewer* pdf() const { return m_pdfSlot.viewer(); }

  // A notice above the page and the toolbar, for something the user must know once
  // (settings that were recovered, a folder that cannot be written): it stays until closed
  // and shows no chat content, so the cover leaves it in view. `text` is shown as it is
  // (already through L::t).
  // Gives the notice's number, for dismissNotice().
  std::size_t showNotice(const std::string& text);
  // Takes a notice away that no longer holds (a settings write that went through after all).
  void dismissNotice(std::size_t notice);
  // The texts of the notices still shown, oldest first.
  std::vector<std::string> notices() const;
  // Closing the window while Quvo does not keep running asks to quit: this is emitted, and
  // the application's Quit command answers (without a slot, the application quits).
  using SignalQuitAsked = sigc::signal<void()>;
  SignalQuitAsked& signalQuitAsked() { return m_signalQuitAsked; }

  // For tests and the cover layer: whether each layer is shown.
  bool coverShown() const;
  CoverHostingView& coverView() { return m_coverView; }
  ToastHostingView& toastView() { return m_toastView; }
  bool miniShieldShown() const { return m_miniShield.get_visible(); }
  double lastPagePress() const { return m_lastPagePress; }

 private:
  void buildToolbar();
  bool onDelete(GdkEventAny*);
  bool onWindowState(GdkEventWindowState* event);
  void onPagePress(int button, double x, double y);
  void saveFrame();
  void restoreFrame();
  WebKitWebView* shownView() const;
  // Tells a page when the pointer leaves its view.
  void watchPointerLeaving(WebController& controller);
  static gboolean onViewCrossing(GtkWidget* view, GdkEventCrossing* event, gpointer self);
  // The pointer is over the shown page, and no other window lies over it there.
  bool pointerOverPage() const;
  // A page's tooltip, asked for at a point of its view: answered by the layer over that
  // point when there is one (true: handled, with `shown` the answer).
  bool layerTooltip(GtkWidget* view, int x, int y, GtkTooltip* tooltip, bool& shown);
  void watchTooltips(WebController& controller);
  static gboolean onPageTooltip(GtkWidget* view, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                                gpointer self);

  Preferences& m_prefs;
  AppState& m_state;
  Accounts& m_accounts;
  Clock& m_clock;
  FileManager& m_files;
  PdfLauncher& m_pdfLauncher;
  Toolbar m_toolbarMakers;
  WebController* m_web;
  std::vector<WebController*> m_webs;

  Gtk::ApplicationWindow m_window;
  Gtk::HeaderBar m_header;
  Gtk::Box m_column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box m_notices{Gtk::ORIENTATION_VERTICAL};
  std::vector<std::unique_ptr<Gtk::InfoBar>> m_noticeBars;
  SignalQuitAsked m_signalQuitAsked;
  Gtk::Box m_toolbar{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Overlay m_container;
  Gtk::Box m_pages{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box m_eyeSlot{Gtk::ORIENTATION_VERTICAL};
  FloatingEyeButton m_eye;
  CoverHostingView m_coverView;
  ToastHostingView m_toastView;
  Gtk::EventBox m_miniShield;
  Gtk::Image m_miniShieldIcon;
  Gtk::Widget* m_pill = nullptr;
  std::unique_ptr<Gtk::Popover> m_popover;
  Glib::RefPtr<Gtk::GestureMultiPress> m_pressMonitor;
  size_t m_numbersCount = 0;
  double m_lastPagePress = 0;
  PdfSlot m_pdfSlot;
  Timer m_hideCoverWork;
  Timer m_saveFrame;
  Lifetime m_lifetime;
};

}  // namespace quvo
