// Web downloads: the PDF document the page announced and its private folder, the drop window, the
// save panel and ordinary downloads with safe, free names. The web client's stand-in is
// served from tests/fixtures/navigation as https://localhost:PORT/.
#include "WebTestSupport.h"

#include "model/FileNames.h"
#include "support/RecordingPanels.h"
#include "support/TestHome.h"
#include "web/ExternalOpener.h"
#include "web/PagePanels.h"

#include <glibmm/main.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::spinFor;
using test::spinUntil;

// Worked out once, at the first call, and the same for the whole run, so paths compared in
// different tests agree.
const fs::path& runtimeDir() {
  static const fs::path dir = test::testHome() / "runtime";
  return dir;
}

// Built at the first call and kept until the process ends. The order matters: the environment is
// set before GTK starts, the server must exist before its address can be named as the web home,
// and the runtime folder must be private before it is announced. Whatever needs these settings has
// to call server() first.
FixtureServer& server() {
  static FixtureServer* s = [] {
    // No accessibility bridge: its D-Bus connection is never freed and clouds the leak check.
    setenv("NO_AT_BRIDGE", "1", 1);
    test::ensureGtk();
    auto* made = new FixtureServer(fs::path(QUVO_FIXTURES) / "navigation");
    setenv("QUVO_WEB_HOME", made->url("localhost").c_str(), 1);
    fs::create_directories(runtimeDir());
    fs::permissions(runtimeDir(), fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtimeDir().c_str(), 1);
    return made;
  }();
  return *s;
}

std::string home() { return server().url("localhost"); }

// A file that cannot be opened reads as an empty string, so comparing with the expected contents
// also proves that the file exists.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// contents are there for the next step.
void write(const fs::path& file, const std::string& contents) { std::ofstream(file) << contents; }

// Looks at the path itself and does not follow a link. A missing path gives 0, which matches none
// of the modes the tests expect.
unsigned modeOf(const fs::path& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Serves `body` at `path` with a "Content-Disposition: attachment" naming `filename`
// (raw, or percent-encoded UTF-8 when `encoded`).
void serveFile(const std::string& path, const std::string& type, const std::string& body, const std::string& filename,
               bool encoded = false) {
  // With no filename the header stays a bare "attachment", and the name is then up to the engine.
  std::string disposition = "attachment";
  if (encoded) disposition += "; filename*=UTF-8''" + filename;
  else if (!filename.empty()) disposition += "; filename=\"" + filename + "\"";
  // The handler runs long after this function has returned, so it keeps copies of the strings, not
  // references.
  server().route(path, [=](const FixtureServer::Request&) {
    return FixtureServer::Response{200, type, body, {{"Content-Disposition", disposition}}};
  });
}

// Escapes all but letters, digits and "-._~", byte by byte: U+202E becomes %E2%80%AE. The result
// fits the encoded form of serveFile.
std::string percent(const std::string& text) {
  gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

// Reports success without opening anything, so no test starts another program.
struct NoOpener final : ExternalOpener {
  bool open(const std::string&, GtkWindow*) override { return true; }
};

// Gives each test an empty download folder and a new controller. The controller works with the
// stores, panels and opener held here, so TearDown destroys it while they still exist.
class DownloadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called before the controller is made, so the web home and the runtime folder are already
    // set.
    server();
    folder = prefs.downloadsURL();
    fs::remove_all(folder);
    fs::create_directories(folder);
    c = test::makeController(stores.services, server(), accounts.all().front(), panels, opener);
  }
  void TearDown() override { c.reset(); }
  void download(const std::string& path) {
    // The call returns a reference of our own, dropped at once since the tests follow the download
    // through the controller. home() ends in a slash, so the path's leading one is cut off.
    g_object_unref(webkit_web_view_download_uri(c->webView(), (home() + path.substr(1)).c_str()));
  }
  // The file of the next finished ordinary download, from its toast.
  std::optional<fs::path> saved(double seconds = test::kWaitSeconds) {
    // Only a toast that names a file counts. A failure toast has none, so after a failed download
    // this waits out its time and returns nothing.
    if (!spinUntil([&] { return state.toast() && state.toast()->fileURL; }, seconds)) return std::nullopt;
    gchar* path = g_filename_from_uri(state.toast()->fileURL->c_str(), nullptr, nullptr);
    fs::path file = path ? path : "";
    g_free(path);
    toastText = state.toast()->text;
    // Cleared so that the next call waits for a new toast and does not return the same file again.
    // The text is copied first for tests that check it.
    state.toast = std::nullopt;
    return file;
  }
  // Speaks for the page: the message goes to the controller with the home address as its origin,
  // and from then on the next PDF is taken as the announced one.
  void askForPdf() { c->receive({{"type", "pdf-ask"}}, home()); }

  test::FreshStores stores;
  Preferences& prefs = stores.prefs;
  AppState& state = stores.state;
  Accounts& accounts = stores.accounts;
  test::RecordingPanels panels;
  NoOpener opener;
  fs::path folder;
  std::unique_ptr<WebController> c;
  std::string toastText;
};

