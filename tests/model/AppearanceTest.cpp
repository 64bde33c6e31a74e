/*
 * Checks the appearance settings from single colours up to whole presets: reading and writing hex
 * colours, choosing text that stays legible on a background, the shared greens and their gradient,
 * CSS font lists, and presets written into Preferences. Many tests are tables of input and
 * expected output walked by one loop, so a new case is a new row. The preset tests need real
 * storage: they build a Store, whose Preferences write through to a Defaults folder, then compare
 * the signals sent, the values held and the text stored.
 */
#include "model/FontChoice.h"
#include "model/HexColor.h"
#include "model/Preferences.h"
#include "model/Theme.h"
#include "model/ThemePreset.h"
#include "platform/Defaults.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>

namespace quvo {
namespace {

namespace fs = std::filesystem;

// A settings store of its own over an empty defaults folder.
struct Store {
  explicit Store(const std::string& name)
      : folder(fresh(name)), defaults(folder), prefs(defaults, {"en_US"}) {}

  // Removes what an earlier run left and returns the path without creating the folder. Two stores
  // with the same name would share a folder and the second would wipe it, so each caller passes a
  // name of its own.
  static fs::path fresh(const std::string& name) {
    fs::path folder = test::testHome() / "appearance" / name;
    fs::remove_all(folder);
    return folder;
  }

