// Device-owner authentication through the real PAM library, the real conversation and the
// real password dialog, against a PAM stack of the test's own: the program runs under
// pam_wrapper, whose service files name pam_matrix with a password file written here.
#include "shield/Auth.h"

#include "shield/PamPrompter.h"
#include "shield/PamSession.h"
#include "support/ManualClock.h"
#include "support/ui/MainLoop.h"

#include "XInputLock.h"

#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quvo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRight = "correct horse";
constexpr const char* kModules = "/usr/lib/x86_64-linux-gnu/pam_wrapper";

// pam_wrapper has to be loaded before the program starts, so the program starts itself
// again with it preloaded, once, before any test runs. The service folder lives as long
// as the second run.
class PamWrapped {
 public:
  PamWrapped() {
    if (const char* dir = std::getenv("QUVO_TEST_PAM_DIR")) {
      m_dir = dir;
      return;
    }
    char templ[] = "/tmp/quvo-pam-XXXXXX";
    if (!g_mkdtemp(templ)) return;
    const fs::path dir = templ;
    const std::string user = PamSession::currentUser().value_or("nobody");
    const fs::path passdb = dir / "passdb";
    std::ofstream(passdb) << user << ":" << kRight << ":quvo\n"
                          << user << ":" << kRight << ":quvo-chatty\n";
    const std::string matrix = std::string(kModules) + "/pam_matrix.so passdb=" + passdb.string();
    std::ofstream(dir / "quvo") << "auth required " << matrix << "\n";
    std::ofstream(dir / "quvo-chatty") << "auth required " << kModules << "/pam_chatty.so num_lines=1 info\n"
                                       << "auth required " << matrix << "\n";
    std::ofstream(dir / "quvo-deny") << "auth required pam_deny.so\n";

    std::string preload = "libpam_wrapper.so";
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) preload += std::string(" ") + old;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("PAM_WRAPPER", "1", 1);
    setenv("PAM_WRAPPER_SERVICE_DIR", dir.c_str(), 1);
    setenv("QUVO_TEST_PAM_DIR", dir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer wants to be first in the list; the wrapper must be loaded first.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
    // The sanitizer cannot work with libraries loaded with RTLD_DEEPBIND. pam_wrapper 1.1.4
    // reads the switch under uid_wrapper's name; later versions under its own.
    setenv("PAM_WRAPPER_DISABLE_DEEPBIND", "1", 1);
    setenv("UID_WRAPPER_DISABLE_DEEPBIND", "1", 1);
#endif
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> args;
    for (std::string arg; std::getline(cmdline, arg, '\0');) args.push_back(arg);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    std::perror("execv");  // only reached when the restart failed; the tests then fail
  }
  ~PamWrapped() {
    if (m_dir.empty()) return;
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }
  bool active() const { return !m_dir.empty() && std::getenv("PAM_WRAPPER"); }

 private:
  std::string m_dir;
};

const PamWrapped g_wrapped;

}  // namespace
}  // namespace quvo

// The test modules and libpam keep memory the program cannot free: pam_matrix never frees
// the reply array the conversation hands it when the password was wrong (a module's duty;
// real modules do), and libpam loses a little when a service cannot be started.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libpam.so\nleak:libpam_wrapper.so\nleak:quvo::PamSession::converse\n";
}

namespace quvo {
namespace {

class AuthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_wrapped.active()) << "the test must run under pam_wrapper";
    test::ensureGtk();
    Gtk::Main::init_gtkmm_internals();
    use(std::make_shared<PamPrompter>());
  }
  void TearDown() override {
    m_gate.reset();
    m_prompter.reset();
    // Let dialogs closed by the last test go.
    test::spinFor(0.05);
  }

  // Asks through `prompter` from now on, with a gate of its own.
  void use(std::shared_ptr<PamPrompter> prompter) {
    m_gate.reset();
    m_prompter = prompter;
    m_gate = std::make_unique<Auth::Gate>(*m_prompter);
  }
  Auth::Gate& gate() { return *m_gate; }
  // Waits until the dialog asks, then types `password` and presses OK.
  void type(const char* password) {
    ASSERT_TRUE(test::spinUntil([&] { return m_prompter->dialog() && m_prompter->dialog()->isAsking(); }))
        << "the dialog never asked";
    m_prompter->dialog()->entry().set_text(password);
    m_prompter->dialog()->submit();
    EXPECT_EQ(m_prompter->dialog()->entry().get_text(), "") << "the typed password stays in the entry";
  }
  // The dialog is a real, modal window on the shared X server.
  test::XInputLock m_input;
  // The prompts' clock, not the shared one: the record's stamp must come from this one.
  test::ManualClock m_clock;
  std::shared_ptr<PamPrompter> m_prompter;
  std::unique_ptr<Auth::Gate> m_gate;
};

TEST_F(AuthTest, RightPasswordOpens) {
  std::optional<bool> result;
  gate().authenticate(m_clock, "unlock your chats", [&](bool ok) { result = ok; });
  EXPECT_FALSE(result.has_value()) << "never before authenticate() returns";
  EXPECT_TRUE(gate().inFlight());
  ASSERT_NE(m_prompter->dialog(), nullptr);
  EXPECT_EQ(m_prompter->dialog()->titleText(), "Quvo R7 is trying to unlock your chats.");
  type(kRight);
  ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_FALSE(gate().inFlight());
  EXPECT_EQ(gate().lastEnded(), m_clock.now());
  EXPECT_EQ(m_prompter->dialog(), nullptr) << "the dialog closes";
}

