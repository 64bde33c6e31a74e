/*
 * Builds a settings pane whose controls write straight into the preferences and whose look is
 * worked out again from them. The constructor lays out the sections and registers refreshRows,
 * which shows or hides the dependent rows, marks the chosen tile and chip and brings the font name
 * field in line. Picking a colour, a wallpaper kind or a gradient also sets the theme to "custom",
 * while a tile or the restore button applies a whole preset. A picture takes a longer path: the
 * chooser answers through a callback, and the settings change only once the import has succeeded.
 */
#include "settings/AppearanceSettings.h"

#include "model/FontChoice.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "model/Theme.h"
#include "model/Wallpaper.h"
#include "platform/Clock.h"
#include "settings/GradientSwatch.h"
#include "settings/PaneExtras.h"
#include "settings/ThemeSwatch.h"
#include "shield/BrandFont.h"
#include "shield/CoverArt.h"

#include <cmath>

namespace quvo {

using namespace ToolbarItems;
using PaneExtras::makeOptional;
using PaneExtras::showRow;

namespace {

// The wallpaper picker's entries and the kinds they store.
const std::vector<std::string> kWallpaperKinds = {"default", "solid", "gradient", "image"};

// The solid wallpaper row shows this while the stored text is not a colour.
constexpr RgbColor kBlack{0, 0, 0};
// The desktop's dark grey, the fallback of the received-messages colour.
constexpr RgbColor kDarkGrey{1 / 3.0, 1 / 3.0, 1 / 3.0};

// Opacity is fixed at 1, in keeping with the colour buttons, which offer no alpha;
// ColorRow::refresh compares the two values whole.
Gdk::RGBA rgba(const RgbColor& c) {
  Gdk::RGBA out;
  out.set_rgba(c.red, c.green, c.blue, 1.0);
  return out;
}

void dimCaption(Gtk::Label& label) {
  label.get_style_context()->add_class("dim-label");
  BrandFont::apply(label, BrandFont::brandStyle(BrandFont::TextStyle::caption));
}

// Turns a fraction into a whole percentage, cut off or rounded as `nearest` says. The choice shows
// with values that binary cannot hold exactly: 0.29 * 100 comes out just under 29, so cutting off
// gives 28 and rounding gives 29.
std::string percentText(double value, bool nearest) {
  const double scaled = value * 100;
  // A hand-edited value far outside the slider still shows something readable.
  if (!std::isfinite(scaled) || std::fabs(scaled) > 1e12) return PaneForm::fill(L::t("{}%"), "—");
  // The limit above also keeps the result within the range of long long; casting a double beyond
  // it would be undefined.
  const double whole = nearest ? std::round(scaled) : std::trunc(scaled);
  return PaneForm::fill(L::t("{}%"), static_cast<long long>(whole));
}

}  // namespace

// ---- ColorRow -----------------------------------------------------------------------------

ColorRow::ColorRow(const std::string& title, Setting<std::string>& setting, RgbColor fallback, Preferences& prefs)
    : LabelledRow(title), m_setting(setting), m_fallback(fallback), m_prefs(prefs) {
  m_button.set_use_alpha(false);
  // The colour chooser's window is titled after the row, in the interface language.
  m_button.set_title(L::t(title));
  // The button emits this for a choice made by the user, so the handler is the way from the
  // chooser to the setting.
  m_button.signal_color_set().connect([this] {
    const Gdk::RGBA c = m_button.get_rgba();
    store({c.get_red(), c.get_green(), c.get_blue()});
  });
  hold(m_button);
  refresh();
}

// Reads the button and not the setting, so it gives the fallback while the stored text is not a
// colour.
RgbColor ColorRow::shown() const {
  const Gdk::RGBA c = m_button.get_rgba();
  return {c.get_red(), c.get_green(), c.get_blue()};
}

// Setting the button's colour emits nothing, so the signal is sent by hand to run the same store
// step as a real choice.
void ColorRow::pick(const RgbColor& color) {
  m_button.set_rgba(rgba(color));
  g_signal_emit_by_name(m_button.gobj(), "color-set");
}

// The two writes belong together: with the old preset name left in place, its tile would stay
// marked although one of its colours has been replaced.
void ColorRow::store(const RgbColor& color) {
  m_setting = HexColor::hexString(color);
  m_prefs.themePreset = std::string("custom");
}

void ColorRow::refresh() {
  LabelledRow::refresh();
  // Empty or malformed text gives the fallback. It is only displayed and not written, so the
  // setting stays as it is until a colour is picked.
  const Gdk::RGBA wanted = rgba(HexColor::hex(m_setting()).value_or(m_fallback));
  // Setting the colour from here never emits "color-set", so nothing is written back.
  if (m_button.get_rgba() != wanted) m_button.set_rgba(wanted);
}

// ---- GradientChip -------------------------------------------------------------------------

GradientChip::GradientChip(std::string id) : m_id(std::move(id)) {
  set_relief(Gtk::RELIEF_NONE);
  set_focus_on_click(false);
  get_style_context()->add_class("quvo-gradient-chip");
  m_face.set_size_request(-1, 36);
  m_face.set_hexpand(true);
  // With `false` the handler runs ahead of the widget's default one, and the true that draw
  // returns ends the emission there.
  m_face.signal_draw().connect(sigc::mem_fun(*this, &GradientChip::draw), false);
  add(m_face);
}

void GradientChip::setChosen(bool chosen) {
  // refreshRows calls this for every chip on each refresh; the early return leaves the unchanged
  // ones without a redraw.
  if (chosen == m_chosen) return;
  m_chosen = chosen;
  m_face.queue_draw();
}

bool GradientChip::draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double width = m_face.get_allocated_width();
  const double height = m_face.get_allocated_height();
  CoverArt::roundedRectangle(cr, 0.5, 0.5, width - 1, height - 1, 8);
  GradientSwatch::paint(cr, GradientSwatch::fill(m_id), 0, 0, width, height,
                        m_face.get_direction() == Gtk::TEXT_DIR_RTL);
  // Drops any path left over from the fill, so the stroke at the end draws the border alone.
  cr->begin_new_path();
  if (m_chosen) {
    const Theme::Color& green = Theme::green();
    // The inset is half the line width, so the stroke ends exactly at the widget's edge. At a
    // width of 100 the path runs from 1.25 to 98.75 and the 2.5 wide line reaches 0 and 100.
    CoverArt::roundedRectangle(cr, 1.25, 1.25, width - 2.5, height - 2.5, 8);
    cr->set_source_rgb(green.red, green.green, green.blue);
    cr->set_line_width(2.5);
  } else {
    // The faint outline takes the style's current text colour, so it follows a light or a dark
    // desktop theme.
    const Gdk::RGBA fg = m_face.get_style_context()->get_color(m_face.get_state_flags());
    CoverArt::roundedRectangle(cr, 0.5, 0.5, width - 1, height - 1, 8);
    cr->set_source_rgba(fg.get_red(), fg.get_green(), fg.get_blue(), 0.15);
    cr->set_line_width(1);
  }
  cr->stroke();
  return true;
}

