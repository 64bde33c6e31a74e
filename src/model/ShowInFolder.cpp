#include "model/ShowInFolder.h"

#include "model/AppState.h"
#include "model/Bidi.h"
#include "model/L.h"
#include "platform/FileManager.h"

namespace quvo {

void showInFolder(FileManager& files, AppState& state, const std::string& fileOrUri) {
  // The run state lives as long as the program: the answer may come after whatever asked.
  // The path reads left to right in either language.
  const std::string folder = Bidi::leftToRight(FileManager::folderPath(fileOrUri).value_or(fileOrUri));
  files.reveal(fileOrUri, [&state, folder](bool shown) {
    if (shown) return;
    // The folder may be named after a chat: a cover that comes while the notice shows hides it.
    state.showToast(L::fill(L::t("No file manager could show the file. It is in {}"), {folder}),
                    "dialog-warning-symbolic", std::nullopt, L::t("No file manager could show the file"));
  });
}

}  // namespace quvo
