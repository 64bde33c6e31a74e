// The privacy layer on the web client's page as it is built now and as it was, in the real
// engine: one table of page structures, each with the outcome it must have (every private
// node blurred, or its pane covered), checked frame by frame and in the rendered pixels; and
// the parts that find the page's own controls (rail, chat menu, badges, viewers, open chat).
#include "model/AppState.h"
#include "model/BlurCategory.h"
#include "model/Preferences.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/Input.h"
#include "support/ui/MainLoop.h"
#include "support/ui/PageHarness.h"
#include "web/PrivacyEngine.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

namespace quvo::test {
namespace {

const std::vector<std::string> kAll = {"names", "previews", "avatars", "messages", "media", "status", "typing"};

BlurCategorySet everyCategory() {
  BlurCategorySet set;
  for (const auto& name : kAll) set.insert(*blurCategoryFromString(name));
  return set;
}

std::string url(const std::string& query) { return pageFixture().url() + query; }

// The panes the diagnostics report as covered.
std::set<std::string> coveredPanes(PageHarness& page) {
  std::set<std::string> out;
  const std::string text = page.eval("window.__quvo.diagnostics()");
  size_t at = 0;
  while ((at = text.find("\npane ", at)) != std::string::npos) {
    const size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 6, end - at - 6);
    if (line.find(", covered (") != std::string::npos) out.insert(line.substr(0, line.find(':')));
    at = end;
  }
  return out;
}

// ------------------------------------------------------------------ the structure table

struct Structure {
  const char* name;
  const char* query;
  std::set<std::string> covered;       // panes that must be covered; none: every node blurred by its hooks
  std::set<std::string> absent;        // categories with nothing private on screen before messages arrive
};

const Structure kStructures[] = {
    {"today", "?chat=0", {}, {}},
    {"older_forms", "?chat=0&variant=older", {}, {}},
    {"no_test_ids", "?chat=0&variant=notestids", {}, {}},
    {"icons_as_data_icon", "?chat=0&variant=dataicon", {}, {}},
    {"names_without_dir", "?chat=0&variant=nodir", {}, {}},
    {"arabic_right_to_left", "?chat=0&lang=ar", {}, {}},
    {"bare_message_ids", "?chat=3&ids=bare", {}, {}},
    {"pictures_only", "?chat=0&variant=pictures", {}, {"messages"}},
    {"new_chat_with_a_notice", "?chat=0&variant=newchat", {}, {"messages", "media"}},
    {"other_class_names", "?chat=0&variant=classes", {}, {}},
    {"names_lost_their_hooks", "?chat=0&variant=nohook-names", {"list", "archived", "header"}, {}},
    {"messages_lost_their_hooks", "?chat=0&variant=nohook-messages", {"chat"}, {}},
};

class PageStructures : public ::testing::TestWithParam<Structure> {};

// With every category chosen, nothing private is ever painted unblurred: the frame sampler
// looks at every private node of every category in every frame while the page adds rows
// and messages, and each node has a blur in effect in its computed style, its own or its
// covered pane's. Only the panes the case names are covered: a pane whose hooks match is
// never covered, also when it holds only pictures or only the page's notice.
TEST_P(PageStructures, EveryPrivateNodeIsBlurredOrItsPaneCovered) {
  const Structure& c = GetParam();
  PageHarness::Options options;
  options.prefs = [](Preferences& p) {
    p.categories = everyCategory();
    p.animations = true;
  };
  options.width = 1000;
  options.height = 700;
  PageHarness page(pageFixture(), options);
  ASSERT_TRUE(page.load(url(c.query)));
  ASSERT_NO_FATAL_FAILURE(page.parkPointerOutside());
  page.fixture("openArchived()");
  // Pictures go from their data: thumbnail to the blob: picture.
  ASSERT_TRUE(page.waitPage("!document.querySelector('[data-testid=image-thumb] img[src^=\"data:\"]')"));
  EXPECT_EQ(coveredPanes(page), c.covered);

  const json onScreen = json::array({"names", "previews", "avatars", "messages", "media", "typing"});
  for (const auto& category : onScreen) {
    json s = page.fixture("blurState(" + category.dump() + ")");
    if (c.absent.count(category.get<std::string>())) {
      EXPECT_EQ(s["count"], 0) << category << " is not in this case";
      continue;
    }
    EXPECT_GT(s["count"].get<int>(), 0) << category;
    EXPECT_EQ(s["blurred"], s["count"]) << category;
  }
  ASSERT_EQ(page.fixture("burst({rows: 30, bubbles: 40, frames: 20, sample: {categories: " + onScreen.dump() + "}})"), true);
  ASSERT_TRUE(page.waitPage("window.fixture.burstDone === true"));
  json sampled = page.fixture("stopSampling()");
  EXPECT_GE(sampled["frames"].get<int>(), 20);
  EXPECT_EQ(sampled["violations"], json::array());

  // The burst brings messages of every kind; the panes stay as they were.
  EXPECT_EQ(coveredPanes(page), c.covered);
  for (const auto& category : onScreen) {
    json s = page.fixture("blurState(" + category.dump() + ")");
    EXPECT_GT(s["count"].get<int>(), 0) << category;
    EXPECT_EQ(s["blurred"], s["count"]) << category;
  }

  // The overlays and side views: the media viewer, the communities list, the status list and
  // the status viewer with its reply box.
  page.fixture("openMediaViewer()");
  json viewer = page.fixture("blurState('media')");
  EXPECT_EQ(viewer["blurred"], viewer["count"]) << "media viewer";
  page.evalPage("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true})); true");
  page.fixture("showCommunities()");
  for (const char* category : {"names", "avatars"}) {
    json s = page.fixture(std::string("blurState('") + category + "')");
    EXPECT_EQ(s["blurred"], s["count"]) << category << " in the communities list";
  }
  EXPECT_EQ(coveredPanes(page).count("community"), 0u) << "the communities list's hooks match";
  page.fixture("showChats()");
  page.fixture("showStatus()");
  page.fixture("openStory()");
  for (const char* category : {"status", "typing"}) {
    json s = page.fixture(std::string("blurState('") + category + "')");
    EXPECT_GT(s["count"].get<int>(), 0) << category;
    EXPECT_EQ(s["blurred"], s["count"]) << category << " in the status views";
  }
  EXPECT_EQ(coveredPanes(page).count("status viewer"), 0u) << "the status viewer's hooks match";
}

INSTANTIATE_TEST_SUITE_P(Cases, PageStructures, ::testing::ValuesIn(kStructures),
                         [](const auto& info) { return std::string(info.param.name); });

// Each category's hooks on today's page, by itself, reach every private node of that
// category and none of another's (so each toggle does what it says), with no pane covered.
TEST(PageStructureToday, EachCategoryAloneBlursExactlyItsOwnNodes) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("?chat=3")));
  ASSERT_NO_FATAL_FAILURE(page.parkPointerOutside());
  page.fixture("openArchived()");
  const std::vector<std::string> listAndChat = {"names", "previews", "avatars", "messages", "media", "typing"};
  for (const auto& category : listAndChat) {
    BlurCategorySet only;
    only.insert(*blurCategoryFromString(category));
    page.prefs().categories = only;
    page.sync();
    for (const auto& other : listAndChat) {
      json s = page.fixture("blurState(" + PageHarness::literal(other) + ")");
      EXPECT_GT(s["count"].get<int>(), 0) << other;
      EXPECT_EQ(s["blurred"], other == category ? s["count"] : json(0)) << other << " with only " << category << " chosen";
    }
    EXPECT_EQ(coveredPanes(page), std::set<std::string>()) << "only " << category;
  }
}

