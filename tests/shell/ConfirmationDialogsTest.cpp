// The questions the number and support commands ask, as the real GTK dialogs on the test's
// X server: the affirmative button last in GTK's order, a destructive one styled so and
// never the default, and Enter pressed on a destructive question keeping everything.
#include "web/WebTestSupport.h"

#include "model/CommandTable.h"
#include "shell/AppDelegate.h"
#include "shell/LaunchedApp.h"
#include "shell/NumbersAppTest.h"
#include "support/ui/Input.h"
#include "web/PagePanels.h"

#include <gtkmm.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace quvo {
namespace {

using test::spinUntil;

// Number commands find their number by its id, which travels in the text argument; the tag stays
// unset.
CommandArgs forNumber(const std::string& id) { return CommandArgs{std::nullopt, id, {}}; }

class ConfirmationDialogsTest : public test::NumbersAppTest {
 protected:
  // The desktop's own dialogs, not the recording stand-in.
  ConfirmationDialogsTest() : NumbersAppTest("app.quvo.DialogsTest", true) {}

  // The question on screen, waited for.
  static Gtk::MessageDialog* shownDialog() {
    // Stays null if no dialog is mapped in time, so callers must check it. With several on screen
    // the last in the list wins, so an earlier question has to be gone before the next is looked
    // for.
    Gtk::MessageDialog* shown = nullptr;
    spinUntil(
        [&] {
          for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            auto* dialog = dynamic_cast<Gtk::MessageDialog*>(window);
            // A dialog is listed as soon as it exists; being mapped is what puts it on screen.
            if (dialog && dialog->get_mapped()) shown = dialog;
          }
          return shown != nullptr;
        },
        60);
    return shown;
  }

  // The dialog's buttons from left to right as they are drawn.
  static std::vector<Gtk::Button*> buttonsLeftToRight(Gtk::MessageDialog& dialog) {
    std::vector<Gtk::Button*> buttons;
    for (Gtk::Widget* child : dialog.get_action_area()->get_children()) {
      if (auto* button = dynamic_cast<Gtk::Button*>(child); button && button->get_visible()) buttons.push_back(button);
    }
    // The order of the children need not be the order on screen, so the drawn position decides.
    // Positions mean something only after layout, so callers first wait for the button area to
    // have a width.
    std::sort(buttons.begin(), buttons.end(), [](Gtk::Button* a, Gtk::Button* b) {
      return a->get_allocation().get_x() < b->get_allocation().get_x();
    });
    return buttons;
  }
};