  // Members are initialised in declaration order: the folder is emptied first, defaults is built
  // on it, and prefs gets a defaults that already exists. Reordering these fields would break
  // that.
  fs::path folder;
  Defaults defaults;
  Preferences prefs;
};

// A missing key and a value that is not text both come back as nullopt, which differs from a
// stored "". That lets a test tell a setting saved as empty from one never written.
std::optional<std::string> storedText(const Defaults& defaults, const std::string& key) {
  const auto value = defaults.object(key);
  if (!value || !value->is<std::string>()) return std::nullopt;
  return *value->get<std::string>();
}

// ---- HexColor ----------------------------------------------------------------------

TEST(HexColor, AcceptsSixOrThreeDigitsWithOptionalSignAndBlanks) {
  const RgbColor dark{11 / 255.0, 20 / 255.0, 26 / 255.0};
  const RgbColor abc{0xAA / 255.0, 0xBB / 255.0, 0xCC / 255.0};
  // Three digits are doubled, so "abc" reads as AABBCC and not as 0A0B0C. Spaces and tabs are
  // dropped at both ends; line breaks are not, as the next test shows.
  const std::vector<std::pair<std::string, RgbColor>> accepted = {
      {"#0B141A", dark},
      {"0b141a", dark},
      {"#0b141A", dark},
      {" \t#abc\t ", abc},
      {"abc", abc},
      {"#AbC", abc},
      {"#aabbcc", abc},
      {"#000000", {0, 0, 0}},
      {"#FFFFFF", {1, 1, 1}},
      {"  #FF0080", {1, 0, 128 / 255.0}},
  };
  for (const auto& [text, color] : accepted) {
    const auto read = HexColor::hex(text);
    // ASSERT and not EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(read) << '"' << text << '"';
    EXPECT_EQ(*read, color) << '"' << text << '"';
  }
}

TEST(HexColor, RefusesEverythingThatIsNotExactlyAColour) {
  // Several rows have a valid length but a bad character: "0x0B14" and "+0B141" are six long and
  // "+ab" is three, and number parsers such as strtol would take the prefix or the sign. The last
  // row gives its length explicitly, since a plain literal would end at the NUL and leave a valid
  // "#abc".
  const std::vector<std::string> refused = {
      "",          "#",         "##0B141A",  "##abc",     "#0B14",      "#0B141",      "#0B141A0",
      "#1234567",  "#0B141G",   "#abz",      "0x0B141A",  "0x0B14",     "0xabc",       "+0B141",
      "-0B141",    "+abc",      "+ab",       "-ab",       "#abc\n",     "\n#abc",      "#ab c",
      "# abc",     "#abc\r",    "#ａｂｃ",   "#0B141A;",  "rgb(0,0,0)", "black",       "#\xff\xfe\xfd",
      std::string("#abc\0", 5),
  };
  for (const auto& text : refused) EXPECT_FALSE(HexColor::hex(text)) << '"' << text << '"';
}

TEST(HexColor, TextOnPicksReadableTextByLuminance) {
  // Light backgrounds get #111B21 and dark ones #F1F4F6. Text that is no colour gets a third
  // value, #E9EDEF, so an unreadable setting is not taken for black or white. Pure green has a
  // luminance of 0.7152, above the threshold, while red has 0.2126 and blue 0.0722.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"#FFFFFF", "#111B21"},  // luminance 1
      {"#000000", "#F1F4F6"},
      {"#0B141A", "#F1F4F6"},  // the web client's dark background
      {"", "#E9EDEF"},
      {"white", "#E9EDEF"},
      {"#12345", "#E9EDEF"},
      // Green weighs most and blue least: swapped weights flip these.
      {"#00FF00", "#111B21"},
      {"#FF0000", "#F1F4F6"},
      {"#0000FF", "#F1F4F6"},
      // Either side of the 0.4 threshold: grey 169 is 0.3968 after linearising, 170 is 0.4020.
      {"#A9A9A9", "#F1F4F6"},
      {"#AAAAAA", "#111B21"},
      // Short forms and blanks read like hex() reads them.
      {" #fff ", "#111B21"},
      {"#69DB7C", "#111B21"},
      {"#1E5A34", "#F1F4F6"},
  };
  for (const auto& [background, text] : cases) EXPECT_EQ(HexColor::textOn(background), text) << background;
}

TEST(HexColor, ContrastFollowsTheWcagFormulaAndReadableTextReachesIt) {
  const RgbColor black{0, 0, 0};
  const RgbColor white{1, 1, 1};
  // The ratio is (lighter + 0.05) / (darker + 0.05) on luminances: 1.05 / 0.05 = 21 is the
  // maximum, and equal colours give 1.
  EXPECT_NEAR(HexColor::contrast(black, white), 21.0, 1e-9);
  EXPECT_NEAR(HexColor::contrast(white, white), 1.0, 1e-9);
  // Known pairs: #777 on white just fails AA, #767676 just passes.
  EXPECT_LT(HexColor::contrast(*HexColor::hex("#777777"), white), 4.5);
  EXPECT_GE(HexColor::contrast(*HexColor::hex("#767676"), white), 4.5);
  // The fraction is the share of the first colour: 0.25 × 1 + 0.75 × 0 = 0.25 in each channel.
  EXPECT_EQ(HexColor::blend(white, 0.25, black), (RgbColor{0.25, 0.25, 0.25}));

  // Whatever the background and the wanted colour, the text reaches 4.5 and is the wanted
  // colour itself when that already does.
  const std::vector<std::string> colours = {"#00A884", "#4DABF7", "#F783AC", "#FFA94D", "#B197FC", "#69DB7C",
                                            "#FFFFFF", "#000000", "#777777", "#2EC27E", "#F6F5F4", "#353535"};
  // All 144 ordered pairs run, including a colour on itself, where the contrast is 1 and
  // readableOn() has to move away from the wanted colour. #777777 is a tight background: white
  // reaches only 4.48 on it and black 4.69, so there the text has to go dark.
  for (const std::string& background : colours) {
    for (const std::string& wanted : colours) {
      const RgbColor bg = *HexColor::hex(background);
      const RgbColor want = *HexColor::hex(wanted);
      const RgbColor text = HexColor::readableOn(bg, want);
      EXPECT_GE(HexColor::contrast(text, bg), 4.5) << wanted << " on " << background;
      if (HexColor::contrast(want, bg) >= 4.5) {
        EXPECT_EQ(text, want) << wanted << " on " << background;
      }
    }
  }
}

TEST(HexColor, HexStringRoundsHalvesAwayAndClampsEveryChannel) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // NaN compares false with both bounds, so a plain clamp would pass it on to an integer
  // conversion with no defined result; the last row pins it to 00. In the row of small fractions
  // 0.4 rounds to 00, 1.6 to 02, and 0.99 × 255 = 252.45 to FC.
  const std::vector<std::pair<RgbColor, std::string>> cases = {
      {{0, 0, 0}, "#000000"},
      {{1, 1, 1}, "#FFFFFF"},
      {{11 / 255.0, 20 / 255.0, 26 / 255.0}, "#0B141A"},
      // 0.5 × 255 = 127.5 and 2.5 and 254.5 exactly: truncation or rounding to even
      // would give 7F, 02 and FE.
      {{0.5, 2.5 / 255, 254.5 / 255}, "#8003FF"},
      {{0.4 / 255, 1.6 / 255, 0.99}, "#0002FC"},
      // Extended-range picker colours stay a valid colour text.
      {{1.2, -0.1, 0.5}, "#FF0080"},
      {{-3, 40, 1.0001}, "#00FFFF"},
      {{nan, inf, -inf}, "#00FF00"},
  };
  for (const auto& [color, text] : cases) {
    EXPECT_EQ(HexColor::hexString(color), text) << color.red << ' ' << color.green << ' ' << color.blue;
  }
}

