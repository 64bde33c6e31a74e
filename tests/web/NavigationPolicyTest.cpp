// Navigation, windows opened by the page, page panels. The web client's stand-in is served
// from tests/fixtures/navigation as https://localhost:PORT/; "another host" is the same
// server as https://127.0.0.1:PORT/.
#include "WebTestSupport.h"

#include "model/L.h"
#include "platform/Log.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "web/ExternalOpener.h"
#include "web/PagePanels.h"

#include <glibmm/main.h>
#include <gtkmm/main.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using Decision = NavigationPolicy::Decision;
using Frame = NavigationPolicy::Frame;
using test::FixtureServer;
using test::spinFor;
using test::spinUntil;

// Made before anything reads the start address, which is then this server's.
FixtureServer& server() {
  static FixtureServer* s = [] {
    // No accessibility bridge: its D-Bus connection is never freed and clouds the leak check.
    setenv("NO_AT_BRIDGE", "1", 1);
    test::ensureGtk();
    Gtk::Main::init_gtkmm_internals();  // the program's Gtk::Application does this
    auto* made = new FixtureServer(fs::path(QUVO_FIXTURES) / "navigation");
    setenv("QUVO_WEB_HOME", made->url("localhost").c_str(), 1);
    return made;
  }();
  return *s;
}

std::string home() { return server().url("localhost"); }
std::string elsewhere() { return server().url("127.0.0.1"); }

::testing::AssertionResult loadAndWait(WebController& c) { return test::loadAndWait(c); }

PageAnswer evaluate(WebController& c, const std::string& code) { return test::evaluate(c, code, nullptr); }

std::string uriOf(WebController& c) {
  const char* uri = webkit_web_view_get_uri(c.webView());
  return uri ? uri : "";
}

struct RecordingOpener final : ExternalOpener {
  std::vector<std::string> opened;
  // Whether an application takes what is opened.
  bool taken = true;
  bool open(const std::string& address, GtkWindow*) override {
    opened.push_back(address);
    return taken;
  }
};

class NavigationTest : public ::testing::Test {
 protected:
  explicit NavigationTest(Clock& clock = Clock::shared()) : stores(clock) {}
  void SetUp() override {
    server().clearRequests();
    L::load(stores.prefs);
  }
  bool requested(const std::string& path) const {
    for (const auto& r : server().requests()) {
      if (r.path == path) return true;
    }
    return false;
  }
  // A controller whose page asks its questions through `asked` (the recording stand-in
  // unless the test gives other panels) and opens outside addresses through the recording
  // opener.
  std::unique_ptr<WebController> makeController(PagePanels* asked = nullptr) {
    return test::makeController(stores.services, server(), stores.accounts.all().front(), asked ? *asked : panels,
                                opener);
  }

  // The controller's view in a window of its own on the X server, shown; the test destroys
  // the window once the controller is gone.
  static GtkWidget* showInWindow(WebController& c) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(c.webView()));
    gtk_widget_show_all(window);
    return window;
  }

  test::FreshStores stores;
  RecordingOpener opener;
  test::RecordingPanels panels;
};

// The same on a clock the test moves.
class NavigationTimedTest : protected test::ManualTime, public NavigationTest {
 protected:
  NavigationTimedTest() : NavigationTest(manualClock) {}
};

// ---- Rules ----------------------------------------------------------------------------

TEST_F(NavigationTest, NavigationRulesKeepTheViewOnTheWebClient) {
  auto c = makeController();
  NavigationPolicy& policy = *c->navigation();
  const std::string other = "https://example.com/page";
  const std::string caseOnly = "https://LocalHost:" + std::to_string(server().port()) + "/x";
  struct Case {
    std::optional<std::string> address;
    Frame frame;
    Decision expected;
    bool opens;
  };
  const std::vector<Case> cases = {
      {other, Frame::main, Decision::cancel, true},
      {other, Frame::none, Decision::cancel, true},  // a new window with an address
      {"HTTP://example.com/", Frame::main, Decision::cancel, true},
      {"mailto:a@example.com", Frame::main, Decision::cancel, true},
      {"tel:+15551234567", Frame::existing, Decision::cancel, true},
      {"facetime:someone", Frame::main, Decision::cancel, true},
      {"file:///etc/passwd", Frame::main, Decision::cancel, false},
      {"file:///etc/passwd", Frame::existing, Decision::cancel, false},
      {"quvo-unknown:thing", Frame::none, Decision::cancel, false},
      {home() + "chat", Frame::main, Decision::allow, false},
      {caseOnly, Frame::main, Decision::allow, false},
      {other, Frame::sub, Decision::allow, false},
      {"file:///etc/passwd", Frame::sub, Decision::allow, false},
      // In an existing frame the engine does not say which: the response decides.
      {other, Frame::existing, Decision::allow, false},
      {"blob:" + home() + "1234", Frame::main, Decision::allow, false},
      {"data:text/html,hello", Frame::main, Decision::allow, false},
      {"about:blank", Frame::none, Decision::allow, false},
      {std::nullopt, Frame::main, Decision::allow, false},
      {"no scheme at all", Frame::main, Decision::allow, false},
  };
  for (const auto& k : cases) {
    opener.opened.clear();
    EXPECT_EQ(policy.decideNavigation(k.address, k.frame), k.expected) << k.address.value_or("(none)");
    const std::vector<std::string> expectedOpen = k.opens ? std::vector<std::string>{*k.address}
                                                          : std::vector<std::string>{};
    EXPECT_EQ(opener.opened, expectedOpen) << k.address.value_or("(none)");
  }
  EXPECT_EQ(policy.decideNavigation(home(), Frame::main, true), Decision::download);
}