// Content the hooks miss that arrives after the pane was found fine covers the pane at once
// (before a frame shows it), and the pane is shown again once that content is gone.
// Content the hooks miss, added later: a chat-list row covers its pane; a message row in a
// conversation the hooks otherwise know costs that row alone, blurred whole.
TEST(PageStructureToday, LaterContentTheHooksMissCoversItsPane) {
  struct Case {
    const char* what;
    const char* add;  // page code adding the content, giving the node to remove afterwards
    const char* pane;  // "" for none: the row itself is blurred
  };
  const Case cases[] = {
      {"a message whose text is in a bare element",
       "(function(){var row=document.createElement('div');row.setAttribute('role','row');row.innerHTML="
       "'<div data-id=\"3EB0FFFF\"><div><div>a secret in no hook</div></div></div>';"
       "document.querySelector('[data-testid=conversation-panel-messages]').appendChild(row);return row})()",
       ""},
      {"a chat-list row whose name lost its hooks",
       "(function(){var row=document.createElement('div');row.setAttribute('role','row');row.innerHTML="
       "'<div><div><b>a secret name</b></div></div>';var d=document.createElement('div');d.setAttribute('role','grid');"
       "d.appendChild(row);document.getElementById('app').appendChild(d);return d})()",
       "archived"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PageHarness::Options options;
    options.prefs = [](Preferences& p) { p.categories = everyCategory(); };
    PageHarness page(pageFixture(), options);
    ASSERT_TRUE(page.load(url("?chat=0")));
    ASSERT_EQ(coveredPanes(page), std::set<std::string>());
    page.evalPage("window.added = " + std::string(c.add) + "; true");
    if (*c.pane) {
      EXPECT_EQ(coveredPanes(page), std::set<std::string>({c.pane}));
    } else {
      EXPECT_TRUE(page.waitPage("getComputedStyle(window.added).filter.indexOf('blur(') === 0")) << "the row is not blurred";
      EXPECT_EQ(coveredPanes(page), std::set<std::string>()) << "one row covered its pane";
    }
    page.evalPage("window.added.remove(); true");
    EXPECT_TRUE(page.waitQuvo("window.__quvo.diagnostics().indexOf('covered (') === -1")) << "the pane stays covered";
  }
}

// A preview holds its own hooks: with names not chosen, previews chosen still blur every
// preview, in the grid rows of today and in the list items of the earlier layout.
TEST(PageStructureToday, PreviewsDoNotDependOnNames) {
  for (const char* query : {"?chat=0", "?chat=0&variant=older", "?chat=0&variant=notestids"}) {
    SCOPED_TRACE(query);
    PageHarness::Options options;
    options.prefs = [](Preferences& p) { p.categories = BlurCategorySet{BlurCategory::previews}; };
    PageHarness page(pageFixture(), options);
    ASSERT_TRUE(page.load(url(query)));
    ASSERT_NO_FATAL_FAILURE(page.parkPointerOutside());
    json s = page.fixture("blurState('previews')");
    EXPECT_GT(s["count"].get<int>(), 0);
    EXPECT_EQ(s["blurred"], s["count"]);
  }
}

// The blur takes effect in what is painted, not only in the computed style: the pixels of a
// message picture differ from its unblurred pixels and lose their sharp edges.
struct Crop {
  std::vector<double> lum;
  int w = 0, h = 0;
};

Crop snapshotCrop(PageHarness& page, const std::string& selector) {
  json r = page.evalPage("(function(){var b=document.querySelector(" + PageHarness::literal(selector) +
                         ").getBoundingClientRect();return [b.left,b.top,b.width,b.height]})()");
  // Shared with the callback, which may come after the wait gave up and this frame is gone.
  struct Shot {
    cairo_surface_t* surface = nullptr;
    bool done = false;
    ~Shot() {
      if (surface) cairo_surface_destroy(surface);
    }
  };
  auto shot = std::make_shared<Shot>();
  webkit_web_view_get_snapshot(
      page.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Shot>> held(static_cast<std::shared_ptr<Shot>*>(data));
        (*held)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        (*held)->done = true;
      },
      new std::shared_ptr<Shot>(shot));
  EXPECT_TRUE(test::waitFor("a snapshot of the page", [&] { return shot->done; }));
  Crop crop;
  cairo_surface_t* surface = shot->surface;
  if (!surface) return crop;
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int x0 = static_cast<int>(r[0].get<double>()) + 2, y0 = static_cast<int>(r[1].get<double>()) + 2;
  crop.w = static_cast<int>(r[2].get<double>()) - 4;
  crop.h = static_cast<int>(r[3].get<double>()) - 4;
  const int sw = cairo_image_surface_get_width(surface), sh = cairo_image_surface_get_height(surface);
  if (crop.w <= 0 || crop.h <= 0 || x0 < 0 || y0 < 0 || x0 + crop.w > sw || y0 + crop.h > sh) {
    return Crop{};
  }
  for (int y = 0; y < crop.h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + (y0 + y) * stride);
    for (int x = 0; x < crop.w; ++x) {
      const uint32_t p = row[x0 + x];
      crop.lum.push_back(0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff));
    }
  }
  return crop;
}

