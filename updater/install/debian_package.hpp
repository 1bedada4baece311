#pragma once

// What both sides of a Debian-package update share: the program, which hands the verified
// package to the privileged update helper, and the helper, which checks it again and runs
// the package manager. Every program is started from an argument vector; no shell ever
// sees a path or a version.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::updater {

// How a program that was started ended, and what it wrote.
struct CommandResult {
  bool exited = true;  // false when a signal ended it
  int status = 0;      // the exit status, or the signal's number
  std::string output;  // standard output and error together; the last part when long
};

// Bytes written to a program's standard input, piece after piece, before it is closed.
using CommandInput = std::vector<std::span<const std::uint8_t>>;

// Runs a program without a shell and waits for it. argv[0] is the program's absolute path.
// An error text when the program could not be started at all.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Without input the program's standard input is empty.
  virtual std::expected<CommandResult, std::string> run(const std::vector<std::string>& argv,
                                                        const CommandInput& input) = 0;
  std::expected<CommandResult, std::string> run(const std::vector<std::string>& argv) { return run(argv, {}); }
};

// The operating system's runner; the last `maxOutput` bytes of output are kept. Without
// `environment` the programs inherit this process's environment, with the package
// manager's questions answered non-interactively; with it they get exactly that list
// ("NAME=value" entries) and nothing of this process's.
std::shared_ptr<CommandRunner> makeProcessRunner(std::size_t maxOutput = 16 * 1024,
                                                 std::optional<std::vector<std::string>> environment = std::nullopt);

// An ar archive whose first member is "debian-binary", as every Debian package starts.
bool looksLikeDebianPackage(std::span<const std::uint8_t> bytes);

// dpkg's architecture name for an updater architecture ("x86_64" is "amd64"); none for an
// architecture without a Debian port.
std::optional<std::string> debianArchitectureOf(std::string_view arch);

// The fields that dpkg-deb --field printed ("Name: value" lines), by name.
std::vector<std::pair<std::string, std::string>> parseControlFields(std::string_view output);

// What a person is told of a tool's failure: the lines that mark errors (apt-get's "E: ",
// dpkg's and pkexec's "error"), else the last line, else a fixed text; cut when long.
std::string failureReason(std::string_view output);

}  // namespace orvane::updater