// ---- Ordinary downloads ---------------------------------------------------------------

TEST_F(DownloadsTest, OrdinaryDownloadsTakeTheNextFreeNameAndSayWhere) {
  // With "report.pdf" and "report 2.pdf" taken, the first free number is 3, placed before the
  // extension.
  write(folder / "report.pdf", "first");
  write(folder / "report 2.pdf", "second");
  serveFile("/report", "application/pdf", "%PDF third", "report.pdf");
  download("/report");
  auto file = saved();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, folder / "report 3.pdf");
  EXPECT_EQ(read(*file), "%PDF third");
  EXPECT_EQ(toastText, "Saved to " + folder.filename().string());
  EXPECT_EQ(read(folder / "report.pdf"), "first");
  EXPECT_EQ(read(folder / "report 2.pdf"), "second");
  EXPECT_EQ(c->downloads()->runningCount(), 0u);
  // A temporary download file would show by another extension.
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().extension(), ".pdf") << "left behind: " << entry.path();
  }

  // Names from the page are cleaned; one with nothing left is "WhatsApp Download".
  write(folder / "WhatsApp Download", "old");
  // A claim also takes the name on disk: this one makes "WhatsApp Download 2", so the third claim,
  // whose name is cleaned down to nothing, gets 3.
  EXPECT_EQ(WebDownloads::claim(folder, ""), folder / "WhatsApp Download 2");
  EXPECT_EQ(WebDownloads::claim(folder, "a/b.txt"), folder / "a-b.txt");
  EXPECT_EQ(WebDownloads::claim(folder, " \u202E "), folder / "WhatsApp Download 3");
}

TEST_F(DownloadsTest, HostileNamesFromThePageLandInsideTheFolderAndReplaceNothing) {
  write(folder / "taken.txt", "keep me");
  fs::create_directory(folder / "dir.txt");
  const fs::path outside = test::testHome() / "outside-target.txt";
  // The link's target does not exist, so a check that follows links would find the name free and
  // the download would be written outside the folder.
  fs::create_symlink(outside, folder / "dangling.txt");
  std::string emoji;
  // 75 characters of four bytes make 300 bytes, more than the 255 a file name may have on common
  // Linux file systems.
  for (int i = 0; i < 75; ++i) emoji += "\U0001F600";
  struct Case {
    std::string filename;
    bool encoded;
  };
  const std::vector<Case> cases = {
      {"../../.config/autostart/x.desktop", false},
      {"..", false},
      {".bashrc", false},
      {"/etc/passwd", false},
      {percent(std::string("a\0b.sh", 6)), true},
      {percent("invoice\u202Efdp.exe"), true},
      {percent(emoji + ".txt"), true},
      {"taken.txt", false},
      {"dir.txt", false},
      {"dangling.txt", false},
  };
  std::set<fs::path> made;
  int n = 0;
  for (const auto& k : cases) {
    // Each case has its own path, and the body repeats it, so the contents prove which download a
    // file came from.
    const std::string path = "/hostile" + std::to_string(n++);
    serveFile(path, "application/octet-stream", "body " + path, k.filename, k.encoded);
    download(path);
    auto file = saved();
    ASSERT_TRUE(file) << k.filename;
    EXPECT_EQ(file->parent_path(), folder) << k.filename;
    // Room is left for the engine's temporary ".wkdownload" name.
    EXPECT_LE(file->filename().string().size() + 11, FileNames::kMaxNameBytes);
    EXPECT_NE(file->filename().string()[0], '.') << *file;
    EXPECT_EQ(read(*file), "body " + path);
    // Inserting fails for a path already in the set, so no two downloads may end in the same file.
    EXPECT_TRUE(made.insert(*file).second) << *file;
  }
  EXPECT_EQ(read(folder / "taken.txt"), "keep me");
  EXPECT_TRUE(fs::is_directory(folder / "dir.txt"));
  // The link must still be a link: neither replaced by a file nor written through.
  EXPECT_TRUE(fs::is_symlink(folder / "dangling.txt"));
  EXPECT_FALSE(fs::exists(outside)) << "a link was followed";
  EXPECT_FALSE(fs::exists(test::testHome() / ".config" / "autostart"));
  EXPECT_FALSE(fs::exists(test::testHome() / ".bashrc"));
}