TEST_F(NavigationTest, ResponseRulesStopOtherHostsAndDownloadAttachments) {
  auto c = makeController();
  NavigationPolicy& policy = *c->navigation();
  const std::string mine = home() + "file";
  struct Case {
    std::string address;
    bool main;
    bool canShow;
    std::optional<std::string> disposition;
    Decision expected;
    bool opens;
  };
  const std::vector<Case> cases = {
      {elsewhere() + "page", true, true, std::nullopt, Decision::cancel, true},
      {elsewhere() + "page", false, true, std::nullopt, Decision::allow, false},
      {mine, true, true, std::string("attachment; filename=\"a.txt\""), Decision::download, false},
      {mine, true, true, std::string("ATTACHMENT; filename=a.txt"), Decision::download, false},
      {mine, false, true, std::string("Attachment"), Decision::download, false},
      {mine, true, true, std::string("inline; filename=a.pdf"), Decision::allow, false},
      {mine, true, false, std::nullopt, Decision::download, false},
      {mine, true, true, std::nullopt, Decision::allow, false},
      {"data:text/plain,hi", true, true, std::nullopt, Decision::allow, false},
  };
  for (const auto& k : cases) {
    opener.opened.clear();
    EXPECT_EQ(policy.decideResponse(k.address, k.main, k.canShow, k.disposition), k.expected) << k.address;
    EXPECT_EQ(opener.opened.size(), k.opens ? 1u : 0u) << k.address;
  }
}

TEST(NavigationRules, CameraAndMicrophoneOnlyForTheWebClientsHost) {
  server();
  EXPECT_TRUE(NavigationPolicy::mayCapture(home() + "call"));
  EXPECT_FALSE(NavigationPolicy::mayCapture(elsewhere()));
  EXPECT_FALSE(NavigationPolicy::mayCapture("https://localhost.example.com/"));
  EXPECT_FALSE(NavigationPolicy::mayCapture(std::nullopt));
  EXPECT_FALSE(NavigationPolicy::mayCapture("about:blank"));
}

// ---- The real engine ------------------------------------------------------------------

TEST_F(NavigationTest, MainFrameLeavingTheHostOpensOutsideOnceAndStays) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  const std::string target = elsewhere() + "elsewhere";
  evaluate(*c, "location.href = " + PrivacyEngine::json(target) + "; 1");
  ASSERT_TRUE(spinUntil([&] { return !opener.opened.empty(); }));
  spinFor(0.5);
  EXPECT_EQ(opener.opened, std::vector<std::string>{target});
  EXPECT_EQ(uriOf(*c), home());
  EXPECT_EQ(c->loadState(), LoadState::ready());
}

// A link that no application on the computer takes (a phone number where nothing calls)
// says so in a toast, naming the kind of link, never the address; one that opens says
// nothing.
TEST_F(NavigationTest, ALinkNoApplicationTakesSaysSo) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  struct Case {
    const char* address;
    bool taken;
    std::optional<std::string> toast;
  };
  for (const Case& k : std::vector<Case>{
           {"tel:+15550100", false, "No application on this computer opens “tel:” links"},
           {"sms:+15550100", false, "No application on this computer opens “sms:” links"},
           {"mailto:someone@example.org", true, std::nullopt},
       }) {
    SCOPED_TRACE(k.address);
    stores.state.toast = std::nullopt;
    opener.opened.clear();
    opener.taken = k.taken;
    evaluate(*c, "location.href = " + PrivacyEngine::json(k.address) + "; 1");
    ASSERT_TRUE(spinUntil([&] { return !opener.opened.empty(); }));
    spinFor(0.2);
    EXPECT_EQ(opener.opened, std::vector<std::string>{k.address});
    if (k.toast) {
      ASSERT_TRUE(stores.state.toast()) << "nothing was said";
      EXPECT_EQ(stores.state.toast()->text, *k.toast);
      EXPECT_EQ(stores.state.toast()->text.find("5550100"), std::string::npos) << "the toast shows the address";
    } else {
      EXPECT_FALSE(stores.state.toast());
    }
    EXPECT_EQ(uriOf(*c), home());
  }
}

