// The privacy layer in the real engine, against the stand-in web client: what is blurred,
// when it shows, how the layer degrades when the page changes under it, and that it never
// lets a frame through unblurred.
#include "model/AppState.h"
#include "model/BlurCategory.h"
#include "model/Preferences.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"
#include "support/ui/PageHarness.h"
#include "web/PrivacyEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace quvo::test {
namespace {

const std::vector<std::string> kAll = {"names", "previews", "avatars", "messages", "media", "status", "typing"};
// The categories on screen in the chat list and an open conversation (status has a view of
// its own, which replaces the chat list).
const std::vector<std::string> kListAndChat = {"names", "previews", "avatars", "messages", "media", "typing"};

using Configure = std::function<void(Preferences&)>;

BlurCategorySet categories(const std::vector<std::string>& names) {
  BlurCategorySet set;
  for (const auto& name : names) {
    auto category = blurCategoryFromString(name);
    EXPECT_TRUE(category) << name;
    if (category) set.insert(*category);
  }
  return set;
}

// Raw objects, for values the typed settings cannot hold.
json settingsWith(std::initializer_list<std::pair<const char*, json>> changes) {
  json settings = PageHarness::defaultSettings();
  for (const auto& [key, value] : changes) settings[key] = value;
  return settings;
}

json live(json settings, bool shield, bool peek, bool hiddenOn) {
  settings["shield"] = shield;
  settings["peek"] = peek;
  settings["hiddenOn"] = hiddenOn;
  return settings;
}

std::string url(const std::string& query = "?chat=0") { return pageFixture().url() + query; }

// The page with a chat open and the archived drawer out, so every list and conversation
// category has elements on screen.
void openEverything(PageHarness& page) {
  page.fixture("openArchived()");
  ASSERT_TRUE(page.waitPage("document.querySelectorAll('[role=row]').length > 20"));
}

class PageBlur : public ::testing::Test {
 protected:
  json state(const std::string& category) { return m_page->fixture("blurState(" + PageHarness::literal(category) + ")"); }
  void expectBlurred(const std::string& category, double radius, const std::string& why) {
    json s = state(category);
    EXPECT_GT(s["count"].get<int>(), 0) << category << ": nothing on screen (" << why << ")";
    EXPECT_EQ(s["blurred"], s["count"]) << category << " not all blurred (" << why << ")";
    EXPECT_EQ(s["radii"], json::array({radius})) << category << " radius (" << why << ")";
  }
  void expectClear(const std::string& category, const std::string& why) {
    json s = state(category);
    EXPECT_GT(s["count"].get<int>(), 0) << category << ": nothing on screen (" << why << ")";
    EXPECT_EQ(s["blurred"], 0) << category << " blurred (" << why << ")";
  }
  void start(Configure configure = {}, const std::string& query = "?chat=0") {
    PageHarness::Options options;
    options.prefs = std::move(configure);
    m_page = std::make_unique<PageHarness>(pageFixture(), options);
    ASSERT_TRUE(m_page->load(url(query)));
    openEverything(*m_page);
  }
  std::unique_ptr<PageHarness> m_page;
};

// Each category alone blurs its own content with the configured radius and nothing of the
// others; switching the blur off or choosing no category shows everything.
TEST_F(PageBlur, EachCategoryBlursItsOwnContentWithTheConfiguredRadius) {
  start([](Preferences& p) { p.blurStrength = 11; });
  Preferences& prefs = m_page->prefs();
  for (const auto& category : kListAndChat) {
    prefs.categories = categories({category});
    m_page->sync();
    expectBlurred(category, 11, "only " + category + " chosen");
    for (const auto& other : kListAndChat) {
      if (other != category) expectClear(other, "only " + category + " chosen");
    }
  }
  prefs.categories = categories(kAll);
  m_page->sync();
  for (const auto& category : kListAndChat) expectBlurred(category, 11, "all chosen");

  prefs.privacyEnabled = false;
  m_page->sync();
  for (const auto& category : kListAndChat) expectClear(category, "blur switched off");

  prefs.privacyEnabled = true;
  prefs.categories = BlurCategorySet{};
  m_page->sync();
  for (const auto& category : kListAndChat) expectClear(category, "no category chosen");
}

TEST_F(PageBlur, StatusListAndOpenStoryFollowTheStatusCategory) {
  start([](Preferences& p) {
    p.categories = categories({"status"});
    p.blurStrength = 6;
  });
  m_page->fixture("showStatus()");
  expectBlurred("status", 6, "status list");
  m_page->fixture("openStory('Alice Example')");
  expectBlurred("status", 6, "story open");
  m_page->prefs().categories = categories({"names"});
  m_page->sync();
  json s = state("status");
  // The story's picture and caption belong to status alone.
  EXPECT_LT(s["blurred"].get<int>(), s["count"].get<int>());
}

TEST_F(PageBlur, PeekShowsEverythingAndTheShieldCoversEverything) {
  start([](Preferences& p) { p.categories = categories(kAll); });
  m_page->state().peeking = true;
  m_page->sync();
  for (const auto& category : kListAndChat) expectClear(category, "peeking");

  // The shield (the lock covers the chats) wins over peek and over a switched-off blur,
  // also with no category chosen, and lays an opaque veil.
  m_page->prefs().categories = BlurCategorySet{};
  m_page->state().locked = true;
  for (bool on : {true, false}) {
    m_page->prefs().privacyEnabled = on;
    m_page->sync();
    const std::string why = on ? "shield while peeking" : "shield, blur switched off";
    for (const auto& category : kListAndChat) expectBlurred(category, 8, why);
    EXPECT_NE(m_page->evalPage("getComputedStyle(document.documentElement, '::after').content"), "none") << why;
  }

  m_page->state().locked = false;
  m_page->state().peeking = false;
  m_page->sync();
  EXPECT_EQ(m_page->evalPage("getComputedStyle(document.documentElement, '::after').content"), "none");
  for (const auto& category : kListAndChat) expectClear(category, "shield lifted, blur off");
}

// The rules are in place from document start: content the page makes while it is still
// being parsed is blurred before anything is painted.
TEST_F(PageBlur, RulesAreInPlaceWhileThePageIsParsed) {
  start();
  EXPECT_EQ(m_page->evalPage("window.parseTimeFilter"), "blur(8px)");
}

// A settings object without the live keys (a page reloaded before the application pushed)
// and even a script whose configuration never arrived keep the blur on.
TEST_F(PageBlur, ABrokenByteOrAMistypedConfigurationUnblursNothing) {
  // A byte that is no UTF-8 in a setting costs only that character: the settings still
  // arrive whole, and with them what they blur and how much.
  start([](Preferences& p) {
    p.customCSS = std::string("\xff");
    p.categories = BlurCategorySet{BlurCategory::names, BlurCategory::messages};
    p.blurStrength = 3;
  });
  const json installed = json::parse(m_page->engine().installedSignature());
  EXPECT_EQ(installed["css"], "\xEF\xBF\xBD");
  for (const auto& category : {"names", "messages"}) expectBlurred(category, 3, "settings holding a broken byte");
  // A configuration of the wrong kinds takes nothing away.
  m_page->push(json{{"on", "yes"}, {"cats", "names"}, {"blur", "wide"}});
  for (const auto& category : {"names", "messages"}) expectBlurred(category, 3, "mistyped configuration");
  EXPECT_EQ(m_page->eval("window.__quvo.set(42)"), false);
}

// Hovering a chat row shows its content after the configured delay (a delayed CSS
// transition, driven here by real pointer motion through GTK) and blurs it again when the
// pointer leaves; with hover reveal off, hovering shows nothing.
TEST_F(PageBlur, HoverShowsARowAfterTheDelay) {
  start([](Preferences& p) { p.hoverDelay = 400; }, "?chat=0");
  const std::string name = "document.querySelector('#pane-side [role=row] span[title][dir=auto]')";
  json point = m_page->fixture("rowPoint('Alice Example')");
  ASSERT_TRUE(point.is_object());
  m_page->pointerMove(point["x"], point["y"]);
  ASSERT_TRUE(m_page->waitPage(name + ".getAnimations().length > 0 || getComputedStyle(" + name + ").filter === 'none'"));
  json delays = m_page->evalPage(name + ".getAnimations().map(function(a){return a.effect.getTiming().delay})");
  if (!delays.empty()) {
    EXPECT_EQ(delays, json::array({400})) << "the reveal waits for the delay";
  }
  EXPECT_TRUE(m_page->waitPage("getComputedStyle(" + name + ").filter === 'none'"));
  // The preview and avatar of the same row show with it; other rows stay blurred.
  EXPECT_EQ(m_page->evalPage("getComputedStyle(document.querySelector('#pane-side [role=row] img')).filter"), "none");
  EXPECT_EQ(m_page->evalPage("getComputedStyle(document.querySelectorAll('#pane-side [role=row] span[title][dir=auto]')[3]).filter"),
            "blur(8px)");

  m_page->pointerMove(900, 400);  // over the conversation
  EXPECT_TRUE(m_page->waitPage("getComputedStyle(" + name + ").filter === 'blur(8px)'"));

  m_page->prefs().revealOnHover = false;
  m_page->sync();
  m_page->pointerMove(point["x"], point["y"]);
  spinFor(0.6);
  EXPECT_EQ(m_page->evalPage("getComputedStyle(" + name + ").filter"), "blur(8px)");
}

TEST_F(PageBlur, HoverShowsAMessageBubble) {
  start([](Preferences& p) { p.hoverDelay = 0; });
  auto bubble = m_page->centreOf("#main [data-pre-plain-text]");
  ASSERT_TRUE(bubble);
  const std::string text = "document.querySelector('#main [data-pre-plain-text]')";
  EXPECT_EQ(m_page->evalPage("getComputedStyle(" + text + ").filter"), "blur(8px)");
  m_page->pointerMove(bubble->first, bubble->second);
  EXPECT_TRUE(m_page->waitPage("getComputedStyle(" + text + ").filter === 'none'"));
}

// The page keeps whole names, previews and message texts in title attributes, which the
// engine shows as tooltips, blurred or not. None is reachable while its category blurs,
// also on rows and bubbles the page adds later and titles it sets again; they come back
// with the category off, while peeking, and in the row the pointer reveals.
TEST_F(PageBlur, NoBlurredTextIsReachableAsATooltip) {
  start([](Preferences& p) {
    p.categories = categories(kAll);
    p.hoverDelay = 0;
  });
  ASSERT_NO_FATAL_FAILURE(m_page->parkPointerOutside());
  const std::string texts = PageHarness::literal(json{"names", "previews", "messages"});
  auto leaks = [&] { return m_page->fixture("tooltipLeaks(" + texts + ")"); };
  for (const char* category : {"names", "previews", "messages"}) {
    EXPECT_GT(m_page->fixture("titledCount(" + PageHarness::literal(category) + ")").get<int>(), 0)
        << "the stand-in page gives its " << category << " titles";
  }
  EXPECT_EQ(leaks(), json::array());

  // What the page adds and sets again later.
  m_page->fixture("addRows(4)");
  m_page->fixture("addBubbles(8)");
  m_page->fixture("setTyping('Alice Example', true)");
  m_page->fixture("scrollList(500)");
  m_page->fixture("scrollList(0)");
  m_page->fixture("openChat('Dev Team')");
  EXPECT_EQ(leaks(), json::array());
  EXPECT_EQ(m_page->fixture("rowTitle('Bob Stone')"), "");

  // The category off, or a peek: the page's titles are back as they were.
  m_page->prefs().categories = categories({"avatars", "media"});
  m_page->sync();
  EXPECT_EQ(m_page->fixture("rowTitle('Bob Stone')"), "Bob Stone");
  EXPECT_NE(leaks(), json::array());
  m_page->prefs().categories = categories(kAll);
  m_page->sync();
  EXPECT_EQ(leaks(), json::array());
  m_page->state().peeking = true;
  m_page->sync();
  EXPECT_EQ(m_page->fixture("rowTitle('Bob Stone')"), "Bob Stone");
  m_page->state().peeking = false;
  m_page->sync();
  EXPECT_EQ(leaks(), json::array());

  // The row the pointer reveals has its titles; the others keep none, and the row loses
  // them again when the pointer moves on.
  m_page->fixture("closeArchived()");
  json point = m_page->fixture("rowPoint('Bob Stone')");
  ASSERT_TRUE(point.is_object());
  m_page->pointerMove(point["x"], point["y"]);
  EXPECT_TRUE(m_page->waitPage("window.fixture.rowTitle('Bob Stone') === 'Bob Stone'"));
  EXPECT_EQ(m_page->fixture("rowTitle('Carol Diaz')"), "");
  json other = m_page->fixture("rowPoint('Carol Diaz')");
  m_page->pointerMove(other["x"], other["y"]);
  EXPECT_TRUE(m_page->waitPage("window.fixture.rowTitle('Bob Stone') === ''"));
  EXPECT_TRUE(m_page->waitPage("window.fixture.rowTitle('Carol Diaz') === 'Carol Diaz'"));

  // With hover reveal off, resting on a row gives it no titles back.
  m_page->prefs().revealOnHover = false;
  m_page->sync();
  m_page->pointerMove(point["x"], point["y"]);
  spinFor(0.3);
  EXPECT_EQ(leaks(), json::array());
}

// The engine draws a drag's image without the blur, so the layer calls off every drag
// whose content is blurred on screen, and no other: a selection counts by each text and
// picture in it, a boundary that only touches a node (as a triple click's selection ends
// at the start of the next message) does not take it in, and a dragged element counts by
// itself, what is around it and what is in it. A peek lets all drag; the shield none.
TEST_F(PageBlur, ADragIsCalledOffExactlyWhenWhatItCarriesIsBlurred) {
  start([](Preferences& p) { p.categories = categories({"messages", "media"}); });
  const std::string prelude =
      "var heading = document.querySelector('#main header span[title]');"
      "var message = document.querySelector('[data-pre-plain-text]');"
      "var face = document.querySelector('#main header img');"
      "function first(n) { return document.createTreeWalker(n, NodeFilter.SHOW_TEXT).nextNode(); }"
      "function select(a, ao, b, bo) { var r = document.createRange(); r.setStart(a, ao); r.setEnd(b, bo);"
      "  getSelection().removeAllRanges(); getSelection().addRange(r); }"
      "function drag(target) { var e = new DragEvent('dragstart', { bubbles: true, cancelable: true });"
      "  target.dispatchEvent(e); return e.defaultPrevented; }";
  ASSERT_EQ(m_page->evalPage(prelude + "!!(heading && message && face && first(heading) && first(message))"), true);
  struct Case {
    const char* what;
    const char* code;
    bool calledOff;
  };
  const std::vector<Case> cases = {
      {"a name (names not blurred)",
       "select(first(heading), 0, first(heading), first(heading).length); drag(heading)", false},
      {"a name and the start of the message after it",
       "select(first(heading), 0, first(message), 3); drag(heading)", true},
      {"a name up to where a message starts", "select(first(heading), 0, message, 0); drag(heading)", false},
      {"a blurred message alone", "select(first(message), 0, first(message), 4); drag(first(message).parentNode)",
       true},
      {"the header's picture (avatars not blurred)", "getSelection().removeAllRanges(); drag(face)", false},
      {"a blurred picture",
       "getSelection().removeAllRanges(); var p = document.querySelector('#main img[src^=\"blob:\"]'); "
       "p ? drag(p) : 'no picture'",
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(m_page->evalPage(prelude + c.code), c.calledOff) << c.what;

  m_page->state().peeking = true;
  m_page->sync();
  for (const Case& c : cases) EXPECT_EQ(m_page->evalPage(prelude + c.code), false) << c.what << ", peeking";
  m_page->state().peeking = false;
  m_page->state().locked = true;
  m_page->sync();
  for (const Case& c : cases) EXPECT_EQ(m_page->evalPage(prelude + c.code), true) << c.what << ", under the shield";
}

// The engine keeps :hover where a window came over the page, and the item stays shown under
// it. Told that the pointer left, the page ends every reveal until it is told the pointer
// entered again and the pointer moves on: neither the move the engine passes on at the
// crossing point (into the window over the page) nor its replay of the last position counts.
TEST_F(PageBlur, ALeftPointerEndsEveryRevealUntilItEntersAndMovesAgain) {
  start([](Preferences& p) { p.hoverDelay = 0; });
  m_page->fixture("closeArchived()");
  ASSERT_NO_FATAL_FAILURE(m_page->parkPointerOutside());
  const std::string bob = "window.fixture.rowTitle('Bob Stone')";
  json point = m_page->fixture("rowPoint('Bob Stone')");
  ASSERT_TRUE(point.is_object());
  const std::string filter =
      "getComputedStyle(document.elementFromPoint(" + point["x"].dump() + ", " + point["y"].dump() +
      ").closest('[role=row]').querySelector('span[title][dir=auto]')).filter";
  m_page->pointerMove(point["x"], point["y"]);
  ASSERT_TRUE(m_page->waitPage(filter + " === 'none'"));
  ASSERT_TRUE(m_page->waitPage(bob + " === 'Bob Stone'"));

  m_page->engine().pointerLeft();
  EXPECT_TRUE(m_page->waitPage(filter + " === 'blur(8px)'"));
  EXPECT_TRUE(m_page->waitPage(bob + " === ''")) << "the revealed row's titles are put aside again";
  m_page->pointerMove(point["x"].get<double>() + 3, point["y"]);
  spinFor(0.3);
  EXPECT_EQ(m_page->evalPage(filter), "blur(8px)") << "the move to the crossing point is not the pointer back";

  m_page->engine().pointerEntered();
  m_page->pointerMove(point["x"].get<double>() + 3, point["y"]);
  spinFor(0.3);
  EXPECT_EQ(m_page->evalPage(filter), "blur(8px)") << "the replayed position is not a move";

  m_page->pointerMove(point["x"].get<double>() + 6, point["y"]);
  EXPECT_TRUE(m_page->waitPage(filter + " === 'none'")) << "shown again once the pointer moves over it";
  EXPECT_TRUE(m_page->waitPage(bob + " === 'Bob Stone'"));
}

// How a pane is covered, read from the page: "covered" when the pane is blurred whole, or,
// when Quvo's strip lies inside it, when everything beside the strip and beside what holds
// it is blurred; "clear" when none of that is blurred; "partly" otherwise. And whether the
// strip itself is blurred through anything.
constexpr const char* kCoverState = R"JS(
(function (selector) {
  function blurred(n) { return getComputedStyle(n).filter.indexOf('blur(') === 0; }
  var pane = document.querySelector(selector);
  if (!pane) return 'absent';
  var strip = document.getElementById('quvo-r7-bar');
  var stripBlurred = false;
  for (var a = strip; a; a = a.parentElement) if (blurred(a)) stripBlurred = true;
  var state;
  if (!strip || !pane.contains(strip)) {
    state = blurred(pane) ? 'covered' : 'clear';
  } else {
    var all = 0, hit = 0;
    for (var n = strip; n !== pane; n = n.parentElement) {
      Array.prototype.forEach.call(n.parentElement.children, function (c) {
        if (c === n) return;
        all++;
        if (blurred(c)) hit++;
      });
    }
    state = blurred(pane) ? 'covered' : hit === 0 ? 'clear' : hit === all ? 'covered' : 'partly';
  }
  return state + (stripBlurred ? ', strip blurred' : '');
})
)JS";

std::string coverState(PageHarness& page, const std::string& pane) {
  return page.evalPage(std::string(kCoverState) + "(" + PageHarness::literal(pane) + ")").get<std::string>();
}

// The page changed under the layer: a category that must match a pane on screen finds
// nothing there. The pane is covered whole, and the diagnostics say so with counts only.
// Quvo's own strip, inside the conversation, stays out of the cover.
struct Degrade {
  const char* variant;
  const char* coveredPane;  // selector of the pane that must be covered
  const char* category;
  const char* pane;  // the pane's name in the diagnostics
};

class PageDegrade : public ::testing::TestWithParam<Degrade> {};

TEST_P(PageDegrade, CoversThePaneAndReportsCountsOnly) {
  const Degrade& c = GetParam();
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url(std::string("?chat=0&variant=") + c.variant)));
  ASSERT_TRUE(page.waitPage("!!document.getElementById('quvo-r7-bar')"));
  EXPECT_TRUE(waitFor("the pane covered", [&] { return coverState(page, c.coveredPane) == "covered"; },
                      [&] { return coverState(page, c.coveredPane); }));
  std::string diagnostics = page.eval("window.__quvo.diagnostics()");
  const std::string paneLine = std::string("\npane ") + c.pane + ": on screen (";
  const auto at = diagnostics.find(paneLine);
  ASSERT_NE(at, std::string::npos) << diagnostics;
  const std::string line = diagnostics.substr(at + 1, diagnostics.find('\n', at + 1) - at - 1);
  EXPECT_NE(line.find(std::string(c.category) + " 0"), std::string::npos) << line;
  EXPECT_NE(line.find(std::string(", covered (") + c.category + " found nothing)"), std::string::npos) << line;
  EXPECT_NE(diagnostics.find(std::string(c.category) + ": 0 "), std::string::npos) << diagnostics;
  // Counts only: no chat name and no message text of the page appears.
  json words = page.evalPage(
      "(function(){var w=new Set();document.querySelectorAll('#app span,#app div').forEach(function(e){"
      "if(e.children.length===0&&e.textContent.trim().length>3)w.add(e.textContent.trim())});return Array.from(w)})()");
  ASSERT_FALSE(words.empty());
  for (const auto& word : words) {
    EXPECT_EQ(diagnostics.find(word.get<std::string>()), std::string::npos) << "diagnostics name page text: " << word;
  }
  // Peeking shows the pane; a category switched off needs no cover.
  page.state().peeking = true;
  page.sync();
  EXPECT_EQ(coverState(page, c.coveredPane), "clear");
  page.state().peeking = false;
  page.prefs().categories = categories({"avatars"});
  page.sync();
  EXPECT_EQ(coverState(page, c.coveredPane), "clear");
}

