#pragma once

#include <filesystem>
#include <optional>

namespace quvo {

// A running save of a chat's media, as the downloads of the same page see it: while one
// runs, the files the page downloads go into its folder and count among its files.
class MediaSaving {
 public:
  virtual ~MediaSaving() = default;
  // The folder of the running save, made now when no file went there yet; none when its
  // folder cannot be made. Counts as activity of the save.
  virtual std::optional<std::filesystem::path> folderForDownload() = 0;
  // A download that went into that folder is complete.
  virtual void downloadSaved() = 0;
};

// Where the downloads ask for the running save: the page's tools, which are made after the
// downloads and go before them.
class MediaSavingSource {
 public:
  virtual ~MediaSavingSource() = default;
  // The running save; null while none runs.
  virtual MediaSaving* runningSave() = 0;
};

}  // namespace quvo