// The desktop's opener tells an address that nothing handles from one that opens: with no
// application for "tel" addresses it refuses, and with one it hands the address over.
TEST(DesktopOpener, SaysWhetherAnApplicationTookTheAddress) {
  test::ensureGtk();
  const std::filesystem::path data = std::filesystem::path(test::testHome()) / "opener-data";
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data / "applications");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  setenv("XDG_DATA_DIRS", (data / "none").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (data / "config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (data / "none").c_str(), 1);
  DesktopOpener opener;
  EXPECT_FALSE(opener.open("tel:+15550100", nullptr)) << "no application handles tel: here";
  EXPECT_FALSE(opener.open("no scheme", nullptr));
}

TEST_F(NavigationTest, FramesMayShowAnyHost) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  evaluate(*c, "window.addEventListener('message', function(e) { if (e.data === 'framed-loaded') window.__framed = e.origin; });"
               "var f = document.createElement('iframe'); f.src = " +
                   PrivacyEngine::json(elsewhere() + "framed.html") + "; document.body.appendChild(f); 1");
  EXPECT_TRUE(spinUntil([&] { return evaluate(*c, "window.__framed || ''").text + "/" == elsewhere(); }))
      << "the frame's page did not load";
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_EQ(uriOf(*c), home());
}

TEST_F(NavigationTest, BlankWindowNavigatedOutsideOpensOnceAndTheCatcherGoes) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  evaluate(*c, "window.__w = window.open('about:blank'); 1");
  ASSERT_TRUE(spinUntil([&] { return c->navigation()->popupCatchers().size() == 1; }));
  EXPECT_TRUE(opener.opened.empty());

  const std::string target = elsewhere() + "outside";
  evaluate(*c, "window.__w.location.href = " + PrivacyEngine::json(target) + "; 1");
  ASSERT_TRUE(spinUntil([&] { return !opener.opened.empty(); }));
  EXPECT_TRUE(spinUntil([&] { return c->navigation()->popupCatchers().empty(); }));
  evaluate(*c, "window.__w.location.href = " + PrivacyEngine::json(target + "2") + "; 1");
  spinFor(0.5);
  EXPECT_EQ(opener.opened, std::vector<std::string>{target});
  EXPECT_FALSE(requested("/outside")) << "the caught window loaded the address itself";
}

TEST_F(NavigationTimedTest, CaughtWindowsFinishOnCloseOrAfterFifteenSeconds) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  evaluate(*c, "window.__a = window.open(''); 1");
  ASSERT_TRUE(spinUntil([&] { return c->navigation()->popupCatchers().size() == 1; }));
  evaluate(*c, "window.__a.close(); 1");
  EXPECT_TRUE(spinUntil([&] { return c->navigation()->popupCatchers().empty(); })) << "closing did not finish it";

  evaluate(*c, "window.__b = window.open(); 1");
  ASSERT_TRUE(spinUntil([&] { return c->navigation()->popupCatchers().size() == 1; }));
  manualClock.advance(14.9);
  spinFor(0.1);
  EXPECT_EQ(c->navigation()->popupCatchers().size(), 1u);
  manualClock.advance(0.2);
  EXPECT_TRUE(c->navigation()->popupCatchers().empty()) << "the time limit did not finish it";
  manualClock.advance(30);
  spinFor(0.2);
  EXPECT_TRUE(opener.opened.empty());
}

TEST_F(NavigationTest, WindowsWithAnAddressOpenOutsideWithoutAWindow) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  struct Case {
    std::string script;
    std::vector<std::string> opened;
  };
  const std::vector<Case> cases = {
      {"window.open('mailto:someone@example.com')", {"mailto:someone@example.com"}},
      {"window.open('quvo-unknown:thing')", {}},
      {"window.open(" + PrivacyEngine::json(elsewhere() + "w") + ")", {elsewhere() + "w"}},
      // The web client's own address in a new window leaves too: no window is ever shown.
      {"window.open(" + PrivacyEngine::json(home() + "w") + ")", {home() + "w"}},
      {"var a = document.createElement('a'); a.href = " + PrivacyEngine::json(elsewhere() + "link") +
           "; a.target = '_blank'; document.body.appendChild(a); a.click()",
       {elsewhere() + "link"}},
  };
  for (const auto& k : cases) {
    opener.opened.clear();
    evaluate(*c, k.script + "; 1");
    if (!k.opened.empty()) {
      EXPECT_TRUE(spinUntil([&] { return !opener.opened.empty(); })) << k.script;
    }
    spinFor(0.3);
    EXPECT_EQ(opener.opened, k.opened) << k.script;
    EXPECT_TRUE(c->navigation()->popupCatchers().empty()) << k.script;
  }
  EXPECT_FALSE(requested("/w"));
  EXPECT_FALSE(requested("/link"));
}