INSTANTIATE_TEST_SUITE_P(
    Variants, PageDegrade,
    ::testing::Values(Degrade{"nohook-names", "#pane-side", "names", "list"}, Degrade{"nohook-names", "#main header", "names", "header"},
                      Degrade{"nohook-messages", "#main", "messages", "chat"}),
    [](const auto& info) {
      std::string name = std::string(info.param.variant) + "_" + info.param.category + "_" + std::to_string(info.index);
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// A message row no hook knows (on the page as a session shows it in 2026: a deleted message,
// forwarded and edited labels) costs that row, not the conversation: it is blurred whole and
// shows on hover like any message, alone; the conversation is not covered and Quvo's strip
// is never blurred.
TEST(PageUnknownRows, AnUnknownRowIsBlurredWholeAndShowsOnHoverAlone) {
  PageHarness::Options options;
  options.prefs = [](Preferences& p) { p.hoverDelay = 0; };
  PageHarness page(pageFixture(), options);
  ASSERT_TRUE(page.load(url("?chat=0&variant=busy")));
  ASSERT_TRUE(page.waitPage("!!document.getElementById('quvo-r7-bar')"));
  ASSERT_NO_FATAL_FAILURE(page.parkPointerOutside());
  const std::string deleted =
      "Array.from(document.querySelectorAll('#main [role=row]')).filter(function(r){"
      "return /This message was deleted/.test(r.textContent)})[0]";
  ASSERT_TRUE(page.waitPage("!!(" + deleted + ") && (" + deleted + ").hasAttribute('data-quvo-unknown')"))
      << "the deleted message's row is not taken as unknown";
  const std::string filterOf = "getComputedStyle(" + deleted + ").filter";
  EXPECT_EQ(page.evalPage(filterOf), "blur(8px)");
  EXPECT_EQ(coverState(page, "#main"), "clear") << "one unknown row cost the whole conversation";
  const std::string diagnostics = page.eval("window.__quvo.diagnostics()");
  const auto at = diagnostics.find("\npane chat: on screen (");
  ASSERT_NE(at, std::string::npos) << diagnostics;
  const std::string line = diagnostics.substr(at + 1, diagnostics.find('\n', at + 1) - at - 1);
  EXPECT_EQ(line.find("covered"), std::string::npos) << line;
  EXPECT_EQ(line.find(", unknown rows 0"), std::string::npos) << "the diagnostics count no unknown row: " << line;
  // Every message is still blurred, on itself or through its row.
  for (const char* category : {"messages", "media"}) {
    json s = page.fixture(std::string("blurState('") + category + "')");
    EXPECT_EQ(s["blurred"], s["count"]) << category;
  }

  // The pointer over the unknown row shows it, and only it.
  const json box = page.evalPage(
      "(function(r){r.scrollIntoView({block:'center'});var b=r.getBoundingClientRect();"
      "return {x:b.left+b.width/2,y:b.top+b.height/2}})(" + deleted + ")");
  page.pointerMove(box["x"], box["y"]);
  EXPECT_TRUE(page.waitPage(filterOf + " === 'none'")) << "hovering the unknown row did not show it";
  EXPECT_EQ(page.fixture("blurState('messages')")["blurred"], page.fixture("blurState('messages')")["count"])
      << "another message showed with it";
  page.pointerMove(30, 300);  // over the rail
  EXPECT_TRUE(page.waitPage(filterOf + " === 'blur(8px)'"));

  // Its hooks learn it (the page marks it the known way): the row is no longer blurred whole.
  page.evalPage("(function(r){r.querySelectorAll('span').forEach(function(s){s.setAttribute('dir','auto')});"
                "r.appendChild(document.createElement('i'));return true})(" + deleted + ")");
  EXPECT_TRUE(page.waitPage("!(" + deleted + ").hasAttribute('data-quvo-unknown')"));
  // With messages not blurred, no row is blurred for its text.
  page.prefs().categories = categories({"names", "avatars"});
  page.sync();
  EXPECT_EQ(page.evalPage("document.querySelectorAll('#main [data-quvo-unknown~=messages]').length > 0 ? "
                          "getComputedStyle(document.querySelector('#main [data-quvo-unknown~=messages]')).filter : 'none'"),
            "none");
}

// A node inside a blurred node of the same hover unit gets no blur of its own: the engine
// keeps a filter buffer for every blurred node. What shows on hover and what stays blurred
// is unchanged: every protected node is still blurred through itself or what holds it.
TEST(PageBlurredOnce, NoNodeIsBlurredInsideABlurredNodeOfItsUnit) {
  constexpr const char* kTwice = R"JS(
(function () {
  var units = '[role="row"], [role="listitem"], header, footer, .message-in, .message-out, [role="dialog"], ' +
    '[data-animate-media-viewer], [data-testid="media-viewer-modal"], [data-animate-status-viewer]';
  function blurred(n) { return getComputedStyle(n).filter.indexOf('blur(') === 0; }
  var twice = 0, all = 0;
  document.querySelectorAll('body *').forEach(function (n) {
    if (!blurred(n)) return;
    all++;
    var unit = n.closest(units);
    for (var a = n.parentElement; a && unit && unit.contains(a); a = a.parentElement) {
      if (blurred(a)) { twice++; return; }
    }
  });
  return twice + ' of ' + all;
})()
)JS";
  for (const char* query : {"?chat=0", "?chat=0&variant=busy", "?chat=0&variant=older"}) {
    SCOPED_TRACE(query);
    PageHarness::Options options;
    options.prefs = [](Preferences& p) { p.categories = categories(kAll); };
    PageHarness page(pageFixture(), options);
    ASSERT_TRUE(page.load(url(query)));
    if (std::string(query).find("older") == std::string::npos) openEverything(page);
    ASSERT_TRUE(page.waitPage("document.querySelectorAll('#pane-side [role=row], #pane-side [role=listitem]').length > 5"));
    const std::string counted = page.evalPage(kTwice).get<std::string>();
    EXPECT_EQ(counted.rfind("0 of ", 0), 0u) << counted << " blurred nodes lie inside a blurred node of their unit";
    for (const auto& category : kListAndChat) {
      json s = page.fixture("blurState(" + PageHarness::literal(category) + ")");
      EXPECT_GT(s["count"].get<int>(), 0) << category;
      EXPECT_EQ(s["blurred"], s["count"]) << category << " not all blurred";
    }
  }
}

// A covered pane that the page puts right quietly, with no later change for the layer to
// see, is uncovered all the same. The page mends the list just after a check found it
// lacking, so the check it causes is one the layer spaces out.
TEST(PageDegradeAgain, AQuietlyMendedPaneIsUncovered) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("?chat=0&variant=nohook-names")));
  const std::string filter = "getComputedStyle(document.getElementById('pane-side')).filter";
  ASSERT_TRUE(page.waitPage(filter + ".indexOf('blur(') === 0"));
  page.evalPage(
      "document.getElementById('app').appendChild(document.createComment('look again'));"
      "Promise.resolve().then(function () {"
      "  document.querySelectorAll('#pane-side [role=row] [aria-colindex=\"2\"] > span').forEach(function (s) {"
      "    s.setAttribute('dir', 'auto'); s.setAttribute('title', s.textContent);"
      "  });"
      "}); true");
  EXPECT_TRUE(page.waitPage(filter + " === 'none'"));
  EXPECT_EQ(page.eval("window.__quvo.diagnostics().indexOf('pane list: on screen, covered')"), -1);
}

