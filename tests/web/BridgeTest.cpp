/*
 * Feeds page messages to a web controller and checks what comes out: signals, changed state, and
 * requests passed to the page tools. A message goes in together with the address of the page that
 * sent it; it is dropped unless that address has the web client's exact origin, and only then is
 * it sorted by type and its fields checked. Most tests call the controller directly and compare
 * what a recorder has collected, while the last one loads pages in a real web view. The recorder
 * adds up signals until it is cleared, so tests either clear it or compare against an earlier
 * total.
 */
#include "WebTestSupport.h"

#include "web/ExternalOpener.h"

#include <random>

namespace quvo {
namespace {

using Json = nlohmann::json;
using test::fixture;

// Records every signal of a controller.
struct Recorder {
  // The connected lambdas hold a pointer to this recorder, so it must not be moved or copied into
  // place after construction. The fixture keeps it behind a pointer for that reason.
  explicit Recorder(WebController& c) {
    c.signalNotification().connect([this](const WebNotification& n) { notes.push_back(n); });
    c.signalRead().connect([this](const std::set<std::string>& t) { reads.push_back(t); });
    c.signalBadge().connect([this](int n) { badges.push_back(n); });
    c.signalHideChat().connect([this](const std::string& fp, bool unhide) { hides.emplace_back(fp, unhide); });
    c.signalTool().connect([this](RailTool t) { tools.push_back(t); });
    c.pdfCapture()->signalWait().connect([this] { ++pdfWaits; });
    c.pdfCapture()->signalFailed().connect([this] { ++pdfFails; });
    c.signalUnhideRow().connect([this](const std::string& fp) { unhides.push_back(fp); });
  }
  // Empties what has been collected but leaves the connections, so recording goes on with the next
  // signal.
  void clear() {
    notes.clear();
    reads.clear();
    badges.clear();
    hides.clear();
    tools.clear();
    unhides.clear();
    pdfWaits = pdfFails = 0;
  }
  // Counts across all the recorded signals, so a test for "nothing happened" also notices a
  // message that came out as the wrong signal.
  size_t total() const {
    return notes.size() + reads.size() + badges.size() + hides.size() + tools.size() + unhides.size() +
           static_cast<size_t>(pdfWaits + pdfFails);
  }
  std::vector<WebNotification> notes;
  std::vector<std::set<std::string>> reads;
  std::vector<int> badges;
  std::vector<std::pair<std::string, bool>> hides;
  std::vector<RailTool> tools;
  std::vector<std::string> unhides;
  int pdfWaits = 0, pdfFails = 0;
};

// Writes down the addresses handed to the desktop instead of opening them.
struct RecordingOpener final : ExternalOpener {
  std::vector<std::string> opened;
  // Returning true reports the address as opened, so the caller sees the hand-over succeed without
  // a browser being started.
  bool open(const std::string& address, GtkWindow*) override {
    opened.push_back(address);
    return true;
  }
};

class BridgeTest : public test::WebTest {
 protected:
  // The base class is set up first because the controller is built from what it provides. The
  // recorder is attached last, so signals raised while the controller is being built are not
  // counted.
  void SetUp() override {
    WebTest::SetUp();
    c = makeController({}, nullptr, &opener);
    rec = std::make_unique<Recorder>(*c);
    home = fixture().url();
  }
  // Sends with the fixture's own address, so the origin check passes and the test is about the
  // message body alone.
  void send(const Json& body) { c->receive(body, home); }

