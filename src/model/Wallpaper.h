#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quvo {

class Preferences;

// One of the fixed gradient wallpapers.
struct WallpaperGradient {
  std::string id;
  // The English source of the display name; `title()` gives it in the interface language.
  std::string titleText;
  // A CSS background value.
  std::string css;

  std::string title() const;
  bool operator==(const WallpaperGradient&) const = default;
};

// The chat wallpaper: the fixed gradients, the user's imported picture and the CSS
// background for the current wallpaper settings.
namespace Wallpaper {

// aurora, midnight, ocean, rose, forest, graphite, sunset, in that order.
const std::vector<WallpaperGradient>& gradients();

// The imported picture: "wallpaper.jpg" in the "Quvo R7" folder of the user's data
// folder. The folder is made (0700, with missing parents) each time; a failure to make
// it is left for the reader or writer of the file to meet.
std::filesystem::path imageURL();

// Stores the picture in the file `from` as the wallpaper: the first frame, turned
// upright by its orientation tag, its longer side reduced to at most 1800 pixels (never
// enlarged), transparent parts laid on black, saved as JPEG of quality 82 and written
// atomically over `imageURL()`. False when the file cannot be read as a picture or the
// result cannot be made or written; the earlier picture then stays as it was.
bool importImage(const std::filesystem::path& from);

// The CSS background value for the settings' wallpaper, or none to keep the page's own:
// by `wallpaperKind`, "solid" gives `wallpaperColor` as stored when it is a colour,
// "gradient" the CSS of the gradient `wallpaperGradient`, "image" the imported picture
// as a data URL when its file can be read; any other kind gives none.
std::optional<std::string> css(const Preferences& prefs);

}  // namespace Wallpaper

}  // namespace quvo
