/*
 * Checks how a wallpaper setting becomes a CSS background and how a picture file becomes the one
 * stored wallpaper.jpg. The tests build pictures in memory with gdk-pixbuf, write them to a
 * fixture folder, import them and read the stored file back to compare its size, format and
 * colours. That stored file has a single path shared by the tests, so those that import call
 * removeStored first, whereas each Store keeps its preferences in a folder named by its test. JPEG
 * is lossy, so colours are compared within a tolerance.
 */
#include "model/Preferences.h"
#include "model/ThemePreset.h"
#include "model/Wallpaper.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Paths.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <sys/stat.h>

namespace quvo {
namespace {

namespace fs = std::filesystem;

struct Store {
  // Members are built in the order they are declared: the emptied folder, then defaults on that
  // folder, then prefs on defaults. Changing the order of the fields would hand an unbuilt object
  // to the next one.
  explicit Store(const std::string& name) : folder(fresh(name)), defaults(folder), prefs(defaults, {"en_US"}) {}

  // Deletes what an earlier run left under this name, so that no old setting leaks into a test.
  // Two stores alive at once need different names, or the second would delete the folder of the
  // first.
  static fs::path fresh(const std::string& name) {
    fs::path folder = test::testHome() / "wallpaper-stores" / name;
    fs::remove_all(folder);
    return folder;
  }

  fs::path folder;
  Defaults defaults;
  Preferences prefs;
};

// Collects log lines for as long as it lives. The sink captures this, so the object must not be
// copied or moved, and the destructor has to replace the sink before lines is destroyed.
struct LogCapture {
  LogCapture() {
    Log::setSink([this](const std::string& line) { lines.push_back(line); });
  }
  ~LogCapture() { Log::setSink({}); }
  std::vector<std::string> lines;
};

// GdkPixbuf is reference counted, so the owner drops a reference instead of deleting. unique_ptr
// does not call this for null, which lets a failed load be held as an empty Pixbuf and asserted
// on.
struct Unref {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, Unref>;

fs::path fixtureFolder() {
  fs::path folder = test::testHome() / "pictures";
  fs::create_directories(folder);
  return folder;
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Old content is cut off first, so a fixture name can be used again. The stream closes on return,
// which puts the bytes in the file before an import reads it.
void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The colour is read as 0xRRGGBBAA: 0x3366CCFF gives red 0x33, green 0x66, blue 0xCC. The last
// byte matters only when the picture has an alpha channel.
Pixbuf solid(int width, int height, guint32 rgba, bool alpha = false) {
  Pixbuf p(gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height));
  gdk_pixbuf_fill(p.get(), rgba);
  return p;
}

// The buffer belongs to the caller and must go back through g_free. It is copied by its length
// because encoded pictures contain zero bytes.
std::string encode(GdkPixbuf* p, const char* format) {
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buffer, &size, format, nullptr, nullptr));
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

fs::path picture(const std::string& name, GdkPixbuf* p, const char* format) {
  const fs::path file = fixtureFolder() / name;
  writeFile(file, encode(p, format));
  return file;
}

struct Stored {
  int width = 0;
  int height = 0;
  std::string format;
};

// Asks gdk-pixbuf what the file really is, whatever its extension says. The format stays empty
// when the file is not recognised. The format object belongs to the library, and only the copied
// name is freed.
Stored storedPicture() {
  Stored s;
  GdkPixbufFormat* f = gdk_pixbuf_get_file_info(Wallpaper::imageURL().c_str(), &s.width, &s.height);
  if (f) {
    gchar* name = gdk_pixbuf_format_get_name(f);
    s.format = name;
    g_free(name);
  }
  return s;
}

Pixbuf loadStored() { return Pixbuf(gdk_pixbuf_new_from_file(Wallpaper::imageURL().c_str(), nullptr)); }

// The red, green and blue bytes of one pixel.
std::array<int, 3> pixel(GdkPixbuf* p, int x, int y) {
  // Rows can be padded, so the way down is counted in rowstride and not in width times channels.
  // The way across is three bytes a pixel, or four with alpha.
  const guchar* row = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p);
  const guchar* px = row + x * gdk_pixbuf_get_n_channels(p);
  return {px[0], px[1], px[2]};
}

void expectNear(std::array<int, 3> actual, std::array<int, 3> expected, int tolerance, const char* where) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << where << " channel " << i;
}

