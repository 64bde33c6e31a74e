#pragma once

#include <string>

namespace quvo {

class AppState;
class FileManager;

// "Show in Folder" for a saved file, a path or a local file URI: the desktop's file manager
// shows it selected, or else a handler opens its folder; where neither answers, a toast says
// which folder the file is in, so the click never goes without a word.
void showInFolder(FileManager& files, AppState& state, const std::string& fileOrUri);

}  // namespace quvo
