#include "updater/install/debian_package.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/ascii/ascii.hpp"
#include "updater/install/installer_folder.hpp"
#include "updater/install/messages.hpp"

extern char** environ;

namespace orvane::updater {

namespace {

constexpr std::size_t kMaxReasonLength = 600;

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto cut = text.find('\n');
    if (auto line = ascii::trim(text.substr(0, cut), " \t\r"); !line.empty()) out.push_back(line);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return out;
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the whole
// program. While a runner feeds a program's standard input the signal is held for this
// thread only, so the write fails with EPIPE instead; one raised meanwhile is taken away
// before the thread's mask is restored.
class HeldSigpipe {
 public:
  HeldSigpipe() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  HeldSigpipe(const HeldSigpipe&) = delete;
  HeldSigpipe& operator=(const HeldSigpipe&) = delete;
  ~HeldSigpipe() {
    if (!sigismember(&previous_, SIGPIPE)) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      const timespec now{};
      while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
};

// Feeds the pieces of the input into a non-blocking pipe as room comes free.
class InputFeed {
 public:
  InputFeed(const CommandInput& input, int fd) : input_(input), fd_(fd) { skipEmpty(); }

  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Writes what the pipe takes now; closes the pipe when everything is in or the program
  // stopped reading (its status then says why).
  void writeSome() {
    while (open()) {
      if (piece_ == input_.size()) return finish();
      const auto rest = input_[piece_].subspan(offset_);
      const ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN) return;
        return finish();
      }
      offset_ += static_cast<std::size_t>(n);
      skipEmpty();
    }
  }

  void finish() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  void skipEmpty() {
    while (piece_ < input_.size() && offset_ == input_[piece_].size()) {
      ++piece_;
      offset_ = 0;
    }
  }

  const CommandInput& input_;
  int fd_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
};

class ProcessRunner final : public CommandRunner {
 public:
  ProcessRunner(std::size_t maxOutput, std::optional<std::vector<std::string>> environment)
      : maxOutput_(maxOutput), environment_(std::move(environment)) {}

  std::expected<CommandResult, std::string> run(const std::vector<std::string>& argv,
                                                const CommandInput& input) override {
    if (argv.empty()) return std::unexpected(std::string("no program to run"));
    int outputFds[2];
    if (::pipe2(outputFds, O_CLOEXEC) != 0) return std::unexpected(install_detail::systemMessage(errno));
    int inputFds[2] = {-1, -1};
    if (!input.empty() && ::pipe2(inputFds, O_CLOEXEC) != 0) {
      const int error = errno;
      ::close(outputFds[0]);
      ::close(outputFds[1]);
      return std::unexpected(install_detail::systemMessage(error));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFds[0] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, inputFds[0], STDIN_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    // dup2 clears close-on-exec on the copies only, so the child holds just these ends.
    posix_spawn_file_actions_adddup2(&actions, outputFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFds[1], STDERR_FILENO);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    std::vector<std::string> environment = environment_ ? *environment_ : inheritedEnvironment();
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    // The tool starts with every signal's default action and none blocked, whatever this
    // process has: exec keeps ignored signals and the mask, and the C library's spawn would
    // leave its own internal signals ignored in the tool.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputFds[1]);
    if (inputFds[0] >= 0) ::close(inputFds[0]);
    if (spawned != 0) {
      ::close(outputFds[0]);
      if (inputFds[1] >= 0) ::close(inputFds[1]);
      return std::unexpected(install_detail::systemMessage(spawned));
    }

    CommandResult result;
    {
      const HeldSigpipe held;
      InputFeed feed(input, inputFds[1]);
      if (feed.open()) ::fcntl(feed.fd(), F_SETFL, ::fcntl(feed.fd(), F_GETFL) | O_NONBLOCK);
      feed.writeSome();
      std::array<char, 4096> buffer;
      while (true) {
        std::array<pollfd, 2> watched{pollfd{outputFds[0], POLLIN, 0}, pollfd{feed.fd(), POLLOUT, 0}};
        const nfds_t count = feed.open() ? 2 : 1;
        if (::poll(watched.data(), count, -1) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (count == 2 && watched[1].revents != 0) feed.writeSome();
        if (watched[0].revents == 0) continue;
        const ssize_t n = ::read(outputFds[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer.data(), static_cast<std::size_t>(n));
        if (result.output.size() > 2 * maxOutput_) result.output.erase(0, result.output.size() - maxOutput_);
      }
      feed.finish();
    }
    ::close(outputFds[0]);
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
  // Nobody can answer a question on the runner's standard input; the package manager and
  // the tools it calls are told so rather than left waiting.
  static std::vector<std::string> inheritedEnvironment() {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      if (entry.starts_with("DEBIAN_FRONTEND=") || entry.starts_with("APT_LISTCHANGES_FRONTEND=")) continue;
      environment.emplace_back(entry);
    }
    environment.emplace_back("DEBIAN_FRONTEND=noninteractive");
    environment.emplace_back("APT_LISTCHANGES_FRONTEND=none");
    return environment;
  }

  std::size_t maxOutput_;
  std::optional<std::vector<std::string>> environment_;
};

}  // namespace

std::shared_ptr<CommandRunner> makeProcessRunner(std::size_t maxOutput,
                                                 std::optional<std::vector<std::string>> environment) {
  return std::make_shared<ProcessRunner>(maxOutput, std::move(environment));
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

std::vector<std::pair<std::string, std::string>> parseControlFields(std::string_view output) {
  std::vector<std::pair<std::string, std::string>> fields;
  for (auto line : lines(output)) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    fields.emplace_back(std::string(ascii::trim(line.substr(0, colon), " \t\r")),
                        std::string(ascii::trim(line.substr(colon + 1), " \t\r")));
  }
  return fields;
}

// apt-get marks its errors with "E: ", dpkg, dpkg-deb and pkexec theirs with "error";
// without such lines the last line of output is the likeliest reason.
std::string failureReason(std::string_view output) {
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

}  // namespace orvane::updater
