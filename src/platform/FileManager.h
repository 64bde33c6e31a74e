#pragma once

#include <memory>
#include <functional>
#include <optional>
#include <string>

namespace quvo {

// Shows saved files and folders to the user in the desktop's file manager ("Show in
// Folder"). The program makes one and hands it to whatever shows files; tests pass a
// stand-in.
class FileManager {
 public:
  virtual ~FileManager() = default;

  // Whether anything showed the file: a file manager, or a handler of its folder.
  using Revealed = std::function<void(bool shown)>;

  // Shows the file selected in its folder. Takes an absolute path or a "file://" URI;
  // anything else is refused (logged). Returns at once; the file manager answers later,
  // and then `done` hears whether anything showed the file (not when this object is gone
  // by then).
  virtual void reveal(const std::string& fileOrUri, Revealed done) = 0;
  void reveal(const std::string& fileOrUri) { reveal(fileOrUri, {}); }
  // Opens the folder at the absolute path with the desktop's handler for folders. Gives
  // whether something took it; false leaves the caller to tell the user where it is.
  virtual bool openFolder(const std::string& folder) = 0;

  // The "file://" URI of an absolute path or of a local file URI; none for a relative
  // path, another scheme or a URI that does not parse.
  static std::optional<std::string> fileUri(const std::string& fileOrUri);
  // The URI of the folder that holds the file the URI names.
  static std::optional<std::string> folderUri(const std::string& fileUri);
  // The path of the folder that holds a file given as an absolute path or a local file
  // URI; none for anything else.
  static std::optional<std::string> folderPath(const std::string& fileOrUri);

  // Everything a reveal does that may put a window on the screen (the call to the file
  // manager, and the folder opened when the file manager does not answer, seconds later)
  // goes through the gate: the program hands in one that waits while a cover is up, so
  // nothing late shows a folder over it. Without one, it all runs at once.
  using Gate = std::function<void(std::function<void()> open)>;
  void setGate(Gate gate) { m_gate = std::move(gate); }

 protected:
  void throughGate(std::function<void()> open) const {
    if (m_gate) {
      m_gate(std::move(open));
    } else {
      open();
    }
  }

 private:
  Gate m_gate;
};

// The desktop's file manager: org.freedesktop.FileManager1.ShowItems on the session bus,
// which selects the file. When no file manager answers that call, the folder that holds
// the file is opened with the desktop's default handler for folders instead. A file that
// no longer exists is still handed over: the file manager decides what to show. Folders
// open with that same default handler.
class DesktopFileManager final : public FileManager {
 public:
  // Opens a folder URI; gives whether a handler took it.
  using FolderOpener = std::function<bool(const std::string& folderUri)>;

  static constexpr const char* kBusName = "org.freedesktop.FileManager1";
  static constexpr const char* kObjectPath = "/org/freedesktop/FileManager1";
  static constexpr const char* kInterface = "org.freedesktop.FileManager1";
  // A file manager that is started by the call itself takes a moment; one that hangs is
  // given up on.
  static constexpr int kTimeoutMs = 8000;

  // Without an opener, folders open through GIO's default handler.
  explicit DesktopFileManager(FolderOpener opener = {});
  ~DesktopFileManager() override;

  using FileManager::reveal;
  void reveal(const std::string& fileOrUri, Revealed done) override;
  bool openFolder(const std::string& folder) override;

  // Tells when each reveal has been carried out: true when the file manager took the
  // file, false when the folder fallback ran (whatever it answered) or nothing could run.
  void setOnDone(std::function<void(bool shownInFileManager)> done) { m_onDone = std::move(done); }

 private:
  // Sends the file manager its call.
  void call(const std::string& fileUri, Revealed done);
  // The fallback of a reveal, once the gate lets it through: the folder that holds the file,
  // then `done` hears whether a handler took it.
  void fallBack(const std::string& fileUri, Revealed done);
  // Gives whether a handler took the folder that holds the file.
  bool openParent(const std::string& fileUri);
  // Opens a folder URI through the opener given, else GIO's default handler.
  bool launch(const std::string& folderUri);
  void done(bool shown);

  FolderOpener m_opener;
  std::function<void(bool)> m_onDone;
  std::shared_ptr<DesktopFileManager*> m_self;
};

}  // namespace quvo