TEST_F(DownloadsTest, SavePanelReplacesOnlyAFileAndItsCancelIsQuiet) {
  prefs.askWhereToSave = true;
  const fs::path chosen = test::testHome() / "chosen";
  fs::remove_all(chosen);
  fs::create_directories(chosen / "folder.txt");
  write(chosen / "old.txt", "old");
  serveFile("/doc", "text/plain", "new", percent(".notes\u202E.txt"), true);

  // The user chose this existing file in the panel, so it is replaced, unlike a name the page
  // suggested.
  panels.saveAs = chosen / "old.txt";
  download("/doc");
  auto file = saved();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, chosen / "old.txt");
  EXPECT_EQ(read(*file), "new");
  ASSERT_EQ(panels.saves.size(), 1u);
  // The panel starts in the download folder, whatever folder the user picks in the end.
  EXPECT_EQ(panels.saves[0].folder, folder);
  // The engine turns the override into "_" itself; the leading dot is removed here.
  EXPECT_EQ(panels.saves[0].name, "notes_.txt") << "the panel offers the cleaned name";

  // A folder of that name stays: the file takes the next name.
  panels.saveAs = chosen / "folder.txt";
  download("/doc");
  file = saved();
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, chosen / "folder 2.txt");
  EXPECT_TRUE(fs::is_directory(chosen / "folder.txt"));

  panels.saveAs = std::nullopt;
  download("/doc");
  // Nothing runs before the download begins either, so the third panel must have been asked for as
  // well before a count of zero means the end.
  ASSERT_TRUE(spinUntil([&] { return panels.saves.size() == 3 && c->downloads()->runningCount() == 0; }));
  spinFor(0.5);
  EXPECT_FALSE(state.toast()) << "a cancelled save panel is no failure";
}

TEST_F(DownloadsTest, FailedDownloadSaysSoAndLeavesNoEmptyFile) {
  server().route("/gone", [](const FixtureServer::Request&) {
    // An error status with an attachment header still becomes a download, which then has to fail
    // rather than save the error text.
    return FixtureServer::Response{404, "text/plain", "gone", {{"Content-Disposition", "attachment; filename=\"gone.txt\""}}};
  });
  download("/gone");
  // Waits for any toast; saved() would ignore this one because it names no file.
  ASSERT_TRUE(spinUntil([&] { return state.toast().has_value(); }));
  EXPECT_EQ(state.toast()->text, "Download failed");
  EXPECT_FALSE(state.toast()->fileURL);
  // Leaves time for the name taken for this download to be removed again.
  spinFor(0.2);
  EXPECT_TRUE(fs::is_empty(folder));
}

// ---- The PDF document the page announced ---------------------------------------------

