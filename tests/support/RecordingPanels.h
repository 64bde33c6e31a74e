#pragma once

#include "web/PagePanels.h"

#include <glibmm/main.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quvo::test {

// Stands in for the desktop's dialogs: records every request and answers it on the next
// main-loop turn, as the real panels do, with the answer the test set beforehand. Dropping
// the handle before then means no answer, as with the real ones.
class RecordingPanels final : public PagePanels {
 public:
  // While set, panels stay open until answerHeld(), as a user who takes time would; a panel
  // dropped meanwhile is never answered.
  bool hold = false;
  void answerHeld() {
    auto held = std::move(m_held);
    m_held.clear();
    for (auto& [open, call] : held) {
      if (*open) call();
    }
  }

  std::vector<Message> messages;
  int button = 0;  // the answer to message() and askText()
  // The window each message() and askText() was asked over, in order.
  std::vector<GtkWindow*> parents;

  std::vector<AskText> asks;
  std::string text;  // the field's text in the answer to askText()
  int choice = -1;   // the choice in that answer; -1 keeps the one the request selected
  // The field's texts for the next askText() calls, one each in turn, before `text`.
  std::deque<std::string> texts;

  std::vector<OpenFiles> opens;
  std::optional<std::vector<std::string>> files;

  std::vector<SaveFile> saves;
  std::optional<std::filesystem::path> saveAs;

  std::vector<ChooseFolder> folders;
  std::optional<std::filesystem::path> folder;

  Handle message(GtkWindow* parent, const Message& request, std::function<void(int)> done) override {
    parents.push_back(parent);
    messages.push_back(request);
    return later([done, b = button] { done(b); });
  }
  Handle askText(GtkWindow* parent, const AskText& request, TextDone done) override {
    parents.push_back(parent);
    asks.push_back(request);
    std::string answer = text;
    if (!texts.empty()) {
      answer = texts.front();
      texts.pop_front();
    }
    const int picked = request.choices.empty() ? -1 : choice >= 0 ? choice : request.chosen;
    return later([done, b = button, t = std::move(answer), picked] { done(b, t, picked); });
  }
  Handle openFiles(GtkWindow*, const OpenFiles& request,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    opens.push_back(request);
    return later([done, f = files] { done(f); });
  }
  Handle saveFile(GtkWindow*, const SaveFile& request,
                  std::function<void(std::optional<std::filesystem::path>)> done) override {
    saves.push_back(request);
    return later([done, a = saveAs] { done(a); });
  }
  Handle chooseFolder(GtkWindow*, const ChooseFolder& request,
                      std::function<void(std::optional<std::filesystem::path>)> done) override {
    folders.push_back(request);
    return later([done, f = folder] { done(f); });
  }

 private:
  struct Later final : Panel {
    sigc::connection idle;
    ~Later() override { idle.disconnect(); }
  };
  struct Held final : Panel {
    std::shared_ptr<bool> open = std::make_shared<bool>(true);
    ~Held() override { *open = false; }
  };
  Handle later(std::function<void()> call) {
    if (hold) {
      auto panel = std::make_unique<Held>();
      m_held.emplace_back(panel->open, std::move(call));
      return panel;
    }
    auto panel = std::make_unique<Later>();
    panel->idle = Glib::signal_idle().connect([call = std::move(call)] {
      call();
      return false;
    });
    return panel;
  }
  std::vector<std::pair<std::shared_ptr<bool>, std::function<void()>>> m_held;
};

}  // namespace quvo::test