// remove_all also clears a folder, which some tests put in the picture's place. A missing file is
// no error, and the error_code form keeps other failures from throwing.
void removeStored() {
  std::error_code ec;
  fs::remove_all(Wallpaper::imageURL(), ec);
}

// ---- gradients and the picture's place --------------------------------------------

TEST(Wallpaper, GradientRowsInOrderAndEveryPresetNamesOne) {
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"aurora", "Aurora"}, {"midnight", "Midnight"}, {"ocean", "Ocean"},   {"rose", "Rose"},
      {"forest", "Forest"}, {"graphite", "Graphite"}, {"sunset", "Sunset"},
  };
  const auto& rows = Wallpaper::gradients();
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, expected[i].first);
    EXPECT_EQ(rows[i].title(), expected[i].second);
    EXPECT_EQ(rows[i].css.rfind("linear-gradient(160deg,#", 0), 0u) << rows[i].css;
  }
  // Row 6 is sunset. The full text is pinned here, while the loop above looks only at how each
  // gradient begins.
  EXPECT_EQ(rows[6].css, "linear-gradient(160deg,#4a1d0f 0%,#3b1530 55%,#1a1030 100%)");
  for (auto preset : kAllThemePresets) {
    // A preset for which values gives nothing is passed over. The others must name an id that
    // exists, since css finds a gradient by its exact id.
    if (const auto v = values(preset)) {
      EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.id == v->gradient; }))
          << toString(preset);
    }
  }
}

TEST(Wallpaper, ImageUrlMakesItsPrivateFolderEachTime) {
  const fs::path folder = Paths::data() / "Quvo R7";
  // Starts without the folder, so that finding it afterwards proves the call made it.
  fs::remove_all(folder);
  const fs::path url = Wallpaper::imageURL();
  EXPECT_EQ(url, folder / "wallpaper.jpg");
  ASSERT_TRUE(fs::is_directory(folder));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: all for the owner,
  // none for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(fs::exists(url));
}

// ---- css(for:) ---------------------------------------------------------------------

TEST(Wallpaper, CssForEachKindOfSetting) {
  Store store("css-kinds");
  auto& p = store.prefs;
  struct Case {
    std::string kind, color, gradient;
    std::optional<std::string> css;
  };
  const std::string sunset = "linear-gradient(160deg,#4a1d0f 0%,#3b1530 55%,#1a1030 100%)";
  // The kind decides which of the other two settings counts, and the unused one is ignored. Kinds
  // and gradient ids match by exact case, and a value that does not fit gives no CSS instead of a
  // default. In the colour with ";background:red", the part after the semicolon would otherwise
  // become a second declaration.
  const std::vector<Case> cases = {
      {"default", "#0B141A", "aurora", std::nullopt},
      {"solid", "#0B141A", "aurora", "#0B141A"},
      {"solid", "#abc", "aurora", "#abc"},              // a valid colour goes as stored, not normalised
      {"solid", " #ABCDEF\t", "aurora", " #ABCDEF\t"},  // blanks included
      {"solid", "black", "aurora", std::nullopt},
      {"solid", "", "aurora", std::nullopt},
      {"solid", "#0B141A;background:red", "aurora", std::nullopt},
      {"gradient", "#0B141A", "sunset", sunset},
      {"gradient", "#0B141A", "aurora", Wallpaper::gradients()[0].css},
      {"gradient", "#0B141A", "Sunset", std::nullopt},
      {"gradient", "#0B141A", "", std::nullopt},
      {"gradient", "#0B141A", "nowhere", std::nullopt},
      {"Solid", "#0B141A", "aurora", std::nullopt},
      {"GRADIENT", "#0B141A", "sunset", std::nullopt},
      {"", "#0B141A", "sunset", std::nullopt},
      {"picture", "#0B141A", "sunset", std::nullopt},
  };
  for (const auto& c : cases) {
    p.wallpaperKind = c.kind;
    p.wallpaperColor = c.color;
    p.wallpaperGradient = c.gradient;
    EXPECT_EQ(Wallpaper::css(p), c.css) << c.kind << " / " << c.color << " / " << c.gradient;
  }
}

