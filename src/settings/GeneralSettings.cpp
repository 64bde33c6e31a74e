/*
 * Builds the pane once, section by section, in the constructor: rows bound to preferences, and
 * hand-made rows for the login error, the download folder and the two action buttons. The bound
 * switches and the slider work on Preferences, while the login switch goes through
 * setLaunchAtLogin and the action buttons only run commands. Text and visibility that depend on
 * changing state are set in the onRefresh callback, so a handler changes the state and leaves the
 * drawing to a refresh. For the login entry this means that m_launchAtLogin and m_loginError must
 * both be up to date before refresh runs.
 */
#include "settings/GeneralSettings.h"

#include "model/Bidi.h"
#include "model/CommandTable.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "settings/AppearanceSettings.h"
#include "settings/PaneExtras.h"
#include "shield/BrandFont.h"
#include "web/WebClient.h"

namespace quvo {

using namespace ToolbarItems;

namespace {

// `dim` is left off for the login error, which gets its own red colour instead.
void captionFont(Gtk::Label& label, bool dim) {
  label.set_xalign(0);
  if (dim) label.get_style_context()->add_class("dim-label");
  BrandFont::apply(label, BrandFont::brandStyle(BrandFont::TextStyle::caption));
}

// A caption that wraps onto as many lines as it needs within the row.
void wrapping(Gtk::Label& label) {
  // The width of one character keeps a long text from asking for a wide window, and the expand
  // flag then gives the label the width that the row has left. Breaking inside a word is allowed,
  // so a long path in an error message still fits.
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label.set_max_width_chars(1);
  label.set_hexpand(true);
}

}  // namespace

// `loginItem` is moved into the member here, so the body must use m_loginItem; the parameter no
// longer holds the entry.
GeneralSettings::GeneralSettings(Preferences& prefs, CommandTable& commands, LoginItem loginItem,
                                 PagePanels& panels)
    : PaneForm(prefs), m_prefs(prefs), m_commands(commands), m_loginItem(std::move(loginItem)), m_panels(panels) {
  // What the entry says when the window is made; afterwards only the pane changes it.
  m_launchAtLogin = m_loginItem.enabled();
  {
    auto& s = section();
    m_keepRunning = &s.add<SwitchRow>("Keep running when the window is closed",
                                      "You keep getting notifications; click the taskbar or tray icon to come back.",
                                      prefs.keepRunning);
    // The switch reads the remembered state rather than the entry itself. A change that fails
    // therefore shows as soon as setLaunchAtLogin has read the entry again and refreshed.
    m_openAtLogin = &s.add<SwitchRow>(
        "Open Quvo at login", "", [this] { return m_launchAtLogin; }, [this](bool on) { setLaunchAtLogin(on); });
    // The system's own description, shown as it comes.
    captionFont(m_loginErrorText, false);
    wrapping(m_loginErrorText);
    PaneExtras::red(m_loginErrorText);
    m_loginErrorRow.pack_start(m_loginErrorText, Gtk::PACK_EXPAND_WIDGET);
    paddedRow(s, m_loginErrorRow);
    // Whether the row shows is decided in the refresh callback below, by whether m_loginError
    // holds a text.
    PaneExtras::makeOptional(m_loginErrorRow);
    m_onTop = &s.add<SwitchRow>("Keep window on top of other windows", "", prefs.alwaysOnTop);
  }
  {
    auto& s = section("Downloads");
    bindText(m_locationTitle, "Location");
    m_locationTitle.set_xalign(0);
    captionFont(m_location, true);
    // Cutting the middle out of a long path keeps both its start and the name of the last folder
    // readable.
    m_location.set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    m_location.set_single_line_mode(true);
    m_locationTexts.set_hexpand(true);
    m_locationTexts.set_valign(Gtk::ALIGN_CENTER);
    m_locationTexts.pack_start(m_locationTitle, Gtk::PACK_SHRINK);
    m_locationTexts.pack_start(m_location, Gtk::PACK_SHRINK);
    m_locationRow.pack_start(m_locationTexts, Gtk::PACK_EXPAND_WIDGET);
    bindText(m_useDownloads, "Use Downloads");
    m_useDownloads.set_valign(Gtk::ALIGN_CENTER);
    // Keeps a show_all on the window from revealing the button while no folder is chosen; the
    // refresh callback alone sets its visibility.
    m_useDownloads.set_no_show_all(true);
    // An empty string stands for "no folder chosen", which is also what hides this button at the
    // next refresh.
    m_useDownloads.signal_clicked().connect([this] { m_prefs.downloadFolder = std::string(); });
    bindText(m_change, "Change…");
    m_change.set_valign(Gtk::ALIGN_CENTER);
    m_change.signal_clicked().connect([this] { chooseDownloadFolder(); });
    m_locationRow.pack_start(m_useDownloads, Gtk::PACK_SHRINK);
    m_locationRow.pack_start(m_change, Gtk::PACK_SHRINK);
    paddedRow(s, m_locationRow);
    m_ask = &s.add<SwitchRow>("Ask where to save each file before downloading",
                              "Choose the folder and file name every time.", prefs.askWhereToSave);
  }
  {
    auto& s = section("Display");
    m_textSize = &s.add<SliderRow>("Text size", SliderRow::Range{0.7, 1.5, 0.05}, PaneBind::read(prefs.zoom),
                                   PaneBind::write(prefs.zoom), AppearanceSettings::sizeText, 44);
  }
  {
    auto& s = section("Troubleshooting");
    m_inspector = &s.add<SwitchRow>("Enable Web Inspector", "Right-click › Inspect Element. For troubleshooting only.",
                                    prefs.developerMode);
    bindText(m_copy, "Copy Diagnostics");
    m_copy.set_valign(Gtk::ALIGN_CENTER);
    // Nothing happens when no one gives the command (the application is going away).
    m_copy.signal_clicked().connect([this] { m_commands.run(Command::copyDiagnostics); });
    captionLook(m_copyNote);
    m_copyNote.set_valign(Gtk::ALIGN_CENTER);
    bindText(m_copyNote, "Page structure only — never names or messages.");
    m_copyRow.pack_start(m_copy, Gtk::PACK_SHRINK);
    m_copyRow.pack_start(m_copyNote, Gtk::PACK_EXPAND_WIDGET);
    paddedRow(s, m_copyRow);
  }
  {
    auto& s = section();
    bindText(m_eraseTitle, "Erase local data");
    m_eraseTitle.set_xalign(0);
    captionLook(m_eraseNote);
    bindText(m_eraseNote,
             "Removes this computer's WhatsApp session, cache and media. To unlink properly, use WhatsApp's own Log "
             "out first.");
    m_eraseTexts.set_hexpand(true);
    m_eraseTexts.set_valign(Gtk::ALIGN_CENTER);
    m_eraseTexts.pack_start(m_eraseTitle, Gtk::PACK_SHRINK);
    m_eraseTexts.pack_start(m_eraseNote, Gtk::PACK_SHRINK);
    bindText(m_erase, "Erase…");
    m_erase.set_valign(Gtk::ALIGN_CENTER);
    m_erase.get_style_context()->add_class("destructive-action");
    // The command asks for confirmation itself.
    m_erase.signal_clicked().connect([this] { m_commands.run(Command::eraseData); });
    m_eraseRow.pack_start(m_eraseTexts, Gtk::PACK_EXPAND_WIDGET);
    m_eraseRow.pack_start(m_erase, Gtk::PACK_SHRINK);
    paddedRow(s, m_eraseRow);
  }
  {
    auto& s = section();
    // Both values are shown as they are, in every language.
#ifdef QUVO_VERSION
    m_versionValue.set_text(versionText(QUVO_VERSION));
#else
    // With no version given by the build, the null makes versionText fall back to "1.0".
    m_versionValue.set_text(versionText(nullptr));
#endif
    // Selectable, so that the user can copy the version out of the window.
    m_versionValue.set_selectable(true);
    m_version = &s.add<LabelledRow>("Version");
    m_version->hold(m_versionValue);
    m_connectsValue.set_text(connectsTo());
    m_connectsValue.set_selectable(true);
    m_connects = &s.add<LabelledRow>("Connects to");
    m_connects->hold(m_connectsValue);
  }
  // The error text is set before its row is shown. When there is no error the old text stays in
  // the label, but the row is hidden with it.
  onRefresh([this] {
    const bool error = m_loginError.has_value();
    if (error) setText(m_loginErrorText, *m_loginError);
    PaneExtras::showRow(m_loginErrorRow, error);
    setText(m_location, m_prefs.downloadsURL().string());
    const bool chosen = !m_prefs.downloadFolder().empty();
    if (m_useDownloads.get_visible() != chosen) m_useDownloads.set_visible(chosen);
  });
  // Comes after the callback is registered, because this first run fills in the folder path and
  // settles which optional parts are visible.
  refresh();
}

// Puts the margins on the box itself and adds it to the section. The boxes passed in are members
// of the pane, and the same box is returned.
Gtk::Box& GeneralSettings::paddedRow(PaneSection& section, Gtk::Box& box) {
  box.set_margin_start(12);
  box.set_margin_end(12);
  box.set_margin_top(6);
  box.set_margin_bottom(6);
  section.addWidget(box);
  return box;
}

// setEnabled reports failure through its text: empty means that the change worked, anything else
// is the reason. A success also clears the error left by an earlier attempt.
void GeneralSettings::setLaunchAtLogin(bool on) {
  const std::string error = m_loginItem.setEnabled(on);
  if (error.empty()) {
    m_loginError.reset();
  } else {
    m_loginError = "Couldn't change the login item: " + error;
  }
  // The switch shows what the entry really is now, whatever was asked.
  m_launchAtLogin = m_loginItem.enabled();
  // Last, since the callback reads m_loginError and the switch reads m_launchAtLogin; refreshing
  // earlier would draw the old state.
  refresh();
}

// For a widget that is in no window, get_toplevel gives the topmost ancestor or the widget itself,
// so the result is checked before it counts as a window. Null means that the pane is not in one,
// and the folder chooser then opens without a parent.
Gtk::Window* GeneralSettings::window() {
  auto* top = dynamic_cast<Gtk::Window*>(get_toplevel());
  return top && top->get_is_toplevel() ? top : nullptr;
}

// Only sends the request; the answer arrives in the callback, which writes the preference. The
// texts are translated on each call, so they follow the language in use at that moment.
void GeneralSettings::chooseDownloadFolder() {
  PagePanels::ChooseFolder request;
  request.title = L::t("Where should Quvo save downloaded files?");
  request.accept = L::t("Choose");
  request.cancel = L::t("Cancel");
  request.folder = m_prefs.downloadsPanelFolder();
  Gtk::Window* parent = window();
  // The handle is kept in m_panel until the callback runs and passes it to release.
  m_panel = m_panels.chooseFolder(parent ? parent->gobj() : nullptr, request,
                                  [this](std::optional<std::filesystem::path> folder) {
                                    PagePanels::release(std::move(m_panel));
                                    // No folder or an empty one leaves the preference alone.
                                    // Storing an empty path would drop the folder chosen earlier,
                                    // because empty means "none chosen".
                                    if (folder && !folder->empty()) m_prefs.downloadFolder = folder->string();
                                  });
}

// The null test comes first, so the pointer is read only when there is a text; null and "" both
// give "1.0".
std::string GeneralSettings::versionText(const char* shortVersion) {
  return shortVersion && *shortVersion ? std::string(shortVersion) : std::string("1.0");
}

// The phrase is translated with its {} still in place, so a translation can put the host where its
// word order needs it.
std::string GeneralSettings::connectsTo() {
  // The host reads left to right inside a right-to-left line.
  return L::fill(L::t("{} (official)"), {Bidi::isolate(WebClient::host())});
}

}  // namespace quvo
