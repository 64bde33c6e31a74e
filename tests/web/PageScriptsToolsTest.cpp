// Quvo's controls in the page and the page calls, in the real engine: the rail buttons,
// hidden chats and their hide and unhide controls, the open chat, typing into the composer,
// the saved focus and the desk calls.
#include "model/AppState.h"
#include "model/Preferences.h"
#include "support/ui/FixtureServer.h"
#include "support/ui/MainLoop.h"
#include "support/TestHome.h"
#include "support/ui/PageHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace quvo::test {
namespace {

std::string url(const std::string& query = "") { return pageFixture().url() + query; }

const std::vector<std::string> kTools = {"quvo", "chat", "schedule", "dnd", "lock", "settings", "lang"};

std::pair<double, double> centre(PageHarness& page, const std::string& selector) {
  auto point = page.centreOf(selector);
  EXPECT_TRUE(point) << selector;
  return point.value_or(std::make_pair(-1.0, -1.0));
}

json fingerprint(PageHarness& page, const std::string& name) {
  return page.eval("window.__quvo.fingerprint(" + PageHarness::literal(name) + ")");
}

// The run state the live object reports: the lock's cover is a shield, and hidden chats
// are on unless revealed.
void setLive(PageHarness& page, bool shield, bool peek, bool hiddenOn) {
  page.state().locked = shield;
  page.state().peeking = peek;
  page.state().hiddenChatsRevealed = !hiddenOn;
  page.sync();
}

void hideChats(PageHarness& page, const std::vector<json>& fingerprints) {
  std::vector<std::string> hashes;
  for (const auto& fp : fingerprints) hashes.push_back(fp.get<std::string>());
  page.prefs().hiddenChatHashes = hashes;
}

// ------------------------------------------------------------------------------- rail

TEST(PageRail, EveryButtonPostsItsToolOnAPersonsClickOnly) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  ASSERT_TRUE(page.waitQuvo("document.getElementById('quvo-rail')"));
  EXPECT_EQ(page.eval("Array.from(document.querySelectorAll('#quvo-rail button')).map(function(b){return b.getAttribute('data-quvo-tool')})"),
            json(kTools));
  EXPECT_EQ(page.waitForMessage("eye-shown"), (json{{"type", "eye-shown"}, {"shown", true}, {"rtl", false}}));
  // The buttons sit in the page's rail, right after its section of navigation buttons.
  EXPECT_EQ(page.evalPage("document.querySelector('[data-testid=navbar-primary-section]').nextElementSibling.id"), "quvo-rail");

  for (const auto& tool : kTools) {
    page.clearMessages();
    auto [x, y] = centre(page, "#quvo-tool-" + tool);
    page.click(x, y);
    json message = page.waitForMessage("quvo-tool");
    EXPECT_EQ(message, (json{{"type", "quvo-tool"}, {"tool", tool}})) << tool;
  }
  // The page's code can click them too; that must not lock, relaunch or open anything.
  page.clearMessages();
  page.evalPage("document.querySelectorAll('#quvo-rail button').forEach(function(b){b.click();"
                "b.dispatchEvent(new MouseEvent('click',{bubbles:true}))}); true");
  spinFor(0.3);
  EXPECT_TRUE(page.messagesOfType("quvo-tool").empty());
}

TEST(PageRail, SettingsHideTheEyeAndTheLockAndSetTheLanguage) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  ASSERT_FALSE(page.waitForMessage("eye-shown").is_null());
  page.prefs().floatingEye = true;
  page.prefs().lockEnabled = false;
  page.prefs().language = "ar";
  page.clearMessages();
  page.sync();
  auto shown = [&](const std::string& tool) {
    return page.evalPage("document.getElementById('quvo-tool-" + tool + "').getClientRects().length > 0");
  };
  EXPECT_EQ(shown("quvo"), false);
  EXPECT_EQ(shown("lock"), false);
  EXPECT_EQ(shown("settings"), true);
  EXPECT_EQ(page.waitForMessage("eye-shown"), (json{{"type", "eye-shown"}, {"shown", false}, {"rtl", false}}));
  EXPECT_EQ(page.evalPage("document.getElementById('quvo-tool-settings').getAttribute('aria-label')"), "إعدادات Quvo");
  EXPECT_EQ(page.evalPage("document.getElementById('quvo-tool-lang').textContent"), "EN");

  page.prefs().floatingEye = false;
  page.clearMessages();
  setLive(page, false, true, true);
  EXPECT_EQ(page.waitForMessage("eye-shown")["shown"], true);
  EXPECT_EQ(page.evalPage("document.getElementById('quvo-tool-quvo').getAttribute('aria-pressed')"), "true")
      << "the eye shows that everything is shown while peeking";
}