TEST(Wallpaper, ImageCssIsTheStoredFileAsOneLineDataUrl) {
  Store store("css-image");
  store.prefs.wallpaperKind = std::string("image");
  removeStored();
  EXPECT_FALSE(Wallpaper::css(store.prefs)) << "no picture imported yet";

  const Pixbuf source = solid(300, 200, 0x3366CCFF);
  ASSERT_TRUE(Wallpaper::importImage(picture("css.png", source.get(), "png")));
  const auto css = Wallpaper::css(store.prefs);
  ASSERT_TRUE(css);
  const std::string prefix = "center / cover no-repeat url(\"data:image/jpeg;base64,";
  ASSERT_EQ(css->rfind(prefix, 0), 0u);
  ASSERT_GE(css->size(), prefix.size() + 2);
  EXPECT_EQ(css->substr(css->size() - 2), "\")");
  // Cuts off the prefix and the closing quote and bracket, leaving the base64 alone. It must hold
  // no line break, because a raw one would end the quoted CSS string early.
  const std::string base64 = css->substr(prefix.size(), css->size() - prefix.size() - 2);
  EXPECT_EQ(base64.find_first_of("\r\n "), std::string::npos);
  gsize length = 0;
  guchar* decoded = g_base64_decode(base64.c_str(), &length);
  // The file goes into the URL byte for byte, without being encoded as a picture again.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(decoded), length), readFile(Wallpaper::imageURL()));
  g_free(decoded);

  // Whatever stands in the file is what the page gets; a file that cannot be read, or is
  // far larger than an import ever writes, gives none and the page keeps its own.
  writeFile(Wallpaper::imageURL(), std::string("\xff\xd8\x00\x01", 4));
  // FF D8 00 becomes "/9gA" and the single 01 left over becomes "AQ==". The length 4 above is
  // needed because the literal contains a zero byte, where a plain C string would end.
  EXPECT_EQ(Wallpaper::css(store.prefs), prefix + "/9gAAQ==\")");
  // Growing the file keeps its first four bytes and fills the rest with zeros, so only the size
  // has changed since the check that succeeded.
  fs::resize_file(Wallpaper::imageURL(), 64u * 1024 * 1024);
  EXPECT_FALSE(Wallpaper::css(store.prefs));
  removeStored();
  // A folder in the picture's place exists but cannot be read as a file.
  fs::create_directory(Wallpaper::imageURL());
  EXPECT_FALSE(Wallpaper::css(store.prefs));
  removeStored();
  EXPECT_FALSE(Wallpaper::css(store.prefs));
}

// ---- importImage(from:) ------------------------------------------------------------