TEST_F(DownloadsTest, RequestedPdfLandsInThePrivateFolderAndReachesTheViewer) {
  std::vector<std::string> delivered;
  // Collects the files handed to the viewer; the size tells how many PDFs were captured, and the
  // earlier paths are checked again later.
  c->pdfCapture()->signalArrived().connect([&](const std::string& file) { delivered.push_back(file); });
  serveFile("/chat", "application/pdf", "%PDF chat", "Chat with Sam");  // no extension, PDF by its type

  askForPdf();
  download("/chat");
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 1; }));
  const fs::path first = delivered[0];
  EXPECT_EQ(first.filename(), "Chat with Sam.pdf");
  // Each captured PDF lies in a subfolder of its own, so the capture folder is two levels up.
  EXPECT_EQ(first.parent_path().parent_path(), WebDownloads::captureFolder());
  EXPECT_TRUE(first.parent_path().parent_path().string().rfind(runtimeDir().string(), 0) == 0);
  EXPECT_EQ(read(first), "%PDF chat");
  EXPECT_EQ(modeOf(WebDownloads::captureFolder()), 0700u);
  EXPECT_FALSE(c->pdfCapture()->waiting()) << "one PDF per request";
  EXPECT_FALSE(state.toast());

  // The next chat PDF empties the folder, except what a viewer still shows.
  WebDownloads::keepShowing(first);
  askForPdf();
  download("/chat");
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 2; }));
  EXPECT_TRUE(fs::exists(first));
  // Both PDFs carry the same name; their separate subfolders keep the second from replacing the
  // first while it is shown.
  EXPECT_NE(delivered[1], delivered[0]);
  WebDownloads::stopShowing(first);
  askForPdf();
  download("/chat");
  ASSERT_TRUE(spinUntil([&] { return delivered.size() == 3; }));
  // The first file is no longer marked and the second never was, so the third capture removes
  // both, the first with its subfolder.
  EXPECT_FALSE(fs::exists(first.parent_path()));
  EXPECT_FALSE(fs::exists(delivered[1]));
  EXPECT_TRUE(fs::exists(delivered[2]));

  // Without a request a PDF is an ordinary download.
  download("/chat");
  auto file = saved();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->parent_path(), folder);
  EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(DownloadsTest, DropWindowRefusesOnePdfOnly) {
  int delivered = 0;
  c->pdfCapture()->signalArrived().connect([&](const std::string&) { ++delivered; });
  serveFile("/late", "application/pdf", "%PDF late", "late.pdf");
  askForPdf();
  // Cancelling an open request starts the drop window, in which the PDF that was asked for may
  // still arrive and is refused.
  c->cancelPdf();
  ASSERT_GT(c->pdfCapture()->refuseUntil(), 0);
  download("/late");
  // The refusal closes the window by setting its end back to 0, which shows that the PDF was met
  // and not merely late.
  ASSERT_TRUE(spinUntil([&] { return c->pdfCapture()->refuseUntil() == 0; }));
  // Refused, and not in silence.
  ASSERT_TRUE(spinUntil([&] { return state.toast().has_value(); }));
  EXPECT_EQ(state.toast()->text, "The PDF you stopped waiting for was not saved");
  EXPECT_FALSE(state.toast()->fileURL);
  // Cleared so that the saved() further down waits for the toast of the second download.
  state.toast = std::nullopt;
  spinFor(0.5);
  EXPECT_EQ(delivered, 0);
  EXPECT_TRUE(fs::is_empty(folder));

  // The same PDF again, now with the window closed and no request open: an ordinary download.
  download("/late");
  auto file = saved();
  ASSERT_TRUE(file) << "the window refuses one PDF, not the next";
  EXPECT_EQ(*file, folder / "late.pdf");
  EXPECT_EQ(delivered, 0);
}