// A page that puts a new root element in, or writes its document anew, keeps the layer:
// its sheets go into the new document and follow the settings, and the rows the page adds
// there are still looked at.
TEST(PageRepair, ANewDocumentKeepsTheLayer) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"root replaced by a copy", "var r = document.documentElement; document.replaceChild(r.cloneNode(true), r)"},
      {"root taken out, then a copy put back",
       "var r = document.documentElement; r.remove(); setTimeout(function () { document.appendChild(r.cloneNode(true)); })"},
  };
  for (const auto& [what, script] : cases) {
    SCOPED_TRACE(what);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url()));
    ASSERT_TRUE(page.waitQuvo("document.getElementById('quvo-rail')"));
    const std::string hidden = page.eval("window.__quvo.fingerprint('Bob Stone')");
    page.prefs().hiddenChatHashes = std::vector<std::string>{hidden};
    page.sync();
    ASSERT_TRUE(page.waitPage("document.querySelectorAll('[data-quvo-hidden]').length > 0"));
    page.evalPage(std::string(script) + "; true");
    ASSERT_TRUE(page.waitPage(
        "!!document.getElementById('pane-side') && document.querySelectorAll('#quvo-live').length === 1"));

    page.prefs().blurStrength = 15;
    page.sync();
    EXPECT_TRUE(page.waitPage(
        "getComputedStyle(document.querySelector('#pane-side [role=row] span[title]')).filter === 'blur(15px)'"));
    // A fresh row of the hidden chat, as the page would add it.
    page.evalPage(
        "var row = document.querySelector('[data-quvo-hidden]').cloneNode(true);"
        "row.removeAttribute('data-quvo-hidden'); row.id = 'fresh-row';"
        "document.getElementById('pane-side').appendChild(row); true");
    EXPECT_TRUE(page.waitPage("document.getElementById('fresh-row').hasAttribute('data-quvo-hidden')"));
  }
}