// ---- AppearanceSettings -------------------------------------------------------------------

AppearanceSettings::AppearanceSettings(Preferences& prefs, Clock& clock, PagePanels& panels)
    : PaneForm(prefs), m_prefs(prefs), m_clock(clock), m_panels(panels) {
  {
    // The footer changes with the theme; the text given here only makes room for it.
    auto& s = section("Theme", "Custom: your own choices below.");
    m_themeSection = &s;
    m_tiles.set_column_homogeneous(true);
    m_tiles.set_column_spacing(10);
    m_tiles.set_row_spacing(10);
    m_tiles.set_halign(Gtk::ALIGN_FILL);
    m_tiles.set_margin_start(12);
    m_tiles.set_margin_end(12);
    m_tiles.set_margin_top(4 + 6);
    m_tiles.set_margin_bottom(4 + 6);
    int index = 0;
    for (ThemePreset preset : kAllThemePresets) {
      // Skipped before `index` grows, so the grid gets no gap: the sixth tile has index 5 and
      // lands in column 1 of row 1. "custom" therefore has no tile, and none is marked while it is
      // the theme.
      if (preset == ThemePreset::custom) continue;
      // The grid owns the managed tile and m_swatches only borrows it. The action keeps `prefs` by
      // reference, so the preferences must outlive the pane.
      auto* tile = Gtk::make_managed<ThemeSwatch>(preset, [&prefs, preset] { apply(preset, prefs); });
      m_tiles.attach(*tile, index % 4, index / 4);
      m_swatches.push_back(tile);
      ++index;
    }
    s.addWidget(m_tiles);
    bindText(s.footer(), [&prefs] {
      return L::t(prefs.themePreset() == "custom"
                      ? "Custom: your own choices below."
                      : "A theme sets the accent, wallpaper and bubble colours together. Adjust any of them below.");
    });
  }
  {
    auto& s = section("Accent colour");
    m_accentSwitch = &colorSwitch(s, "Use a custom accent colour", prefs.accentColor, "#00A884");
    m_accent = &s.add<ColorRow>("Accent", prefs.accentColor, GradientSwatch::systemGreen(), prefs);
    // Each row passed to makeOptional in this constructor has its showRow call in refreshRows; a
    // new dependent row needs both.
    makeOptional(*m_accent);
  }
  {
    auto& s = section("Chat wallpaper", "Pictures stay on this computer. Dimming keeps messages readable.");
    m_wallpaper =
        &s.add<PickerRow>("Wallpaper", PickerRow::Style::menu,
                          std::vector<PickerRow::Choice>{{"WhatsApp default"}, {"Colour"}, {"Gradient"}, {"Picture"}},
                          PaneBind::pickRead(prefs.wallpaperKind, kWallpaperKinds), [&prefs](int index) {
                            // The titles above and kWallpaperKinds must keep the same order: index
                            // 2 is "Gradient" and stores "gradient". An index outside the list
                            // makes at() throw.
                            prefs.wallpaperKind = kWallpaperKinds.at(static_cast<size_t>(index));
                            prefs.themePreset = std::string("custom");
                          });
    m_solid = &s.add<ColorRow>("Colour", prefs.wallpaperColor, kBlack, prefs);
    makeOptional(*m_solid);

    m_gradients.set_column_homogeneous(true);
    m_gradients.set_column_spacing(8);
    m_gradients.set_row_spacing(8);
    m_gradients.set_margin_start(12);
    m_gradients.set_margin_end(12);
    m_gradients.set_margin_top(8);
    m_gradients.set_margin_bottom(8);
    int column = 0;
    for (const WallpaperGradient& gradient : Wallpaper::gradients()) {
      auto* chip = Gtk::make_managed<GradientChip>(gradient.id);
      const std::string title = gradient.titleText;
      bindTooltip(*chip, title);
      // The id is copied into the handler, which runs long after the loop's reference has gone.
      chip->signal_clicked().connect([&prefs, id = gradient.id] {
        prefs.wallpaperGradient = id;
        prefs.themePreset = std::string("custom");
      });
      // Seven chips to a row: the ninth has index 8 and lands in column 1 of row 1.
      m_gradients.attach(*chip, column % 7, column / 7);
      m_chips.push_back(chip);
      ++column;
    }
    s.addWidget(m_gradients);
    makeOptional(m_gradients);

    bindText(m_choose, "Choose Picture…");
    m_choose.signal_clicked().connect([this] { choosePicture(); });
    dimCaption(m_pictureSet);
    bindText(m_pictureSet, "Picture set");
    bindText(m_importError, "Couldn't read that picture");
    PaneExtras::red(m_importError);
    m_pictureRow.set_margin_start(12);
    m_pictureRow.set_margin_end(12);
    m_pictureRow.set_margin_top(6);
    m_pictureRow.set_margin_bottom(6);
    m_pictureRow.pack_start(m_choose, Gtk::PACK_SHRINK);
    m_pictureRow.pack_start(m_pictureSet, Gtk::PACK_SHRINK);
    m_pictureRow.pack_start(m_importError, Gtk::PACK_SHRINK);
    for (Gtk::Widget* w : std::vector<Gtk::Widget*>{&m_choose, &m_pictureSet, &m_importError})
      w->set_valign(Gtk::ALIGN_CENTER);
    // These two labels follow their own conditions in refreshRows; without this a show_all on a
    // parent would reveal both.
    m_pictureSet.set_no_show_all(true);
    m_importError.set_no_show_all(true);
    s.addWidget(m_pictureRow);
    makeOptional(m_pictureRow);

    m_dim = &s.add<SliderRow>("Dim", SliderRow::Range{0, 0.8}, PaneBind::read(prefs.wallpaperDim),
                              PaneBind::write(prefs.wallpaperDim), dimText, 40);
    makeOptional(*m_dim);
  }
  {
    auto& s = section("Message bubbles",
                      "Text colour inside bubbles switches between light and dark automatically so it's always "
                      "readable.");
    m_outSwitch = &colorSwitch(s, "Custom colour for my messages", prefs.bubbleOutColor, "#1E5A34");
    m_out = &s.add<ColorRow>("My messages", prefs.bubbleOutColor, GradientSwatch::systemGreen(), prefs);
    makeOptional(*m_out);
    m_inSwitch = &colorSwitch(s, "Custom colour for received messages", prefs.bubbleInColor, "#24272B");
    m_in = &s.add<ColorRow>("Received messages", prefs.bubbleInColor, kDarkGrey, prefs);
    makeOptional(*m_in);
  }
  {
    auto& s = section("Text");
    std::vector<PickerRow::Choice> fonts;
    std::vector<std::string> names;
    // Titles and stored names grow in step, so a picked index stands for the same font in both
    // lists.
    for (FontChoice choice : kAllFontChoices) {
      fonts.push_back({titleText(choice)});
      names.emplace_back(toString(choice));
    }
    m_font =
        &s.add<PickerRow>("Font", PickerRow::Style::menu, std::move(fonts), PaneBind::pickRead(prefs.fontChoice, names),
                          PaneBind::pickWrite(prefs.fontChoice, names));
    m_fontName.set_hexpand(true);
    // set_text in refreshRows emits "changed" too; the flag keeps that from being written back as
    // if the user had typed it.
    m_fontName.signal_changed().connect([this] {
      if (!m_syncingName) m_prefs.customFontName = std::string(m_fontName.get_text());
    });
    onRefresh([this] {
      const std::string placeholder = L::t("Font name (e.g. Noto Sans)");
      if (m_fontName.get_placeholder_text() != placeholder) m_fontName.set_placeholder_text(placeholder);
    });
    m_fontNameRow.set_margin_start(12);
    m_fontNameRow.set_margin_end(12);
    m_fontNameRow.set_margin_top(6);
    m_fontNameRow.set_margin_bottom(6);
    m_fontNameRow.pack_start(m_fontName, Gtk::PACK_EXPAND_WIDGET);
    s.addWidget(m_fontNameRow);
    makeOptional(m_fontNameRow);
    m_size = &s.add<SliderRow>("Text & interface size", SliderRow::Range{0.7, 1.5, 0.05}, PaneBind::read(prefs.zoom),
                               PaneBind::write(prefs.zoom), sizeText, 44);
  }
  {
    auto& s = section();
    bindText(m_restore, "Restore WhatsApp's Look");
    m_restore.set_halign(Gtk::ALIGN_START);
    // The font choice and the zoom are reset on their own after the preset. The typed custom font
    // name is not cleared here.
    m_restore.signal_clicked().connect([&prefs] {
      apply(ThemePreset::whatsapp, prefs);
      prefs.fontChoice = std::string("default");
      prefs.zoom = 1.0;
    });
    m_restoreRow.set_margin_start(12);
    m_restoreRow.set_margin_end(12);
    m_restoreRow.set_margin_top(6);
    m_restoreRow.set_margin_bottom(6);
    m_restoreRow.pack_start(m_restore, Gtk::PACK_SHRINK);
    s.addWidget(m_restoreRow);
  }
  // Registered after the sections are built, because refreshRows dereferences row pointers that
  // are null until then. The refresh that follows gives the rows their first state.
  onRefresh([this] { refreshRows(); });
  refresh();
}

