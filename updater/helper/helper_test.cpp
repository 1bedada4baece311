// The helper's whole run with real signatures (made by the minisign tool) and scripted
// package tools, which also look at the package file the way the package manager would
// find it.

#include "updater/helper/helper.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/helper/testing/memory_input.hpp"
#include "updater/verify/testing/signing.hpp"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;
using ::testing::MatchesRegex;

// The initialiser is positional, so it relies on the member order of CommandResult: the exit
// status comes second and the output third.
CommandResult exited(int status, std::string output = "") { return {true, status, std::move(output)}; }

// What the package file and its folder were when the package manager was started.
struct SeenByPackageManager {
  std::string content;
  // The `struct` keyword is required, because sys/stat.h also declares a function called stat that
  // hides the type. Both records stay zeroed until an apt-get call fills them.
  struct stat file {};
  struct stat folder {};
};

// Answers the package tools' commands from the members below, which a test sets before it starts a
// run. A command is recognised by its program and, for dpkg, by its first argument. The programs
// are compared with a default HelperTools, so a test that changed settings.tools would no longer
// be understood here.
class ScriptedTools : public CommandRunner {
 public:
  std::expected<CommandResult, std::string> run(const Argv& argv, const CommandInput&) override {
    // Recorded before it is recognised, so a command the script doesn't know still shows up when a
    // test compares the list of calls.
    calls.push_back(argv);
    const HelperTools tools;
    if (argv[0] == tools.dpkgDeb) return exited(0, fields);
    if (argv[0] == tools.dpkg && argv[1] == "--print-architecture") return exited(0, "amd64\n");
    if (argv[0] == tools.dpkgQuery) return installed;
    // dpkg answers a comparison through its exit status, 0 for true and 1 for false. The versions
    // in the arguments are not looked at; `newer` alone decides, so a test has to set it to suit
    // its versions.
    if (argv[0] == tools.dpkg && argv[1] == "--compare-versions") return exited(newer ? 0 : 1);
    if (argv[0] == tools.aptGet) {
      // The install command names the package file last. Content, owner and mode have to be
      // captured during this call, because the helper has removed its copy by the time the run
      // returns.
      const fs::path path = argv.back();
      std::ifstream in(path, std::ios::binary);
      std::ostringstream content;
      content << in.rdbuf();
      seen.content = content.str();
      ::stat(path.c_str(), &seen.file);
      ::stat(path.parent_path().c_str(), &seen.folder);
      return aptResult;
    }
    // Anything outside the script is a failure to run, so a new tool call in the helper can't pass
    // unnoticed.
    return std::unexpected(std::string("unexpected command"));
  }

  // The defaults describe a plain update that succeeds: a signed 0.1.5 for amd64 over an installed
  // 0.1.4. Each test changes only what it is about.
  std::string fields = "Package: orvane-terminal\nArchitecture: amd64\nVersion: 0.1.5\n";
  // dpkg-query's answer is the package's state, then its version. The state matters: `config-files
  // 0.1.4` counts as not installed, as a case further down shows.
  CommandResult installed = exited(0, "installed 0.1.4\n");
  bool newer = true;
  CommandResult aptResult = exited(0, "Setting up orvane-terminal (0.1.5) ...\n");
  std::vector<Argv> calls;
  SeenByPackageManager seen;
};