// New generated class names and a right-to-left Arabic page change nothing: every category
// is found by structure, nothing is covered.
TEST(PageVariants, OtherClassNamesAndArabicPageAreBlurredByStructure) {
  for (const char* query : {"?chat=0&variant=classes", "?chat=0&lang=ar"}) {
    SCOPED_TRACE(query);
    PageHarness::Options options;
    options.prefs = [](Preferences& p) { p.categories = categories(kAll); };
    PageHarness page(pageFixture(), options);
    ASSERT_TRUE(page.load(url(query)));
    openEverything(page);
    for (const auto& category : kListAndChat) {
      json s = page.fixture("blurState(" + PageHarness::literal(category) + ")");
      EXPECT_GT(s["count"].get<int>(), 0) << category;
      EXPECT_EQ(s["blurred"], s["count"]) << category;
      EXPECT_EQ(s["radii"], json::array({8})) << category;
    }
    EXPECT_EQ(page.eval("document.getElementById('quvo-cover').textContent"), "");
  }
}

// While the page adds rows and bubbles from timers, animation frames and microtasks, and
// recycles list rows as it scrolls, every animation frame is sampled: no private element is
// ever shown unblurred, and no hidden chat's row is ever displayed.
TEST(PageFrames, NoFrameShowsAnythingUnblurred) {
  for (const char* query : {"?chat=0", "?chat=0&variant=classes"}) {
    SCOPED_TRACE(query);
    PageHarness::Options options;
    options.prefs = [](Preferences& p) {
      p.categories = categories(kAll);
      p.animations = true;  // as with the default settings
    };
    options.width = 900;
    options.height = 600;
    PageHarness page(pageFixture(), options);
    ASSERT_TRUE(page.load(url(query)));
    ASSERT_NO_FATAL_FAILURE(page.parkPointerOutside());
    std::string hiddenFp = page.eval("window.__quvo.fingerprint('Hidden Friend')");
    page.prefs().hiddenChatHashes = std::vector<std::string>{hiddenFp};
    page.sync();  // hidden chats are not revealed: they stay hidden
    ASSERT_EQ(page.fixture("burst({rows: 90, bubbles: 150, frames: 30, hiddenNames: ['Hidden Friend'], sample: {categories: " +
                           PageHarness::literal(kListAndChat) + ", hiddenNames: ['Hidden Friend']}})"),
              true);
    ASSERT_TRUE(page.waitPage("window.fixture.burstDone === true"));
    json result = page.fixture("stopSampling()");
    EXPECT_GE(result["frames"].get<int>(), 30);
    EXPECT_GT(result["checked"].get<int>(), 1000);
    EXPECT_EQ(result["violations"], json::array());
    EXPECT_GT(page.evalPage("document.querySelectorAll('[data-quvo-hidden]').length").get<int>(), 0)
        << "the burst must have brought hidden rows on screen";
  }
}

