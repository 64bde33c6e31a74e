#pragma once

#include <pangomm/fontdescription.h>

#include <string>
#include <string_view>
#include <vector>

namespace Gtk {
class Label;
}

namespace quvo {

// The type of every Quvo view: the brand family "Montserrat-Arabic" when it is installed,
// otherwise the system font at the same sizes and weights. Sizes are logical pixels and
// fixed: they do not follow the desktop's text scaling, so the covers, the toast and the
// panes keep their proportions.
namespace BrandFont {

inline constexpr std::string_view kFamily = "Montserrat-Arabic";

// The text styles of the type scale.
enum class TextStyle { largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2 };
enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

std::string_view toString(TextStyle style);
std::string_view toString(Weight weight);

// A font to set text in. An empty family means the system font (the widget's own).
struct Font {
  std::string family;
  double size = 13;  // logical pixels
  Weight weight = Weight::regular;

  bool operator==(const Font&) const = default;

  // The same font at another weight (the unread chip is caption at medium weight).
  Font weighted(Weight w) const {
    Font f = *this;
    f.weight = w;
    return f;
  }
  // Family (when set), absolute size and weight; everything else is left to the widget.
  Pango::FontDescription description() const;
};

// Whether the brand family is installed. Asked once, on first use; the answer holds for
// the life of the process, even if fonts are installed later.
bool available();

// A text style of the scale.
Font brandStyle(TextStyle style);
// A fixed size outside the scale, with the same fallback.
Font brand(double size, Weight weight);
// The screen titles: the system font, never the brand family. Linux has no rounded design
// of the system font, so this is the system font itself.
Font rounded(double size, Weight weight);

// Sets the label's text in the font. The label's text stays plain text: the font is an
// attribute, so set_text afterwards keeps it.
void apply(Gtk::Label& label, const Font& font);

namespace detail {

// The scale itself, as it is with or without the brand family.
Font styleFont(TextStyle style, bool brandAvailable);
Font sizedFont(double size, Weight weight, bool brandAvailable);
// Whether a list of installed family names holds the brand family (font names compare
// without regard to case, as fontconfig matches them).
bool listsBrandFamily(const std::vector<std::string>& families);
int pangoWeight(Weight weight);

}  // namespace detail

}  // namespace BrandFont

}  // namespace quvo
