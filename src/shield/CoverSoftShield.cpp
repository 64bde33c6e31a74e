#include "shield/CoverSoftShield.h"

#include "model/L.h"
#include "shield/CoverArt.h"
#include "shield/CoverGlyph.h"
#include "shield/CoverHost.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quvo {

namespace {

constexpr int kBadge = 78;
constexpr double kShadowRadius = 18;
constexpr double kShadowDrop = 6;
// The theme's background laid over the frosted page, and the shade over both.
constexpr double kMaterial = 0.58;
constexpr double kShade = 0.1;
// The secondary text's share of the theme's text colour (cover.css).
constexpr double kSecondary = 0.64;
// A little over the 4.5 of WCAG AA, so that rounding to the screen's colours never takes
// the texts below it.
constexpr double kTextContrast = 4.6;

RgbColor rgbOf(const Gdk::RGBA& colour) { return {colour.get_red(), colour.get_green(), colour.get_blue()}; }

std::string cssColour(const RgbColor& colour) { return HexColor::hexString(colour); }

bool animationsOn() {
  auto settings = Gtk::Settings::get_default();
  return !settings || settings->property_gtk_enable_animations().get_value();
}

}  // namespace

const char* CoverSoftShield::title(SoftReason reason) {
  switch (reason) {
    case SoftReason::manual:
      return "Content hidden";
    case SoftReason::idle:
      return "Hidden after inactivity";
    case SoftReason::inactive:
      return "Hidden while you're away";
    case SoftReason::mouseAway:
      return "Hidden while the pointer is away";
  }
  return "Content hidden";
}

const char* CoverSoftShield::hint(SoftReason reason) {
  switch (reason) {
    case SoftReason::manual:
      return "Click anywhere or press Shift+Ctrl+H to reveal";
    case SoftReason::idle:
      return "Move the mouse or press a key to reveal";
    case SoftReason::inactive:
      return "Click to reveal";
    case SoftReason::mouseAway:
      return "Move the pointer back or start typing to reveal";
  }
  return "Click to reveal";
}