// The signing keys are made once and shared by the tests, while each test gets its own root folder
// and its own scripted tools. The tools are held both here and by settings.runner, so a test can
// change the answers before a run and read the recorded calls after it.
class Helper : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/orvane-helper-test-XXXXXX";
    keys_ = new fs::path(::mkdtemp(pattern));
    release_ = new testing::SigningKey(testing::makeSigningKey(*keys_, "release"));
    other_ = new testing::SigningKey(testing::makeSigningKey(*keys_, "other"));
  }
  static void TearDownTestSuite() {
    // The folder goes first, since its path is read through the pointer that is deleted next.
    fs::remove_all(*keys_);
    delete keys_;
    delete release_;
    delete other_;
  }

  void SetUp() override {
    char pattern[] = "/tmp/orvane-helper-run-XXXXXX";
    root_ = ::mkdtemp(pattern);
    settings.publicKey = release_->publicKeyBase64;
    settings.packageName = "orvane-terminal";
    // Only named here, not made. The helper makes it when it is missing, and the tests that expect
    // it to be gone after a run depend on that starting point.
    settings.workFolder = root_ / "work";
    settings.runner = tools;
  }
  void TearDown() override { fs::remove_all(root_); }

  // Signs in the prehashed form; the test that covers both forms calls signContent itself.
  std::string sign(std::string_view content, const testing::SigningKey& key) const {
    return testing::signContent(key, content, testing::SignatureForm::Prehashed, *keys_);
  }

  // The head announces the size of the package actually passed in, so a tampered package is still
  // a well-formed frame and any refusal comes from a later check. A test that needs a false size
  // builds its own frame.
  std::expected<std::string, std::string> run(const std::string& release, const std::string& signature,
                                              const std::string& package, HelperMode mode = HelperMode::Update) {
    return runUpdateHelper(mode, testing::memoryInput(frameHead(release, signature, package.size()) + package),
                           settings);
  }

  // Shortens each call to the program's file name and first argument, such as `dpkg
  // --print-architecture`, which leaves out the random path of the copy. It reads argv[1]
  // unchecked, so a recorded command needs at least one argument.
  std::vector<std::string> toolsRun() const {
    std::vector<std::string> names;
    for (const auto& argv : tools->calls) names.push_back(fs::path(argv[0]).filename().string() + " " + argv[1]);
    return names;
  }

  // Only the start looks like a Debian package: 8 bytes of archive mark, a 60-byte member header
  // and 4 bytes of content, then 70000 filler bytes, 70072 in all. That is enough because the
  // scripted tools never parse it.
  const std::string package =
      std::string("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n") +
      std::string(70000, 'x');
  std::shared_ptr<ScriptedTools> tools = std::make_shared<ScriptedTools>();
  HelperSettings settings;
  fs::path root_;
  static fs::path* keys_;
  static testing::SigningKey* release_;
  static testing::SigningKey* other_;
};

// Static members need a definition outside the class. They are null until SetUpTestSuite runs.
fs::path* Helper::keys_ = nullptr;
testing::SigningKey* Helper::release_ = nullptr;
testing::SigningKey* Helper::other_ = nullptr;

TEST_F(Helper, InstallsItsOwnVerifiedCopyAndLeavesNothingBehind) {
  const auto installed = run("0.1.5", sign(package, *release_), package);

  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(*installed, "0.1.5");
  // An assertion that stops the test, because the next line takes the last element of the list and
  // of the call in it.
  ASSERT_EQ(tools->calls.size(), 5u);
  // The folder's name is random, so the path is taken from the install command and used to build
  // the expected inspect command. The comparison therefore also proves that the file inspected is
  // the file installed.
  const fs::path copy = tools->calls.back().back();
  const HelperTools fixed;
  EXPECT_EQ(tools->calls, (std::vector<Argv>{inspectCommand(fixed, copy), systemArchitectureCommand(fixed),
                                             installedVersionCommand(fixed, "orvane-terminal"),
                                             isNewerCommand(fixed, "0.1.5", "0.1.4"),
                                             installCommand(fixed, copy, HelperMode::Update)}));
  EXPECT_EQ(copy.parent_path().parent_path(), settings.workFolder);
  // The six characters differ from run to run, so only their form can be checked.
  EXPECT_THAT(copy.parent_path().filename().string(), MatchesRegex("update-[A-Za-z0-9]{6}"));
  EXPECT_EQ(copy.filename(), "update.deb");
  // The package manager read the verified bytes from a file and folder that only the
  // helper's user could change.
  EXPECT_EQ(tools->seen.content, package);
  // The effective user is expected rather than root, so the test also runs without privileges.
  EXPECT_EQ(tools->seen.file.st_uid, ::geteuid());
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(tools->seen.file.st_mode & 07777, 0644u);
  EXPECT_EQ(tools->seen.folder.st_uid, ::geteuid());
  EXPECT_EQ(tools->seen.folder.st_mode & 07777, 0755u);
  // Not just the run's own folder is gone but also the work folder that the helper had made for
  // it.
  EXPECT_FALSE(fs::exists(settings.workFolder));
}