// The sum of luminance steps between neighbours: high for sharp text, low once blurred.
double edges(const Crop& c) {
  double sum = 0;
  for (int y = 0; y < c.h; ++y) {
    for (int x = 1; x < c.w; ++x) sum += std::abs(c.lum[y * c.w + x] - c.lum[y * c.w + x - 1]);
  }
  return sum;
}

TEST(PageStructureToday, ABlurredPictureIsPaintedBlurred) {
  PageHarness::Options options;
  options.prefs = [](Preferences& p) { p.categories = BlurCategorySet{BlurCategory::media}; p.blurStrength = 10; };
  PageHarness page(pageFixture(), options);
  ASSERT_TRUE(page.load(url("?chat=0")));
  ASSERT_NO_FATAL_FAILURE(page.parkPointerOutside());
  const std::string picture = "#main [data-testid=image-thumb] img[src^=\"blob:\"]";
  ASSERT_TRUE(page.waitPage("!!document.querySelector(" + PageHarness::literal(picture) + ")"));
  page.evalPage("document.querySelector(" + PageHarness::literal(picture) + ").scrollIntoView({block: 'center'}); true");
  ASSERT_TRUE(page.waitPage("document.querySelector(" + PageHarness::literal(picture) + ").complete"));
  settle();
  Crop blurred = snapshotCrop(page, picture);

  page.prefs().privacyEnabled = false;
  page.sync();
  ASSERT_TRUE(page.waitPage("getComputedStyle(document.querySelector(" + PageHarness::literal(picture) + ")).filter === 'none'"));
  settle();
  Crop clear = snapshotCrop(page, picture);

  ASSERT_FALSE(blurred.lum.empty());
  ASSERT_EQ(blurred.lum.size(), clear.lum.size());
  double difference = 0;
  for (size_t i = 0; i < clear.lum.size(); ++i) difference += std::abs(clear.lum[i] - blurred.lum[i]);
  EXPECT_GT(difference / clear.lum.size(), 2.0) << "the painted picture did not change";
  EXPECT_LT(edges(blurred), edges(clear) * 0.6) << "the painted picture kept its sharp edges";
}