CoverSoftShield::CoverSoftShield(CoverContext& context, SoftReason reason) : CoverScreen(context), m_reason(reason) {
  set_name("soft-shield");
  auto& col = column();
  col.set_spacing(14);
  col.set_margin_top(32);
  col.set_margin_bottom(32);
  col.set_margin_start(32);
  col.set_margin_end(32);

  m_badge = Gtk::manage(new CoverGlyph(
      kBadge, kBadge,
      [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
        const double cx = w / 2;
        const double cy = h / 2;
        const double r = kBadge / 2.0;
        cr->translate(cx, cy);
        cr->scale(m_badgeScale, m_badgeScale);
        cr->translate(-cx, -cy);
        auto circle = [&](const Cairo::RefPtr<Cairo::Context>& c) {
          c->begin_new_sub_path();
          c->arc(cx, cy, r, 0, 2 * M_PI);
        };
        CoverArt::paintShadow(cr, circle, cx - r, cy - r, 2 * r, 2 * r, kShadowRadius, 0, kShadowDrop,
                              CoverArt::rgba(Theme::green(), 0.45));
        const bool rtl = m_badge->get_direction() == Gtk::TEXT_DIR_RTL;
        const auto& g = Theme::gradient();
        const auto from = g.start.inLayout(rtl);
        const auto to = g.end.inLayout(rtl);
        auto fill = Cairo::LinearGradient::create(cx - r + from.x * 2 * r, cy - r + from.y * 2 * r,
                                                  cx - r + to.x * 2 * r, cy - r + to.y * 2 * r);
        fill->add_color_stop_rgba(0, g.stops[0].red, g.stops[0].green, g.stops[0].blue, g.stops[0].alpha);
        fill->add_color_stop_rgba(1, g.stops[1].red, g.stops[1].green, g.stops[1].blue, g.stops[1].alpha);
        circle(cr);
        cr->set_source(fill);
        cr->fill();
        Gdk::RGBA white("#ffffff");
        const double symbol = 36;
        CoverArt::paintSymbol(cr, *m_badge, "eye.slash.fill", cx - symbol / 2, cy - symbol / 2, symbol, white);
      },
      static_cast<int>(kShadowRadius * 1.6 + kShadowDrop)));
  m_badge->set_halign(Gtk::ALIGN_CENTER);
  col.pack_start(*m_badge, Gtk::PACK_SHRINK);

  m_texts.set_transition_type(Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  m_texts.set_transition_duration(200);
  m_texts.set_hhomogeneous(false);
  m_texts.set_vhomogeneous(false);
  m_texts.set_interpolate_size(true);
  for (int i = 0; i < 2; ++i) {
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
    m_titles[i] = &makeLabel("", BrandFont::rounded(20, BrandFont::Weight::semibold));
    m_hints[i] = &makeLabel("", BrandFont::brandStyle(BrandFont::TextStyle::callout), "quvo-cover-secondary");
    texts->pack_start(*m_titles[i], Gtk::PACK_SHRINK);
    texts->pack_start(*m_hints[i], Gtk::PACK_SHRINK);
    m_texts.add(*texts, i == 0 ? "a" : "b");
  }
  col.pack_start(m_texts, Gtk::PACK_SHRINK);
  // Over the theme's own colours once the backdrop under them is known (fitTextColours).
  m_titleStyle = Gtk::CssProvider::create();
  m_hintStyle = Gtk::CssProvider::create();
  for (int i = 0; i < 2; ++i) {
    m_titles[i]->get_style_context()->add_provider(m_titleStyle, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    m_hints[i]->get_style_context()->add_provider(m_hintStyle, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  m_shownText = 1;
  setTexts(false);
  show_all_children();
}

CoverSoftShield::~CoverSoftShield() {
  if (m_tick) remove_tick_callback(m_tick);
}

void CoverSoftShield::update(const Cover& cover) {
  if (cover.kind != Cover::Kind::soft || cover.reason == m_reason) return;
  m_reason = cover.reason;
  setTexts(animationsOn() && get_mapped());
}

void CoverSoftShield::setTexts(bool animate) {
  m_titleText = L::t(title(m_reason));
  m_hintText = L::t(hint(m_reason));
  const int next = 1 - m_shownText;
  m_titles[next]->set_text(m_titleText);
  m_hints[next]->set_text(m_hintText);
  m_texts.set_visible_child(next == 0 ? "a" : "b",
                            animate ? Gtk::STACK_TRANSITION_TYPE_CROSSFADE : Gtk::STACK_TRANSITION_TYPE_NONE);
  m_shownText = next;
}

void CoverSoftShield::takeFrost() {
  m_frost.clear();
  Gtk::Widget* page = m_context.page ? m_context.page() : nullptr;
  if (!page || !page->get_is_drawable()) return;
  const int w = page->get_allocated_width();
  const int h = page->get_allocated_height();
  if (w <= 0 || h <= 0) return;
  const int fw = std::max(2, (w + kShrink - 1) / kShrink);
  const int fh = std::max(2, (h + kShrink - 1) / kShrink);
  auto frost = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, fw, fh);
  {
    auto cr = Cairo::Context::create(frost);
    CoverArt::setSource(cr, CoverArt::windowBackground(*this));
    cr->paint();
    cr->scale(static_cast<double>(fw) / w, static_cast<double>(fh) / h);
    gtk_widget_draw(page->gobj(), cr->cobj());
  }
  CoverArt::blurSurface(frost, 1);
  // Stretched a little and blurred again, so the last stretch to full size shows soft
  // light rather than the facets of a straight stretch. Made from the shrunk picture
  // alone: it holds nothing of the page the small one did not.
  constexpr int kSmooth = 6;
  auto smooth = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, fw * kSmooth, fh * kSmooth);
  {
    auto cr = Cairo::Context::create(smooth);
    auto pattern = Cairo::SurfacePattern::create(frost);
    pattern->set_filter(Cairo::FILTER_BILINEAR);
    pattern->set_extend(Cairo::EXTEND_PAD);
    pattern->set_matrix(Cairo::scaling_matrix(1.0 / kSmooth, 1.0 / kSmooth));
    cr->set_source(pattern);
    cr->paint();
  }
  CoverArt::blurSurface(smooth, 3);
  m_frost = smooth;
  m_frostWidth = w;
  m_frostHeight = h;
}

void CoverSoftShield::paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  const Gdk::RGBA background = CoverArt::windowBackground(*this);
  // The page is pictured while the screen paints, when every widget has its size; again
  // only when that size changes.
  Gtk::Widget* page = m_context.page ? m_context.page() : nullptr;
  if (!m_frost || (page && (page->get_allocated_width() != m_frostWidth || page->get_allocated_height() != m_frostHeight))) {
    takeFrost();
  }
  CoverArt::setSource(cr, background);
  cr->paint();
  if (m_frost) {
    auto pattern = Cairo::SurfacePattern::create(m_frost);
    pattern->set_filter(Cairo::FILTER_BILINEAR);
    pattern->set_extend(Cairo::EXTEND_PAD);
    Cairo::Matrix matrix = Cairo::scaling_matrix(m_frost->get_width() / width, m_frost->get_height() / height);
    pattern->set_matrix(matrix);
    cr->set_source(pattern);
    cr->paint();
    // The material: the theme's background laid thinly over the frosted page.
    CoverArt::setSource(cr, background, kMaterial);
    cr->paint();
  }
  cr->set_source_rgba(0, 0, 0, kShade);
  cr->paint();
  fitTextColours(backdropUnderTexts(width, height));
}

RgbColor CoverSoftShield::backdropUnderTexts(double width, double height) {
  const RgbColor background = rgbOf(CoverArt::windowBackground(*this));
  RgbColor under = background;
  if (m_frost && width > 0 && height > 0) {
    // The texts' box, in the frost's pixels; the whole frost when the box is not known yet.
    const int fw = m_frost->get_width();
    const int fh = m_frost->get_height();
    int x0 = 0, y0 = 0, x1 = fw, y1 = fh;
    int tx = 0, ty = 0;
    const Gtk::Allocation box = m_texts.get_allocation();
    if (m_texts.get_mapped() && box.get_width() > 0 && m_texts.translate_coordinates(*this, 0, 0, tx, ty)) {
      x0 = std::clamp(static_cast<int>(std::floor(tx * fw / width)), 0, fw - 1);
      y0 = std::clamp(static_cast<int>(std::floor(ty * fh / height)), 0, fh - 1);
      x1 = std::clamp(static_cast<int>(std::ceil((tx + box.get_width()) * fw / width)), x0 + 1, fw);
      y1 = std::clamp(static_cast<int>(std::ceil((ty + box.get_height()) * fh / height)), y0 + 1, fh);
    }
    m_frost->flush();
    const unsigned char* data = m_frost->get_data();
    const int stride = m_frost->get_stride();
    double red = 0, green = 0, blue = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // Native-endian ARGB; the frost is opaque, so nothing is premultiplied away.
        const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
        red += ((pixel >> 16) & 0xFF) / 255.0;
        green += ((pixel >> 8) & 0xFF) / 255.0;
        blue += (pixel & 0xFF) / 255.0;
      }
    }
    const double count = static_cast<double>(x1 - x0) * (y1 - y0);
    under = HexColor::blend(background, kMaterial, {red / count, green / count, blue / count});
  }
  return HexColor::blend({0, 0, 0}, kShade, under);
}