TEST(HexColor, EveryByteSurvivesTextAndBack) {
  for (int v = 0; v <= 255; ++v) {
    // The channels run differently so that swapped ones show: v = 1 gives the bytes 01, FE and 07.
    // As 7 shares no factor with 256, blue also passes through each byte value once.
    const RgbColor color{v / 255.0, (255 - v) / 255.0, ((v * 7) % 256) / 255.0};
    const std::string text = HexColor::hexString(color);
    // The sign and six digits: a small byte must keep its leading zero, as in "#01FE07".
    ASSERT_EQ(text.size(), 7u);
    const auto read = HexColor::hex(text);
    ASSERT_TRUE(read) << text;
    // The doubles are compared exactly, so hex() has to yield the very value that v / 255.0 gives.
    // Multiplying by a rounded 1 / 255 could differ in the last bit.
    EXPECT_EQ(*read, color) << text;
  }
}

// ---- Theme -------------------------------------------------------------------------

TEST(Theme, GreensAreThePaletteColoursAndTheGradientRunsBrightToGreen) {
  const auto& green = Theme::green();
  // The hex text carries no alpha, so the three channels are copied into an RgbColor and alpha is
  // checked apart.
  EXPECT_EQ(HexColor::hexString({green.red, green.green, green.blue}), "#00A884");
  EXPECT_EQ(green.alpha, 1);
  const auto& bright = Theme::greenBright();
  EXPECT_EQ(HexColor::hexString({bright.red, bright.green, bright.blue}), "#25D366");
  EXPECT_EQ(bright.alpha, 1);

  const auto& gradient = Theme::gradient();
  EXPECT_EQ(gradient.stops[0], bright);
  EXPECT_EQ(gradient.stops[1], green);
  // Points are fractions of the width and height. A right-to-left layout mirrors x alone, so the
  // start (0, 0) becomes (1, 0) and the end (1, 1) becomes (0, 1).
  EXPECT_EQ(gradient.start.inLayout(false), (Theme::UnitPoint{0, 0}));
  EXPECT_EQ(gradient.end.inLayout(false), (Theme::UnitPoint{1, 1}));
  // Leading is the right edge in an Arabic layout.
  EXPECT_EQ(gradient.start.inLayout(true), (Theme::UnitPoint{1, 0}));
  EXPECT_EQ(gradient.end.inLayout(true), (Theme::UnitPoint{0, 1}));
  // Made once: every caller shares the same constants.
  EXPECT_EQ(&Theme::gradient(), &gradient);
}

// ---- FontChoice --------------------------------------------------------------------

TEST(FontChoice, StoredNamesAreExactCaseNames) {
  const std::vector<std::pair<FontChoice, std::string>> names = {
      {FontChoice::default_, "default"}, {FontChoice::system, "system"}, {FontChoice::rounded, "rounded"},
      {FontChoice::serif, "serif"},      {FontChoice::mono, "mono"},     {FontChoice::custom, "custom"},
  };
  // A choice added to the list without a row here fails at this point, and stopping keeps the loop
  // below within both lists.
  ASSERT_EQ(names.size(), kAllFontChoices.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(kAllFontChoices[i], names[i].first);
    EXPECT_EQ(toString(names[i].first), names[i].second);
    EXPECT_EQ(fontChoiceFromString(names[i].second), names[i].first);
    EXPECT_FALSE(title(names[i].first).empty());
  }
  // Reading does not trim, fold case or match prefixes, and unknown text gives an empty optional,
  // so the fallback is left to the caller.
  for (const char* unknown : {"", "Default", "SYSTEM", "default_", " mono", "monospace", "sans"}) {
    EXPECT_FALSE(fontChoiceFromString(unknown)) << unknown;
  }
}

