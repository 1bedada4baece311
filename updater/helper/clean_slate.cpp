#include "updater/helper/clean_slate.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "updater/helper/messages.hpp"

namespace orvane::updater {

namespace {

struct Limit {
  int resource;
  const char* name;
  // As /proc/PID/limits names it.
  std::string_view procName;
  rlim_t soft;
  rlim_t hard;
};

// The kernel's own limits for the first process, fixed here rather than read from another
// process: /proc/1/limits is a container's init or a service manager that raised its own
// (open files to the kernel's maximum), and neither is what the helper should hand on. The
// limits the kernel scales with memory (processes, queued signals) follow the same rule from
// the kernel's thread maximum; a root process is not held to the process count anyway.
rlim_t kernelThreadShare() {
  std::ifstream in("/proc/sys/kernel/threads-max");
  unsigned long long threads = 0;
  if (in >> threads && threads >= 2) return static_cast<rlim_t>(threads / 2);
  return RLIM_INFINITY;
}

std::array<Limit, 16> defaultLimits() {
  const rlim_t threads = kernelThreadShare();
  constexpr rlim_t kInfinity = RLIM_INFINITY;
  return {{
      {RLIMIT_CPU, "CPU time", "Max cpu time", kInfinity, kInfinity},
      {RLIMIT_FSIZE, "file size", "Max file size", kInfinity, kInfinity},
      {RLIMIT_DATA, "data size", "Max data size", kInfinity, kInfinity},
      {RLIMIT_STACK, "stack size", "Max stack size", 8 << 20, kInfinity},
      // No core files of a root process that held the package and its signature.
      {RLIMIT_CORE, "core file size", "Max core file size", 0, kInfinity},
      {RLIMIT_RSS, "resident size", "Max resident set", kInfinity, kInfinity},
      {RLIMIT_NPROC, "processes", "Max processes", threads, threads},
      {RLIMIT_NOFILE, "open files", "Max open files", 1024, 4096},
      {RLIMIT_MEMLOCK, "locked memory", "Max locked memory", 8 << 20, 8 << 20},
      {RLIMIT_AS, "address space", "Max address space", kInfinity, kInfinity},
      {RLIMIT_LOCKS, "file locks", "Max file locks", kInfinity, kInfinity},
      {RLIMIT_SIGPENDING, "pending signals", "Max pending signals", threads, threads},
      {RLIMIT_MSGQUEUE, "message queue size", "Max msgqueue size", 819200, 819200},
      {RLIMIT_NICE, "nice ceiling", "Max nice priority", 0, 0},
      {RLIMIT_RTPRIO, "real-time priority", "Max realtime priority", 0, 0},
      {RLIMIT_RTTIME, "real-time CPU time", "Max realtime timeout", kInfinity, kInfinity},
  }};
}

std::unexpected<std::string> failed(std::string_view what, int error) {
  return std::unexpected(fmt::format(helper_text::kNoCleanSlate, what, std::strerror(error)));
}

// The soft limit the first process has, by the name /proc/PID/limits gives the resource.
std::optional<rlim_t> firstProcessSoftLimit(std::string_view procName) {
  std::ifstream in("/proc/1/limits");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(procName) || line.size() <= procName.size() || line[procName.size()] != ' ') continue;
    std::istringstream rest(line.substr(procName.size()));
    std::string soft;
    rest >> soft;
    if (soft == "unlimited") return RLIM_INFINITY;
    try {
      return static_cast<rlim_t>(std::stoull(soft));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Where raising a hard limit is not permitted (a container that withholds that right even
// from root), the limit goes as high as its hard limit allows; that is accepted only when it
// reaches what the system's first process has, so a caller that lowered the hard limit is
// refused rather than handed on.
std::expected<void, std::string> setLimit(const Limit& limit) {
  const rlimit wanted{limit.soft, limit.hard};
  if (::setrlimit(limit.resource, &wanted) == 0) return {};
  const std::string what = fmt::format("the {} limit", limit.name);
  if (errno != EPERM) return failed(what, errno);
  rlimit current{};
  if (::getrlimit(limit.resource, &current) != 0) return failed(what, errno);
  const rlimit reachable{std::min(limit.soft, current.rlim_max), std::min(limit.hard, current.rlim_max)};
  const auto system = firstProcessSoftLimit(limit.procName);
  if (!system || reachable.rlim_cur < std::min(limit.soft, *system)) return failed(what, EPERM);
  if (::setrlimit(limit.resource, &reachable) != 0) return failed(what, errno);
  return {};
}

}  // namespace

std::expected<void, std::string> startFromCleanSlate() {
  for (const Limit& limit : defaultLimits()) {
    if (auto set = setLimit(limit); !set) return set;
  }
  if (::chdir("/") != 0) return failed("the working folder", errno);
  ::umask(022);
  if (::setpriority(PRIO_PROCESS, 0, 0) != 0) return failed("the niceness", errno);
  // An interval timer survives exec; once SIGALRM and its kin have their default action
  // again, one the caller armed would end the helper mid-install.
  const itimerval off{};
  for (int timer : {ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF}) {
    if (::setitimer(timer, &off, nullptr) != 0) return failed("the interval timers", errno);
  }
  // Ignored signals and the mask survive exec, and every tool the helper starts inherits them.
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal == SIGKILL || signal == SIGSTOP) continue;
    // The C library keeps a few real-time signals for itself and refuses them: EINVAL.
    if (std::signal(signal, SIG_DFL) == SIG_ERR && errno != EINVAL)
      return failed(fmt::format("the action of signal {}", signal), errno);
  }
  sigset_t none;
  sigemptyset(&none);
  if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) return failed("the signal mask", errno);
  return {};
}

}  // namespace orvane::updater