void CoverSoftShield::fitTextColours(const RgbColor& under) {
  // The theme's text colour reads on the theme's background, but the frosted page shows
  // through the material: over a dark page under a light theme (or the other way round)
  // the hint fell to 2.3 to one. Each text keeps its colour where it reads, and is taken
  // toward black or white, only as far as needed, where it does not.
  const Gdk::RGBA fg = CoverArt::foreground(*this);
  const RgbColor text = rgbOf(fg);
  const RgbColor title = HexColor::readableOn(under, HexColor::blend(text, fg.get_alpha(), under), kTextContrast);
  const RgbColor hint =
      HexColor::readableOn(under, HexColor::blend(text, fg.get_alpha() * kSecondary, under), kTextContrast);
  auto apply = [](const Glib::RefPtr<Gtk::CssProvider>& style, std::optional<RgbColor>& shown, const RgbColor& want) {
    // Only a new colour restyles the labels, which paints the screen once more.
    if (shown && HexColor::hexString(*shown) == HexColor::hexString(want)) return;
    shown = want;
    try {
      style->load_from_data("label { color: " + cssColour(want) + "; }");
    } catch (const Glib::Error&) {
      // A colour written by hexString always parses; the theme's colours stay otherwise.
    }
  };
  apply(m_titleStyle, m_titleColour, title);
  apply(m_hintStyle, m_hintColour, hint);
}

bool CoverSoftShield::on_button_press_event(GdkEventButton* event) {
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) m_pressed = true;
  return true;
}

bool CoverSoftShield::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1 || !m_pressed) return true;
  m_pressed = false;
  if (auto* h = host()) h->reveal();
  return true;
}

void CoverSoftShield::on_map() {
  CoverScreen::on_map();
  if (m_appeared) return;
  m_appeared = true;
  if (!animationsOn()) {
    m_badgeScale = 1;
    return;
  }
  m_springStart = -1;
  m_tick = add_tick_callback(sigc::mem_fun(*this, &CoverSoftShield::onTick));
}

bool CoverSoftShield::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  const gint64 now = clock->get_frame_time();
  if (m_springStart < 0) m_springStart = now;
  const double t = (now - m_springStart) / 1e6;
  if (m_spring.settled(t)) {
    m_badgeScale = 1;
    m_badge->queue_draw();
    m_tick = 0;
    return false;
  }
  m_badgeScale = 0.85 + 0.15 * m_spring.value(t);
  m_badge->queue_draw();
  return true;
}

}  // namespace quvo