class NavigationDownloadTest : public NavigationTest {
 protected:
  void SetUp() override {
    NavigationTest::SetUp();
    folder = stores.prefs.downloadsURL();
  }
  // The contents of the file a finished download reported (with its toast).
  std::optional<std::string> downloaded(double seconds = test::kWaitSeconds) {
    AppState& state = stores.state;
    if (!spinUntil([&] { return state.toast() && state.toast()->fileURL; }, seconds)) {
      if (state.toast()) ADD_FAILURE() << "the download ended with: " << state.toast()->text;
      return std::nullopt;
    }
    gchar* path = g_filename_from_uri(state.toast()->fileURL->c_str(), nullptr, nullptr);
    const fs::path file = path ? path : "";
    g_free(path);
    state.toast = std::nullopt;
    name = file.filename().string();
    EXPECT_EQ(file.parent_path(), folder);
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  fs::path folder;
  std::string name;
};

TEST_F(NavigationDownloadTest, BlobWindowBecomesADownload) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  evaluate(*c, "window.open(URL.createObjectURL(new Blob(['blob body'], {type: 'application/octet-stream'}))); 1");
  EXPECT_EQ(downloaded(), std::optional<std::string>("blob body"));
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_TRUE(c->navigation()->popupCatchers().empty());
}

TEST_F(NavigationDownloadTest, AttachmentResponsesDownloadAndInlineOnesShow) {
  server().route("/attached", [](const FixtureServer::Request&) {
    return FixtureServer::Response{200, "text/plain", "attached body", {{"Content-Disposition", "ATTACHMENT; filename=\"report.txt\""}}};
  });
  server().route("/inline", [](const FixtureServer::Request&) {
    return FixtureServer::Response{200, "text/plain", "inline body", {{"Content-Disposition", "inline; filename=\"shown.txt\""}}};
  });
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  evaluate(*c, "location.href = '/attached'; 1");
  EXPECT_EQ(downloaded(), std::optional<std::string>("attached body"));
  EXPECT_EQ(name, "report.txt");
  EXPECT_EQ(uriOf(*c), home());

  evaluate(*c, "location.href = '/inline'; 1");
  EXPECT_TRUE(spinUntil([&] { return uriOf(*c) == home() + "inline"; }));
  EXPECT_FALSE(downloaded(0.5));
}

// ---- Panels ---------------------------------------------------------------------------

TEST_F(NavigationTest, PageDialogsArePlainTextPanelsWithLocalizedTexts) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  const std::string markup = "<b>bold</b> & <i>more</i>";
  evaluate(*c, "alert(" + PrivacyEngine::json(markup) + "); 1");
  ASSERT_EQ(panels.messages.size(), 1u);
  EXPECT_EQ(panels.messages[0].title, "WhatsApp");
  EXPECT_EQ(panels.messages[0].text, markup);
  EXPECT_EQ(panels.messages[0].buttons, std::vector<std::string>{"OK"});

  struct Case {
    int button;
    bool confirmed;
  };
  for (const Case k : {Case{0, true}, Case{1, false}, Case{-1, false}}) {
    panels.button = k.button;
    EXPECT_EQ(evaluate(*c, "confirm('Sure?')").boolean, k.confirmed) << k.button;
  }
  EXPECT_EQ(panels.messages.back().buttons, (std::vector<std::string>{"OK", "Cancel"}));

  stores.prefs.language = "ar";
  panels.button = 0;
  evaluate(*c, "alert('x'); 1");
  EXPECT_EQ(panels.messages.back().title, "\u0648\u0627\u062A\u0633\u0627\u0628");
  EXPECT_EQ(panels.messages.back().buttons, std::vector<std::string>{L::t("OK")});
}

TEST_F(NavigationTest, FileChooserOffersFilesAndHandsBackTheChoice) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  const fs::path picked = test::testHome() / "picked.txt";
  std::ofstream(picked) << "picked";
  panels.files = std::vector<std::string>{picked.string()};
  evaluate(*c, "var i = document.createElement('input'); i.type = 'file'; i.multiple = true;"
               "i.onchange = function() { window.__picked = Array.from(i.files).map(function(f) { return f.name; }).join(); };"
               "document.body.appendChild(i); i.click(); 1");
  ASSERT_TRUE(spinUntil([&] { return !panels.opens.empty(); })) << "no file chooser was asked for";
  EXPECT_TRUE(panels.opens[0].multiple);
  EXPECT_EQ(panels.opens[0].title, "Open");
  EXPECT_TRUE(spinUntil([&] { return evaluate(*c, "window.__picked || ''").text == "picked.txt"; }));

  // Cancelled: the page gets nothing.
  panels.files = std::nullopt;
  evaluate(*c, "var j = document.createElement('input'); j.type = 'file';"
               "j.onchange = function() { window.__second = true; }; document.body.appendChild(j); j.click(); 1");
  ASSERT_TRUE(spinUntil([&] { return panels.opens.size() == 2; }));
  EXPECT_FALSE(panels.opens[1].multiple);
  spinFor(0.3);
  EXPECT_NE(evaluate(*c, "window.__second === true").boolean, true);
}