// ------------------------------------------------------------------ the page's controls

// Quvo's buttons go next to the page's navigation buttons, whichever form their icons take,
// never among the chat list's filter chips; with no rail on the page the diagnostics say so.
TEST(PageStructureControls, TheRailIsFoundByItsNavigationButtons) {
  struct Case {
    const char* query;
    const char* anchor;  // the element our group must follow
  };
  for (const Case& c : {Case{"", "[data-testid=navbar-primary-section]"},
                        Case{"?variant=notestids", "button[data-navbar-item]"},
                        Case{"?variant=dataicon", "[data-testid=navbar-primary-section]"},
                        Case{"?variant=older", "[data-icon=chat]"}}) {
    SCOPED_TRACE(c.query);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url(c.query)));
    ASSERT_TRUE(page.waitQuvo("document.getElementById('quvo-rail')"));
    EXPECT_EQ(page.evalPage("(function(){var a=document.querySelector(" + PageHarness::literal(c.anchor) +
                            ");var r=document.getElementById('quvo-rail');return !!a && !a.contains(r) && "
                            "a.closest('header').contains(r) && !r.closest('#side, #main')})()"),
              true);
    EXPECT_NE(page.eval("window.__quvo.diagnostics()").get<std::string>().find("rail: in place"), std::string::npos);
  }
  // No rail on the page: the buttons are nowhere rather than among the chips.
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("")));
  page.evalPage("document.querySelector('[data-testid=navbar-primary-section]').closest('header').remove(); true");
  page.eval("var r = document.getElementById('quvo-rail'); if (r) r.remove(); true");
  ASSERT_TRUE(page.waitQuvo("window.__quvo.diagnostics().indexOf('rail: not found') !== -1"));
  EXPECT_EQ(page.evalPage("!!document.getElementById('quvo-rail')"), false);
}

// The chat menu is found by its shape after a person's right click, in today's form (plain
// buttons added to the body) and the earlier one; the hide item goes into it.
TEST(PageStructureControls, TheChatMenuIsFoundByItsShape) {
  for (const char* query : {"", "?variant=older", "?lang=ar"}) {
    SCOPED_TRACE(query);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url(query)));
    EXPECT_NE(page.eval("window.__quvo.diagnostics()").get<std::string>().find("chat menu: not opened yet"), std::string::npos);
    const std::string name = page.fixture("chatNames()")[1];
    json point = page.fixture("rowPoint(" + PageHarness::literal(name) + ")");
    ASSERT_TRUE(point.is_object());
    page.click(point["x"], point["y"], 3);
    ASSERT_TRUE(page.waitQuvo("!!document.getElementById('quvo-hide-item')"));
    EXPECT_EQ(page.fixture("menuChat()"), name);
    EXPECT_EQ(page.evalPage("document.getElementById('quvo-hide-item').parentNode.children.length > 2"), true)
        << "the item sits among the page's entries";
    EXPECT_NE(page.eval("window.__quvo.diagnostics()").get<std::string>().find("chat menu: found"), std::string::npos);
    auto [x, y] = *page.centreOf("#quvo-hide-item");
    page.click(x, y);
    EXPECT_EQ(page.waitForMessage("hide-chat")["fp"], page.eval("window.__quvo.fingerprint(" + PageHarness::literal(name) + ")"));
  }
  // A right click whose menu the page does not open is reported as not found.
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("")));
  page.evalPage("document.addEventListener('contextmenu', function (e) { e.stopPropagation(); e.preventDefault(); }, true); true");
  json point = page.fixture("rowPoint('Bob Stone')");
  page.click(point["x"], point["y"], 3);
  EXPECT_TRUE(page.waitQuvo("window.__quvo.diagnostics().indexOf('chat menu: not found') !== -1"));
}