TEST(FontChoice, CssFamiliesForEveryChoice) {
  using F = FontChoice;
  const std::string tail = ", -apple-system, sans-serif";
  // The name counts for custom alone, and nullopt means that no font is imposed. A custom name is
  // trimmed, loses its quotes, is escaped and then quoted again: the DejaVu row loses its outer
  // blanks, then three quotes. A line break becomes \a and a blank; the blank ends the CSS escape,
  // so that a following letter such as "b" is not read as another hex digit.
  const std::vector<std::tuple<F, std::string, std::optional<std::string>>> cases = {
      {F::default_, "", std::nullopt},
      {F::default_, "Avenir Next", std::nullopt},  // the page keeps its own font whatever the name
      {F::system, "Avenir Next", "-apple-system, BlinkMacSystemFont, sans-serif"},
      {F::rounded, "", "ui-rounded, -apple-system, sans-serif"},
      {F::serif, "", "ui-serif, Georgia, serif"},
      {F::mono, "x", "ui-monospace, Menlo, monospace"},
      {F::custom, "Avenir Next", "\"Avenir Next\"" + tail},
      {F::custom, "  \t Avenir Next \n\r\n", "\"Avenir Next\"" + tail},
      {F::custom, "\u00a0Cantarell\u2028", "\"Cantarell\"" + tail},  // Unicode spaces and line separators too
      {F::custom, "", std::nullopt},
      {F::custom, " \t\n\r ", std::nullopt},
      // Quotes go after trimming, so blanks inside them stay.
      {F::custom, "\" Fira Code \"", "\" Fira Code \"" + tail},
      {F::custom, "  \"DejaVu\" Sans\"  ", "\"DejaVu Sans\"" + tail},
      {F::custom, "Noto Sans العربية", "\"Noto Sans العربية\"" + tail},
      // A backslash or a line break inside the name would end or break the quoted CSS
      // string; escaped, the name stays one family.
      {F::custom, "Evil\\", "\"Evil\\\\\"" + tail},
      {F::custom, "a\";}body{display:none}", "\"a;}body{display:none}\"" + tail},
      {F::custom, "Two\nLines", "\"Two\\a Lines\"" + tail},
  };
  for (const auto& [choice, name, expected] : cases) {
    EXPECT_EQ(css(choice, name), expected) << toString(choice) << " \"" << name << '"';
  }
}

// ---- ThemePreset -------------------------------------------------------------------

TEST(ThemePreset, StoredNamesAreExactCaseNames) {
  const std::vector<std::string> names = {"whatsapp", "midnight", "ocean", "rose", "forest", "graphite", "custom"};
  ASSERT_EQ(names.size(), kAllThemePresets.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(toString(kAllThemePresets[i]), names[i]);
    EXPECT_EQ(themePresetFromString(names[i]), kAllThemePresets[i]);
  }
  for (const char* unknown : {"", "WhatsApp", "Ocean", "OCEAN", "ocean ", "sunset", "aurora", "default"}) {
    EXPECT_FALSE(themePresetFromString(unknown)) << unknown;
  }
  EXPECT_EQ(title(ThemePreset::whatsapp), "WhatsApp");
  EXPECT_EQ(title(ThemePreset::graphite), "Graphite");
}

// What each preset leaves in the settings, and the order in which it stores them.
struct PresetCase {
  ThemePreset preset;
  // Where a preset leaves a setting alone, its row repeats the starting value, so the same
  // comparisons serve for written and untouched settings.
  std::string accent, kind, gradient, bubbleOut, bubbleIn;
  std::vector<std::string> order;
};