// Adds a switch that has no setting of its own: it reads as on while the colour text is not empty.
// Turning the accent switch on stores "#00A884" and turning it off stores an empty text, so a
// colour picked in between is lost and the next turn on starts from the default again. `setting`
// is held by reference and must outlive the row.
SwitchRow& AppearanceSettings::colorSwitch(PaneSection& section, const char* title, Setting<std::string>& setting,
                                           const char* defaultHex) {
  Preferences& prefs = m_prefs;
  return section.add<SwitchRow>(
      title, "", [&setting] { return !setting().empty(); },
      [&setting, &prefs, value = std::string(defaultHex)](bool on) {
        setting = on ? value : std::string();
        prefs.themePreset = std::string("custom");
      });
}

void AppearanceSettings::refreshRows() {
  const std::string& theme = m_prefs.themePreset();
  for (ThemeSwatch* tile : m_swatches) {
    tile->setSelected(theme == toString(tile->preset()));
    tile->refresh();
  }
  showRow(*m_accent, !m_prefs.accentColor().empty());
  const std::string& kind = m_prefs.wallpaperKind();
  showRow(*m_solid, kind == "solid");
  showRow(m_gradients, kind == "gradient");
  // The mark follows the stored gradient even while the grid is hidden, so it is right when the
  // grid comes back.
  for (GradientChip* chip : m_chips) chip->setChosen(chip->id() == m_prefs.wallpaperGradient());
  showRow(m_pictureRow, kind == "image");
  // Asked each time the pane is drawn: the picture may have gone since.
  std::error_code error;
  // The kind is tested first, so the disk is asked only for a picture wallpaper. With the
  // error_code overload, a path that cannot be examined counts as no picture instead of throwing.
  const bool pictureExists = kind == "image" && std::filesystem::is_regular_file(Wallpaper::imageURL(), error);
  if (m_pictureSet.get_visible() != pictureExists) m_pictureSet.set_visible(pictureExists);
  // Only a successful import clears the flag, so the message outlasts a cancelled chooser.
  if (m_importError.get_visible() != m_importFailed) m_importError.set_visible(m_importFailed);
  showRow(*m_dim, kind != "default");
  showRow(*m_out, !m_prefs.bubbleOutColor().empty());
  showRow(*m_in, !m_prefs.bubbleInColor().empty());
  showRow(m_fontNameRow, m_prefs.fontChoice() == "custom");
  // Text being typed is already stored as typed, so it compares equal and the cursor stays where
  // it is.
  if (m_fontName.get_text() != m_prefs.customFontName()) {
    m_syncingName = true;
    m_fontName.set_text(m_prefs.customFontName());
    m_syncingName = false;
  }
}

