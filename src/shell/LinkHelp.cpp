#include "shell/LinkHelp.h"

#include "model/Account.h"
#include "model/L.h"
#include "shell/MainWindowController.h"

namespace quvo {

LinkHelp::LinkHelp(MainWindowController& mainWindow, PagePanels& panels)
    : m_mainWindow(mainWindow), m_panels(panels) {}

PagePanels::Message LinkHelp::message(const std::string& name) {
  // One text, translated whole, so a translation can order the steps its own way.
  const std::string steps = L::t(
      "1. On the phone that has this number, open WhatsApp's Linked devices (iPhone: Settings › Linked devices; "
      "Android: ⋮ › Linked devices) and tap Link a device.\n"
      "2. Scan the QR code in Quvo's window.\n"
      "\n"
      "Or click “Log in with phone number” on the WhatsApp page, enter the number, and type the code Quvo shows "
      "into that phone (Link a device › Link with phone number instead).\n"
      "\n"
      "Each number needs its WhatsApp app running on some phone: a second account in the WhatsApp app "
      "(Settings › Add account), WhatsApp Business, or another phone.");
  return PagePanels::Message{L::fill(L::t("Link {}"), {name}), steps, {L::t("OK")}};
}

void LinkHelp::show(const Account& account) {
  Gtk::Window& window = m_mainWindow.window();
  GtkWindow* parent = window.get_visible() ? window.gobj() : nullptr;
  m_panel = m_panels.message(parent, message(account.name), [this](int) {
    PagePanels::release(std::move(m_panel));
  });
}

}  // namespace quvo