TEST(PageRail, HoldingOrRightClickingTheEyeOpensQuickControls) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  ASSERT_TRUE(page.waitQuvo("document.getElementById('quvo-rail')"));
  auto [x, y] = centre(page, "#quvo-tool-quvo");
  page.clearMessages();
  page.press(x, y);
  EXPECT_EQ(page.waitForMessage("quvo-tool"), (json{{"type", "quvo-tool"}, {"tool", "quvo-hold"}}));
  page.release(x, y);
  spinFor(0.3);
  EXPECT_EQ(page.messagesOfType("quvo-tool").size(), 1u) << "a hold is not also a click";

  page.clearMessages();
  page.click(x, y, 3);
  EXPECT_EQ(page.waitForMessage("quvo-tool")["tool"], "quvo-hold");
  page.clearMessages();
  page.click(x, y);
  EXPECT_EQ(page.waitForMessage("quvo-tool")["tool"], "quvo");
}

// ------------------------------------------------------------------------ hidden chats

TEST(PageHidden, CurrentChatGivesFingerprintPhoneAndGroup) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  EXPECT_EQ(page.eval("JSON.stringify(window.__quvo.currentChat())"), "null") << "no chat open";
  struct Case {
    const char* name;
    json phone;
    bool group;
  };
  for (const Case& c : {Case{"Alice Example", "4915550110001", false}, Case{"Dev Team", nullptr, true},
                        Case{"+1 555 0100", "15550100", false}}) {
    page.fixture(std::string("openChat(") + PageHarness::literal(c.name) + ")");
    json chat = json::parse(page.eval("JSON.stringify(window.__quvo.currentChat())").get<std::string>());
    EXPECT_EQ(chat["fingerprint"], fingerprint(page, c.name)) << c.name;
    EXPECT_EQ(chat["phone"], c.phone) << c.name;
    EXPECT_EQ(chat["group"], c.group) << c.name;
  }
}

// The fingerprint is opaque, stable for a name and salt, and changes with the salt.
TEST(PageHidden, FingerprintsAreOpaqueStableAndSalted) {
  std::string first;
  {
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url()));
    first = fingerprint(page, "Carol Diaz");
    EXPECT_EQ(first.find("Carol"), std::string::npos);
    EXPECT_EQ(fingerprint(page, "  Carol\u00a0 Diaz "), first) << "the same name as another part of the page shows it";
    EXPECT_NE(fingerprint(page, "Carol Diaz2"), first);
  }
  {
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url("?lang=ar")));
    EXPECT_EQ(fingerprint(page, "Carol Diaz"), first) << "stable across pages and loads";
  }
  PageHarness::Options other;
  other.hiddenSalt = "another salt";
  PageHarness page(pageFixture(), other);
  ASSERT_TRUE(page.load(url()));
  EXPECT_NE(fingerprint(page, "Carol Diaz"), first);
}

