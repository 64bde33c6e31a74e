// The in-window PDF viewer: what it takes, what it shows, its blur, its saved copies, the
// desktop application it opens, and the downloads side keeping its file.
#include "tools/PdfViewer.h"

#include "platform/FileManager.h"
#include "platform/Paths.h"
#include "support/FreshStores.h"
#include "support/TestHome.h"
#include "support/ui/MainLoop.h"
#include "web/WebDownloads.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace quvo {
namespace {

namespace fs = std::filesystem;
using test::spinUntil;

// The file's bytes as they are. One that cannot be opened gives an empty string instead of an
// error, so a caller that must tell missing from empty also checks that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A PDF of A4 pages, each with one line of large black text.
void writePdf(const fs::path& file, const std::vector<std::string>& pages) {
  // The size is in points, 72 to the inch: A4's 210 by 297 mm comes to 595.28 by 841.89.
  cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), 595.28, 841.89);
  cairo_t* cr = cairo_create(surface);
  for (const std::string& text : pages) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 40);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Near the top of the page, so that the line falls within the upper rows darkPixels counts.
    cairo_move_to(cr, 40, 120);
    cairo_show_text(cr, text.c_str());
    // Ends this page; without it the next text would be drawn over this one on the same page.
    cairo_show_page(cr);
  }
  // The context holds a reference to the surface, so it goes first. Dropping the surface's last
  // reference then finishes the PDF and writes its end; until that has happened the file is not a
  // whole PDF.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

class PdfViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ensureGtk();
    // A folder named after the running test keeps the files of one test out of another's checks.
    folder = test::testHome() / "Viewer" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(folder);
    downloads = folder / "Saved";
    fs::create_directories(downloads);
    // The folder's last component, "Saved", is the name the toasts are expected to give.
    stores.prefs.downloadFolder = downloads.string();
  }
  // The viewer in a window of its own, drawn once.
  std::unique_ptr<PdfViewer> shown() {
    // The caller owns the viewer and the fixture owns the window. A test that calls this again in
    // a loop has already dropped its earlier viewer, and the assignment below then replaces the
    // earlier window.
    auto viewer = std::make_unique<PdfViewer>(stores.prefs, stores.state, files, launcher);
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(600, 700);
    window->add(*viewer);
    window->show();
    // Once mapped, the viewer has the GDK window that the key events of the tests are addressed
    // to.
    EXPECT_TRUE(spinUntil([&] { return viewer->get_mapped(); }));
    return viewer;
  }

  // How many pixels of the page area are nearly black (text).
  int darkPixels(PdfViewer& viewer) {
    Gtk::DrawingArea& area = viewer.pages();
    // The pages are laid out on the window's next frame.
    EXPECT_TRUE(spinUntil([&] { return area.get_allocated_height() > 600; }));
    // At most the top 600 rows are read. The wait above asks for more than that, so counts from
    // two calls cover the same height.
    const int w = area.get_allocated_width(), h = std::min(area.get_allocated_height(), 600);
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w, h);
    auto cr = Cairo::Context::create(surface);
    // Draws the widget into the image in memory, so the count does not depend on what the screen
    // shows.
    gtk_widget_draw(GTK_WIDGET(area.gobj()), cr->cobj());
    surface->flush();
    int dark = 0;
    for (int y = 0; y < h; ++y) {
      // Rows are stepped by the surface's stride, which may be more than four bytes times the
      // width.
      const unsigned char* row = surface->get_data() + y * surface->get_stride();
      for (int x = 0; x < w; ++x) {
        const unsigned char* p = row + x * 4;
        // On a little-endian machine the bytes are blue, green, red, alpha. Alpha is not looked
        // at: a pixel nobody painted is all zero and counts as dark, so the zero expected under
        // the blur also needs the area to paint its whole background.
        if (p[0] < 30 && p[1] < 30 && p[2] < 30) ++dark;  // darker than the viewer's own grey
      }
    }
    return dark;
  }

  // Declared before the window, so the stores, the file manager and the launcher are destroyed
  // after it; the viewers are locals of the tests and go before them all.
  test::FreshStores stores;
  // The desktop's own, as the main window hands them to its viewer.
  DesktopFileManager files;
  DesktopPdfLauncher launcher;
  std::unique_ptr<Gtk::Window> window;
  fs::path folder;
  fs::path downloads;
};