// A real click on the view: a page may ask before it is left only after a user's gesture.
void click(WebKitWebView* view) {
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(view));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.button = 1;
    event->button.x = 10;
    event->button.y = 10;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, pointer);
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
  }
}

TEST_F(NavigationTest, LeavePromptsNeverHoldUpReloadOrLoad) {
  auto c = makeController();
  GtkWidget* window = showInWindow(*c);
  ASSERT_TRUE(loadAndWait(*c));
  const std::string ask = "window.onbeforeunload = function(e) { e.preventDefault(); e.returnValue = 'Leave?'; return 'Leave?'; }; 1";
  auto homeLoads = [&] {
    int n = 0;
    for (const auto& r : server().requests()) n += r.path == "/";
    return n;
  };
  for (bool reload : {true, false}) {
    evaluate(*c, ask);
    click(c->webView());
    evaluate(*c, "1");  // the click has reached the page
    server().clearRequests();
    if (reload) c->reload();
    else c->load();
    EXPECT_TRUE(spinUntil([&] { return homeLoads() == 1; })) << (reload ? "reload" : "load") << " was held up";
    EXPECT_TRUE(test::waitFor(
        "the page to be ready", [&] { return c->loadState() == LoadState::ready(); }, [&] { return test::loadSeen(*c); }));
  }
  EXPECT_TRUE(panels.messages.empty());
  c.reset();
  gtk_widget_destroy(window);
}

// The shown message dialogs, newest last.
std::vector<GtkWidget*> shownMessageDialogs() {
  std::vector<GtkWidget*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    auto* widget = GTK_WIDGET(w->data);
    if (GTK_IS_MESSAGE_DIALOG(widget) && gtk_widget_get_visible(widget)) found.push_back(widget);
  }
  g_list_free(windows);
  return found;
}

std::string buttonLabel(GtkWidget* dialog, int response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

TEST(GtkPagePanels, MessagesArePlainTextModalAndAnswerOnce) {
  server();
  GtkPagePanels real;
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::vector<int> answers;
  auto handle = real.message(GTK_WINDOW(parent), {"WhatsApp", "<b>not bold</b>", {"OK", "Cancel"}},
                             [&](int button) { answers.push_back(button); });
  auto dialogs = shownMessageDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  GtkWidget* dialog = dialogs[0];
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  gchar* text = nullptr;
  gchar* secondary = nullptr;
  gboolean markup = TRUE;
  gboolean secondaryMarkup = TRUE;
  g_object_get(dialog, "text", &text, "secondary-text", &secondary, "use-markup", &markup, "secondary-use-markup",
               &secondaryMarkup, nullptr);
  EXPECT_STREQ(text, "WhatsApp");
  EXPECT_STREQ(secondary, "<b>not bold</b>");
  EXPECT_FALSE(markup);
  EXPECT_FALSE(secondaryMarkup);
  g_free(text);
  g_free(secondary);
  EXPECT_EQ(buttonLabel(dialog, 0), "OK");
  EXPECT_EQ(buttonLabel(dialog, 1), "Cancel");

  gtk_dialog_response(GTK_DIALOG(dialog), 0);
  EXPECT_TRUE(answers.empty()) << "answered inside the dialog's own signal";
  ASSERT_TRUE(spinUntil([&] { return !answers.empty(); }));
  handle.reset();
  EXPECT_EQ(answers, std::vector<int>{0});

  // Closed any other way: -1. Without a window it is modal for the application.
  handle = real.message(nullptr, {"WhatsApp", "x", {"OK"}}, [&](int button) { answers.push_back(button); });
  dialog = shownMessageDialogs().back();
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers.back(), -1);
  handle.reset();

  // Dropping an open panel closes it, and it never answers.
  handle = real.message(nullptr, {"WhatsApp", "x", {"OK"}}, [&](int button) { answers.push_back(button); });
  ASSERT_EQ(shownMessageDialogs().size(), 1u);
  handle.reset();
  EXPECT_TRUE(spinUntil([&] { return shownMessageDialogs().empty(); }));
  spinFor(0.2);
  EXPECT_EQ(answers.size(), 2u);
  gtk_widget_destroy(parent);
}

// The field a text panel shows.
GtkEntry* fieldOf(GtkWidget* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkEntry* entry = nullptr;
  for (GList* c = children; c; c = c->next) {
    if (GTK_IS_ENTRY(c->data)) entry = GTK_ENTRY(c->data);
  }
  g_list_free(children);
  return entry;
}