TEST(PageHidden, HiddenRowsAndTheirOpenChatDisappearWhileHidden) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("?chat=2")));
  json chat = json::parse(page.eval("JSON.stringify(window.__quvo.currentChat())").get<std::string>());
  hideChats(page, {chat["fingerprint"]});
  const std::string headerShown = "getComputedStyle(document.querySelector('#main header')).visibility === 'visible'";

  // The installed settings have no live keys: loaded again before anything is pushed, the
  // page keeps hidden chats hidden.
  page.sync();
  ASSERT_TRUE(page.load(url("?chat=2")));
  EXPECT_EQ(page.fixture("rowRendered('Carol Diaz')"), true);
  EXPECT_EQ(page.fixture("rowVisible('Carol Diaz')"), false);
  EXPECT_EQ(page.fixture("rowVisible('Bob Stone')"), true);
  EXPECT_EQ(page.evalPage(headerShown), false) << "the hidden chat's open conversation";

  setLive(page, false, false, false);
  EXPECT_EQ(page.fixture("rowVisible('Carol Diaz')"), true);
  EXPECT_EQ(page.evalPage(headerShown), true);

  setLive(page, true, false, false);
  EXPECT_EQ(page.fixture("rowVisible('Carol Diaz')"), false) << "the shield hides them too";

  setLive(page, false, false, true);
  EXPECT_EQ(page.fixture("rowVisible('Carol Diaz')"), false);
  // Rows are recycled as the list scrolls; the chat stays hidden wherever it lands, and the
  // rows it leaves show their new chats.
  page.fixture("scrollList(3000)");
  page.fixture("addRows(3)");
  page.fixture("scrollList(0)");
  EXPECT_EQ(page.fixture("rowRendered('Carol Diaz')"), true);
  EXPECT_EQ(page.fixture("rowVisible('Carol Diaz')"), false);
  EXPECT_EQ(page.evalPage("document.querySelectorAll('[data-quvo-hidden]').length"), 1);

  hideChats(page, {});
  page.sync();
  EXPECT_EQ(page.fixture("rowVisible('Carol Diaz')"), true);
  EXPECT_EQ(page.evalPage("document.querySelectorAll('[data-quvo-hidden]').length"), 0);
}

// While hidden chats are hidden, a hidden chat's row keeps its place in the list, so the
// list shows no gap, and shows as a locked row: a lock and "Hidden chat", no name, photo or
// preview. It cannot be clicked open.
TEST(PageHidden, AHiddenRowShowsAsALockedRowInItsPlace) {
  for (const char* query : {"", "?lang=ar", "?variant=older"}) {
    SCOPED_TRACE(query);
    const bool arabic = std::string(query) == "?lang=ar";
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url(query)));
    if (arabic) page.prefs().language = std::string("ar");  // the label speaks Quvo's language
    const json names = page.fixture("chatNames()");
    const std::string above = names[1], hidden = names[2], below = names[3];
    hideChats(page, {fingerprint(page, hidden)});
    page.sync();
    ASSERT_TRUE(page.waitPage("window.fixture.rowVisible(" + PageHarness::literal(hidden) + ") === false"));

    const json box = page.fixture("rowBox(" + PageHarness::literal(hidden) + ")");
    const json before = page.fixture("rowBox(" + PageHarness::literal(above) + ")");
    const json after = page.fixture("rowBox(" + PageHarness::literal(below) + ")");
    ASSERT_TRUE(box.is_object() && before.is_object() && after.is_object());
    EXPECT_EQ(box["shows"], false) << "no name, photo or preview";
    EXPECT_EQ(box["height"], before["height"]) << "the row keeps its height";
    EXPECT_EQ(box["top"].get<double>(), before["top"].get<double>() + before["height"].get<double>());
    EXPECT_EQ(after["top"].get<double>(), box["top"].get<double>() + box["height"].get<double>());
    EXPECT_EQ(after["shows"], true);
    const std::string row = "document.querySelector('[data-quvo-hidden]')";
    EXPECT_EQ(page.evalPage("getComputedStyle(" + row + ", '::after').visibility"), "visible") << "the lock";
    EXPECT_EQ(page.evalPage("getComputedStyle(" + row + ", '::before').content"),
              arabic ? "\"محادثة مخفية\"" : "\"Hidden chat\"");

    // A click where the row is opens nothing; a click on the next row opens its chat.
    const json point = page.evalPage("(function(r){return {x: r.left + r.width / 2, y: r.top + r.height / 2}})(" + row +
                                     ".getBoundingClientRect())");
    page.click(point["x"], point["y"]);
    spinFor(0.2);
    EXPECT_EQ(page.fixture("openChatName()"), nullptr);
    const json next = page.fixture("rowPoint(" + PageHarness::literal(below) + ")");
    page.click(next["x"], next["y"]);
    EXPECT_TRUE(page.waitPage("window.fixture.openChatName() === " + PageHarness::literal(below)));

    // Revealed, it is an ordinary row again.
    setLive(page, false, false, false);
    EXPECT_EQ(page.fixture("rowVisible(" + PageHarness::literal(hidden) + ")"), true);
  }
}

