/*
 * Turns a text style, or a size and weight, into a Font value, and that value into a Pango
 * description or a label attribute. The public makers ask available() whether the brand family is
 * there and pass the answer to the functions in detail, which take it as an argument and so give
 * the same result for the same input. The scan of the installed families runs on the first call of
 * available().
 */
#include "shield/BrandFont.h"

#include <glib.h>
#include <gtkmm/label.h>
#include <pango/pangocairo.h>

namespace quvo::BrandFont {

std::string_view toString(TextStyle style) {
  switch (style) {
    case TextStyle::largeTitle:
      return "largeTitle";
    case TextStyle::title:
      return "title";
    case TextStyle::title2:
      return "title2";
    case TextStyle::title3:
      return "title3";
    case TextStyle::headline:
      return "headline";
    case TextStyle::subheadline:
      return "subheadline";
    case TextStyle::body:
      return "body";
    case TextStyle::callout:
      return "callout";
    case TextStyle::footnote:
      return "footnote";
    case TextStyle::caption:
      return "caption";
    case TextStyle::caption2:
      return "caption2";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number; with no
  // default case, the compiler can still warn about a style the switch misses.
  return "body";
}

std::string_view toString(Weight weight) {
  switch (weight) {
    case Weight::ultraLight:
      return "ultraLight";
    case Weight::thin:
      return "thin";
    case Weight::light:
      return "light";
    case Weight::regular:
      return "regular";
    case Weight::medium:
      return "medium";
    case Weight::semibold:
      return "semibold";
    case Weight::bold:
      return "bold";
    case Weight::heavy:
      return "heavy";
    case Weight::black:
      return "black";
  }
  return "regular";
}

Pango::FontDescription Font::description() const {
  Pango::FontDescription desc;
  if (!family.empty()) desc.set_family(family);
  // Pango counts in units of 1/1024, so 13 pixels become 13312. An absolute size is in device
  // units, not points, which keeps the screen's resolution out of it.
  desc.set_absolute_size(size * PANGO_SCALE);
  desc.set_weight(static_cast<Pango::Weight>(detail::pangoWeight(weight)));
  return desc;
}

namespace detail {

int pangoWeight(Weight weight) {
  switch (weight) {
    case Weight::ultraLight:
      return PANGO_WEIGHT_ULTRALIGHT;
    case Weight::thin:
      return PANGO_WEIGHT_THIN;
    case Weight::light:
      return PANGO_WEIGHT_LIGHT;
    case Weight::regular:
      return PANGO_WEIGHT_NORMAL;
    case Weight::medium:
      return PANGO_WEIGHT_MEDIUM;
    case Weight::semibold:
      return PANGO_WEIGHT_SEMIBOLD;
    case Weight::bold:
      return PANGO_WEIGHT_BOLD;
    // The names shift here: Pango's own "heavy" (900) is this scale's black, and heavy maps to
    // ultrabold (800). Matching by name would make heavy and black look alike.
    case Weight::heavy:
      return PANGO_WEIGHT_ULTRABOLD;
    case Weight::black:
      return PANGO_WEIGHT_HEAVY;
  }
  return PANGO_WEIGHT_NORMAL;
}

Font sizedFont(double size, Weight weight, bool brandAvailable) {
  return Font{brandAvailable ? std::string(kFamily) : std::string(), size, weight};
}

// Starts from the body text, 13 pixels at regular weight, and each case changes just what differs:
// title2 gives 17 regular, headline stays at 13 but semibold. The brand family affects the name
// alone, not the size or weight.
Font styleFont(TextStyle style, bool brandAvailable) {
  double size = 13;
  Weight weight = Weight::regular;
  switch (style) {
    case TextStyle::largeTitle:
      size = 26;
      break;
    case TextStyle::title:
      size = 22;
      break;
    case TextStyle::title2:
      size = 17;
      break;
    case TextStyle::title3:
      size = 15;
      break;
    case TextStyle::headline:
      // The body size, set apart by weight alone.
      weight = Weight::semibold;
      break;
    case TextStyle::subheadline:
      size = 11;
      break;
    case TextStyle::callout:
      size = 12;
      break;
    case TextStyle::footnote:
    case TextStyle::caption:
    case TextStyle::caption2:
      size = 10;
      break;
    case TextStyle::body:
      break;
  }
  return sizedFont(size, weight, brandAvailable);
}

bool listsBrandFamily(const std::vector<std::string>& families) {
  for (const auto& name : families) {
    // The lengths must match first, since the comparison looks at no more than the length of
    // kFamily; without that, a longer name that merely begins with the brand's would count.
    if (name.size() == kFamily.size() && g_ascii_strncasecmp(name.data(), kFamily.data(), kFamily.size()) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace detail

namespace {

std::vector<std::string> installedFamilies() {
  std::vector<std::string> names;
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &families, &count);
  for (int i = 0; i < count; ++i) {
    // A family the font map lists without a single face is no family to set text in.
    PangoFontFace** faces = nullptr;
    int faceCount = 0;
    pango_font_family_list_faces(families[i], &faces, &faceCount);
    // Only the array is ours to free; the faces, like the families below, belong to Pango. The
    // count stays valid afterwards.
    g_free(faces);
    if (faceCount > 0) names.emplace_back(pango_font_family_get_name(families[i]));
  }
  g_free(families);
  return names;
}

}  // namespace

bool available() {
  // A function-local static is initialised once, also when two threads ask first.
  static const bool value = detail::listsBrandFamily(installedFamilies());
  return value;
}

Font brandStyle(TextStyle style) { return detail::styleFont(style, available()); }

Font brand(double size, Weight weight) { return detail::sizedFont(size, weight, available()); }

// Leaves the family empty whatever available() says, so description() sets none.
Font rounded(double size, Weight weight) { return Font{std::string(), size, weight}; }

// The attribute covers the whole text by default, and set_attributes replaces the label's earlier
// list, so attributes set before this call are lost.
void apply(Gtk::Label& label, const Font& font) {
  Pango::AttrList attrs;
  auto attr = Pango::Attribute::create_attr_font_desc(font.description());
  attrs.insert(attr);
  label.set_attributes(attrs);
}

}  // namespace quvo::BrandFont