// The application may evaluate every script again into a live page; nothing doubles.
TEST(PageRepair, EvaluatingEveryScriptAgainDoublesNothing) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  ASSERT_TRUE(page.waitQuvo("document.getElementById('quvo-rail')"));
  ASSERT_FALSE(page.waitForMessage("badge").is_null());
  const std::string counts =
      "['quvo-base','quvo-look','quvo-custom','quvo-live','quvo-cover'].map(function(id){return "
      "document.querySelectorAll('#'+id).length}).concat([document.querySelectorAll('#quvo-rail').length, "
      "document.querySelectorAll('#quvo-rail button').length])";
  json before = page.eval(counts);
  EXPECT_EQ(before, json::array({1, 1, 1, 1, 1, 1, 7}));

  page.prefs().blurStrength = 15;
  page.reinstall();
  page.reinstall();
  EXPECT_EQ(page.eval(counts), before);
  // The repair's newer values are applied.
  EXPECT_EQ(page.evalPage("getComputedStyle(document.querySelector('#pane-side [role=row] span[title]')).filter"), "blur(15px)");

  // One notification still gives one message, one badge change one badge.
  page.clearMessages();
  page.fixture("notify('Bob Stone', 'once')");
  ASSERT_FALSE(page.waitForMessage("notify").is_null());
  page.fixture("setUnread('Bob Stone', 2)");
  ASSERT_FALSE(page.waitForMessage("badge").is_null());
  spinFor(1.5);
  EXPECT_EQ(page.messagesOfType("notify").size(), 1u);
  EXPECT_EQ(page.messagesOfType("badge").size(), 1u);
}