TEST(PageHidden, ChatMenuOffersHideAndUnhide) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url()));
  json bob = fingerprint(page, "Bob Stone");
  json point = page.fixture("rowPoint('Bob Stone')");
  ASSERT_TRUE(point.is_object());

  page.click(point["x"], point["y"], 3);
  ASSERT_TRUE(page.waitQuvo("document.getElementById('quvo-hide-item')"));
  EXPECT_EQ(page.fixture("menuChat()"), "Bob Stone");
  EXPECT_EQ(page.eval("document.getElementById('quvo-hide-item').textContent"), "Hide chat");
  // The page's own code clicking the item does nothing.
  page.evalPage("document.getElementById('quvo-hide-item').click(); true");
  spinFor(0.2);
  EXPECT_TRUE(page.messagesOfType("hide-chat").empty());
  auto [x, y] = centre(page, "#quvo-hide-item");
  page.click(x, y);
  EXPECT_EQ(page.waitForMessage("hide-chat"), (json{{"type", "hide-chat"}, {"fp", bob}, {"unhide", false}}));
  EXPECT_EQ(page.fixture("menuOpen()"), false);

  hideChats(page, {bob});
  setLive(page, false, false, false);
  page.clearMessages();
  page.click(point["x"], point["y"], 3);
  ASSERT_TRUE(page.waitQuvo("document.getElementById('quvo-hide-item') && document.getElementById('quvo-hide-item').isConnected"));
  EXPECT_EQ(page.eval("document.getElementById('quvo-hide-item').textContent"), "Unhide chat");
  std::tie(x, y) = centre(page, "#quvo-hide-item");
  page.click(x, y);
  EXPECT_EQ(page.waitForMessage("hide-chat"), (json{{"type", "hide-chat"}, {"fp", bob}, {"unhide", true}}));
}

// While hidden chats are revealed, a hidden chat's row carries a lock at its inline end; a
// click on the lock asks to unhide it (and does not open the chat), a click elsewhere on the
// row opens the chat as usual.
TEST(PageHidden, TheLockOfARevealedRowAsksToUnhide) {
  struct Case {
    const char* query;
    const char* name;
  };
  for (const Case& c : {Case{"", "Bob Stone"}, Case{"?lang=ar", "محمد حسن"}}) {
    SCOPED_TRACE(c.name);
    PageHarness page(pageFixture());
    ASSERT_TRUE(page.load(url(c.query)));
    json fp = fingerprint(page, c.name);
    hideChats(page, {fp});
    setLive(page, false, false, false);
    json lock = page.evalPage(
        "(function(){var r=document.querySelector('[data-quvo-hidden]').getBoundingClientRect();"
        "var rtl=getComputedStyle(document.documentElement).direction==='rtl';"
        "return {x: rtl ? r.left + 24 : r.right - 24, y: r.top + r.height / 2, mid: r.left + r.width / 2}})()");
    page.click(lock["x"], lock["y"]);
    EXPECT_EQ(page.waitForMessage("hidden-row"), (json{{"type", "hidden-row"}, {"fp", fp}, {"action", "unhide"}}));
    EXPECT_EQ(page.fixture("openChatName()"), nullptr);

    page.clearMessages();
    page.click(lock["mid"], lock["y"]);
    EXPECT_TRUE(page.waitPage("window.fixture.openChatName() === " + PageHarness::literal(c.name)));
    EXPECT_TRUE(page.messagesOfType("hidden-row").empty());
  }
}

// -------------------------------------------------------------------------- composer