TEST_F(PdfViewerTest, ItWaitsThenShowsAReadablePdfAndRefusesAnythingElse) {
  const fs::path good = folder / "Chat.pdf";
  writePdf(good, {"Page one of the chat", "Page two"});
  const fs::path text = folder / "notes.pdf";
  std::ofstream(text) << "not a pdf at all";
  const fs::path empty = folder / "empty.pdf";
  // Braces, because with parentheses this would declare a variable named empty instead of making
  // the file.
  std::ofstream{empty};
  const fs::path truncated = folder / "cut.pdf";
  // The first 200 bytes keep the PDF header but lose the cross-reference table at the end, so
  // looking at the start of the file alone would not refuse this one.
  std::ofstream(truncated, std::ios::binary) << readFile(good).substr(0, 200);

  auto viewer = shown();
  EXPECT_TRUE(viewer->spinner().get_visible()) << "a waiting viewer shows its spinner";
  EXPECT_EQ(viewer->title().get_text(), "PDF");
  for (Gtk::Button* b : {&viewer->saveButton(), &viewer->openButton(), &viewer->revealButton()}) {
    EXPECT_FALSE(b->get_sensitive()) << "a tool works before there is a file";
  }
  // One viewer takes all four refusals and still opens the good file afterwards: a refused file
  // does not use up its single opening.
  for (const fs::path& bad : {text, empty, truncated, folder / "missing.pdf"}) {
    EXPECT_FALSE(viewer->open(bad)) << bad;
    EXPECT_FALSE(viewer->file().has_value()) << bad;
    EXPECT_TRUE(viewer->spinner().get_visible()) << bad;
  }
  EXPECT_FALSE(viewer->saveCopy()) << "nothing to save before a file is shown";

  ASSERT_TRUE(viewer->open(good));
  EXPECT_EQ(viewer->file(), good);
  EXPECT_EQ(viewer->title().get_text(), "Chat.pdf");
  EXPECT_FALSE(viewer->spinner().get_visible());
  EXPECT_TRUE(viewer->saveButton().get_sensitive());
  EXPECT_EQ(viewer->pageCount(), 2);
  EXPECT_NE(viewer->pageText(0).find("Page one of the chat"), std::string::npos);
  EXPECT_GT(darkPixels(*viewer), 200) << "the page's text is not drawn";
  EXPECT_FALSE(viewer->open(good)) << "a viewer opens one file in its life";
}

TEST_F(PdfViewerTest, TheBlurLeavesNothingOnThePageReadable) {
  const fs::path file = folder / "Blur.pdf";
  writePdf(file, {"Secret message text here"});
  auto viewer = shown();
  viewer->setBlurred(true);  // blurred while still waiting
  ASSERT_TRUE(viewer->open(file));
  // A page not drawn yet has no dark pixels either, so the main loop runs a little first. The
  // count above 200 once the blur is lifted shows that there was text to hide.
  test::spinFor(0.1);
  EXPECT_TRUE(viewer->blurred());
  EXPECT_EQ(darkPixels(*viewer), 0) << "sharp text shows through the blur";
  viewer->setBlurred(false);
  EXPECT_GT(darkPixels(*viewer), 200);
  viewer->setBlurred(true);
  // Set twice on purpose: the call states what the blur should be, and a toggle would leave the
  // text sharp here.
  viewer->setBlurred(true);
  EXPECT_EQ(darkPixels(*viewer), 0);
}

