/*
 * Fills the Privacy pane with sections whose rows read and write Preferences through small lambdas
 * or the PaneBind helpers. The sections own the rows; the pointers kept here only serve the
 * accessors. The CSS editor stands apart: it is not bound to its setting, and its two buttons
 * compare the typed text with the stored one to carry it either way. The constructor builds the
 * sections first and calls refresh() last, which puts values and texts in place.
 */
#include "settings/PrivacySettings.h"

#include "model/L.h"
#include "model/Preferences.h"
#include "shield/BrandFont.h"

namespace quvo {

using namespace ToolbarItems;

namespace {
// Turns a segment's index into a preset, so the order must match the labels of the preset row.
// Reading goes the other way by casting the enum: picking index 2 applies strict, and strict must
// have the value 2 to light that segment again.
constexpr std::array<PrivacyPreset, 4> kPresets = {PrivacyPreset::off, PrivacyPreset::balanced, PrivacyPreset::strict,
                                                   PrivacyPreset::maximum};
}  // namespace

PrivacySettings::PrivacySettings(Preferences& prefs) : PaneForm(prefs), m_prefs(prefs) {
  {
    auto& s = section();
    m_blur = &s.add<SwitchRow>("Privacy Blur",
                               "Blur what people around you could read on your screen. Shift+Ctrl+P toggles it "
                               "anywhere in Quvo.",
                               prefs.privacyEnabled);
    // Off while privacy is off; the custom case lights no segment. Never disabled.
    m_preset = &s.add<PickerRow>(
        "Preset", PickerRow::Style::segmented,
        std::vector<PickerRow::Choice>{{"Off"}, {"Balanced"}, {"Strict"}, {"Maximum"}},
        [&prefs]() -> std::optional<int> {
          const auto active = prefs.activePreset();
          if (!active) return std::nullopt;
          return static_cast<int>(*active);
        },
        [&prefs](int index) { prefs.apply(kPresets.at(static_cast<size_t>(index))); });
  }
  {
    auto& s = section("Blur");
    for (BlurCategory c : kAllBlurCategories) {
      // The category switches write the set itself: they never switch privacy on, and are
      // disabled while it is off (still showing the chosen set).
      auto& row = s.add<SwitchRow>(
          "", "", [&prefs, c] { return prefs.categories().contains(c); },
          [&prefs, c](bool on) {
            // Works on a copy and stores the whole set in one assignment, so the other categories
            // keep their state.
            BlurCategorySet set = prefs.categories();
            if (on) {
              set.insert(c);
            } else {
              set.erase(c);
            }
            prefs.categories = set;
          });
      // The row was given empty texts because these are worked out anew on each refresh, which
      // lets them follow a change of language.
      row.bindText(row.title(), [c] { return title(c); });
      row.bindText(row.subtitle(), [c] { return detail(c); });
      auto* symbol = Gtk::make_managed<Gtk::Image>();
      setSymbol(*symbol, categorySymbol(c), 16);
      symbol->set_size_request(22, -1);
      symbol->get_style_context()->add_class("quvo-pane-symbol");
      row.leading().pack_start(*symbol, Gtk::PACK_SHRINK);
      auto* hint = Gtk::make_managed<Gtk::Label>();
      hint->get_style_context()->add_class("dim-label");
      hint->get_style_context()->add_class("quvo-pane-digits");
      hint->set_opacity(0.7);
      BrandFont::apply(*hint, BrandFont::brandStyle(BrandFont::TextStyle::caption));
      row.bindText(*hint, [c] { return categoryHint(c); });
      row.trailing().pack_start(*hint, Gtk::PACK_SHRINK);
      row.enableWhen([&prefs] { return prefs.privacyEnabled(); });
      row.refresh();
      // Indexed by the enum value, as category() reads it back. at() throws if a value does not
      // fit the seven slots.
      m_categories.at(static_cast<size_t>(c)) = &row;
    }
  }
  {
    auto& s = section("Look & feel");
    // With no step given the slider is continuous, so a fractional strength can be stored although
    // the text shows whole pixels.
    m_strength = &s.add<SliderRow>("Blur strength", SliderRow::Range{3, 24}, PaneBind::read(prefs.blurStrength),
                                   PaneBind::write(prefs.blurStrength), SliderRow::wholeNumber("{} px"), 44);
    m_animations = &s.add<SwitchRow>("Animate blurring and revealing", "", prefs.animations);
  }
  {
    auto& s = section("Revealing",
                      "A short hover delay stops content from flashing when the pointer merely passes over it. Peek "
                      "reveals everything only while the key is held on its own. The floating eye shows everything "
                      "until you click it again (or leave Quvo, with “When I switch to another app” on); drag it to "
                      "move it, right-click it for more.");
    m_hover = &s.add<SwitchRow>("Reveal an item when the pointer rests on it", "", prefs.revealOnHover);
    // With a step of 50 a move can land on 400 or 450 but not on 430.
    m_hoverDelay = &s.add<SliderRow>("Hover delay", SliderRow::Range{0, 800, 50}, PaneBind::read(prefs.hoverDelay),
                                     PaneBind::write(prefs.hoverDelay), SliderRow::wholeNumber("{} ms"), 56);
    m_hoverDelay->enableWhen([&prefs] { return prefs.revealOnHover(); });
    // Position links a key to its label: index 2 is option and shows as "Hold Alt". Both helpers
    // capture their own copy of the list, so it may go out of scope here.
    const std::vector<PeekKey> keys = {PeekKey::off, PeekKey::control, PeekKey::option};
    m_peek = &s.add<PickerRow>("Peek at everything", PickerRow::Style::menu,
                               std::vector<PickerRow::Choice>{{"Off"}, {"Hold Ctrl"}, {"Hold Alt"}},
                               PaneBind::pickRead(prefs.peekKey, keys), PaneBind::pickWrite(prefs.peekKey, keys));
    m_eye = &s.add<SwitchRow>("Floating eye button in the window", "", prefs.floatingEye);
  }
  // Must come before refresh(), because it registers the step that sets the two buttons' first
  // state.
  buildCss();
  refresh();
}

// Adds the editor and its buttons as the last section. The signals are connected after the first
// text is set, so that filling does not run updateCssButtons().
void PrivacySettings::buildCss() {
  auto& s = section("Custom CSS", "Advanced: extra styles applied to WhatsApp Web.");
  // The editor starts from the stored text of the moment the window is built, and keeps
  // the user's unapplied edits from then on.
  m_css.get_buffer()->set_text(m_prefs.customCSS());
  m_css.set_monospace(true);
  m_css.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  m_css.set_left_margin(6);
  m_css.set_right_margin(6);
  m_css.set_top_margin(4);
  m_css.set_bottom_margin(4);
  // CSS reads left to right in both languages.
  m_css.set_direction(Gtk::TEXT_DIR_LTR);
  editorLook(m_css, m_cssScroll);
  m_cssScroll.set_min_content_height(90);
  m_cssScroll.set_margin_start(8);
  m_cssScroll.set_margin_end(8);
  m_cssScroll.set_margin_top(8);
  m_cssScroll.set_margin_bottom(4);
  m_cssScroll.add(m_css);
  s.addWidget(m_cssScroll);

  bindText(m_revert, "Revert");
  bindText(m_apply, "Apply");
  m_cssButtons.set_halign(Gtk::ALIGN_END);
  m_cssButtons.set_margin_start(8);
  m_cssButtons.set_margin_end(8);
  m_cssButtons.set_margin_bottom(8);
  m_cssButtons.pack_start(m_revert, Gtk::PACK_SHRINK);
  m_cssButtons.pack_start(m_apply, Gtk::PACK_SHRINK);
  s.addWidget(m_cssButtons);

  // Replacing the text fires the buffer's changed signal, which disables both buttons again.
  m_revert.signal_clicked().connect([this] { m_css.get_buffer()->set_text(m_prefs.customCSS()); });
  // Stored exactly as typed: nothing is trimmed or checked.
  m_apply.signal_clicked().connect([this] {
    // Storing leaves the buffer untouched and so fires no changed signal; the buttons are updated
    // by hand on the next line.
    m_prefs.customCSS = css();
    updateCssButtons();
  });
  m_css.get_buffer()->signal_changed().connect(sigc::mem_fun(*this, &PrivacySettings::updateCssButtons));
  onRefresh([this] { updateCssButtons(); });
}

// Runs on typing, after Apply and on each refresh of the form, so a stored text changed from
// elsewhere also updates the buttons.
void PrivacySettings::updateCssButtons() {
  // Both only while the editor differs from the stored text, exactly.
  const bool edited = css() != m_prefs.customCSS();
  if (m_revert.get_sensitive() != edited) m_revert.set_sensitive(edited);
  if (m_apply.get_sensitive() != edited) m_apply.set_sensitive(edited);
}

std::string PrivacySettings::css() const {
  // Passing true includes hidden characters, so the comparison and the stored text cover the whole
  // buffer.
  return const_cast<Gtk::TextView&>(m_css).get_buffer()->get_text(true);
}

}  // namespace quvo