TEST(PageComposer, InsertTextTypesIntoTheComposerAndAnswersTrueOnlyWhenItIsThere) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("?chat=0")));
  const std::string text = "Hello \"world\" \\ \u00fc \U0001F600 \u2028\nsecond line";
  auto insert = [&](const json& value) {
    return page.eval("window.__quvo ? window.__quvo.insertText(" + PageHarness::literal(value) + ") : false");
  };
  EXPECT_EQ(insert(text), true);
  EXPECT_EQ(page.fixture("composerText()"), text);
  // After words already there, a reply goes one space apart from them; a reply that brings
  // its own space, or follows one, gets no other.
  EXPECT_EQ(insert("!"), true);
  EXPECT_EQ(page.fixture("composerText()"), text + " !");
  EXPECT_EQ(insert(" ok "), true);
  EXPECT_EQ(insert("done"), true);
  EXPECT_EQ(page.fixture("composerText()"), text + " ! ok done");
  EXPECT_EQ(page.fixture("composerFocused()"), true);

  // An editor that takes no input: nothing typed, and the answer says so.
  page.fixture("setComposerIgnoresInput(true)");
  EXPECT_EQ(insert("lost"), false);
  EXPECT_EQ(page.fixture("composerText()"), text + " ! ok done");
  page.fixture("setComposerIgnoresInput(false)");

  EXPECT_EQ(insert(""), false);
  EXPECT_EQ(insert(5), false);
  page.fixture("closeChat()");
  EXPECT_EQ(insert("no chat"), false);
}

TEST(PageComposer, FocusAndCaretAreSavedAndRestored) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("?chat=0")));
  EXPECT_EQ(page.eval("window.__quvo.saveFocus()"), false) << "nothing focused";
  EXPECT_EQ(page.eval("window.__quvo.restoreFocus()"), false);

  ASSERT_EQ(page.eval("window.__quvo.insertText('draft')"), true);
  EXPECT_EQ(page.eval("window.__quvo.saveFocus()"), true);
  page.evalPage("document.activeElement.blur(); document.querySelector('#side input').focus(); true");
  EXPECT_EQ(page.fixture("composerFocused()"), false);
  EXPECT_EQ(page.eval("window.__quvo.restoreFocus()"), true);
  EXPECT_EQ(page.fixture("composerFocused()"), true);
  EXPECT_EQ(page.evalPage("(function(){var s=getSelection();return s.rangeCount===1&&s.isCollapsed&&"
                          "document.activeElement.contains(s.anchorNode)})()"),
            true);
  // Typing goes on where it stopped.
  ASSERT_EQ(page.eval("window.__quvo.insertText(' more')"), true);
  EXPECT_EQ(page.fixture("composerText()"), "draft more");
}

// ------------------------------------------------------------------------------ desk

TEST(PageDesk, ClosesThePagesDocumentViewerAndCancelsTheCapture) {
  PageHarness page(pageFixture());
  ASSERT_TRUE(page.load(url("?chat=0")));
  EXPECT_EQ(page.eval("window.__quvoDesk.closeDocViewer()"), false) << "no viewer open";
  page.fixture("openDocViewer()");
  ASSERT_EQ(page.fixture("docViewerOpen()"), true);
  EXPECT_EQ(page.eval("window.__quvoDesk && window.__quvoDesk.closeDocViewer()"), true);
  EXPECT_EQ(page.fixture("docViewerOpen()"), false);

  page.eval("window.__quvoR7 = {cancelPdf: function () { window.cancelled = (window.cancelled || 0) + 1; }};"
            "window.addEventListener('quvo-pdf-cancel', function () { window.heard = (window.heard || 0) + 1; }); true");
  page.eval("window.__quvoDesk && window.__quvoDesk.cancelPdf()");
  EXPECT_EQ(page.eval("[window.cancelled, window.heard]"), json::array({1, 1}));
}