TEST_F(PdfViewerTest, SavedCopiesTakeTheNextFreeNumberAndLeaveTheShownFile) {
  struct Case {
    std::string shownName;
    std::vector<std::string> already;  // in the download folder
    std::vector<std::string> copies;   // what two saves in a row make
  };
  // The second save has to count the first one's copy as taken. With only "Report 2.PDF" there,
  // the plain name is free and goes first, then 2 is skipped for 3, and the extension keeps its
  // capitals. A name without an extension gets ".pdf" on its numbered copies.
  const std::vector<Case> cases = {
      {"Chat.pdf", {"Chat.pdf", "Chat 2.pdf"}, {"Chat 3.pdf", "Chat 4.pdf"}},
      {"export", {"export"}, {"export 2.pdf", "export 3.pdf"}},
      {"X.pdf", {}, {"X.pdf", "X 2.pdf"}},
      {"Report.PDF", {"Report 2.PDF"}, {"Report.PDF", "Report 3.PDF"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shownName);
    // Emptied for each case, since copies left by the one before would shift the numbers.
    fs::remove_all(downloads);
    fs::create_directories(downloads);
    for (const std::string& name : c.already) std::ofstream(downloads / name) << "earlier";
    const fs::path source = folder / "source" / c.shownName;
    fs::create_directories(source.parent_path());
    writePdf(source, {"Copy me"});
    const std::string original = readFile(source);
    auto viewer = shown();
    ASSERT_TRUE(viewer->open(source));
    for (const std::string& expected : c.copies) {
      auto copy = viewer->saveCopy();
      ASSERT_TRUE(copy);
      EXPECT_EQ(*copy, downloads / expected);
      EXPECT_EQ(readFile(*copy), original);
      ASSERT_TRUE(stores.state.toast());
      EXPECT_EQ(stores.state.toast()->text, "Saved " + expected + " to Saved") << "the toast names the copy and its folder";
    }
    for (const std::string& name : c.already) EXPECT_EQ(readFile(downloads / name), "earlier") << "overwritten: " << name;
    EXPECT_EQ(readFile(source), original) << "the shown file changed";
  }
}

// Without a folder of the user's choice, copies go to "Quvo R7" in the download folder: the
// tooltip and the toast name that folder, which is made only for a copy that can be made,
// and a copy that fails says why.
TEST_F(PdfViewerTest, CopiesGoWhereTheWordsSayAndAFailureSaysWhy) {
  stores.prefs.downloadFolder = std::string();
  const fs::path quvo = Paths::downloads() / "Quvo R7";
  fs::remove_all(quvo);
  const fs::path file = folder / "Chat.pdf";
  writePdf(file, {"x"});
  auto viewer = shown();
  EXPECT_EQ(viewer->saveTip(), "Save to Quvo R7");
  ASSERT_TRUE(viewer->open(file));

  struct Case {
    const char* name;
    std::function<void()> before;
    const char* reason;  // in the toast; none: the copy is made
  };
  // The cases run in this order and each starts from what the one before left: the file moved
  // away, then put back with a plain file in the folder's place, then that file removed. The last
  // one saves into the folder the third one made.
  const std::vector<Case> cases = {
      {"the shown file is gone", [&] { fs::rename(file, folder / "away.pdf"); }, "No such file"},
      {"a file stands where the folder goes",
       [&] {
         // Put back first, or the missing source would still be a reason to fail and hide the one
         // meant here.
         fs::rename(folder / "away.pdf", file);
         fs::create_directories(quvo.parent_path());
         std::ofstream(quvo) << "not a folder";
       },
       "Not a directory"},
      {"the folder is missing", [&] { fs::remove(quvo); }, nullptr},
      {"the name not to be shown", [&] { viewer->setNameShown(false); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.before();
    const auto copy = viewer->saveCopy();
    ASSERT_TRUE(stores.state.toast());
    if (c.reason) {
      EXPECT_FALSE(copy);
      // Searching backwards from position 0 can match only at the start, so this checks how the
      // text begins.
      EXPECT_EQ(stores.state.toast()->text.rfind("Couldn't save the PDF: ", 0), 0u) << stores.state.toast()->text;
      EXPECT_NE(stores.state.toast()->text.find(c.reason), std::string::npos) << stores.state.toast()->text;
      EXPECT_FALSE(stores.state.toast()->fileURL);
      EXPECT_FALSE(fs::is_directory(quvo)) << "a folder was made for a copy that failed";
    } else {
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->parent_path(), quvo);
      EXPECT_EQ(stores.state.toast()->text, viewer->nameShown() ? "Saved " + copy->filename().string() + " to Quvo R7"
                                                                : std::string("Saved to Quvo R7"));
      EXPECT_EQ(stores.state.toast()->fileURL, Paths::fileURI(*copy));
    }
    // Holds after the failures too, even while the file itself is moved away: a failed copy does
    // not change what the viewer shows.
    EXPECT_EQ(viewer->file(), file);
  }
  EXPECT_TRUE(fs::is_empty(downloads)) << "a copy went to the folder no longer chosen";
}

TEST_F(PdfViewerTest, EscapeAndTheCloseButtonCloseOtherKeysDoNot) {
  const fs::path file = folder / "Keys.pdf";
  writePdf(file, {"x"});
  struct Case {
    const char* name;
    std::function<void(PdfViewer&)> act;
    bool closes;
  };
  auto key = [](guint keyval) {
    return [keyval](PdfViewer& v) {
      GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
      // Freeing the event drops a reference to its window, so the event is given one of its own;
      // without it the viewer's window would lose a reference it still needs.
      event->key.window = GDK_WINDOW(g_object_ref(v.get_window()->gobj()));
      event->key.keyval = keyval;
      gtk_widget_event(GTK_WIDGET(v.gobj()), event);
      gdk_event_free(event);
    };
  };
  const std::vector<Case> cases = {
      {"Escape", key(GDK_KEY_Escape), true},
      {"a letter", key(GDK_KEY_a), false},
      {"close button", [](PdfViewer& v) { v.closeButton().clicked(); }, true},
  };
  // Alike while it waits for its file and once it shows one.
  for (const bool waiting : {true, false}) {
    for (const Case& c : cases) {
      auto viewer = shown();
      if (!waiting) {
        ASSERT_TRUE(viewer->open(file));
      }
      // Counted, not just noted, so that closing twice for one key or click fails as well.
      int closed = 0;
      viewer->signalClose().connect([&] { ++closed; });
      c.act(*viewer);
      EXPECT_EQ(closed, c.closes ? 1 : 0) << c.name << (waiting ? ", waiting" : ", showing");
    }
  }
}

TEST_F(PdfViewerTest, OpenUsesTheDesktopsPdfApplicationWhateverTheFileIsCalled) {
  // A desktop application for PDFs that writes down what it was given.
  const fs::path apps = test::testHome() / "data" / "applications";
  fs::create_directories(apps);
  const fs::path record = folder / "opened.txt";
  // The shell takes the word after the script as $0, so the file's path from %f arrives as $1.
  // printf adds no line break, which lets the record be compared with the path exactly.
  std::ofstream(apps / "quvo-test-pdf.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test PDF\nMimeType=application/pdf;\n"
      << "Exec=sh -c 'printf %s \"$1\" > \"" << record.string() << "\"' sh %f\n";
  std::ofstream(apps / "mimeapps.list") << "[Default Applications]\napplication/pdf=quvo-test-pdf.desktop\n";
  std::ofstream(test::testHome() / "config" / "mimeapps.list")
      << "[Default Applications]\napplication/pdf=quvo-test-pdf.desktop\n";

  const fs::path file = folder / "chat.download";  // a name no application claims
  writePdf(file, {"x"});
  auto viewer = shown();
  EXPECT_FALSE(viewer->openExternally()) << "nothing to open before a file is shown";
  ASSERT_TRUE(viewer->open(file));
  EXPECT_TRUE(viewer->openExternally());
  // The shell creates the record before printf fills it, so its existence alone does not mean the
  // path has been written.
  EXPECT_TRUE(spinUntil([&] { return fs::exists(record) && !readFile(record).empty(); }));
  EXPECT_EQ(readFile(record), file.string());
}

TEST_F(PdfViewerTest, TheShownFileSurvivesTheNextChatPdfUntilTheViewerGoes) {
  auto first = WebDownloads::newCaptureFile("First.pdf");
  ASSERT_TRUE(first);
  writePdf(*first, {"first export"});
  auto viewer = shown();
  ASSERT_TRUE(viewer->open(*first));
  // Asking for a new capture file is also what clears away earlier ones, so each later call here
  // tests whether the first is kept: it must be while the viewer shows it, and must not be once
  // the viewer is gone.
  auto second = WebDownloads::newCaptureFile("Second.pdf");
  ASSERT_TRUE(second);
  EXPECT_TRUE(fs::exists(*first)) << "the next chat PDF deleted the shown one";
  EXPECT_NE(viewer->pageText(0).find("first export"), std::string::npos);
  viewer.reset();
  auto third = WebDownloads::newCaptureFile("Third.pdf");
  ASSERT_TRUE(third);
  EXPECT_FALSE(fs::exists(*first)) << "a file no viewer shows any more is kept forever";
}

}  // namespace
}  // namespace quvo