TEST(GtkPagePanels, TextPanelsAnswerWithTheButtonAndTheFieldAsItStood) {
  server();
  GtkPagePanels real;
  std::vector<std::pair<int, std::string>> answers;
  auto handle = real.askText(nullptr, {"Rename", "A new name", "Work", "Name", {"Rename", "Cancel"}},
                             [&](int button, std::string text, int) { answers.emplace_back(button, std::move(text)); });
  GtkWidget* dialog = shownMessageDialogs().back();
  GtkEntry* field = fieldOf(dialog);
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(field), "Work");
  EXPECT_STREQ(gtk_entry_get_placeholder_text(field), "Name");
  EXPECT_TRUE(gtk_entry_get_activates_default(field)) << "Enter in the field presses the first button";

  gtk_entry_set_text(field, "<b>Home</b>");
  gtk_dialog_response(GTK_DIALOG(dialog), 0);
  ASSERT_TRUE(spinUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers[0], (std::pair<int, std::string>{0, "<b>Home</b>"}));
  handle.reset();

  handle = real.askText(nullptr, {"Rename", "", "x", "", {"Rename", "Cancel"}},
                        [&](int button, std::string text, int) { answers.emplace_back(button, std::move(text)); });
  gtk_dialog_response(GTK_DIALOG(shownMessageDialogs().back()), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(spinUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[1].first, -1);
  handle.reset();

  // Choices show above the field, the one asked for selected; the answer gives the one
  // selected when the dialog ended.
  std::vector<int> choices;
  PagePanels::AskText withChoices{"New chat", "", "", "", {"Open", "Cancel"}};
  withChoices.choices = {"From Home", "From Work"};
  withChoices.chosen = 1;
  handle = real.askText(nullptr, withChoices, [&](int, std::string, int choice) { choices.push_back(choice); });
  dialog = shownMessageDialogs().back();
  GtkComboBox* picker = nullptr;
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* c = children; c; c = c->next) {
    if (GTK_IS_COMBO_BOX(c->data)) picker = GTK_COMBO_BOX(c->data);
  }
  g_list_free(children);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(gtk_combo_box_get_active(picker), 1);
  gtk_combo_box_set_active(picker, 0);
  gtk_dialog_response(GTK_DIALOG(dialog), 0);
  ASSERT_TRUE(spinUntil([&] { return !choices.empty(); }));
  EXPECT_EQ(choices, std::vector<int>{0});
  handle.reset();
}

TEST_F(NavigationTest, DiscardDropsWaitingWindowsAndOpensNothingLater) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  evaluate(*c, "window.__w = window.open('about:blank'); 1");
  ASSERT_TRUE(spinUntil([&] { return c->navigation()->popupCatchers().size() == 1; }));
  c->discard();
  EXPECT_EQ(c->navigation(), nullptr);
  EXPECT_EQ(c->downloads(), nullptr);
  evaluate(*c, "window.__w && (window.__w.location.href = " + PrivacyEngine::json(elsewhere() + "late") + "); 1");
  spinFor(0.5);
  EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// Locked and in panic the page shows nothing: a confirmation or prompt gets the page's
// "cancel" at once (the page is never left hanging), an alert lets the page go on and its
// text waits for the unlock, and a file chooser is cancelled. Unblocked, a prompt is a
// panel of the program's own.
TEST_F(NavigationTest, PageDialogsNeverShowWhileBlockedAndAlertsWaitForTheUnlock) {
  auto c = makeController();
  ASSERT_TRUE(loadAndWait(*c));
  struct Blocker {
    const char* what;
    std::function<void(AppState&, bool)> set;
  };
  const std::vector<Blocker> blockers = {
      {"locked", [](AppState& s, bool on) { s.locked = on; }},
      {"panic", [](AppState& s, bool on) { s.panic = on; }},
  };
  panels.button = 0;  // a panel, were one shown, would say OK
  panels.text = "typed";
  for (const auto& b : blockers) {
    SCOPED_TRACE(b.what);
    panels.messages.clear();
    panels.asks.clear();
    panels.opens.clear();
    b.set(stores.state, true);
    EXPECT_EQ(evaluate(*c, "alert('held ' + 1); 'went on'").text, "went on");
    EXPECT_EQ(evaluate(*c, "confirm('Sure?')").kind, PageAnswer::Kind::boolean);
    EXPECT_FALSE(evaluate(*c, "confirm('Sure?')").boolean);
    EXPECT_EQ(evaluate(*c, "String(prompt('Name?', 'x'))").text, "null");
    evaluate(*c, "var f = document.createElement('input'); f.type = 'file'; document.body.appendChild(f); f.click(); 1");
    evaluate(*c, "1");
    EXPECT_TRUE(panels.messages.empty());
    EXPECT_TRUE(panels.asks.empty());
    EXPECT_TRUE(panels.opens.empty());

    b.set(stores.state, false);
    ASSERT_TRUE(spinUntil([&] { return !panels.messages.empty(); })) << "the held alert was dropped";
    EXPECT_EQ(panels.messages[0].text, "held 1");
    EXPECT_EQ(panels.messages[0].buttons, std::vector<std::string>{"OK"});
    spinFor(0.2);
    EXPECT_EQ(panels.messages.size(), 1u) << "only the alert waits; the answered dialogs stay answered";
  }

  // Unblocked, a prompt asks in a panel of its own and hands back the field or null.
  panels.button = 0;
  EXPECT_EQ(evaluate(*c, "String(prompt('Name?', 'start'))").text, "typed");
  ASSERT_EQ(panels.asks.size(), 1u);
  EXPECT_EQ(panels.asks[0].text, "Name?");
  EXPECT_EQ(panels.asks[0].initial, "start");
  panels.button = 1;
  EXPECT_EQ(evaluate(*c, "String(prompt('Name?'))").text, "null");
}

