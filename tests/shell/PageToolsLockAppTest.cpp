// The page tools under the lock, in the launched application with the desktop's own file
// panels: while it is locked or in panic, a request that would open a panel is answered as
// cancelled and none opens; a panel open when the lock or the panic key comes goes; and one
// panel per number at a time, the rest answered as busy.
#include "web/WebTestSupport.h"

#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shield/Guardian.h"
#include "shield/StandIns.h"
#include "support/ui/FakeNotificationServer.h"
#include "support/ui/Seen.h"
#include "tools/R7Host.h"

#include <gtk/gtk.h>

namespace quvo {
namespace {

using Json = nlohmann::json;
using test::spinFor;
using test::spinUntil;

// Closes the panel on screen as its Cancel button would.
void cancelShownPanel() {
  GList* all = gtk_window_list_toplevels();
  for (GList* item = all; item; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(window)) {
      gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
    }
  }
  g_list_free(all);
}

TEST(PageToolsLockAppTest, NothingOfThePageToolsShowsOverTheLockOrThePanicCover) {
  test::usePrivateSessionBus();
  test::fixture();
  test::EventLog log;
  test::StandInPrompter prompter(log);
  test::LaunchedApp launched({.prompter = &prompter});
  Preferences& prefs = launched.stores.prefs;
  AppState& state = launched.stores.state;
  // Only the lock and the panic key under test cover the page (the launched app starts
  // with the automatic covers off).
  prefs.lockEnabled = true;
  launched.trustFixture();
  AppDelegate& d = launched.launch("app.quvo.PageToolsLockAppTest", true);
  ASSERT_TRUE(spinUntil([&] { return state.cover().kind == Cover::Kind::none; })) << "the page never showed";
  WebController& page = d.pages().active();
  ASSERT_TRUE(spinUntil([&] { return test::evaluate(page, "typeof window.__quvoR7 === 'object'").boolean; }));
  // Every answer the page hears.
  test::evaluate(page,
                 "window.__heard = {}; window.__quvoChannel.on(window.__quvoProtocol.call.toolsReply, function (a) {"
                 " window.__heard[a.id] = a; return window.__quvoR7.reply(a); }); true");
  auto post = [&](const Json& body) {
    test::evaluate(page, "window.webkit.messageHandlers.quvo.postMessage(" + body.dump() + "); true");
  };
  auto answer = [&](const std::string& id) {
    Json out;
    spinUntil(
        [&] {
          const PageAnswer a = test::evaluate(page, "JSON.stringify(window.__heard[" + Json(id).dump() + "] || null)");
          out = a.isText() ? Json::parse(a.text, nullptr, false) : Json();
          return !out.is_null();
        },
        30);
    return out;
  };
  auto exportPdf = [&](const std::string& id) {
    post({{"type", "r7-pdf"}, {"id", id}, {"fileName", "Alice Example"}, {"html", "<p>the chat</p>"}});
  };
  auto saveMedia = [&](const std::string& id) {
    post({{"type", "r7-media-begin"}, {"id", id}, {"chat", "Alice Example"}, {"count", 3}});
  };
  const Json cancelled = {{"ok", false}, {"cancelled", true}};
  auto with = [](std::string id, Json rest) {
    rest["id"] = std::move(id);
    return rest;
  };
  const std::filesystem::path proposed = R7Host::downloads() / "Alice Example";

  struct Case {
    const char* what;
    std::function<void()> cover;
  };
  const std::vector<Case> cases = {
      {"the lock", [&] { d.guardian()->lock(); }},
      {"the panic key", [&] { d.guardian()->panic(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string k = c.what;
    // A panel open when the cover comes goes, and the page hears it was cancelled.
    exportPdf(k + " open");
    ASSERT_TRUE(spinUntil([&] { return test::filePanelsShown().size() == 1; })) << "the export's panel never showed";
    EXPECT_EQ(test::filePanelsShown(), std::vector<std::string>{"Export Chat to PDF"});
    c.cover();
    ASSERT_TRUE(state.blocked());
    EXPECT_TRUE(spinUntil([&] { return test::filePanelsShown().empty(); })) << "the panel stayed over the cover";
    EXPECT_EQ(answer(k + " open"), with(k + " open", cancelled));

    // Under the cover, requests that would open a panel are answered as cancelled, and none
    // opens; no folder is made for them.
    exportPdf(k + " pdf");
    saveMedia(k + " media");
    EXPECT_EQ(answer(k + " pdf"), with(k + " pdf", cancelled));
    EXPECT_EQ(answer(k + " media"), with(k + " media", cancelled));
    spinFor(1);
    EXPECT_TRUE(test::filePanelsShown().empty()) << "a panel opened over the cover";
    EXPECT_FALSE(std::filesystem::exists(proposed)) << "a folder was made for a refused request";

    // The user uncovers: with App Lock on that asks for the password.
    d.guardian()->reveal();
    ASSERT_TRUE(spinUntil([&] { return prompter.open(); }));
    prompter.answer(true);
    ASSERT_TRUE(spinUntil([&] { return !state.blocked(); }));
  }

  // Uncovered, one panel opens for many requests; the others are busy.
  saveMedia("first");
  for (int i = 0; i < 5; ++i) exportPdf("more " + std::to_string(i));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(answer("more " + std::to_string(i)), with("more " + std::to_string(i), {{"ok", false}, {"error", "busy"}}));
  }
  ASSERT_TRUE(spinUntil([&] { return test::filePanelsShown().size() == 1; }));
  spinFor(0.5);
  EXPECT_EQ(test::filePanelsShown().size(), 1u) << "more than one panel for one number";
  // Closed by the user: answered; no folder was made for it, open or closed.
  EXPECT_FALSE(std::filesystem::exists(proposed)) << "a folder was made before the user chose";
  cancelShownPanel();
  EXPECT_EQ(answer("first"), with("first", cancelled));
  EXPECT_FALSE(std::filesystem::exists(proposed));
}

}  // namespace
}  // namespace quvo