// Bytes the release key did not sign never reach a package tool.
TEST_F(Helper, RefusesWhatTheReleaseKeyDidNotSignBeforeAnyToolRuns) {
  // Flips the lowest bit of the byte at 35036, turning an `x` into a `y`. The size stays the same,
  // so only the signature can tell the difference.
  std::string tampered = package;
  tampered[tampered.size() / 2] ^= 1;
  struct Case {
    std::string name;
    std::string signature;
    std::string package;
    std::string reason;
  };
  // The first case has the right key but other bytes, the second the right bytes but another key,
  // and the third no readable signature at all.
  const std::vector<Case> cases{
      {"Tampered", sign(package, *release_), tampered, "The signature verification failed"},
      {"OtherKey", sign(package, *other_), package,
       "The signature was created with a different key than the one provided"},
      {"NoSignature", testing::base64("not a signature file"), package, "Invalid encoding in minisign data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto installed = run("0.1.5", c.signature, c.package);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), "the update package was refused: " + c.reason + "; nothing was installed");
    EXPECT_TRUE(tools->calls.empty());
    EXPECT_FALSE(fs::exists(settings.workFolder));
  }
}

// The signature is good in each case; only the fields that dpkg-deb reports differ. A valid
// signature alone must not be enough to reach apt-get.
TEST_F(Helper, RefusesASignedPackageThatIsNotThisProgramsForThisSystem) {
  struct Case {
    std::string name;
    std::string fields;
    std::string error;
  };
  // The first name begins with the right one, so a comparison by prefix would let it through.
  // `all` is refused too, although dpkg itself would accept it on amd64. `--force` has no leading
  // digit and so fails isDebianVersion; passed on, it could be read as an option.
  const std::vector<Case> cases{
      {"OtherPackage", "Package: orvane-terminal-evil\nArchitecture: amd64\nVersion: 0.1.5\n",
       "the update package is the package `orvane-terminal-evil`, not this program's package `orvane-terminal`"},
      {"OtherArchitecture", "Package: orvane-terminal\nArchitecture: arm64\nVersion: 0.1.5\n",
       "the update package is built for the architecture `arm64`, not for this system's `amd64`"},
      {"ArchitectureIndependent", "Package: orvane-terminal\nArchitecture: all\nVersion: 0.1.5\n",
       "the update package is built for the architecture `all`, not for this system's `amd64`"},
      {"NoVersion", "Package: orvane-terminal\nArchitecture: amd64\n", "the update package has no Version field"},
      {"VersionLikeAnOption", "Package: orvane-terminal\nArchitecture: amd64\nVersion: --force\n",
       "the update package's version `--force` is not a Debian package version; nothing was installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tools->calls.clear();
    tools->fields = c.fields;
    const auto installed = run("0.1.5", sign(package, *release_), package);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_THAT(toolsRun(), ::testing::Not(::testing::Contains("apt-get install")));
  }
}

// The version that counts is the signed package's own, against the installed one.
TEST_F(Helper, GoesBackOnlyThroughTheDowngradeMode) {
  // `release` is what the frame claims and `packageVersion` what the signed package says; the
  // first case sets them apart on purpose.
  struct Case {
    std::string name;
    std::string release;
    std::string packageVersion;
    CommandResult installed;
    bool newer;
    HelperMode mode;
    std::string error;             // empty: installed
    std::vector<std::string> ran;  // tool and first argument, in order
  };
  const std::vector<std::string> all{"dpkg-deb --field", "dpkg --print-architecture", "dpkg-query --show",
                                     "dpkg --compare-versions", "apt-get install"};
  // The four checks without the install step: these refusals come only after the versions have
  // been compared.
  const std::vector<std::string> refused(all.begin(), all.end() - 1);
  // Exit status 1 from dpkg-query means that the package is unknown, which allows a first install,
  // while 2 is a failure to read and stops the run. Where nothing is installed there is nothing to
  // compare, so `newer` has no effect and the comparison is absent from the expected calls.
  const std::vector<Case> cases{
      {"OldPackageUnderANewManifestVersion", "9.0.0", "0.1.3", exited(0, "installed 0.1.4\n"), false,
       HelperMode::Downgrade,
       "the update package is version `0.1.3`, but the release is version `9.0.0`; nothing was installed", refused},
      {"OlderAsAnUpdate", "0.1.3", "0.1.3", exited(0, "installed 0.1.4\n"), false, HelperMode::Update,
       "the update package's version `0.1.3` is not newer than the installed version `0.1.4`; an older or equal "
       "version is installed only when the update allows downgrades and going back was authorised; nothing was "
       "installed",
       refused},
      {"OlderAsADowngrade", "0.1.3", "0.1.3", exited(0, "installed 0.1.4\n"), false, HelperMode::Downgrade, "", all},
      {"NotInstalled",
       "0.1.5",
       "0.1.5",
       exited(1, "dpkg-query: no packages found matching orvane-terminal\n"),
       false,
       HelperMode::Update,
       "",
       {"dpkg-deb --field", "dpkg --print-architecture", "dpkg-query --show", "apt-get install"}},
      {"RemovedKeepsOnlyItsSettings",
       "0.1.5",
       "0.1.5",
       exited(0, "config-files 0.1.4\n"),
       false,
       HelperMode::Update,
       "",
       {"dpkg-deb --field", "dpkg --print-architecture", "dpkg-query --show", "apt-get install"}},
      {"DatabaseUnreadable",
       "0.1.5",
       "0.1.5",
       exited(2, "dpkg-query: error: parsing file '/var/lib/dpkg/status'\n"),
       false,
       HelperMode::Update,
       "the installed version could not be read from dpkg (dpkg-query: error: parsing file "
       "'/var/lib/dpkg/status'); nothing was installed",
       {"dpkg-deb --field", "dpkg --print-architecture", "dpkg-query --show"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same tools object serves each case, so calls left from the previous one would spoil the
    // comparison below.
    tools->calls.clear();
    tools->fields = "Package: orvane-terminal\nArchitecture: amd64\nVersion: " + c.packageVersion + "\n";
    tools->installed = c.installed;
    tools->newer = c.newer;
    const auto installed = run(c.release, sign(package, *release_), package, c.mode);
    // Success is turned into an empty text, so one comparison covers both outcomes.
    EXPECT_EQ(installed ? std::string() : installed.error(), c.error);
    EXPECT_EQ(toolsRun(), c.ran);
    if (installed) {
      // The mode has to reach the install command as well as the version check. The path is random
      // and is therefore copied from the call itself.
      EXPECT_EQ(tools->calls.back(), installCommand(HelperTools{}, tools->calls.back().back(), c.mode));
    }
  }
}

// The message quotes the `E:` line of the output and leaves out the progress line before it.
TEST_F(Helper, APackageManagerFailureIsReportedAndTheCopyRemoved) {
  tools->aptResult = exited(100, "Reading package lists...\nE: Unable to acquire the dpkg frontend lock\n");
  const auto installed = run("0.1.5", sign(package, *release_), package);
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(),
            "the package manager could not install the update (exit status 100): E: Unable to acquire the dpkg "
            "frontend lock");
  EXPECT_FALSE(fs::exists(settings.workFolder));
}

TEST_F(Helper, WorksOnlyInAFolderNobodyElseCanWriteTo) {
  const std::string signature = sign(package, *release_);
  // The folder belongs to the user running the test, so ownership is in order and the group's
  // write bit in 0775 is what gets it refused. The mode is set separately because the umask would
  // limit it at creation.
  fs::create_directory(settings.workFolder);
  ::chmod(settings.workFolder.c_str(), 0775);
  auto installed = run("0.1.5", signature, package);
  EXPECT_EQ(installed.error(),
            "the update helper's folder " + settings.workFolder.string() + " is unsafe: others may write to it");

  // This removes only an empty folder and throws otherwise, so it also shows that the refused run
  // left nothing inside.
  fs::remove(settings.workFolder);
  // A link to a real folder is refused as well, and the check below that its target stayed empty
  // shows that the link was not followed to store anything.
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", settings.workFolder);
  installed = run("0.1.5", signature, package);
  EXPECT_EQ(installed.error(),
            "the update helper's folder " + settings.workFolder.string() + " is unsafe: it is not a folder");
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
  EXPECT_TRUE(tools->calls.empty());
}

// What the head of the frame already condemns is refused before the helper stores anything:
// the work folder is set where it cannot be made, so a run that tried to store would fail
// with the folder instead.
TEST_F(Helper, RefusesBeforeStoringAnythingWhatItsHeadCondemns) {
  // Two levels are absent, and the helper does not make the parent, hence the system's `No such
  // file or directory`.
  settings.workFolder = root_ / "missing" / "work";
  const std::string unsafeFolder =
      "the update helper's folder " + settings.workFolder.string() + " is unsafe: No such file or directory";
  struct Case {
    std::string name;
    std::string frame;
    std::string error;
  };
  // The size limit is 536870912 bytes, 512 MiB, so one byte more is refused and the exact value
  // passes. Neither of those two frames carries any package bytes: the answer has to come before
  // the package is read.
  const std::vector<Case> cases{
      {"SignatureTooLarge", "orvane-update 1\nrelease 0.1.5\nsignature 99999999\n",
       "the update helper was given malformed input: the signature size `99999999` is not a number from 1 to "
       "16384"},
      {"PackageOverTheBound", frameHead("0.1.5", sign(package, *release_), 536870913),
       "the update helper was given malformed input: the package size `536870913` is not a number from 1 to "
       "536870912"},
      {"OtherKey", frameHead("0.1.5", sign(package, *other_), package.size()) + package,
       "the update package was refused: The signature was created with a different key than the one provided; "
       "nothing was installed"},
      {"NoSignature", frameHead("0.1.5", testing::base64("not a signature file"), package.size()) + package,
       "the update package was refused: Invalid encoding in minisign data; nothing was installed"},
      // The bound itself is taken, and only then is the folder made.
      {"PackageAtTheBound", frameHead("0.1.5", sign(package, *release_), 536870912), unsafeFolder},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto installed = runUpdateHelper(HelperMode::Update, testing::memoryInput(c.frame), settings);
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_FALSE(fs::exists(root_ / "missing"));
  }
}

// Both signature forms are checked over the bytes written to the copy; the prehashed one
// while they are written.
TEST_F(Helper, ChecksEitherSignatureFormOverTheBytesItStores) {
  // The changed byte is the very last one, so a check that missed the end of the stored data would
  // accept it.
  std::string tampered = package;
  tampered[tampered.size() - 1] ^= 1;
  // minisign's prehashed form signs a hash that can be built up piece by piece; the legacy form
  // signs the content itself and needs all of it at once. Both must lead to the same refusal and
  // the same install.
  for (const auto form : {testing::SignatureForm::Prehashed, testing::SignatureForm::Legacy}) {
    SCOPED_TRACE(form == testing::SignatureForm::Prehashed ? "Prehashed" : "Legacy");
    const std::string signature = testing::signContent(*release_, package, form, *keys_);
    tools->calls.clear();
    const auto refused = run("0.1.5", signature, tampered);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(),
              "the update package was refused: The signature verification failed; nothing was installed");
    // The scripted calls are cleared once per form, so this holds for the refused run alone; the
    // accepted run that follows adds its own.
    EXPECT_TRUE(tools->calls.empty());
    EXPECT_FALSE(fs::exists(settings.workFolder));

    // Delivered a few bytes at a time, as a pipe may.
    const auto installed =
        runUpdateHelper(HelperMode::Update,
                        testing::memoryInput(frameHead("0.1.5", signature, package.size()) + package, 777), settings);
    ASSERT_TRUE(installed.has_value()) << installed.error();
    // At 777 bytes a step the 70072 bytes take at least 91 reads, so this fails if a short read is
    // mistaken for the end or a piece is stored out of place.
    EXPECT_EQ(tools->seen.content, package);
  }
}

}  // namespace
}  // namespace orvane::updater