// Theme, bubbles, font, wallpaper and the user's CSS reach the page as style sheet text;
// values that would end a rule, load from elsewhere or carry markup are dropped or inert.
TEST(PageLook, ThemeWallpaperAndCustomCssAreStyleTextOnly) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  Preferences& prefs = page.prefs();
  prefs.accentColor = "#abc";
  prefs.bubbleOutColor = "#112233";
  prefs.bubbleInColor = "#445566";
  prefs.fontChoice = "custom";
  prefs.customFontName = "Noto Sans";
  prefs.wallpaperKind = "gradient";
  prefs.wallpaperGradient = "aurora";
  prefs.wallpaperDim = 0.25;
  prefs.customCSS = "#main header { outline: 3px solid rgb(1, 2, 3) }";
  page.sync();  // a new wallpaper: the engine hands its background over too
  auto style = [&](const std::string& selector, const std::string& property) {
    return page.evalPage("getComputedStyle(document.querySelector(" + PageHarness::literal(selector) + "))." + property);
  };
  EXPECT_EQ(style("#main [data-id^=true_] [data-testid=msg-container]", "backgroundColor"), "rgb(17, 34, 51)");
  EXPECT_EQ(style("#main [data-id^=false_] [data-testid=msg-container]", "backgroundColor"), "rgb(68, 85, 102)");
  EXPECT_NE(style("#main [data-pre-plain-text] span", "fontFamily").get<std::string>().find("Noto Sans"), std::string::npos);
  EXPECT_EQ(style("#main header", "outlineColor"), "rgb(1, 2, 3)");
  std::string wall = style("#main", "backgroundImage");
  EXPECT_NE(wall.find("rgba(0, 0, 0, 0.25)"), std::string::npos) << wall;
  EXPECT_NE(wall.find("rgb(11, 61, 58)"), std::string::npos) << wall;
  EXPECT_EQ(style("#main [data-asset-chat-background-dark]", "opacity"), "0");
  prefs.wallpaperKind = "default";
  page.sync();
  EXPECT_EQ(style("#main", "backgroundImage"), "none");

  // Hostile values: each would break out of its rule or fetch something. The user's CSS
  // may be any text; the theme values are none the settings could hold, so they go raw.
  const std::string hostileCss = "</style><script>window.pwned = 1</script><style>/* never closed";
  json scriptsBefore = page.evalPage("document.scripts.length");
  prefs.customCSS = hostileCss;
  page.sync();
  json settings = page.engine().liveConfig();
  settings["theme"] = {{"accent", "red;}html{display:none"},
                       {"bubbleOut", "#112233;}body{display:none}"},
                       {"font", "x}html{display:none}"},
                       {"dim", "0.5)"}};
  page.push(settings);
  page.eval("window.__quvo.setWall('url(https://evil.example/x.png)')");
  EXPECT_EQ(style("html", "display"), "block");
  EXPECT_EQ(style("body", "display"), "block");
  EXPECT_EQ(style("#main", "backgroundImage"), "none");
  EXPECT_EQ(page.eval("document.getElementById('quvo-look').textContent"), "");
  EXPECT_EQ(page.eval("document.getElementById('quvo-custom').textContent"), hostileCss);
  EXPECT_EQ(page.evalPage("document.scripts.length"), scriptsBefore);
  EXPECT_EQ(page.evalPage("typeof window.pwned"), "undefined");
  EXPECT_EQ(page.eval("typeof window.pwned"), "undefined");
  // The user's broken sheet cannot swallow the blur.
  EXPECT_EQ(style("#pane-side [role=row] span[title]", "filter"), "blur(8px)");

  // A font name with an unclosed quote would run on into the wallpaper's rules.
  settings["theme"] = {{"font", "\"Noto Sans, sans-serif"}, {"dim", 0.25}};
  page.push(settings);
  page.eval("window.__quvo.setWall('#0B141A')");
  EXPECT_NE(style("#main", "backgroundImage").get<std::string>().find("rgba(0, 0, 0, 0.25)"), std::string::npos);
  EXPECT_EQ(style("#main", "backgroundColor"), "rgb(11, 20, 26)");
}