TEST(ThemePreset, ApplyWritesEveryPresetInOrder) {
  const std::vector<std::string> all = {"themePreset",       "accentColor",    "wallpaperKind",
                                        "wallpaperGradient", "bubbleOutColor", "bubbleInColor"};
  // Starting values that no preset writes, so any setting a preset should leave alone
  // and does not shows up.
  const std::string accent0 = "#123456", kind0 = "image", gradient0 = "sunset", out0 = "#ABCDEF", in0 = "#FEDCBA";
  using P = ThemePreset;
  // The first row clears the accent and both bubble colours but never writes the gradient, and the
  // custom row stores its own name and nothing else.
  const std::vector<PresetCase> cases = {
      {P::whatsapp, "", "default", gradient0, "", "", {"themePreset", "accentColor", "wallpaperKind",
                                                        "bubbleOutColor", "bubbleInColor"}},
      {P::midnight, "#8EA2FF", "gradient", "midnight", "#2E3B6E", "#1B2236", all},
      {P::ocean, "#3BC9DB", "gradient", "ocean", "#0F5C6E", "#14323D", all},
      {P::rose, "#F783AC", "gradient", "rose", "#6E2448", "#2E1B26", all},
      {P::forest, "#69DB7C", "gradient", "forest", "#1E5A34", "#16291E", all},
      {P::graphite, "#C1C7CD", "gradient", "graphite", "#3D434A", "#24272B", all},
      {P::custom, accent0, kind0, gradient0, out0, in0, {"themePreset"}},
  };
  ASSERT_EQ(cases.size(), kAllThemePresets.size());
  for (const auto& c : cases) {
    const std::string name(toString(c.preset));
    SCOPED_TRACE(name);
    Store store("apply-" + name);
    auto& p = store.prefs;
    // The midnight row starts with its own name already set and still expects "themePreset" in its
    // order: an assignment has to signal even when the value stays the same.
    p.themePreset = std::string("midnight");
    p.accentColor = accent0;
    p.wallpaperKind = kind0;
    p.wallpaperGradient = gradient0;
    p.bubbleOutColor = out0;
    p.bubbleInColor = in0;

    // The handlers are connected after the starting values are assigned, so order records the
    // writes of apply() alone.
    std::vector<std::string> order;
    std::vector<sigc::connection> connections;
    for (auto* s : {&p.themePreset, &p.accentColor, &p.wallpaperKind, &p.wallpaperGradient, &p.bubbleOutColor,
                    &p.bubbleInColor}) {
      // The pointer s is captured by copy because the loop variable is gone when the signal fires.
      connections.push_back(s->signalChanged().connect([&order, s] { order.push_back(s->key()); }));
    }
    apply(c.preset, p);
    // The handlers refer to order, which is destroyed before store; once disconnected, none is
    // left pointing at it.
    for (auto& connection : connections) connection.disconnect();

    EXPECT_EQ(order, c.order);
    EXPECT_EQ(p.themePreset(), name);
    EXPECT_EQ(p.accentColor(), c.accent);
    EXPECT_EQ(p.wallpaperKind(), c.kind);
    EXPECT_EQ(p.wallpaperGradient(), c.gradient);
    EXPECT_EQ(p.bubbleOutColor(), c.bubbleOut);
    EXPECT_EQ(p.bubbleInColor(), c.bubbleIn);
    // Each value is in the defaults at once, not only in memory.
    EXPECT_EQ(storedText(store.defaults, "themePreset"), name);
    // For the whatsapp preset this has to be a stored "", which storedText() keeps apart from a
    // missing key.
    EXPECT_EQ(storedText(store.defaults, "accentColor"), c.accent);
    EXPECT_EQ(storedText(store.defaults, "wallpaperKind"), c.kind);
    EXPECT_EQ(storedText(store.defaults, "wallpaperGradient"), c.gradient);
    EXPECT_EQ(storedText(store.defaults, "bubbleOutColor"), c.bubbleOut);
    EXPECT_EQ(storedText(store.defaults, "bubbleInColor"), c.bubbleIn);

    // The values table agrees with what was written, and every colour and gradient id is usable.
    if (const auto v = values(c.preset)) {
      EXPECT_EQ(v->accent, c.accent);
      EXPECT_EQ(v->gradient, c.gradient);
      for (auto colour : {v->accent, v->bubbleOut, v->bubbleIn}) EXPECT_TRUE(HexColor::hex(colour)) << colour;
    }
  }
  // These two have no fixed colours to look up, since one resets to empty values and the other
  // keeps what is set, so callers must handle an empty result.
  EXPECT_FALSE(values(ThemePreset::whatsapp));
  EXPECT_FALSE(values(ThemePreset::custom));
}

TEST(ThemePreset, WhatsappAfterOceanKeepsTheGradientButReturnsToTheDefaultWallpaper) {
  Store store("whatsapp-after-ocean");
  apply(ThemePreset::ocean, store.prefs);
  apply(ThemePreset::whatsapp, store.prefs);
  // Ocean set the kind to "gradient" and the id to "ocean"; the second preset writes the kind and
  // leaves the id as it was.
  EXPECT_EQ(store.prefs.wallpaperGradient(), "ocean");
  EXPECT_EQ(store.prefs.wallpaperKind(), "default");
  EXPECT_EQ(store.prefs.themePreset(), "whatsapp");
  // And it survives a restart of the store.
  Preferences again(store.defaults, {"en_US"});
  EXPECT_EQ(again.wallpaperGradient(), "ocean");
  EXPECT_EQ(again.accentColor(), "");
}

}  // namespace
}  // namespace quvo
