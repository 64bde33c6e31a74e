#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace quvo {

// The panels a page can ask for: its alert and confirmation dialogs, the file chooser, and
// the save panel of a download; the rest of the program asks its own questions through
// them too. The program makes one set and hands it to whatever asks; tests pass a
// stand-in. Every call shows its panel without blocking and answers once, on the main
// loop, through its callback. `parent` is the web view's window: the
// panel is modal on it; without one it is modal for the application. Callers pass every
// text already localized.
//
// Buttons are given by meaning, the affirmative one first and Cancel last; the dialog lays
// them out in GTK's order, the affirmative one at the end (on the right in a left-to-right
// language). The answer is the button's index in the list as given.
//
// A panel's window title shows in task bars, window switchers and screen-share pickers,
// whatever covers Quvo's own window: it is a generic name of what the panel does and never
// names a chat, a file or a folder. What the user asked for goes inside the panel: a
// message's text, a chooser's `message` or the name it fills in. (A message dialog shows its
// `title` inside too, as its first line; its window has no title.)
class PagePanels {
 public:
  // An open panel. Dropping it closes the panel, and its callback is then never called.
  class Panel {
   public:
    virtual ~Panel() = default;
  };
  using Handle = std::unique_ptr<Panel>;

  struct Message {
    std::string title;
    std::string text;                  // plain text: a page's message is never read as markup
    std::vector<std::string> buttons;  // the affirmative one first; the first is the default
    // The button whose action cannot be undone (erasing, removing), or -1. It is drawn as
    // destructive and is never the default: Enter and the first focus go to the last
    // button, Cancel.
    int destructive = -1;
  };
  // One entry of a chooser's file-type list: its name and the types or name patterns it lets through.
  struct Filter {
    std::string name;
    std::vector<std::string> mimeTypes;  // "image/*" and the like
    std::vector<std::string> patterns;   // "*.png" and the like
  };
  struct OpenFiles {
    std::string title;
    std::string accept;
    std::string cancel;
    bool multiple = false;
    std::vector<Filter> filters;  // the first is chosen; none shows every file
  };
  struct ChooseFolder {
    std::string title;
    std::string accept;
    std::string cancel;
    std::filesystem::path folder;  // where the panel starts; empty for the chooser's own choice
    std::string message;           // plain text shown in the panel; empty for none
  };
  // A message with a text field: its answer is the button and the text as it stood then.
  struct AskText {
    // The first five in order, as the callers write them; the choices are set by name.
    AskText(std::string title = {}, std::string text = {}, std::string initial = {}, std::string placeholder = {},
            std::vector<std::string> buttons = {})
        : title(std::move(title)),
          text(std::move(text)),
          initial(std::move(initial)),
          placeholder(std::move(placeholder)),
          buttons(std::move(buttons)) {}

    std::string title;
    std::string text;                  // plain text, shown above the field
    std::string initial;               // the field's text when it opens
    std::string placeholder;           // shown while the field is empty
    std::vector<std::string> buttons;  // the affirmative one first; it is the default, and Enter in the field presses it
    std::vector<std::string> choices;  // a pop-up above the field when there are any, shown as they stand
    int chosen = 0;                    // the choice selected when it opens
  };
  struct SaveFile {
    std::string title;
    std::string accept;
    std::string cancel;
    std::filesystem::path folder;  // where the panel starts
    std::string name;              // filled in, extension shown
  };

  virtual ~PagePanels() = default;

  // `done` gets the index of the button that ended the dialog, -1 for any other ending.
  virtual Handle message(GtkWindow* parent, const Message& request, std::function<void(int)> done) = 0;
  // `done` gets the chosen files' paths, none when cancelled.
  virtual Handle openFiles(GtkWindow* parent, const OpenFiles& request,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  // `done` gets the chosen file, none when cancelled.
  virtual Handle saveFile(GtkWindow* parent, const SaveFile& request,
                          std::function<void(std::optional<std::filesystem::path>)> done) = 0;

  // `done` gets the button that ended the dialog (-1 for any other ending), the field's text
  // and the choice selected then (-1 without choices).
  using TextDone = std::function<void(int button, std::string text, int choice)>;
  virtual Handle askText(GtkWindow* parent, const AskText& request, TextDone done) = 0;
  // `done` gets the chosen folder, none when cancelled.
  virtual Handle chooseFolder(GtkWindow* parent, const ChooseFolder& request,
                              std::function<void(std::optional<std::filesystem::path>)> done) = 0;

  // Drops a panel on the next main-loop turn: safe from inside the panel's own callback.
  static void release(Handle panel);
};

// The real panels: Gtk::MessageDialog and GtkFileChooserNative (which goes through the
// desktop portal where there is one).
class GtkPagePanels final : public PagePanels {
 public:
  Handle message(GtkWindow* parent, const Message& request, std::function<void(int)> done) override;
  Handle openFiles(GtkWindow* parent, const OpenFiles& request,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override;
  Handle saveFile(GtkWindow* parent, const SaveFile& request,
                  std::function<void(std::optional<std::filesystem::path>)> done) override;
  Handle askText(GtkWindow* parent, const AskText& request, TextDone done) override;
  Handle chooseFolder(GtkWindow* parent, const ChooseFolder& request,
                      std::function<void(std::optional<std::filesystem::path>)> done) override;
};

}  // namespace quvo