// The user gave the wait up while the announced PDF was already on its way: it stops, and
// nothing of it stays, in the private folder or the download folder.
TEST_F(DownloadsTest, GivingUpStopsTheCapturedPdfOnItsWay) {
  int delivered = 0;
  c->pdfCapture()->signalArrived().connect([&](const std::string&) { ++delivered; });
  // 64 << 20 is 67108864 bytes, large enough for the download to be still running when the wait is
  // given up.
  serveFile("/big", "application/pdf", "%PDF-" + std::string(64 << 20, 'x'), "big.pdf");
  // Removes what earlier tests captured, so a file found at the end can only come from this
  // download.
  fs::remove_all(WebDownloads::captureFolder());
  askForPdf();
  download("/big");
  // The cancel must meet a running download; sent earlier it would only open the drop window,
  // which another test covers.
  ASSERT_TRUE(spinUntil([&] { return c->downloads()->runningCount() == 1; }));
  c->cancelPdf();
  ASSERT_TRUE(spinUntil([&] { return c->downloads()->runningCount() == 0; }));
  spinFor(0.5);
  EXPECT_EQ(delivered, 0) << "the PDF came all the same";
  // An empty subfolder may stay behind, but no file, not even a partial one.
  for (const auto& entry : fs::recursive_directory_iterator(WebDownloads::captureFolder())) {
    EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
  }
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(DownloadsTest, UnsafeCaptureFolderIsRefusedAndTheViewerTold) {
  const fs::path capture = WebDownloads::captureFolder();
  fs::remove_all(capture);
  const fs::path planted = test::testHome() / "planted";
  fs::create_directories(planted);
  write(planted / "keep.txt", "someone else's");
  // Puts a link to another folder where the capture folder belongs. Using it would clear that
  // folder and write the PDF there.
  fs::create_symlink(planted, capture);
  int failed = 0;
  c->pdfCapture()->signalFailed().connect([&] { ++failed; });
  serveFile("/chat", "application/pdf", "%PDF chat", "chat.pdf");

  askForPdf();
  download("/chat");
  // The viewer waits for a PDF that cannot be stored, so it has to hear of the failure.
  ASSERT_TRUE(spinUntil([&] { return failed == 1; }));
  EXPECT_EQ(read(planted / "keep.txt"), "someone else's");
  // Counts the entries: only keep.txt, so nothing was added beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(planted), {}), 1);
  // Removes the link and not the folder behind it, so later captures can make a real folder again.
  fs::remove(capture);
}

TEST(CaptureFolder, PrivateAndOursOrNotUsed) {
  server();
  // $XDG_RUNTIME_DIR counts only when it is a private folder of this user.
  EXPECT_EQ(WebDownloads::captureFolder(), runtimeDir() / "quvo-r7-pdf");
  // Mode 0750 lets the group read the folder, so it no longer counts as private and the capture
  // folder moves below the user's cache folder.
  fs::permissions(runtimeDir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(WebDownloads::captureFolder().parent_path().parent_path(), fs::path(g_get_user_cache_dir()));
  // Put back at once, as the rest of this test and the tests after it expect the runtime folder to
  // be used.
  fs::permissions(runtimeDir(), fs::perms::owner_all);

  // A folder of ours that others can read is closed before use.
  const fs::path capture = WebDownloads::captureFolder();
  fs::remove_all(capture);
  fs::create_directories(capture);
  fs::permissions(capture, fs::perms::all);
  // A link inside goes, but not what it points to.
  const fs::path target = test::testHome() / "linked-target.txt";
  write(target, "keep");
  fs::create_symlink(target, capture / "link");
  // Making a new file first closes and empties the capture folder, so the wide mode and the link
  // set up above must both be gone afterwards. The file itself already exists when its path is
  // returned.
  auto made = WebDownloads::newCaptureFile("x.pdf");
  ASSERT_TRUE(made);
  EXPECT_EQ(modeOf(capture), 0700u);
  EXPECT_EQ(modeOf(*made), 0600u);
  // Asks about the link itself. A plain exists() would follow a link still there to its target, so
  // a failure would not tell the link from the file behind it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(capture / "link")));
  EXPECT_EQ(read(target), "keep");

  // A name that would lead out of the new subfolder is refused outright, not cleaned as in claim.
  EXPECT_FALSE(WebDownloads::newCaptureFile("../x.pdf"));
  EXPECT_FALSE(WebDownloads::newCaptureFile(".."));
}

TEST(DownloadRules, PdfsAreKnownByExtensionOrType) {
  // Either sign is enough: the last extension in any case of letters, or the exact type
  // application/pdf. So "a.pdf" counts even as text/plain, while "a.pdf.txt" with
  // application/x-pdf and a bare "pdf" without a dot do not.
  EXPECT_TRUE(WebDownloads::isPdf("a.PDF", ""));
  EXPECT_TRUE(WebDownloads::isPdf("a", "application/pdf"));
  EXPECT_TRUE(WebDownloads::isPdf("a.pdf", "text/plain"));
  EXPECT_FALSE(WebDownloads::isPdf("a.pdf.txt", "application/x-pdf"));
  EXPECT_FALSE(WebDownloads::isPdf("pdf", ""));
}

}  // namespace
}  // namespace quvo