TEST_F(AuthTest, WrongPasswordKeepsTheDialogForAnotherTry) {
  std::optional<bool> result;
  gate().authenticate(m_clock, "show your hidden chats", [&](bool ok) { result = ok; });
  PasswordDialog* dialog = m_prompter->dialog();
  type("not it");
  ASSERT_TRUE(test::spinUntil([&] { return dialog->isAsking() && !dialog->messageText().empty(); }));
  EXPECT_EQ(dialog->messageText(), "Wrong password. Try again.");
  EXPECT_FALSE(result.has_value()) << "a wrong password answers nothing yet";
  EXPECT_TRUE(gate().inFlight());
  EXPECT_EQ(m_prompter->dialog(), dialog) << "the same dialog stays open";

  type("");
  ASSERT_TRUE(test::spinUntil([&] { return dialog->isAsking() && !result; }));
  type(kRight);
  ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
}

TEST_F(AuthTest, CancelRefusesAndEndsThePrompt) {
  for (bool afterWrongTry : {false, true}) {
    SCOPED_TRACE(afterWrongTry);
    m_clock.advance(60);
    std::optional<bool> result;
    gate().authenticate(m_clock, "turn off App Lock", [&](bool ok) { result = ok; });
    if (afterWrongTry) {
      type("nope");
      ASSERT_TRUE(test::spinUntil([&] { return m_prompter->dialog()->isAsking(); }));
    } else {
      ASSERT_TRUE(test::spinUntil([&] { return m_prompter->dialog()->isAsking(); }));
    }
    m_prompter->dialog()->cancel();
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(gate().inFlight());
    EXPECT_EQ(gate().lastEnded(), m_clock.now()) << "a cancelled prompt has ended too";
    EXPECT_EQ(m_prompter->dialog(), nullptr);
  }
}

TEST_F(AuthTest, RequestWhileAPromptIsUpIsDroppedAndNeverAnswered) {
  std::optional<bool> first;
  int secondCalls = 0;
  gate().authenticate(m_clock, "unlock your chats", [&](bool ok) { first = ok; });
  PasswordDialog* dialog = m_prompter->dialog();
  gate().authenticate(m_clock, "unhide this chat", [&](bool) { ++secondCalls; });
  EXPECT_EQ(m_prompter->dialog(), dialog) << "no second prompt";
  type(kRight);
  ASSERT_TRUE(test::spinUntil([&] { return first.has_value(); }));
  test::spinFor(0.3);
  EXPECT_EQ(secondCalls, 0);
  EXPECT_TRUE(*first);
}

TEST_F(AuthTest, PamMessagesAreShownInTheDialog) {
  use(std::make_shared<PamPrompter>("quvo-chatty"));
  std::optional<bool> result;
  gate().authenticate(m_clock, "unlock your chats", [&](bool ok) { result = ok; });
  PasswordDialog* dialog = m_prompter->dialog();
  ASSERT_TRUE(test::spinUntil([&] { return !dialog->messageText().empty(); }));
  const std::string said = dialog->messageText();
  type(kRight);
  ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
  // pam_chatty's info line, shown as PAM gave it.
  EXPECT_EQ(said, "Authentication succeeded");
  EXPECT_TRUE(*result);
}

TEST_F(AuthTest, AStackThatCannotSucceedRefusesAtOnce) {
  // No service file (and no fallback); a stack that denies without asking anything: both
  // answer false, and neither is asked again and again.
  for (const char* service : {"quvo-no-such-service", "quvo-deny"}) {
    SCOPED_TRACE(service);
    use(std::make_shared<PamPrompter>(service));
    std::optional<bool> result;
    gate().authenticate(m_clock, "unlock your chats", [&](bool ok) { result = ok; });
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(gate().inFlight());
    EXPECT_EQ(m_prompter->dialog(), nullptr);
  }
}

TEST_F(AuthTest, TheAccountIsTheRealUsersNotTheEnvironments) {
  const auto real = PamSession::currentUser();
  ASSERT_TRUE(real.has_value());
  setenv("USER", "someone-else", 1);
  setenv("LOGNAME", "someone-else", 1);
  EXPECT_EQ(PamSession::currentUser(), real);
  // And the check itself still passes for the real account.
  std::optional<bool> result;
  gate().authenticate(m_clock, "unlock your chats", [&](bool ok) { result = ok; });
  type(kRight);
  ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
}

TEST_F(AuthTest, MethodLabelIsPassword) { EXPECT_EQ(Auth::methodLabel(), "Password"); }

// A prompter that answers only when told.
struct HeldPrompter final : Auth::Prompter {
  bool available() override { return true; }
  void ask(const std::string&, std::function<void(bool)> done) override { pending = std::move(done); }
  std::function<void(bool)> pending;
};

// The gate goes (the program winding down) while its prompt is still up: the answer that
// comes later reaches whoever asked and touches nothing of the gate.
TEST(AuthGate, AnAnswerAfterTheGateIsGoneStillReachesItsCaller) {
  test::ManualClock clock;
  HeldPrompter prompter;
  std::optional<bool> result;
  auto gate = std::make_unique<Auth::Gate>(prompter);
  gate->authenticate(clock, "unlock your chats", [&](bool ok) { result = ok; });
  ASSERT_TRUE(prompter.pending);
  gate.reset();
  prompter.pending(true);
  EXPECT_EQ(result, std::optional<bool>(true));
}

}  // namespace
}  // namespace quvo