// A blur transition under way while the window is away jumps to its end when the page is
// shown again, instead of playing out in front of whoever is looking.
TEST(PageSettle, FilterTransitionsFinishWhenThePageShowsAgain) {
  json settings = settingsWith({{"dur", 8000}});
  PageHarness::Options options;
  options.settings = settings;
  PageHarness page(pageFixture(), options);
  ASSERT_TRUE(page.load(url()));
  const std::string name = "document.querySelector('#pane-side [role=row] span[title]')";
  page.push(live(settings, false, true, true));
  // The engine must compute the shown style before the blur comes back: two pushes with no
  // style update between them change nothing it can see, so no transition would start.
  ASSERT_TRUE(page.waitPage("getComputedStyle(" + name + ").filter === 'none'"));
  page.push(live(settings, false, false, true));  // re-blurs, slowly
  ASSERT_GT(page.evalPage(name + ".getAnimations().length").get<int>(), 0);
  page.setWindowShown(false);
  ASSERT_TRUE(page.waitPage("document.visibilityState === 'hidden'"));
  page.setWindowShown(true);
  ASSERT_TRUE(page.waitPage("document.visibilityState === 'visible'"));
  EXPECT_EQ(page.evalPage(name + ".getAnimations().length"), 0);
  EXPECT_EQ(page.evalPage("getComputedStyle(" + name + ").filter"), "blur(8px)");
  EXPECT_EQ(page.eval("window.__quvoSettle"), true);
}

}  // namespace
}  // namespace quvo::test
