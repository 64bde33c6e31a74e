#pragma once

#include "shield/CoverScreen.h"

namespace quvo {

// Do Not Disturb: the pages are unloaded until a time; this says until when and offers
// to reconnect now.
class CoverDndScreen : public CoverScreen {
 public:
  // Beyond this many seconds ahead the end is shown as "until you turn it off".
  static constexpr double kOpenEndedSeconds = 2592000;

  explicit CoverDndScreen(CoverContext& context);

  void refresh() override;
  const std::string& message() const { return m_messageText; }

  // The until-text for an end `until` seconds since 1970, seen at `now`: the time alone
  // when the end is today, the abbreviated date and the time otherwise, "until you turn
  // it off" more than 30 days ahead. In the user's local time.
  static std::string untilText(double until, double now, bool arabic);

 protected:
  void paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  void reconnect();

  Gtk::Label* m_message = nullptr;
  std::string m_messageText;
};

}  // namespace quvo