// Visible toplevel windows other than `own`.
std::vector<GtkWidget*> otherWindows(GtkWidget* own) {
  std::vector<GtkWidget*> found;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    auto* widget = GTK_WIDGET(w->data);
    if (widget != own && gtk_widget_get_visible(widget) && gtk_widget_get_mapped(widget)) found.push_back(widget);
  }
  g_list_free(windows);
  return found;
}

// The real dialogs on the X server: while locked or in panic, alert, confirm and print show
// no window at all; a confirmation already open when the lock comes closes with "cancel";
// the page can never open a print dialog.
TEST_F(NavigationTest, UnderTheLockNoDialogOrPrintWindowAppears) {
  GtkPagePanels gtk;
  auto c = makeController(&gtk);
  GtkWidget* window = showInWindow(*c);
  ASSERT_TRUE(loadAndWait(*c));

  for (const char* blocker : {"locked", "panic"}) {
    SCOPED_TRACE(blocker);
    (std::string(blocker) == "locked" ? stores.state.locked : stores.state.panic) = true;
    evaluate(*c, "alert('the chats'); confirm('the chats?'); window.print(); 1");
    spinFor(0.5);  // a window the engine opens on its own would be mapped by now
    EXPECT_EQ(otherWindows(window), std::vector<GtkWidget*>{});
    (std::string(blocker) == "locked" ? stores.state.locked : stores.state.panic) = false;
    ASSERT_TRUE(spinUntil([&] { return shownMessageDialogs().size() == 1; }))
        << "the held alert; dialogs shown: " << shownMessageDialogs().size();
    gtk_dialog_response(GTK_DIALOG(shownMessageDialogs()[0]), 0);
    ASSERT_TRUE(spinUntil([&] { return shownMessageDialogs().empty(); }));
  }

  // Not blocked: print still shows nothing.
  evaluate(*c, "window.print(); 1");
  spinFor(0.5);
  EXPECT_EQ(otherWindows(window), std::vector<GtkWidget*>{});

  // A confirmation open when the lock comes: closed at once, answered "cancel".
  evaluate(*c, "window.__answer = 'none'; setTimeout(function () { window.__answer = confirm('open?'); }, 0); 1");
  ASSERT_TRUE(spinUntil([&] { return shownMessageDialogs().size() == 1; }));
  stores.state.locked = true;
  EXPECT_TRUE(spinUntil([&] { return shownMessageDialogs().empty(); })) << "a dialog stayed above the cover";
  EXPECT_TRUE(spinUntil([&] { return evaluate(*c, "String(window.__answer)").text == "false"; }));
  stores.state.locked = false;
  spinFor(0.3);
  EXPECT_TRUE(shownMessageDialogs().empty()) << "an answered confirmation came back";

  c.reset();
  gtk_widget_destroy(window);
}

// Panels that cannot open: every request throws, as a toolkit out of resources would.
class FailingPanels final : public PagePanels {
 public:
  Handle message(GtkWindow*, const Message&, std::function<void(int)>) override { fail(); }
  Handle openFiles(GtkWindow*, const OpenFiles&, std::function<void(std::optional<std::vector<std::string>>)>) override {
    fail();
  }
  Handle saveFile(GtkWindow*, const SaveFile&, std::function<void(std::optional<std::filesystem::path>)>) override {
    fail();
  }
  Handle askText(GtkWindow*, const AskText&, TextDone) override { fail(); }
  Handle chooseFolder(GtkWindow*, const ChooseFolder&,
                      std::function<void(std::optional<std::filesystem::path>)>) override {
    fail();
  }

 private:
  [[noreturn]] static void fail() { throw std::runtime_error("no panel today"); }
};

// An exception thrown inside one of the engine's callbacks (here: the page's dialog, whose
// panel fails to open) is logged with the place and goes no further: the program keeps
// running, and the page gets its "cancel" instead of waiting for ever. Before, it went
// through the engine's C frames and ended the program.
TEST_F(NavigationTest, AnExceptionInAnEngineCallbackIsLoggedAndThePageGoesOn) {
  FailingPanels failing;
  std::vector<std::string> lines;
  Log::setSink([&lines](const std::string& line) { lines.push_back(line); });
  auto c = makeController(&failing);
  ASSERT_TRUE(loadAndWait(*c));
  struct Case {
    const char* script;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"alert('x'); 'went on'", "went on"},
      {"String(confirm('Sure?'))", "false"},
      {"String(prompt('Name?', 'x'))", "null"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script);
    lines.clear();
    EXPECT_EQ(evaluate(*c, k.script).text, k.answer);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Quvo: NavigationPolicy::onScriptDialog failed and was stopped: no panel today");
  }
  // The page and the main loop go on.
  EXPECT_EQ(evaluate(*c, "'still ' + 'here'").text, "still here");
  Log::setSink({});
  c.reset();
}