// What the engine downloads for the page: each download's address, the name the page gave
// it and what it brought. The files land in a folder of the test's.
struct PageDownloads {
  struct Download {
    std::string address, name, body;
    bool done = false;
  };
  explicit PageDownloads(WebKitWebView* view) : context(webkit_web_view_get_context(view)) {
    g_signal_connect(context, "download-started", G_CALLBACK(started), this);
  }
  ~PageDownloads() {
    g_signal_handlers_disconnect_by_data(context, this);
    for (WebKitDownload* download : seen) {
      g_signal_handlers_disconnect_by_data(download, this);
      g_object_unref(download);
    }
  }
  static void started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* downloads = static_cast<PageDownloads*>(self);
    downloads->seen.push_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
    downloads->list.push_back({webkit_uri_request_get_uri(webkit_download_get_request(download)), "", "", false});
    g_signal_connect(download, "decide-destination", G_CALLBACK(decide), self);
    g_signal_connect(download, "finished", G_CALLBACK(finished), self);
  }
  Download& of(WebKitDownload* download) {
    const auto at = std::find(seen.begin(), seen.end(), download) - seen.begin();
    return list.at(static_cast<std::size_t>(at));
  }
  static std::string fileOf(std::size_t index) { return testHome() / ("page-download-" + std::to_string(index)); }
  static gboolean decide(WebKitDownload* download, const char* name, gpointer self) {
    auto* downloads = static_cast<PageDownloads*>(self);
    downloads->of(download).name = name ? name : "";
    const auto index = std::find(downloads->seen.begin(), downloads->seen.end(), download) - downloads->seen.begin();
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, fileOf(static_cast<std::size_t>(index)).c_str());
    return TRUE;
  }
  static void finished(WebKitDownload* download, gpointer self) {
    auto* downloads = static_cast<PageDownloads*>(self);
    const auto index = std::find(downloads->seen.begin(), downloads->seen.end(), download) - downloads->seen.begin();
    Download& done = downloads->of(download);
    std::ifstream in(fileOf(static_cast<std::size_t>(index)), std::ios::binary);
    done.body.assign(std::istreambuf_iterator<char>(in), {});
    done.done = true;
  }
  WebKitWebContext* context;
  std::vector<WebKitDownload*> seen;
  std::vector<Download> list;
};

// A PDF document the web client opens in its own viewer, from a blob: address, is announced
// and handed over as a download of the page, under the name the viewer shows; a picture or
// another document in the same viewer is not. Alike on the tests' page, the page as a
// session shows it, and in Arabic.
TEST(PageDesk, APdfTheClientOpensIsAnnouncedAndHandedOverAsADownload) {
  for (const char* query : {"?chat=0", "?chat=0&variant=busy", "?chat=0&lang=ar"}) {
    SCOPED_TRACE(query);
    PageHarness page(pageFixture());
    PageDownloads downloads(page.view());
    ASSERT_TRUE(page.load(url(query)));

    // A picture, and a text document from a blob: in the viewer: nothing to announce.
    page.fixture("openDocViewer()");
    page.evalPage("(function(){var f=document.createElement('iframe');"
                  "f.src=URL.createObjectURL(new Blob(['plain words'],{type:'text/plain'}));"
                  "document.querySelector('[data-animate-media-viewer]').appendChild(f);return true})()");
    spinFor(0.5);
    EXPECT_TRUE(page.messagesOfType("pdf-ask").empty()) << "a document that is no PDF was announced";
    EXPECT_TRUE(downloads.list.empty());
    page.evalPage("document.dispatchEvent(new KeyboardEvent('keydown',{key:'Escape'})), true");
    ASSERT_EQ(page.fixture("docViewerOpen()"), false);

    // The PDF document at the end of the chat, opened.
    page.fixture("openPdfDocument()");
    page.waitForMessage("pdf-ask");
    ASSERT_TRUE(spinUntil([&] { return !downloads.list.empty() && downloads.list[0].done; }));
    const auto& got = downloads.list[0];
    EXPECT_EQ(got.address.rfind("blob:", 0), 0u) << got.address;
    EXPECT_EQ(got.name, page.fixture("pdfDocument").get<std::string>());
    EXPECT_EQ(got.body.rfind("%PDF-", 0), 0u);
    EXPECT_NE(got.body.find(page.fixture("pdfDocumentText").get<std::string>()), std::string::npos);
    spinFor(0.5);
    EXPECT_EQ(page.messagesOfType("pdf-ask").size(), 1u) << "announced more than once";
    EXPECT_EQ(downloads.list.size(), 1u);

    // Once the application shows it, the page's viewer goes.
    EXPECT_EQ(page.eval("window.__quvoDesk.closeDocViewer()"), true);
    EXPECT_EQ(page.fixture("docViewerOpen()"), false);
    // Opened again, it is announced again.
    page.fixture("openPdfDocument()");
    ASSERT_TRUE(spinUntil([&] { return page.messagesOfType("pdf-ask").size() == 2 && downloads.list.size() == 2; }));
  }
}

}  // namespace
}  // namespace quvo::test