TEST(Wallpaper, ImportFitsTheLongerSideIntoEighteenHundredPixels) {
  struct Case {
    int width, height, storedWidth, storedHeight;
  };
  // The scale is 1800 divided by the longer side, if that side is above 1800. For 4000 x 3000 it
  // is 0.45, which gives 1800 x 1350. For 1801 x 10 the short side comes to 9.99 and is rounded to
  // 10, not cut to 9. For 1 x 4000 it would come to 0.45 and round to nothing, hence the minimum.
  const std::vector<Case> cases = {
      {4000, 3000, 1800, 1350}, {1000, 3600, 500, 1800}, {640, 480, 640, 480},  // never enlarged
      {1800, 1800, 1800, 1800}, {1801, 10, 1800, 10},     {3, 2, 3, 2},
      // Very thin pictures keep at least one pixel across instead of failing.
      {1, 4000, 1, 1800},       {4000, 1, 1800, 1},       {1, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Without this, a failed import could leave the picture of the case before to be measured.
    removeStored();
    const Pixbuf source = solid(c.width, c.height, 0x3366CCFF);
    ASSERT_TRUE(Wallpaper::importImage(picture("size.jpg", source.get(), "jpeg")));
    const Stored stored = storedPicture();
    EXPECT_EQ(stored.format, "jpeg");
    EXPECT_EQ(stored.width, c.storedWidth);
    EXPECT_EQ(stored.height, c.storedHeight);
    const Pixbuf result = loadStored();
    ASSERT_TRUE(result);
    // Halving rounds down, so a side of one pixel is sampled at 0, which is still inside the
    // picture.
    expectNear(pixel(result.get(), c.storedWidth / 2, c.storedHeight / 2), {0x33, 0x66, 0xCC}, 6, "centre");
  }
  struct stat st {};
  ASSERT_EQ(::stat(Wallpaper::imageURL().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Wallpaper, ImportTurnsAPictureUprightByItsOrientationTag) {
  // 40 × 20 as stored: red on the left, blue on the right. The tag says "turn a quarter
  // clockwise to show", so the picture shown is 20 × 40 with red on top.
  const Pixbuf source = solid(40, 20, 0x0000FFFF);
  const Pixbuf red = solid(20, 20, 0xFF0000FF);
  gdk_pixbuf_copy_area(red.get(), 0, 0, 20, 20, source.get(), 0, 0);
  std::string jpeg = encode(source.get(), "jpeg");
  // A JPEG starts with the two-byte marker FF D8, and the Exif segment is inserted right behind it
  // at offset 2.
  ASSERT_EQ(jpeg.substr(0, 2), "\xff\xd8");
  // A minimal Exif segment: big-endian TIFF header, one IFD entry Orientation (0x0112,
  // SHORT, 1) = 6.
  const std::string exif(
      "\xff\xe1\x00\x22"
      "Exif\x00\x00"
      "MM\x00\x2a\x00\x00\x00\x08"
      "\x00\x01"
      "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00"
      "\x00\x00\x00\x00",
      36);
  // The segment's length field, 0x22, is 34: it counts itself but not the two marker bytes, which
  // makes 36 in all. That number is passed to the string above because the segment is full of zero
  // bytes.
  jpeg.insert(2, exif);
  const fs::path file = fixtureFolder() / "sideways.jpg";
  writeFile(file, jpeg);

  removeStored();
  ASSERT_TRUE(Wallpaper::importImage(file));
  const Stored stored = storedPicture();
  EXPECT_EQ(stored.width, 20);
  EXPECT_EQ(stored.height, 40);
  const Pixbuf result = loadStored();
  ASSERT_TRUE(result);
  // The colours meet at row 20. Rows 5 and 34 lie well away from it, where JPEG blurs the edge
  // less. An import that ignored the tag would also fail the size check, with 40 x 20.
  expectNear(pixel(result.get(), 10, 5), {255, 0, 0}, 24, "top");
  expectNear(pixel(result.get(), 10, 34), {0, 0, 255}, 24, "bottom");
}

TEST(Wallpaper, ImportLaysTransparentPartsOnBlack) {
  // Fully transparent white: JPEG has no alpha, and dropping it would leave white.
  const Pixbuf clear = solid(64, 48, 0xFFFFFF00, true);
  // Half opaque green over black comes out half as bright.
  const Pixbuf half = solid(64, 48, 0x00FF0080, true);
  removeStored();
  ASSERT_TRUE(Wallpaper::importImage(picture("clear.png", clear.get(), "png")));
  Pixbuf result = loadStored();
  ASSERT_TRUE(result);
  expectNear(pixel(result.get(), 32, 24), {0, 0, 0}, 6, "clear");
  // The clear picture is left in place on purpose: it is black, so the green expected below shows
  // that a second import replaces the first.
  ASSERT_TRUE(Wallpaper::importImage(picture("half.png", half.get(), "png")));
  result = loadStored();
  ASSERT_TRUE(result);
  // Alpha 0x80 is 128 of 255, so full green over black gives 255 * 128 / 255 = 128.
  expectNear(pixel(result.get(), 32, 24), {0, 128, 0}, 8, "half");
}

TEST(Wallpaper, ImportOfAnythingButAPictureKeepsTheOldOne) {
  const Pixbuf source = solid(120, 90, 0x3366CCFF);
  removeStored();
  ASSERT_TRUE(Wallpaper::importImage(picture("good.png", source.get(), "png")));
  const std::string before = readFile(Wallpaper::imageURL());
  // readFile gives an empty string for a file it cannot open, and comparing two empty strings
  // below would prove nothing.
  ASSERT_FALSE(before.empty());

  const fs::path folder = fixtureFolder();
  writeFile(folder / "secret-name.png", "not a picture at all");
  writeFile(folder / "empty.jpg", "");
  std::string truncated = encode(source.get(), "png");
  // The first third still has the PNG signature, so the file looks like a picture and fails only
  // when its content is decoded.
  truncated.resize(truncated.size() / 3);
  writeFile(folder / "truncated.png", truncated);
  fs::create_directories(folder / "folder.png");
  ::mkfifo((folder / "pipe.png").c_str(), 0600);  // would block a reader for ever

  // Capturing starts after the good import, so the lines checked below come from the failing ones.
  LogCapture log;
  for (const char* name : {"secret-name.png", "empty.jpg", "truncated.png", "folder.png", "pipe.png", "missing.png"}) {
    EXPECT_FALSE(Wallpaper::importImage(folder / name)) << name;
    // Comparing bytes, not just existence, shows that a failed import has not rewritten the stored
    // picture either.
    EXPECT_EQ(readFile(Wallpaper::imageURL()), before) << name;
  }
  EXPECT_FALSE(log.lines.empty());
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.rfind("Quvo: ", 0), 0u) << line;
    // A file name chosen by the user can be private, so it must not reach the log. The other names
    // are not searched for.
    EXPECT_EQ(line.find("secret-name"), std::string::npos) << line;
  }
  // Nothing half-written is left beside the picture.
  for (const auto& entry : fs::directory_iterator(Wallpaper::imageURL().parent_path())) {
    EXPECT_EQ(entry.path().filename(), "wallpaper.jpg");
  }
}

TEST(Wallpaper, ImportThatCannotBeWrittenGivesFalse) {
  const Pixbuf source = solid(50, 50, 0x3366CCFF);
  const fs::path file = picture("unwritable.png", source.get(), "png");
  LogCapture log;

  // A folder stands where the picture goes: the rename over it fails.
  removeStored();
  // The folder has something in it, so a plain remove could not clear the way for the rename.
  fs::create_directories(Wallpaper::imageURL() / "inside");
  EXPECT_FALSE(Wallpaper::importImage(file));
  EXPECT_TRUE(fs::is_directory(Wallpaper::imageURL()));
  for (const auto& entry : fs::directory_iterator(Wallpaper::imageURL().parent_path())) {
    EXPECT_EQ(entry.path().filename(), "wallpaper.jpg") << "temporary file left behind";
  }
  removeStored();

  // The picture's folder cannot be made because a file has its name.
  const fs::path folder = Paths::data() / "Quvo R7";
  // Removes the whole folder with the picture in it, since a file can take the name only once the
  // folder is gone.
  fs::remove_all(folder);
  writeFile(folder, "in the way");
  EXPECT_FALSE(Wallpaper::importImage(file));
  Store store("blocked-folder");
  store.prefs.wallpaperKind = std::string("image");
  // css needs the same folder to find the picture, and has to answer with no value here instead of
  // throwing.
  EXPECT_FALSE(Wallpaper::css(store.prefs));
  fs::remove(folder);

  // The import has to make the folder again by itself, as only the blocking file was removed.
  ASSERT_TRUE(Wallpaper::importImage(file)) << "works again once the way is clear";
}

}  // namespace
}  // namespace quvo