// A page that alerts in a loop while Quvo is locked: at the unlock one real dialog shows the
// first alert and how many more came, however many there were; nothing of the rest waits
// to follow it. Before, 300 alerts opened 300 windows at once.
TEST_F(NavigationTest, AlertsHeldUnderTheLockComeBackAsOneDialog) {
  GtkPagePanels gtk;
  auto c = makeController(&gtk);
  GtkWidget* window = showInWindow(*c);
  ASSERT_TRUE(loadAndWait(*c));

  struct Case {
    int alerts;
    const char* says;  // the line under the first alert; "" for none
  };
  const std::vector<Case> cases = {
      {300, "299 more alerts from this page came while Quvo R7 was locked."},
      {2, "1 more alert from this page came while Quvo R7 was locked."},
      {1, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.alerts);
    stores.state.locked = true;
    EXPECT_EQ(evaluate(*c, "for (var i = 0; i < " + std::to_string(k.alerts) + "; i++) alert('alert ' + i); 'went on'").text,
              "went on");
    stores.state.locked = false;
    ASSERT_TRUE(spinUntil([&] { return !shownMessageDialogs().empty(); })) << "the held alerts were dropped";
    test::settle();  // the unlock shows every held panel at once: any further one is up by now
    const auto dialogs = shownMessageDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    gchar* secondary = nullptr;
    g_object_get(dialogs[0], "secondary-text", &secondary, nullptr);
    const std::string text = secondary ? secondary : "";
    g_free(secondary);
    EXPECT_EQ(text, k.says[0] ? std::string("alert 0\n\n") + k.says : std::string("alert 0"));
    gtk_dialog_response(GTK_DIALOG(dialogs[0]), 0);
    ASSERT_TRUE(spinUntil([&] { return shownMessageDialogs().empty(); }));
  }

  // A held alert's text is cut to what a panel shows, whatever the page passed.
  stores.state.locked = true;
  evaluate(*c, "alert('\u00e9'.repeat(1000000)); 1");
  stores.state.locked = false;
  ASSERT_TRUE(spinUntil([&] { return shownMessageDialogs().size() == 1; }));
  gchar* secondary = nullptr;
  g_object_get(shownMessageDialogs()[0], "secondary-text", &secondary, nullptr);
  EXPECT_EQ(g_utf8_strlen(secondary, -1), NavigationPolicy::kHeldAlertChars + 1);
  g_free(secondary);
  gtk_dialog_response(GTK_DIALOG(shownMessageDialogs()[0]), 0);
  ASSERT_TRUE(spinUntil([&] { return shownMessageDialogs().empty(); }));

  c.reset();
  gtk_widget_destroy(window);
}

// A page that opens windows by itself (in a loop, from a timer) opens nothing: no address
// reaches the desktop's opener and no invisible view is made. The user's clicks open what
// they ask, a few caught windows at a time however fast they come.
TEST_F(NavigationTest, WindowsOpenOnlyOnTheUsersGestureAndCatchersAreCapped) {
  // A page whose own script opens windows as it loads: nobody clicked.
  server().route("/popups", [](const FixtureServer::Request&) {
    return FixtureServer::Response{
        200, "text/html; charset=utf-8",
        "<!doctype html><title>popups</title><script>"
        "for (var i = 0; i < 100; i++) window.open(i % 2 ? '' : '" + elsewhere() + "w' + i);"
        "window.__tried = true;</script>",
        {}};
  });
  auto c = makeController();
  GtkWidget* window = showInWindow(*c);
  ASSERT_TRUE(loadAndWait(*c));
  evaluate(*c, "location.href = '/popups'; 1");
  ASSERT_TRUE(spinUntil([&] { return evaluate(*c, "window.__tried === true").boolean; }));
  spinFor(0.5);
  EXPECT_TRUE(opener.opened.empty()) << opener.opened.size() << " addresses went to the desktop";
  EXPECT_TRUE(c->navigation()->popupCatchers().empty()) << "a window without a gesture was caught";
  EXPECT_FALSE(requested("/w0"));

  evaluate(*c, "window.__clicks = 0; document.addEventListener('click', function () { window.__clicks++; window.open(''); }); 1");
  for (int i = 0; i < 6; ++i) click(c->webView());
  ASSERT_TRUE(spinUntil([&] { return evaluate(*c, "window.__clicks").number == 6; }));
  EXPECT_TRUE(spinUntil([&] { return c->navigation()->popupCatchers().size() == NavigationPolicy::kMaxCatchers; }));
  spinFor(0.3);
  EXPECT_EQ(c->navigation()->popupCatchers().size(), NavigationPolicy::kMaxCatchers);
  c.reset();
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace quvo
