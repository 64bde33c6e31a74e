#include "model/Wallpaper.h"

#include "model/HexColor.h"
#include "model/L.h"
#include "model/Preferences.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>

namespace quvo {

std::string WallpaperGradient::title() const { return L::t(titleText); }

namespace Wallpaper {

namespace {

constexpr int kLongestSide = 1800;
// Our own import writes well under this; a larger file was put there by something else
// and would only weigh down every page that receives it as a data URL.
constexpr std::uintmax_t kMaxImageBytes = 16 * 1024 * 1024;

struct ObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

// The picture turned upright and, when larger, reduced to fit the longest side, on an
// opaque canvas: JPEG keeps no alpha, and the encoder would otherwise keep whatever
// colour transparent pixels happen to carry.
Pixbuf fitted(GdkPixbuf* picture) {
  const int width = std::max(1, gdk_pixbuf_get_width(picture));
  const int height = std::max(1, gdk_pixbuf_get_height(picture));
  const double scale = std::min(1.0, static_cast<double>(kLongestSide) / std::max(width, height));
  // A very thin picture still keeps one pixel across.
  const int newWidth = std::max(1, static_cast<int>(std::round(width * scale)));
  const int newHeight = std::max(1, static_cast<int>(std::round(height * scale)));

  Pixbuf canvas(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, newWidth, newHeight));
  if (!canvas) return nullptr;
  const double scaleX = static_cast<double>(newWidth) / width;
  const double scaleY = static_cast<double>(newHeight) / height;
  if (gdk_pixbuf_get_has_alpha(picture)) {
    gdk_pixbuf_fill(canvas.get(), 0x000000FF);
    gdk_pixbuf_composite(picture, canvas.get(), 0, 0, newWidth, newHeight, 0, 0, scaleX, scaleY,
                         GDK_INTERP_BILINEAR, 255);
  } else if (newWidth == width && newHeight == height) {
    gdk_pixbuf_copy_area(picture, 0, 0, width, height, canvas.get(), 0, 0);
  } else {
    // Bilinear reduces by averaging over each target pixel's area, which is what a
    // downscale needs; the hyper filter is far slower for no visible gain here.
    gdk_pixbuf_scale(picture, canvas.get(), 0, 0, newWidth, newHeight, 0, 0, scaleX, scaleY, GDK_INTERP_BILINEAR);
  }
  return canvas;
}

std::optional<std::string> readImageFile(const std::filesystem::path& file) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxImageBytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size())) return std::nullopt;
  return bytes;
}

}  // namespace

const std::vector<WallpaperGradient>& gradients() {
  static const std::vector<WallpaperGradient> rows = {
      {"aurora", "Aurora", "linear-gradient(160deg,#0b3d3a 0%,#0a2a43 55%,#1d1240 100%)"},
      {"midnight", "Midnight", "linear-gradient(160deg,#141a33 0%,#0b1020 60%,#05070f 100%)"},
      {"ocean", "Ocean", "linear-gradient(160deg,#06323f 0%,#0b3d4f 50%,#062a3a 100%)"},
      {"rose", "Rose", "linear-gradient(160deg,#3a1022 0%,#2a0f1c 55%,#160812 100%)"},
      {"forest", "Forest", "linear-gradient(160deg,#10301e 0%,#0b1f14 60%,#06120b 100%)"},
      {"graphite", "Graphite", "linear-gradient(160deg,#25282c 0%,#16181b 60%,#0d0e10 100%)"},
      {"sunset", "Sunset", "linear-gradient(160deg,#4a1d0f 0%,#3b1530 55%,#1a1030 100%)"},
  };
  return rows;
}

std::filesystem::path imageURL() {
  const std::filesystem::path folder = Paths::data() / "Quvo R7";
  g_mkdir_with_parents(folder.c_str(), 0700);
  return folder / "wallpaper.jpg";
}

bool importImage(const std::filesystem::path& from) {
  // The file name stays out of the log: it may say more about the user than needed.
  // Only a regular file is opened: reading a pipe or a device could block forever.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(from, ec)) {
    Log::line("Quvo: the chosen wallpaper picture is not a file");
    return false;
  }
  GError* rawError = nullptr;
  Pixbuf loaded(gdk_pixbuf_new_from_file(from.c_str(), &rawError));
  Error error(rawError);
  if (!loaded) {
    Log::line("Quvo: the chosen wallpaper picture could not be read");
    return false;
  }
  // A photo taken on its side carries an orientation tag instead of turned pixels.
  Pixbuf upright(gdk_pixbuf_apply_embedded_orientation(loaded.get()));
  if (!upright) {
    Log::line("Quvo: the chosen wallpaper picture could not be turned upright");
    return false;
  }

  const Pixbuf canvas = fitted(upright.get());
  if (!canvas) {
    Log::line("Quvo: no room for the wallpaper picture");
    return false;
  }

  gchar* buffer = nullptr;
  gsize size = 0;
  rawError = nullptr;
  const bool encoded =
      gdk_pixbuf_save_to_buffer(canvas.get(), &buffer, &size, "jpeg", &rawError, "quality", "82", nullptr);
  error.reset(rawError);
  if (!encoded || !buffer) {
    g_free(buffer);
    Log::line("Quvo: the wallpaper picture could not be encoded as JPEG");
    return false;
  }
  std::string jpeg(buffer, size);
  g_free(buffer);

  const std::string failure = Paths::writeFileAtomically(imageURL(), jpeg);
  if (!failure.empty()) {
    Log::line("Quvo: the wallpaper picture could not be saved: " + failure);
    return false;
  }
  return true;
}

std::optional<std::string> css(const Preferences& prefs) {
  const std::string& kind = prefs.wallpaperKind();
  if (kind == "solid") {
    const std::string& color = prefs.wallpaperColor();
    if (HexColor::hex(color)) return color;
    return std::nullopt;
  }
  if (kind == "gradient") {
    for (const auto& row : gradients()) {
      if (row.id == prefs.wallpaperGradient()) return row.css;
    }
    return std::nullopt;
  }
  if (kind == "image") {
    const auto bytes = readImageFile(imageURL());
    if (!bytes) return std::nullopt;
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes->data()), bytes->size());
    std::string value = "center / cover no-repeat url(\"data:image/jpeg;base64,";
    value += encoded;
    value += "\")";
    g_free(encoded);
    return value;
  }
  return std::nullopt;
}

}  // namespace Wallpaper

}  // namespace quvo