// The unread count reads numbered badges in Latin or Arabic digits, and a chat marked unread
// by hand (a badge without a number) counts once.
TEST(PageStructureControls, UnreadCountReadsEveryFormOfBadge) {
  for (const char* query : {"", "?variant=older", "?lang=ar"}) {
    SCOPED_TRACE(query);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url(query)));
    ASSERT_FALSE(page.waitForMessage("badge").is_null());
    const json names = page.fixture("chatNames()");
    page.clearMessages();
    page.fixture("setUnread(" + names[1].dump() + ", -1)");
    EXPECT_EQ(page.waitForMessage("badge")["count"], 3 + 1 + 1 + 12 + 2) << "a chat marked unread counts once";
    page.clearMessages();
    page.evalPage("(function(){var b=document.querySelector('#pane-side :is([role=row], [role=listitem]) [aria-label]');"
                  "b.textContent='\u0669';return true})()");
    EXPECT_EQ(page.waitForMessage("badge")["count"], 9 + 1 + 1 + 12 + 2) << "Arabic-Indic digits";
  }
}

// The page's viewer closes whatever its close icon is, and by Escape when it has none.
TEST(PageStructureControls, CloseDocViewerClosesEveryFormOfViewer) {
  for (const char* query : {"?chat=0", "?chat=0&variant=older", "?chat=0&variant=dataicon", "?chat=0&close=x-alt",
                            "?chat=0&close=none"}) {
    SCOPED_TRACE(query);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url(query)));
    EXPECT_EQ(page.eval("window.__quvoDesk.closeDocViewer()"), false) << "no viewer open";
    page.fixture("openDocViewer()");
    ASSERT_EQ(page.fixture("docViewerOpen()"), true);
    EXPECT_EQ(page.eval("window.__quvoDesk.closeDocViewer()"), true);
    EXPECT_EQ(page.fixture("docViewerOpen()"), false);
  }
}

// The open chat is known with bare message ids too: its phone from a prefixed id when one is
// left, a group by its senders when none is.
TEST(PageStructureControls, CurrentChatUnderstandsBareMessageIds) {
  struct Case {
    const char* query;
    const char* name;
    json phone;
    bool group;
  };
  for (const Case& c : {Case{"", "Alice Example", "4915550110001", false}, Case{"?ids=bare", "Alice Example", nullptr, false},
                        Case{"?ids=bare", "Dev Team", nullptr, true}, Case{"?ids=bare", "+1 555 0100", "15550100", false}}) {
    SCOPED_TRACE(std::string(c.query) + " " + c.name);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url(c.query)));
    page.fixture("openChat(" + PageHarness::literal(c.name) + ")");
    json chat = json::parse(page.eval("JSON.stringify(window.__quvo.currentChat())").get<std::string>());
    EXPECT_EQ(chat["fingerprint"], page.eval("window.__quvo.fingerprint(" + PageHarness::literal(c.name) + ")"));
    EXPECT_EQ(chat["phone"], c.phone);
    EXPECT_EQ(chat["group"], c.group);
  }
}

// The diagnostics give counts per category and per pane, and whether rail and menu were
// found, never a name or a message.
TEST(PageStructureControls, DiagnosticsReportPanesAndCategoriesByCount) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("?chat=0")));
  page.fixture("openArchived()");
  ASSERT_TRUE(page.waitQuvo("!!document.getElementById('quvo-rail')"));
  const std::string text = page.eval("window.__quvo.diagnostics()");
  for (const char* line : {"\npane list: on screen (names ", "\npane archived: on screen (names ", "\npane header: on screen (names ",
                           "\npane chat: on screen (names ", "\npane viewer: absent", "\nrail: in place", "\nchat menu: "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  for (const auto& category : kAll) EXPECT_NE(text.find("\n" + category + ": "), std::string::npos) << category;
  json words = page.evalPage(
      "(function(){var w=new Set();document.querySelectorAll('#app span,#app div').forEach(function(e){"
      "if(e.children.length===0&&e.textContent.trim().length>3)w.add(e.textContent.trim())});return Array.from(w)})()");
  ASSERT_FALSE(words.empty());
  for (const auto& word : words) EXPECT_EQ(text.find(word.get<std::string>()), std::string::npos) << word;
}

}  // namespace
}  // namespace quvo::test
