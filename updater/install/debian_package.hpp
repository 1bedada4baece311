#pragma once

// Installing a verified Debian package through the system's package manager: the package's
// own control fields are checked with dpkg-deb before any privilege is asked for, then
// apt-get installs the file, directly when this process is root and through pkexec (so the
// desktop's polkit agent asks the user) otherwise. Every program is started from an
// argument vector; no shell ever sees the path.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::updater {

// How a program that was started ended, and what it wrote.
struct CommandResult {
  bool exited = true;  // false when a signal ended it
  int status = 0;      // the exit status, or the signal's number
  std::string output;  // standard output and error together; the last part when long
};

// Runs a program without a shell and waits for it. argv[0] is the program's absolute path.
// An error text when the program could not be started at all.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual std::expected<CommandResult, std::string> run(const std::vector<std::string>& argv) = 0;
};

// The operating system's runner: empty standard input, the package manager's questions
// answered non-interactively, the last `maxOutput` bytes of output kept.
std::shared_ptr<CommandRunner> makeProcessRunner(std::size_t maxOutput = 16 * 1024);

struct DebianTools {
  std::string dpkgDeb = "/usr/bin/dpkg-deb";
  std::string aptGet = "/usr/bin/apt-get";
  std::string pkexec = "/usr/bin/pkexec";
};

// What the installation needs of the machine; tests replace each part.
struct DebianSystem {
  std::shared_ptr<CommandRunner> runner;
  bool runningAsRoot = false;
  std::function<bool(const std::string& path)> isExecutable;
  DebianTools tools;
};

// The running process's effective user, the real runner and an access(2) check.
DebianSystem realDebianSystem();

// What the package must be, and how the package manager may treat it.
struct DebianExpectation {
  std::string packageName;
  std::string architecture;  // dpkg's name for it, for example "amd64"
  // The page checked with downgrades allowed, so an older version may replace this one.
  bool allowDowngrade = false;
};

// An ar archive whose first member is "debian-binary", as every Debian package starts.
bool looksLikeDebianPackage(std::span<const std::uint8_t> bytes);

// dpkg's architecture name for an updater architecture ("x86_64" is "amd64"); none for an
// architecture without a Debian port.
std::optional<std::string> debianArchitectureOf(std::string_view arch);

// "<name>_<version>_<architecture>.deb", the name Debian's tools give a package file.
std::string debianPackageFileName(std::string_view name, std::string_view version, std::string_view architecture);

std::vector<std::string> inspectCommand(const DebianTools& tools, const std::string& packagePath);
// The package manager's command line; with `viaPkexec` it is handed to pkexec.
std::vector<std::string> installCommand(const DebianTools& tools, const std::string& packagePath, bool viaPkexec,
                                        bool allowDowngrade);

// The fields that dpkg-deb --field printed ("Name: value" lines), by name.
std::vector<std::pair<std::string, std::string>> parseControlFields(std::string_view output);

// Checks the package file at `packagePath` (an absolute path) and has the package manager
// install it. Returns only when the package manager has finished: on success the new
// version is installed; on any failure nothing was installed by this program and the text
// says why.
std::expected<void, std::string> installDebianPackage(const std::filesystem::path& packagePath,
                                                      const DebianExpectation& expected, DebianSystem& system);

}  // namespace orvane::updater