TEST_F(ConfirmationDialogsTest, ButtonsInGtkOrderAndEnterNeverConfirmsADestructiveQuestion) {
  launch();
  // One added number serves all four questions. That works because none of the answers given below
  // confirms anything, so it is still there for the next case.
  auto work = accounts().add("Work");
  ASSERT_TRUE(work);
  struct Case {
    const char* question;
    std::function<void()> ask;
    std::vector<std::string> leftToRight;  // the button labels as drawn
    bool destructive;                      // the last button is destructive
    std::function<bool()> unchanged;       // what Enter must leave as it was
  };
  const std::vector<Case> cases = {
      {"remove a number", [&] { commands().run(Command::removeNumber, forNumber(work->id)); },
       {"Cancel", "Remove"}, true, [&] { return accounts().find(work->id).has_value(); }},
      {"start a number fresh", [&] { commands().run(Command::startFresh, forNumber(work->id)); },
       {"Cancel", "Start Fresh"}, true,
       [&] { return !state().toast() || state().toast()->text.find("sign in again") == std::string::npos; }},
      {"erase all data", [&] { commands().run(Command::eraseData); }, {"Cancel", "Erase"}, true, [] { return true; }},
      {"rename a number", [&] { commands().run(Command::renameNumber, forNumber(work->id)); },
       {"Cancel", "Rename"}, false, [] { return true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    c.ask();
    Gtk::MessageDialog* dialog = shownDialog();
    ASSERT_NE(dialog, nullptr) << "no dialog came up";
    // GTK reports a width of 1 for a widget that has not been laid out yet, so anything above 1
    // means the buttons have their places.
    ASSERT_TRUE(spinUntil([&] { return dialog->get_action_area()->get_allocated_width() > 1; }, 60));
    std::vector<std::string> labels;
    const auto buttons = buttonsLeftToRight(*dialog);
    for (Gtk::Button* button : buttons) labels.push_back(button->get_label());
    EXPECT_EQ(labels, c.leftToRight) << "the affirmative button comes last";
    // Checked before front and back are used, which need a list that is not empty.
    ASSERT_EQ(buttons.size(), 2u);
    Gtk::Button* affirmative = buttons.back();
    Gtk::Button* cancel = buttons.front();
    auto style = affirmative->get_style_context();
    EXPECT_EQ(style->has_class("destructive-action"), c.destructive);
    EXPECT_EQ(style->has_class("suggested-action"), !c.destructive);
    if (c.destructive) {
      // Enter acts on the default button or the focused one, so Cancel has to be both for a stray
      // Enter to be harmless.
      EXPECT_TRUE(cancel->has_default()) << "Cancel is the default";
      EXPECT_FALSE(affirmative->has_default());
      EXPECT_EQ(dialog->get_focus(), cancel) << "and has the focus";
    } else {
      EXPECT_TRUE(affirmative->has_default());
    }

    // Stands for "no answer yet". The answer is copied into a local variable because the dialog
    // may be gone by the time it is read.
    int response = 99;
    dialog->signal_response().connect([&](int r) { response = r; });
    // The keys are sent as real X input, so the dialog must have the focus before they are typed.
    test::xFocus(*dialog);
    // Return tries out the default of a destructive question. For the rename question Return would
    // confirm, so Escape closes it instead.
    test::xKeys({c.destructive ? "Return" : "Escape"});
    ASSERT_TRUE(spinUntil([&] { return response != 99; }, 60)) << "the key never answered the dialog";
    if (c.destructive) {
      // Responses count the buttons in the order they were given, from 0. Cancel is drawn first
      // but was given second, so its response is 1.
      EXPECT_EQ(response, 1) << "Enter pressed Cancel (the second button as given)";
    }
    // The answered question goes (the dialog with it).
    EXPECT_TRUE(spinUntil(
        [] {
          // Looks through the open windows afresh instead of asking the old pointer, which may no
          // longer be valid once the question is answered.
          for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
            if (dynamic_cast<Gtk::MessageDialog*>(window) && window->get_mapped()) return false;
          }
          return true;
        },
        60));
    // Lets whatever the answer set off finish first; otherwise a wrongly confirmed action could
    // still be pending when the check below runs.
    test::settle();
    EXPECT_TRUE(c.unchanged()) << "the answer did what only the destructive button may do";
  }
}

TEST_F(ConfirmationDialogsTest, TheAddNumberQuestionPutsAddLastAndEnterInTheFieldAdds) {
  launch();
  commands().run(Command::addNumber);
  Gtk::MessageDialog* dialog = shownDialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(spinUntil([&] { return dialog->get_action_area()->get_allocated_width() > 1; }, 60));
  const auto buttons = buttonsLeftToRight(*dialog);
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->get_label(), "Cancel");
  EXPECT_EQ(buttons[1]->get_label(), "Add");
  EXPECT_TRUE(buttons[1]->has_default());
  EXPECT_TRUE(buttons[1]->get_style_context()->has_class("suggested-action"));
  test::xFocus(*dialog);
  // Typed without clicking anywhere, so the name field must have the focus as soon as the dialog
  // opens.
  test::xType("Home");
  test::xKeys({"Return"});
  // There is one number after launch, so a second one means that Enter confirmed the question. The
  // new number goes to the end of the list, where its name is read.
  EXPECT_TRUE(spinUntil([&] { return accounts().all().size() == 2; }, 60)) << "Enter in the name field adds";
  EXPECT_EQ(accounts().all().back().name, "Home");
}

}  // namespace
}  // namespace quvo