ThemeSwatch& AppearanceSettings::tile(ThemePreset preset) {
  for (ThemeSwatch* tile : m_swatches) {
    if (tile->preset() == preset) return *tile;
  }
  // Reached for ThemePreset::custom, which gets no tile in the constructor.
  throw std::out_of_range("no tile for that preset");
}

Gtk::Label& AppearanceSettings::themeFooter() { return m_themeSection->footer(); }

std::string AppearanceSettings::dimText(double dim) { return percentText(dim, false); }
// Rounds, because a zoom of 1.15 times 100 falls just under 115 in binary and would show as 114%
// if cut off.
std::string AppearanceSettings::sizeText(double zoom) { return percentText(zoom, true); }

// get_toplevel returns the topmost ancestor, which is no window while the pane stands outside one.
// The result is then null, and choosePicture opens its chooser without a parent.
Gtk::Window* AppearanceSettings::window() {
  auto* top = dynamic_cast<Gtk::Window*>(get_toplevel());
  return top && top->get_is_toplevel() ? top : nullptr;
}

void AppearanceSettings::choosePicture() {
  PagePanels::OpenFiles request;
  request.accept = L::t("Open");
  request.cancel = L::t("Cancel");
  // Pictures only: no other file type is offered.
  request.filters = {PagePanels::Filter{L::t("Pictures"), {"image/*"}, {}}};
  Gtk::Window* parent = window();
  // The answer arrives through the callback, so m_panel keeps the handle of the open chooser until
  // then.
  m_panel = m_panels.openFiles(parent ? parent->gobj() : nullptr, request,
                               [this](std::optional<std::vector<std::string>> files) {
                                 // Released before the result is looked at, so a cancelled chooser
                                 // gives up its handle as well.
                                 PagePanels::release(std::move(m_panel));
                                 if (!files || files->empty()) return;
                                 importPicture(files->front());
                               });
}

void AppearanceSettings::importPicture(const std::filesystem::path& file) {
  // The import comes before the settings are touched, so a failure leaves the earlier wallpaper
  // and theme in force.
  if (Wallpaper::importImage(file)) {
    m_importFailed = false;
    m_prefs.wallpaperKind = std::string("image");
    m_prefs.wallpaperImageStamp = m_clock.now();
    m_prefs.themePreset = std::string("custom");
  } else {
    m_importFailed = true;
  }
  // A failed import changes no setting that could bring on a redraw, so the pane is refreshed here
  // to show the message.
  refresh();
}

}  // namespace quvo
