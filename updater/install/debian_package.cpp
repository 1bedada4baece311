#include "updater/install/debian_package.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "updater/install/installer_folder.hpp"
#include "updater/install/messages.hpp"

extern char** environ;

namespace orvane::updater {

namespace {

constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;
constexpr std::size_t kMaxReasonLength = 600;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto cut = text.find('\n');
    if (auto line = trim(text.substr(0, cut)); !line.empty()) out.push_back(line);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

// What the page is told of a tool's failure: apt-get marks its errors with "E: ", dpkg,
// dpkg-deb and pkexec theirs with "error"; without such lines the last line of output is
// the likeliest reason.
std::string reasonFrom(std::string_view output) {
  const auto all = lines(output);
  std::string reason;
  for (auto line : all) {
    if (line.starts_with("E: ") || line.find("error") != std::string_view::npos ||
        line.find("Error") != std::string_view::npos) {
      if (!reason.empty()) reason += "; ";
      reason += line;
    }
  }
  if (reason.empty() && !all.empty()) reason = all.back();
  if (reason.empty()) reason = install_text::kNoOutput;
  if (reason.size() > kMaxReasonLength) reason = reason.substr(0, kMaxReasonLength) + "...";
  return reason;
}

std::optional<std::string> field(const std::vector<std::pair<std::string, std::string>>& fields,
                                 std::string_view name) {
  for (const auto& [key, value] : fields) {
    if (key == name) return value;
  }
  return std::nullopt;
}

class ProcessRunner final : public CommandRunner {
 public:
  explicit ProcessRunner(std::size_t maxOutput) : maxOutput_(maxOutput) {}

  std::expected<CommandResult, std::string> run(const std::vector<std::string>& argv) override {
    if (argv.empty()) return std::unexpected(std::string("no program to run"));
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::unexpected(install_detail::systemMessage(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copies only, so the child holds just these two ends.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // Nobody can answer a question on an empty standard input; the package manager and
    // the tools it calls are told so rather than left waiting.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("DEBIAN_FRONTEND=") || entry.starts_with("APT_LISTCHANGES_FRONTEND=")) continue;
      environment.emplace_back(entry);
    }
    environment.emplace_back("DEBIAN_FRONTEND=noninteractive");
    environment.emplace_back("APT_LISTCHANGES_FRONTEND=none");
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
      ::close(pipeFds[0]);
      return std::unexpected(install_detail::systemMessage(spawned));
    }

    CommandResult result;
    std::array<char, 4096> buffer;
    while (true) {
      const ssize_t n = ::read(pipeFds[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.output.append(buffer.data(), static_cast<std::size_t>(n));
      if (result.output.size() > 2 * maxOutput_) result.output.erase(0, result.output.size() - maxOutput_);
    }
    ::close(pipeFds[0]);
    if (result.output.size() > maxOutput_) result.output.erase(0, result.output.size() - maxOutput_);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return std::unexpected(install_detail::systemMessage(errno));
    }
    if (WIFEXITED(status)) {
      result.exited = true;
      result.status = WEXITSTATUS(status);
    } else {
      result.exited = false;
      result.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return result;
  }

 private:
  std::size_t maxOutput_;
};

}  // namespace

std::shared_ptr<CommandRunner> makeProcessRunner(std::size_t maxOutput) {
  return std::make_shared<ProcessRunner>(maxOutput);
}

DebianSystem realDebianSystem() {
  DebianSystem system;
  system.runner = makeProcessRunner();
  system.runningAsRoot = ::geteuid() == 0;
  system.isExecutable = [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0; };
  return system;
}

bool looksLikeDebianPackage(std::span<const std::uint8_t> bytes) {
  // The global header, then the first member's 16-byte name field.
  constexpr std::string_view global = "!<arch>\n";
  constexpr std::string_view member = "debian-binary";
  if (bytes.size() < global.size() + 16) return false;
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), global.size() + member.size());
  return head.starts_with(global) && head.substr(global.size()) == member;
}

std::optional<std::string> debianArchitectureOf(std::string_view arch) {
  if (arch == "x86_64") return "amd64";
  if (arch == "aarch64") return "arm64";
  if (arch == "i686" || arch == "x86") return "i386";
  if (arch == "armv7") return "armhf";
  if (arch == "riscv64") return "riscv64";
  return std::nullopt;
}

std::string debianPackageFileName(std::string_view name, std::string_view version, std::string_view architecture) {
  return fmt::format("{}_{}_{}.deb", name, version, architecture);
}

std::vector<std::string> inspectCommand(const DebianTools& tools, const std::string& packagePath) {
  return {tools.dpkgDeb, "--field", packagePath, "Package", "Architecture"};
}

std::vector<std::string> installCommand(const DebianTools& tools, const std::string& packagePath, bool viaPkexec,
                                        bool allowDowngrade) {
  std::vector<std::string> argv;
  if (viaPkexec) argv.push_back(tools.pkexec);
  argv.insert(argv.end(), {tools.aptGet, "install", "--yes", "--quiet"});
  if (allowDowngrade) argv.push_back("--allow-downgrades");
  // A path (it starts with "/") is what makes apt-get take a file rather than a name from
  // its lists.
  argv.push_back(packagePath);
  return argv;
}

std::vector<std::pair<std::string, std::string>> parseControlFields(std::string_view output) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (auto line : lines(output)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    fields.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return fields;
}

std::expected<void, std::string> installDebianPackage(const std::filesystem::path& packagePath,
                                                      const DebianExpectation& expected, DebianSystem& system) {
  const std::string path = packagePath.string();

  auto inspected = system.runner->run(inspectCommand(system.tools, path));
  if (!inspected)
    return std::unexpected(fmt::format(install_text::kToolNotStarted, system.tools.dpkgDeb, inspected.error()));
  if (!inspected->exited || inspected->status != 0)
    return std::unexpected(fmt::format(install_text::kPackageUnreadable, reasonFrom(inspected->output)));
  const auto fields = parseControlFields(inspected->output);
  const auto name = field(fields, "Package");
  if (!name) return std::unexpected(fmt::format(install_text::kPackageFieldMissing, "Package"));
  const auto architecture = field(fields, "Architecture");
  if (!architecture) return std::unexpected(fmt::format(install_text::kPackageFieldMissing, "Architecture"));
  if (*name != expected.packageName)
    return std::unexpected(fmt::format(install_text::kWrongPackage, *name, expected.packageName));
  if (*architecture != expected.architecture)
    return std::unexpected(fmt::format(install_text::kWrongArchitecture, *architecture, expected.architecture));

  const bool viaPkexec = !system.runningAsRoot;
  if (viaPkexec && !system.isExecutable(system.tools.pkexec))
    return std::unexpected(std::string(install_text::kNoPkexec));
  const auto argv = installCommand(system.tools, path, viaPkexec, expected.allowDowngrade);
  auto installed = system.runner->run(argv);
  if (!installed) return std::unexpected(fmt::format(install_text::kToolNotStarted, argv[0], installed.error()));
  if (!installed->exited) return std::unexpected(fmt::format(install_text::kPackageManagerKilled, installed->status));
  if (viaPkexec && installed->status == kPkexecDismissed)
    return std::unexpected(std::string(install_text::kAuthorisationCancelled));
  if (viaPkexec && installed->status == kPkexecNotAuthorised)
    return std::unexpected(fmt::format(install_text::kAuthorisationRefused, reasonFrom(installed->output)));
  if (installed->status != 0)
    return std::unexpected(
        fmt::format(install_text::kPackageManagerFailed, installed->status, reasonFrom(installed->output)));
  return {};
}

}  // namespace orvane::updater
