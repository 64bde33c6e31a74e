#pragma once

#include "shield/CoverScreen.h"

namespace quvo {

class CoverGlyph;

// The opaque screen of panic and lock: the application's icon with a badge, what
// happened, what opens the lock (App Lock is on, with the computer's login password) and
// the button that unlocks (or, in panic without App Lock, reveals). While
// chats are unread it says how many, never from whom.
class CoverSolidShield : public CoverScreen {
 public:
  enum class Kind { panic, locked };

  CoverSolidShield(CoverContext& context, Kind kind);

  void refresh() override;

  Kind kind() const { return m_kind; }
  Gtk::Button& unlockButton() { return *m_unlock; }
  const std::string& unlockText() const { return m_unlockText; }
  const std::string& unlockSymbol() const { return m_unlockSymbol; }
  // What the lock is and which password opens it; empty while the button only reveals.
  std::string hintText() const { return m_hint->get_visible() ? std::string(m_hint->get_text()) : ""; }
  // The chip's text, empty while it is not shown.
  std::string chipText() const;

 protected:
  void paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  void unlock();

  Kind m_kind;
  Gtk::Button* m_unlock = nullptr;
  Gtk::Label* m_unlockLabel = nullptr;
  CoverGlyph* m_unlockGlyph = nullptr;
  Gtk::Label* m_chip = nullptr;
  Gtk::Label* m_hint = nullptr;
  std::string m_unlockText;
  std::string m_unlockSymbol;
};

}  // namespace quvo
