#include "WebTestSupport.h"

#include "model/HexColor.h"
#include "platform/Log.h"

namespace quvo {
namespace {

using Json = nlohmann::json;

// Each test starts from the default settings and run state of a fresh set of stores.
using PrivacyEngineTest = test::WebTest;

TEST_F(PrivacyEngineTest, PageLiteralsQuoteTextsAndSortKeys) {
  const std::string awkward = "say \"hi\" \\ now\u2028then </script>";
  const std::string literal = PrivacyEngine::json(awkward);
  EXPECT_EQ(Json::parse(literal).get<std::string>(), awkward);
  EXPECT_EQ(PrivacyEngine::json(std::string("a\"b")), "\"a\\\"b\"");
  EXPECT_EQ(PrivacyEngine::json(Json{{"z", 1}, {"a", 2}}), "{\"a\":2,\"z\":1}");
  // Bytes that are not UTF-8 cost themselves, never the value: a custom style sheet
  // pasted from a file in another encoding must not blank the settings object and drop
  // the hidden-chat list with it.
  EXPECT_EQ(PrivacyEngine::json(std::string("broken \xff")), "\"broken \xef\xbf\xbd\"");
  prefs.hiddenChatHashes = std::vector<std::string>{"fp-a"};
  prefs.customCSS = "a{color:red} /* caf\xe9 */";
  PrivacyEngine engine(prefs, state);
  const Json sent = Json::parse(PrivacyEngine::json(engine.settingsConfig()));
  EXPECT_EQ(sent["hidden"], Json::array({"fp-a"}));
  EXPECT_EQ(sent["css"], "a{color:red} /* caf\xef\xbf\xbd */");
}

TEST_F(PrivacyEngineTest, PlaceholdersAreFilledInOnePass) {
  const std::string script = "var c=/*QUVO_CONFIG*/null;var s=/*QUVO_CSS*/'';var w=/*QUVO_WALL*/null;";
  // Values that contain another placeholder's text must arrive as they are.
  const std::string config = PrivacyEngine::json(Json{{"css", "/*QUVO_CSS*/''"}, {"w", "/*QUVO_WALL*/null"}});
  const std::string css = PrivacyEngine::json(std::string("a{} /*QUVO_CONFIG*/null"));
  const std::string out = PrivacyEngine::fillPlaceholders(script, config, css, "null");
  EXPECT_EQ(out, "var c=" + config + ";var s=" + css + ";var w=null;");
}

// The events between the page's notification wrapper and the bridge are named with a secret
// of this launch, written into those two scripts and no other.
TEST_F(PrivacyEngineTest, TheHandOverSecretIsRandomAndOnlyInTheTwoBridgeScripts) {
  const std::string& secret = PrivacyEngine::launchSecret();
  ASSERT_EQ(secret.size(), 32u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(&PrivacyEngine::launchSecret(), &secret);
  PrivacyEngine engine(prefs, state);
  int holding = 0;
  for (const auto& script : engine.pageScripts(engine.settingsConfig())) {
    if (script.source.find(secret) == std::string::npos) continue;
    ++holding;
    EXPECT_NE(script.source.find("quvo-notify-"), std::string::npos) << "the secret is in a script that hands nothing over";
  }
  EXPECT_EQ(holding, 2) << "the wrapper in the page's world and the bridge, nothing else";
}

TEST_F(PrivacyEngineTest, SettingsObjectHoldsTheFourteenKeys) {
  prefs.categories = BlurCategorySet{BlurCategory::typing, BlurCategory::names};
  prefs.animations = false;
  PrivacyEngine engine(prefs, state);
  const Json settings = engine.settingsConfig();
  EXPECT_EQ(settings.size(), 14u);
  EXPECT_EQ(settings["cats"], (Json{"names", "typing"}));
  EXPECT_EQ(settings["dur"], 0);
  EXPECT_EQ(settings["blur"], 8.0);
  EXPECT_EQ(settings["delay"], 150.0);
  EXPECT_EQ(settings["hiddenSalt"], prefs.hiddenChatSalt);
  EXPECT_EQ(settings["lang"], "en");
  prefs.animations = true;
  EXPECT_EQ(engine.settingsConfig()["dur"], 220);
}

TEST_F(PrivacyEngineTest, ThemeObjectCarriesOnlyValidValuesAsStored) {
  PrivacyEngine engine(prefs, state);
  EXPECT_EQ(engine.themeConfig(), Json::object());
  prefs.accentColor = "nope";
  EXPECT_FALSE(engine.themeConfig().contains("accent"));
  prefs.accentColor = "#0af";
  EXPECT_EQ(engine.themeConfig()["accent"], "#0af") << "passed as stored, not normalised";
  prefs.wallpaperKind = "solid";
  prefs.wallpaperColor = "#112233";
  prefs.wallpaperImageStamp = 1700000000.5;
  Json theme = engine.themeConfig();
  EXPECT_EQ(theme["wallKey"], "solid|aurora|#112233|1700000000.5");
  EXPECT_EQ(theme["dim"], 0.25);
  EXPECT_EQ(theme["wallColor"], "#112233");
  prefs.wallpaperImageStamp = 0;
  EXPECT_EQ(engine.themeConfig()["wallKey"], "solid|aurora|#112233|0.0");
  prefs.wallpaperKind = "gradient";
  EXPECT_FALSE(engine.themeConfig().contains("wallColor"));
  prefs.bubbleOutColor = "#FFFFFF";
  theme = engine.themeConfig();
  EXPECT_EQ(theme["bubbleOut"], "#FFFFFF");
  EXPECT_EQ(theme["bubbleOutText"], HexColor::textOn("#FFFFFF"));
  EXPECT_FALSE(theme.contains("bubbleIn"));
  prefs.fontChoice = "mono";
  EXPECT_TRUE(engine.themeConfig().contains("font"));
  prefs.fontChoice = "comic";
  EXPECT_FALSE(engine.themeConfig().contains("font"));
}

TEST_F(PrivacyEngineTest, LiveObjectAddsShieldPeekAndHiddenChats) {
  PrivacyEngine engine(prefs, state);
  struct Case {
    std::function<void()> set;
    bool shield, peek, hiddenOn;
  };
  const std::vector<Case> cases = {
      {[&] { state.load = LoadState::ready(); }, false, false, true},
      {[&] { state.addSoft(SoftReason::mouseAway); }, true, false, true},
      {[&] { state.clearSoft(false); state.panic = true; }, true, false, true},
      {[&] { state.panic = false; state.locked = true; }, true, false, true},
      {[&] { state.locked = false; state.dnd = true; }, false, false, true},
      {[&] { state.dnd = false; state.load = LoadState::offline("x"); }, false, false, true},
      {[&] { state.peeking = true; }, false, true, true},
      {[&] { prefs.privacyEnabled = false; }, false, false, true},
      {[&] { prefs.privacyEnabled = true; state.peeking = false; state.clear = true; }, false, true, true},
      {[&] { state.hiddenChatsRevealed = true; }, false, true, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    cases[i].set();
    const Json live = engine.liveConfig();
    EXPECT_EQ(live["shield"], cases[i].shield) << i;
    EXPECT_EQ(live["peek"], cases[i].peek) << i;
    EXPECT_EQ(live["hiddenOn"], cases[i].hiddenOn) << i;
    EXPECT_EQ(live.size(), 17u);
  }
}

TEST_F(PrivacyEngineTest, SignatureChangesOnlyWithTheSettingsAndReinstallsThen) {
  auto c = makeController();
  PrivacyEngine& engine = c->engine();
  const std::string installed = engine.installedSignature();
  ASSERT_FALSE(installed.empty());

  state.peeking = true;
  engine.sync();
  EXPECT_EQ(engine.installedSignature(), installed) << "peeking pushes, it does not re-install";

  prefs.wallpaperDim = 0.5;
  engine.sync();
  EXPECT_EQ(engine.installedSignature(), installed) << "the dim only counts for a wallpaper other than the default";

  prefs.wallpaperKind = "gradient";
  engine.sync();
  EXPECT_NE(engine.installedSignature(), installed);
  ASSERT_TRUE(engine.wallCSS().has_value()) << "a new wallpaper key reloads the wallpaper";
  const std::string withGradient = engine.installedSignature();

  prefs.wallpaperDim = 0.75;
  engine.sync();
  EXPECT_NE(engine.installedSignature(), withGradient) << "a dim change re-installs";
  EXPECT_EQ(engine.installedSignature(), PrivacyEngine::json(engine.settingsConfig()));
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// A page that lost parts of the layer gets them back from the probe, with one log line
// per missing part, and the scripts are installed anew.
TEST_F(PrivacyEngineTest, TheProbeRepairsWhatThePageLost) {
  auto c = makeController();
  ASSERT_TRUE(test::loadAndWait(*c));
  std::string seen;
  ASSERT_TRUE(test::spinUntil(
      [&] {
        seen = test::evaluate(*c, "typeof window.__quvo + typeof window.__quvoBridge").text;
        return seen == "objectobject";
      }))
      << seen << " at " << (webkit_web_view_get_uri(c->webView()) ? webkit_web_view_get_uri(c->webView()) : "");

  std::vector<std::string> log;
  Log::setSink([&](const std::string& line) { log.push_back(line); });
  c->engine().ensureInjected();  // everything in place: nothing to say
  test::spinFor(0.3);
  EXPECT_TRUE(log.empty());

  // A page loaded without the user scripts (as after they went missing) has neither part.
  webkit_user_content_manager_remove_all_scripts(webkit_web_view_get_user_content_manager(c->webView()));
  webkit_web_view_reload(c->webView());
  ASSERT_TRUE(test::spinUntil(
      [&] { return test::evaluate(*c, "typeof window.__quvo + typeof window.__quvoBridge").text == "undefinedundefined"; }));
  // The load's own finish may have probed already; either way both lines come, in order.
  c->engine().ensureInjected();
  const std::vector<std::string> expected = {"Quvo: notification bridge missing from page — injecting",
                                             "Quvo: privacy layer missing from page — injecting"};
  EXPECT_TRUE(test::spinUntil(
      [&] { return std::search(log.begin(), log.end(), expected.begin(), expected.end()) != log.end(); }));
  Log::setSink({});
  EXPECT_TRUE(test::spinUntil(
      [&] { return test::evaluate(*c, "typeof window.__quvo + typeof window.__quvoBridge").text == "objectobject"; }));
}

// ---- Pushes into the live page ---------------------------------------------------------

// A loaded fixture page under the layer, with blur transitions off so the computed style
// is the end state at once.
class PrivacyEnginePushTest : public PrivacyEngineTest {
 protected:
  void SetUp() override {
    PrivacyEngineTest::SetUp();
    prefs.animations = false;
    prefs.categories = BlurCategorySet{BlurCategory::avatars, BlurCategory::names};
    c = makeController();
    ASSERT_TRUE(test::loadAndWait(*c));
    ASSERT_TRUE(test::spinUntil([&] { return page("!!(window.fixture && window.fixture.ready)").boolean; }));
  }
  PageAnswer page(const std::string& code) { return test::evaluate(*c, code, nullptr); }
  PageAnswer layer(const std::string& code) { return test::evaluate(*c, code); }
  std::string avatarFilter() {
    return page("getComputedStyle(document.querySelector('#pane-side [role=row] img')).filter").text;
  }
  // Whether the page's layer holds the hidden chats revealed (a live-only value).
  bool pageShowsHiddenChats() {
    const PageAnswer d = layer("window.__quvo ? window.__quvo.diagnostics() : ''");
    return d.isText() && d.text.find("hidden chats shown") != std::string::npos;
  }
  // Counts the layer's applied objects from now on. Evaluations run in order, so a count
  // read after a push has seen it.
  // Counts the live objects that reach the layer through the page's channel.
  void countPushes() {
    layer("(function(){var q=window.__quvo,set=q.set;q.__pushes=0;"
          "window.__quvoChannel.on(window.__quvoProtocol.call.setLive,function(c){q.__pushes++;return set(c);});"
          "return true;})()");
  }
  double pushes() { return layer("window.__quvo.__pushes").number; }

  std::unique_ptr<WebController> c;
};

TEST_F(PrivacyEnginePushTest, BlurRadiusReachesThePageRulesAndFollowsAChange) {
  prefs.blurStrength = 13;
  c->engine().sync();
  EXPECT_TRUE(test::spinUntil([&] { return avatarFilter() == "blur(13px)"; })) << avatarFilter();
  const PageAnswer rules = layer("document.getElementById('quvo-live').textContent");
  EXPECT_NE(rules.text.find("filter:blur(13px)"), std::string::npos) << rules.text;

  prefs.blurStrength = 21.5;
  c->engine().sync();
  EXPECT_TRUE(test::spinUntil([&] { return avatarFilter() == "blur(21.5px)"; })) << avatarFilter();
}

TEST_F(PrivacyEnginePushTest, AnUnchangedLiveObjectIsNotPushedAgain) {
  countPushes();
  c->engine().push();
  c->engine().sync();
  EXPECT_EQ(pushes(), 0) << "the page got this object when it finished loading";

  state.peeking = true;
  c->engine().sync();
  EXPECT_EQ(pushes(), 1);
  c->engine().push();
  EXPECT_EQ(pushes(), 1);

  state.peeking = false;
  c->engine().push();
  EXPECT_EQ(pushes(), 2);
}

TEST_F(PrivacyEnginePushTest, ANewPageAndARepairedLayerGetTheCurrentLiveObject) {
  state.hiddenChatsRevealed = true;
  c->engine().sync();
  ASSERT_TRUE(test::spinUntil([&] { return pageShowsHiddenChats(); }));

  // The new page starts from the installed settings, where hidden chats are hidden; the
  // live object is unchanged since the last push, and must reach it all the same.
  ASSERT_TRUE(test::loadAndWait(*c));
  EXPECT_TRUE(test::spinUntil([&] { return pageShowsHiddenChats(); }));

  // A page loaded without the user scripts (as after they went missing) gets the layer
  // back from the probe, holding the live object as it is now.
  webkit_user_content_manager_remove_all_scripts(webkit_web_view_get_user_content_manager(c->webView()));
  webkit_web_view_reload(c->webView());
  ASSERT_TRUE(test::spinUntil([&] { return layer("typeof window.__quvo").text == "undefined"; }));
  c->engine().ensureInjected();
  EXPECT_TRUE(test::spinUntil([&] { return pageShowsHiddenChats(); })) << "the layer put back";
}

}  // namespace
}  // namespace quvo