  // Declared before the controller, which is given a pointer to it: members are destroyed in
  // reverse order, so the opener outlives its user.
  RecordingOpener opener;
  std::unique_ptr<WebController> c;
  std::unique_ptr<Recorder> rec;
  std::string home;
};

// What is taken and what is rejected is PageProtocolTest's; here: that a message is
// handed on whole, and a rejected one changes nothing.
TEST_F(BridgeTest, NotificationsArriveWholeAndRejectedOnesLeaveNoTrace) {
  send({{"type", "notify"}, {"id", "m2"}, {"title", "Ann"}, {"body", "hi"}, {"silent", false}, {"hidden", true},
        {"tag", "t"}, {"away", true}, {"sound", "ping"}});
  ASSERT_EQ(rec->notes.size(), 1u);
  EXPECT_EQ(rec->notes[0], (WebNotification{"m2", "Ann", "hi", false, true, "t", true, "ping"}));

  // One field of the wrong type rejects the whole message: the text "true" is not accepted as a
  // boolean, nor "9" as a count. The total stays at the single signal from before.
  send({{"type", "notify"}, {"id", "m3"}, {"silent", "true"}});
  send({{"type", "badge"}, {"count", "9"}});
  EXPECT_EQ(rec->total(), 1u);
  EXPECT_FALSE(c->badgeAPIActive()) << "a rejected badge message does not end the title count";
}

TEST_F(BridgeTest, DispatchTableOfEveryType) {
  // None of these four raises a recorded signal. An empty title list is ignored, one number among
  // the titles rejects the whole list, and a bare string is not taken as a list of one.
  send({{"type", "closeNotification"}, {"id", "x"}});
  send({{"type", "read"}, {"titles", Json::array()}});
  send({{"type", "read"}, {"titles", {"Ann", 3}}});
  send({{"type", "read"}, {"titles", "Ann"}});
  EXPECT_EQ(rec->total(), 0u);
  // Repeated titles fall together in the set, and the message gives one signal, not one for each
  // title.
  send({{"type", "read"}, {"titles", {"Ann", "Ann", "Bob"}}});
  ASSERT_EQ(rec->reads.size(), 1u);
  EXPECT_EQ(rec->reads[0], (std::set<std::string>{"Ann", "Bob"}));

  // The count is brought into the range of an int: 3.7 is cut to 3, a missing count is 0, true is
  // 1, and 1e300 stops at INT_MAX, since converting it directly would be undefined.
  send({{"type", "badge"}, {"count", 3.7}});
  send({{"type", "badge"}});
  send({{"type", "badge"}, {"count", true}});
  send({{"type", "badge"}, {"count", 1e300}});
  EXPECT_EQ(rec->badges, (std::vector<int>{3, 0, 1, INT_MAX}));
  EXPECT_TRUE(c->badgeAPIActive());

  // An empty or numeric fp is ignored. Without "unhide" the message means hide, so the third
  // message gives false and the fourth true.
  send({{"type", "hide-chat"}, {"fp", ""}});
  send({{"type", "hide-chat"}, {"fp", 5}});
  send({{"type", "hide-chat"}, {"fp", "abc"}});
  send({{"type", "hide-chat"}, {"fp", "abc"}, {"unhide", true}});
  EXPECT_EQ(rec->hides, (std::vector<std::pair<std::string, bool>>{{"abc", false}, {"abc", true}}));

  // A missing or unknown tool name raises no signal; the two known names arrive as enum values.
  send({{"type", "quvo-tool"}});
  send({{"type", "quvo-tool"}, {"tool", "unknown"}});
  send({{"type", "quvo-tool"}, {"tool", "lock"}});
  send({{"type", "quvo-tool"}, {"tool", "quvo-hold"}});
  EXPECT_EQ(rec->tools, (std::vector<RailTool>{RailTool::lock, RailTool::quvoHold}));

  // The state starts as shown so that the message below has something to change.
  state.railEyeShown = true;
  send({{"type", "eye-shown"}, {"shown", false}});
  EXPECT_FALSE(state.railEyeShown());
  send({{"type", "eye-shown"}});
  EXPECT_TRUE(state.railEyeShown()) << "a missing value counts as shown";
  // Counts announcements of a coming change, so a write that puts the same value back would also
  // be noticed, which a comparison of the state could not show.
  int announced = 0;
  sigc::connection watch = state.signalWillChange().connect([&] { ++announced; });
  send({{"type", "eye-shown"}, {"shown", true}});
  send({{"type", "eye-shown"}, {"shown", "no"}});
  // Disconnected here because the reading direction changes next, and those writes are not part of
  // the count.
  watch.disconnect();
  EXPECT_EQ(announced, 0) << "an equal value is not written, a rejected one not at all";
  send({{"type", "eye-shown"}, {"shown", true}, {"rtl", true}});
  EXPECT_TRUE(state.pageRightToLeft()) << "the page reads right to left";
  // The shown value is the same as before, but the missing "rtl" counts as false and puts the
  // direction back to left to right.
  send({{"type", "eye-shown"}, {"shown", true}});
  EXPECT_FALSE(state.pageRightToLeft());

  // Asking opens a wait that ends more than 59 seconds from now on the test clock. The failure
  // ends that wait, raises its own signal and does not begin a time of refusal.
  send({{"type", "pdf-ask"}});
  EXPECT_GT(c->pdfCapture()->waitUntil(), stores.clock.now() + 59);
  EXPECT_EQ(c->pdfCapture()->refuseUntil(), 0);
  send({{"type", "pdf-fail"}});
  EXPECT_FALSE(c->pdfCapture()->waiting());
  EXPECT_EQ(c->pdfCapture()->refuseUntil(), 0);
  EXPECT_EQ(rec->pdfWaits, 1);
  EXPECT_EQ(rec->pdfFails, 1);

  // Three of the four are ignored: the wrong action, an empty fp and a missing action. Only the
  // complete unhide message comes through.
  send({{"type", "hidden-row"}, {"fp", "abc"}, {"action", "hide"}});
  send({{"type", "hidden-row"}, {"fp", ""}, {"action", "unhide"}});
  send({{"type", "hidden-row"}, {"fp", "abc"}});
  send({{"type", "hidden-row"}, {"fp", "abc"}, {"action", "unhide"}});
  EXPECT_EQ(rec->unhides, std::vector<std::string>{"abc"});

  // Signals from the steps above are still recorded, so the unusable types are measured against
  // this total and not against zero.
  const size_t before = rec->total();
  send({{"type", "Notify"}, {"id", "m"}});  // letter case counts: not "notify"
  send({{"type", 3}});
  send({{"kind", "notify"}, {"id", "m"}});
  send(Json::array({"notify"}));
  EXPECT_EQ(rec->total(), before);
}

TEST_F(BridgeTest, StateMovesWithNoOneConnected) {
  // This controller has no recorder. The state has to be kept by the controller itself and may not
  // depend on somebody listening to its signals.
  auto bare = makeController();
  bare->receive({{"type", "notify"}, {"id", "m"}}, home);
  bare->receive({{"type", "badge"}, {"count", 2}}, home);
  EXPECT_TRUE(bare->badgeAPIActive());
  bare->receive({{"type", "pdf-ask"}}, home);
  EXPECT_TRUE(bare->pdfCapture()->waiting());
}

TEST_F(BridgeTest, PageToolsRequestsGoToThePageToolsTyped) {
  // Declared before the controller, because the tools object inside it writes to this list through
  // a reference.
  std::vector<ToolsRequest> handled;
  struct Tools final : PageTools {
    explicit Tools(std::vector<ToolsRequest>& h) : handled(h) {}
    void handle(const ToolsRequest& request) override { handled.push_back(request); }
    std::vector<ToolsRequest>& handled;
  };
  auto withTools = makeController([&](const PageToolsSite&) { return std::make_unique<Tools>(handled); });
  // The "pages" key is not part of the typed request and is dropped. In the next message the
  // numeric id still becomes "5", so that the refusal can be matched to its request, while the
  // numeric html makes it invalid.
  withTools->receive({{"type", "r7-pdf"}, {"id", "p"}, {"fileName", "Chat"}, {"html", "<p>x</p>"}, {"pages", 3}}, home);
  withTools->receive({{"type", "r7-pdf"}, {"id", 5}, {"html", 7}}, home);
  withTools->receive({{"type", "r7-play-sound"}, {"name", 3}}, home);
  withTools->receive({{"type", "r7-misspelt"}, {"id", "m"}}, home);
  withTools->receive({{"type", "notify"}, {"id", "m"}}, home);
  withTools->receive({{"type", "quvo-tool"}, {"tool", "nonsense"}}, home);
  namespace P = PageProtocol;
  EXPECT_EQ(handled, (std::vector<ToolsRequest>{P::ExportPdf{"p", "Chat", "<p>x</p>"},
                                                P::Refused{"r7-pdf", "5", std::nullopt, "invalid"}}))
      << "a refused request that expects an answer still reaches the tools; one that expects none, an unknown "
         "type and the bridge's own types do not";
}

TEST_F(BridgeTest, MessagesFromAnotherHostOrNoPageAreDropped) {
  const std::string port = std::to_string(fixture().port());
  // The first address names the same machine and port by another host name, and the third merely
  // begins with the right host. Neither counts as the web client, nor does a blank page or a
  // missing address.
  for (const std::optional<std::string>& page :
       {std::optional<std::string>("https://localhost:" + port + "/"), std::optional<std::string>("about:blank"),
        std::optional<std::string>("https://127.0.0.1.evil.test/"), std::optional<std::string>()}) {
    c->receive({{"type", "quvo-tool"}, {"tool", "lock"}}, page);
  }
  EXPECT_TRUE(rec->tools.empty());
  // The path and the query play no part in the check.
  c->receive({{"type", "quvo-tool"}, {"tool", "lock"}}, "https://127.0.0.1:" + port + "/any/path?x");
  EXPECT_EQ(rec->tools.size(), 1u);
}

// Random bodies of every shape: the dispatcher must neither crash nor trip a sanitizer.
TEST_F(BridgeTest, RandomBodiesNeverCrashTheDispatcher) {
  // The fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 random(20261216);
  const std::vector<std::string> types = {"notify", "closeNotification", "read", "badge", "hide-chat", "quvo-tool",
                                          "eye-shown", "pdf-ask", "pdf-fail", "hidden-row", "r7-pdf", "r7-media-chunk",
                                          "r7-translate", ""};
  const std::vector<std::string> keys = {"type", "id", "title", "body", "silent", "hidden", "tag", "away", "sound",
                                         "titles", "count", "fp", "unhide", "tool", "shown", "action"};
  // Held in a std::function so that the lambda can call itself for nested values.
  std::function<Json(int)> value = [&](int depth) -> Json {
    // Cases 6 and 7 are the containers. They can be drawn at depths 0 to 2; from depth 3 on only 0
    // to 5 remain, which ends the recursion.
    switch (std::uniform_int_distribution<int>(0, depth > 2 ? 5 : 7)(random)) {
      case 0: return nullptr;
      case 1: return std::uniform_int_distribution<int>(0, 1)(random) == 1;
      case 2: return std::uniform_real_distribution<double>(-1e308, 1e308)(random);
      case 3: return std::uniform_int_distribution<long long>(LLONG_MIN, LLONG_MAX)(random);
      case 4: return types[std::uniform_int_distribution<size_t>(0, types.size() - 1)(random)];
      case 5: {
        std::string s(std::uniform_int_distribution<int>(0, 40)(random), '\0');
        // Bytes from 1 to 255 in random order are often not valid UTF-8, so the dispatcher also
        // meets text that could not be written out as JSON.
        for (auto& ch : s) ch = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
        return s;
      }
      case 6: {
        Json list = Json::array();
        for (int i = std::uniform_int_distribution<int>(0, 4)(random); i > 0; --i) list.push_back(value(depth + 1));
        return list;
      }
      default: {
        Json object = Json::object();
        // A key drawn twice overwrites its earlier value, so the object may end up with fewer
        // entries than were drawn.
        for (int i = std::uniform_int_distribution<int>(0, 6)(random); i > 0; --i)
          object[keys[std::uniform_int_distribution<size_t>(0, keys.size() - 1)(random)]] = value(depth + 1);
        return object;
      }
    }
  };
  for (int i = 0; i < 20000; ++i) {
    Json body = value(0);
    // Purely random objects would seldom carry a known type and would stop at the first check.
    // About one body in eight is an object, some 2500 of the 20000, and three quarters of those,
    // some 1875, get a type from the list so that their fields are looked at too.
    if (body.is_object() && std::uniform_int_distribution<int>(0, 3)(random) != 0) {
      body["type"] = types[std::uniform_int_distribution<size_t>(0, types.size() - 1)(random)];
    }
    c->receive(body, home);
  }
  SUCCEED();
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// The web client is one origin: https, its host and its port. The same host over http or on
// another port is somebody else's page; letter case in the host changes nothing.
TEST_F(BridgeTest, OnlyTheWebClientsExactOriginIsHeard) {
  const std::string port = std::to_string(fixture().port());
  // A port that differs from the fixture's for certain: 65000, or 65001 when the fixture itself
  // has 65000.
  const std::string other = std::to_string(fixture().port() == 65000 ? 65001 : 65000);
  struct Case {
    std::string address;
    bool heard;
  };
  // The address without a port stands for https on 443, which is not the fixture's port. The
  // upper-case scheme is heard, because letter case in a scheme has no meaning.
  const std::vector<Case> cases = {
      {"https://127.0.0.1:" + port + "/", true},
      {"https://127.0.0.1:" + port + "/chat?x=1#y", true},
      {"HTTPS://127.0.0.1:" + port + "/", true},
      {"http://127.0.0.1:" + port + "/", false},
      {"https://127.0.0.1:" + other + "/", false},
      {"https://127.0.0.1/", false},
      {"https://localhost:" + port + "/", false},
      {"wss://127.0.0.1:" + port + "/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.address);
    // Cleared for each address, so a badge heard from an earlier row cannot pass for this one.
    rec->badges.clear();
    c->receive({{"type", "badge"}, {"count", 4}}, k.address);
    EXPECT_EQ(rec->badges, k.heard ? std::vector<int>{4} : std::vector<int>{});
    // The two policy questions must give the same answer as the bridge, so that capture is not
    // granted to a page whose messages are dropped.
    EXPECT_EQ(NavigationPolicy::isWhatsAppHost(k.address), k.heard);
    EXPECT_EQ(NavigationPolicy::mayCapture(k.address), k.heard);
  }
  // Navigations: the main frame stays only on the exact origin.
  for (const auto& k : cases) {
    // These two rows have no host to compare, and the table only says that they are not heard, so
    // no decision about navigating to them is expected here.
    if (k.address.empty() || k.address == "about:blank") continue;
    EXPECT_EQ(c->navigation()->decideNavigation(k.address, NavigationPolicy::Frame::main),
              k.heard ? NavigationPolicy::Decision::allow : NavigationPolicy::Decision::cancel)
        << k.address;
  }
}

// Shows an address in the controller's view and waits until it has loaded.
bool show(WebController& c, const std::string& address) {
  webkit_web_view_load_uri(c.webView(), address.c_str());
  // All three conditions are needed: the previous page may still report "complete" after the load
  // was asked for, so the address must match and the loading must be over as well. The address is
  // compared letter by letter, so it has to be given in the form the view reports, and a redirect
  // ends in false.
  return test::spinUntil(
      [&] {
        const char* uri = webkit_web_view_get_uri(c.webView());
        return uri && address == uri && !webkit_web_view_is_loading(c.webView()) &&
               test::evaluate(c, "document.readyState", nullptr).text == "complete";
      });
}

// Pages that must not reach the program, through the program's own installation of the page
// layer and its own bridge checks: frames of the web client's origin and of another origin,
// the page's own world, frames raising notifications through the page, and the stand-in web
// client itself served over http or from another port of the same host.
TEST_F(BridgeTest, AttackPagesAndOtherOriginsReachNothing) {
  // One server is on https at another port, the other on plain http. The certificate of the first
  // is trusted so that a failed TLS handshake cannot be what keeps the page away.
  test::FixtureServer otherPort;
  test::FixtureServer plain(std::filesystem::path(QUVO_FIXTURES) / "webclient", true);
  trustFixtureCertificate(otherPort, webkit_web_view_get_context(c->webView()));

  // The stand-in web client on its own origin is heard: the checks below mean something.
  ASSERT_TRUE(show(*c, home));
  ASSERT_TRUE(test::spinUntil([&] { return !rec->badges.empty(); })) << "the web client's page was not heard";

  const std::vector<std::string> attacks = {"attack-sameorigin.html", "attack-crossorigin.html",
                                            "attack-pageworld.html", "attack-notify.html"};
  for (const auto& page : attacks) {
    SCOPED_TRACE(page);
    // Cleared before the page is loaded, so whatever is raised during the load counts too.
    rec->clear();
    ASSERT_TRUE(show(*c, home + page));
    // The page sets this flag itself when it has finished trying. Checking before that would find
    // silence simply because nothing had been sent yet.
    ASSERT_TRUE(test::spinUntil([&] { return test::evaluate(*c, "window.attackDone === true", nullptr).boolean; }));
    test::spinFor(2.5);  // the stand-in page reports its unread count within this
    EXPECT_EQ(rec->total(), 0u) << "a message reached the program";
  }

  // The stand-in web client served over http or from another port: the view never shows
  // it (it is handed to the browser), and nothing of it reaches the program.
  for (const std::string& address : {otherPort.url(), plain.url()}) {
    SCOPED_TRACE(address);
    rec->clear();
    // The address is loaded directly and not through show(), which would wait for an address that
    // the view is not meant to reach.
    webkit_web_view_load_uri(c->webView(), address.c_str());
    EXPECT_TRUE(test::spinUntil([&] { return !opener.opened.empty() && opener.opened.back() == address; }));
    test::spinFor(2.5);
    // The view may have no address at all, and a null pointer must not go into a std::string, so
    // an empty one takes its place.
    const char* uri = webkit_web_view_get_uri(c->webView());
    EXPECT_NE(std::string(uri ? uri : ""), address);
    EXPECT_EQ(rec->total(), 0u) << "a message reached the program";
  }

  // The page itself still raises its notifications, with frames around that tried.
  rec->clear();
  ASSERT_TRUE(show(*c, home + "attack-notify.html"));
  ASSERT_TRUE(test::spinUntil([&] { return test::evaluate(*c, "window.attackDone === true", nullptr).boolean; }));
  // The trailing 1 makes a plain number the result of the script instead of the Notification
  // object.
  test::evaluate(*c, "new Notification('Bob Stone', {body: 'from the page'}); 1", nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return !rec->notes.empty(); }));
  EXPECT_EQ(rec->notes[0].title, "Bob Stone");
  // Exactly one: the page's own notification arrives once, and the frames around it have added
  // none.
  EXPECT_EQ(rec->notes.size(), 1u);
}

}  // namespace
}  // namespace quvo
