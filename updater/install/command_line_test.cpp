/*
 * Checks the exact text produced for both installer kinds, then reads random NSIS parameter texts
 * back with winargs::split to show that no argument changes on the way. The fixed tables pin down
 * each quoting rule, and the random test covers combinations the tables do not list.
 */
#include "updater/install/command_line.hpp"

#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "base/winargs/winargs.hpp"

namespace orvane::updater {
namespace {

using winargs::split;
using Args = std::vector<std::string>;

struct EscapeCase {
  std::string argument;
  std::string escaped;
};

TEST(EscapeForNsis, QuotesAndEscapesLikeTheWindowsRuntime) {
  // Backslashes are doubled only in front of a quote. "trailing\" needs no quotes and stays as it
  // is, while "with space\" gets a closing quote after its backslash, which therefore becomes two.
  // The byte FF is not valid UTF-8 and turns into the replacement character.
  const EscapeCase cases[] = {
      {"--minimized", "--minimized"},
      {R"(C:\My Files\a.txt)", R"("C:\My Files\a.txt")"},
      {"a/b", R"("a/b")"},
      {"", R"("")"},
      {"tab\there", "\"tab\there\""},
      {R"(a"b)", R"(a\"b)"},
      {R"(a\"b)", R"(a\\\"b)"},
      {R"(a\\b)", R"(a\\b)"},
      {R"(trailing\)", R"(trailing\)"},
      {R"(with space\)", R"("with space\\")"},
      {R"(x y\\)", R"("x y\\\\")"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"bad\xFFutf8", "bad\xEF\xBF\xBDutf8"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeForNsis(c.argument), c.escaped) << c.argument;
}

TEST(EscapeForWindowsInstaller, DoublesQuotesAndSplitsOptionValues) {
  // In the -a="q" r=s case the value starts after the first "=" and takes in the second. Its six
  // quotes in a row are the opening pair followed by four for the literal quote. A tab alone does
  // not cause quoting here, unlike for NSIS.
  const EscapeCase cases[] = {
      {"--name=John Doe", R"(--name=""John Doe"")"},
      {"a b", R"(""a b"")"},
      {R"(a"b)", R"(""a""""b"")"},
      {"", R"("""")"},
      {"plain", "plain"},
      {"-k=v", "-k=v"},
      {R"(C:\x\y)", R"(C:\x\y)"},
      {"tab\tonly", "tab\tonly"},
      {R"(-a="q" r=s)", R"(-a=""""""q"""" r=s"")"},
      {"x=y z", R"(""x=y z"")"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapeForWindowsInstaller(c.argument), c.escaped) << c.argument;
}

TEST(NsisParameters, ModeSwitchesThenArgumentsThenInstallerArgs) {
  const Args none;
  EXPECT_EQ(nsisParameters(InstallMode::Passive, none, none), "/P /R /UPDATE /ARGS");
  EXPECT_EQ(nsisParameters(InstallMode::Quiet, none, none), "/S /R /UPDATE /ARGS");
  EXPECT_EQ(nsisParameters(InstallMode::BasicUi, none, none), "/UPDATE /ARGS");
  EXPECT_EQ(nsisParameters(InstallMode::Passive, none, Args{"--minimized", R"(C:\My Files\a.txt)"}),
            R"(/P /R /UPDATE /ARGS --minimized "C:\My Files\a.txt")");
  EXPECT_EQ(nsisParameters(InstallMode::Passive, none, Args{"a/b", ""}), R"(/P /R /UPDATE /ARGS "a/b" "")");
  // Installer arguments are the maker's own text and pass through untouched.
  EXPECT_EQ(nsisParameters(InstallMode::Quiet, Args{"/D=C:\\Program Files\\x", "/NCRC"}, Args{"-v"}),
            R"(/S /R /UPDATE /ARGS -v /D=C:\Program Files\x /NCRC)");
}

TEST(WindowsInstallerProgram, UsesSystemRootWhenItIsUsable) {
  // The returned lookup holds its own copy of the map, so it stays usable after the helper
  // returns.
  const auto with = [](std::map<std::string, std::string> vars) -> EnvironmentLookup {
    return [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
  };
  EXPECT_EQ(windowsInstallerProgram(with({{"SYSTEMROOT", R"(C:\Windows)"}})), R"(C:\Windows\System32\msiexec.exe)");
  EXPECT_EQ(windowsInstallerProgram(with({})), "msiexec.exe");
  // A root that is not valid UTF-8 is treated like an absent one.
  EXPECT_EQ(windowsInstallerProgram(with({{"SYSTEMROOT", "C:\\\xFFWin"}})), "msiexec.exe");
  EXPECT_EQ(windowsInstallerProgram(nullptr), "msiexec.exe");
}

TEST(WindowsInstallerParameters, CarriesModeRelaunchAndEscapedArguments) {
  const Args none;
  EXPECT_EQ(windowsInstallerParameters(R"(C:\Temp\x-installer.msi)", InstallMode::Quiet, none,
                                       Args{"--name=John Doe", "a b", "plain"}),
            R"(/i "C:\Temp\x-installer.msi" /quiet /promptrestart AUTOLAUNCHAPP=True )"
            R"(LAUNCHAPPARGS="--name=""John Doe"" ""a b"" plain")");
  // The configured argument comes before the relaunch properties, and LAUNCHAPPARGS is written
  // even when there is nothing to pass.
  EXPECT_EQ(windowsInstallerParameters("p.msi", InstallMode::Passive, Args{"TARGETDIR=x"}, none),
            R"(/i "p.msi" /passive /promptrestart TARGETDIR=x AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
  EXPECT_EQ(windowsInstallerParameters("p.msi", InstallMode::BasicUi, none, none),
            R"(/i "p.msi" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
}

// Whatever arguments the program was started with, the installer must hand back exactly
// those to the relaunched program.
TEST(EscapeForNsis, RandomArgumentsSurviveTheInstallersParser) {
  // Each piece is a complete UTF-8 character or plain ASCII, so replacing invalid bytes changes
  // nothing and the round trip must be exact.
  const std::vector<std::string> pieces = {
      " ", "\t", "\"", "\\", "\\\\", "/", "a", "Z", "-", "=", ":", ".", "\xC3\xA9", "\xE6\x96\x87", "\xF0\x9F\x99\x82"};
  // The fixed seed gives the same arguments on every run, so a failure can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    // Up to five arguments of up to eight pieces each; empty lists and empty arguments both occur.
    Args args(random() % 6);
    for (auto& arg : args) {
      const std::size_t length = random() % 9;
      for (std::size_t i = 0; i < length; ++i) arg += pieces[random() % pieces.size()];
    }
    // BasicUi adds no mode switches, so the expected list starts directly with /UPDATE.
    const std::string parameters = nsisParameters(InstallMode::BasicUi, {}, args);
    Args expected{"/UPDATE", "/ARGS"};
    expected.insert(expected.end(), args.begin(), args.end());
    ASSERT_EQ(split(parameters), expected) << parameters;
  }
}

}  // namespace
}  // namespace orvane::updater
