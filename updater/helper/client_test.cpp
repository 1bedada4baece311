// The program's side: what it hands the helper, how it starts it, and what the page is told
// of each way the helper or pkexec can end.

#include "updater/helper/client.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "updater/helper/testing/memory_input.hpp"

namespace orvane::updater {
namespace {

using Argv = std::vector<std::string>;

// A process that ended by itself, as opposed to one ended by a signal, where the first member is
// false and the status is the signal's number.
CommandResult exited(int status, std::string output = "") { return {true, status, std::move(output)}; }

// Stands in for the real runner and starts no process. It notes each command with its input and
// returns whatever `answer` holds at that moment.
class RecordingRunner : public CommandRunner {
 public:
  std::expected<CommandResult, std::string> run(const Argv& argv, const CommandInput& input) override {
    calls.push_back(argv);
    std::string bytes;
    // The pieces are joined into one string, as the helper would see them on its input. They are
    // copied because the spans point at storage that may be gone once the call returns.
    for (const auto piece : input) bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    inputs.push_back(bytes);
    return answer;
  }
  // Success unless a test replaces it, so tests about the command or its input need not set it.
  std::expected<CommandResult, std::string> answer = exited(0, "installed orvane-terminal 0.2.0\n");
  std::vector<Argv> calls;
  std::vector<std::string> inputs;
};

class Client : public ::testing::Test {
 protected:
  // The check captures the fixture and reads the two flags when it is called, so a test can change
  // them between installs. Any path other than pkexec's is answered with helperPresent.
  Client() {
    system.runner = runner;
    system.launch.helper = "/usr/lib/orvane-terminal/orvane-terminal-update-helper";
    system.isExecutable = [this](const std::string& path) {
      asked.push_back(path);
      return path == system.launch.pkexec ? pkexecPresent : helperPresent;
    };
  }

  // Goes through the same entry point as the program; only the user, the mode and the fixture's
  // flags vary between tests.
  std::expected<void, std::string> install(bool asRoot, HelperMode mode = HelperMode::Update) {
    system.runningAsRoot = asRoot;
    return installThroughHelper(
        {{reinterpret_cast<const std::uint8_t*>(package.data()), package.size()}, "c2lnbmF0dXJl", "0.2.0", mode},
        system);
  }

  // The content is never unpacked here, so it need not be a valid package.
  const std::string package = "!<arch>\ndebian-binary   package bytes";
  std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
  DebianSystem system;
  bool pkexecPresent = true;
  bool helperPresent = true;
  std::vector<std::string> asked;
};

// Reads the recorded input back with the helper's own FrameReader, so the writing and reading
// sides are checked against each other. The head has to be read before the package.
TEST_F(Client, HandsTheHelperTheReleaseTheSignatureAndThePackageOnItsInput) {
  ASSERT_TRUE(install(true).has_value());
  ASSERT_EQ(runner->inputs.size(), 1u);
  FrameReader reader(testing::memoryInput(runner->inputs[0], 3));
  const auto head = reader.readHead();
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(head->release, "0.2.0");
  EXPECT_EQ(head->signature, "c2lnbmF0dXJl");
  std::string received;
  // The package may arrive in several pieces, so they are appended and compared as a whole
  // afterwards.
  ASSERT_TRUE(reader
                  .readPackage([&](std::span<const std::uint8_t> piece) -> std::expected<void, std::string> {
                    received.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                    return {};
                  })
                  .has_value());
  EXPECT_EQ(received, package);
}

// The three installs share one runner, so its list holds their commands in call order. Only the
// first, as root, lacks pkexec in front.
TEST_F(Client, RunsTheHelperDirectlyAsRootAndThroughPkexecOtherwise) {
  ASSERT_TRUE(install(true).has_value());
  ASSERT_TRUE(install(false).has_value());
  ASSERT_TRUE(install(false, HelperMode::Downgrade).has_value());
  const std::string helper = system.launch.helper;
  EXPECT_EQ(runner->calls, (std::vector<Argv>{{helper, "--update"},
                                              {"/usr/bin/pkexec", helper, "--update"},
                                              {"/usr/bin/pkexec", helper, "--downgrade"}}));
}

// pkexec is looked for first, so it has to be present again before the missing helper can be what
// is reported.
TEST_F(Client, WithoutPkexecOrHelperNothingRuns) {
  pkexecPresent = false;
  EXPECT_EQ(install(false).error(),
            "installing the update needs administrator rights, and pkexec, which asks for them, is not installed");
  pkexecPresent = true;
  helperPresent = false;
  EXPECT_EQ(install(false).error(),
            "the update helper /usr/lib/orvane-terminal/orvane-terminal-update-helper is missing or cannot be run; "
            "reinstall the program's package");
  // Covers both attempts: each must give up before the runner is called.
  EXPECT_TRUE(runner->calls.empty());
}

// How the helper (or pkexec in front of it) can end, and what the page is told.
TEST_F(Client, TellsEachEndingApart) {
  // An `answer` without a value means that the process could not be started, which is different
  // from one that ran and failed.
  struct Case {
    std::string name;
    bool asRoot;
    std::expected<CommandResult, std::string> answer;
    std::string error;
  };
  // The status alone does not decide the text: 126 means a dismissed dialog behind pkexec but a
  // plain failure as root, and status 1 passes on the helper's last line only if there is one. For
  // 127 only the first line of pkexec's output is expected in the message.
  const std::vector<Case> cases{
      {"DialogDismissed", false, exited(126, "Error executing command as another user: Request dismissed\n"),
       "the authorisation to install the update was cancelled; the installed version is unchanged"},
      {"NotAuthorised", false,
       exited(127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n"),
       "the authorisation to install the update was refused or could not be obtained (Error executing command as "
       "another user: Not authorized); the installed version is unchanged"},
      {"HelperRefused", false,
       exited(1, "the update package was refused: The signature verification failed; nothing was installed\n"),
       "the update package was refused: The signature verification failed; nothing was installed"},
      // As root there is no pkexec: 126 is the helper's (or its loader's) own status.
      {"RootStatus126", true, exited(126, "cannot execute binary file\n"),
       "the update helper failed (exit status 126): cannot execute binary file"},
      {"Usage", true, exited(2, "usage: orvane-terminal-update-helper --update|--downgrade\n"),
       "the update helper failed (exit status 2): usage: orvane-terminal-update-helper --update|--downgrade"},
      {"SilentRefusal", true, exited(1), "the update helper failed (exit status 1): it gave no reason"},
      {"Killed", true, CommandResult{false, 9, ""},
       "the update helper was ended by signal 9 while installing the update"},
      {"NotStarted", false, std::unexpected(std::string("Permission denied")),
       "could not start /usr/bin/pkexec: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaced on every pass, so no case sees the answer of the one before it.
    runner->answer = c.answer;
    const auto result = install(c.asRoot);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace orvane::updater
