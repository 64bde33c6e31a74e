#pragma once

#include <giomm/menumodel.h>
#include <glibmm/refptr.h>

#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

// Live relabelling: the interface is built with English texts, and a sweep puts each
// one's text for the current language in its place (and the brand rule in every
// language), so switching the language shows at once without rebuilding anything.
//
// Once started, every text is bound where it shows: a widget is swept as it is first
// shown (a new window, a new pane under one already swept), and from then on a text the
// program sets on it is put through the table as it is set; a menu is swept again as soon
// as the program changes it, and when it opens. Nothing looks at the interface on a period.
//
// Each changed text is remembered on its object as [source, shown] per field, so the next
// sweep can tell the program's own English text from the translation it put there: a
// field still showing what the sweep wrote is worked out again from its source, anything
// else is taken as the program's new text. The records go with their object.
//
// Left alone: editable text; everything inside a web view; widgets marked
// self-translating, which set their own texts (platform/SelfTranslating.h); user text
// marked literal (the widget mark, or the menu item attribute "quvo-literal" = true);
// tooltips set with markup; a header bar's subtitle; the items of menu widgets made from
// a menu model (their model is swept instead), and file and font choosers, which show
// names of the user's files and fonts.
namespace quvo {
class Preferences;
}  // namespace quvo

namespace quvo::L {

// Loads the string tables and follows the interface language of `prefs`, sweeps once, and
// from then on binds what shows and changes (see above), and sweeps whenever a menu of the
// process opens. Runs once, on the main thread, once the application has started; a later
// call only follows `prefs` and sweeps.
void start(Preferences& prefs);

// One sweep over the application's menu bar, every registered menu source and every
// window of the application.
void applyAll();

// A menu model that is not the application's menu bar (the status menu) and should follow
// the language too. The source is asked on every sweep and may give null (nothing to do
// this time); it stays registered for the life of the process, so it must not hold its
// owner strongly.
void addMenuSource(std::function<Glib::RefPtr<Gio::MenuModel>()> source);

// Sweeps one menu model with its submenus and sections. Items are changed only where
// the model is a GMenu that can still change.
void apply(const Glib::RefPtr<Gio::MenuModel>& menu);

// Sweeps one widget and everything inside it, internal children included.
void apply(Gtk::Widget& widget);

// Keeps the languages the web pages are offered ("AppleLanguages" in the settings:
// "ar-AE", "en" for the Arabic interface, "en" otherwise) in line with the interface
// language; written only when it differs.
void webLanguages(Preferences& prefs);

// Starts a new copy of this program once this one has ended, then quits this one, so a
// change of language takes effect everywhere. The new copy is started by a small shell
// script that waits for this process to end; the program's path and the process number
// are its arguments, never part of its text. When it cannot be started, nothing more
// happens and this copy stays open.
void relaunch(Preferences& prefs);

// What starts the script: takes the whole argument vector, gives whether it started.
using Starter = std::function<bool(const std::vector<std::string>& argv)>;
// Replaces the starter (tests record the vector instead); null restores the default.
void setStarter(Starter starter);
// The default starter: runs argv[0] (a full path) with the arguments as they stand, no
// shell text built from them, detached from this process and without its open files.
bool startDetached(const std::vector<std::string>& argv);

}  // namespace quvo::L
