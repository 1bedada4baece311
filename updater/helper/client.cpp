/*
 * Sends the release, signature and package to the helper's standard input and turns each way the
 * run can end into a result or an error text. installThroughHelper first checks that the programs
 * it needs can be executed, so a missing one is reported before anything starts. After the run it
 * goes by the exit status, and 126 and 127 have pkexec's meaning only when pkexec was in the
 * command.
 */
#include "updater/helper/client.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "updater/helper/frame.hpp"
#include "updater/helper/messages.hpp"
#include "updater/install/messages.hpp"

namespace orvane::updater {

namespace {

constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;
// The helper's status for a refusal, with its reason as the last line it wrote.
constexpr int kHelperRefused = 1;

// For "a\nb \n" the trailing newline and space go first, leaving "b" as the last line. The result
// points into the caller's text and must not outlive it.
std::string_view lastLine(std::string_view output) {
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r' || output.back() == ' '))
    output.remove_suffix(1);
  const auto cut = output.rfind('\n');
  return cut == std::string_view::npos ? output : output.substr(cut + 1);
}

}  // namespace

std::string installedHelperPath() { return ORVANE_UPDATE_HELPER_PATH; }

DebianSystem realDebianSystem() {
  DebianSystem system;
  system.runner = makeProcessRunner();
  system.runningAsRoot = ::geteuid() == 0;
  system.isExecutable = [](const std::string& path) { return ::access(path.c_str(), X_OK) == 0; };
  return system;
}

std::expected<void, std::string> installThroughHelper(const HelperRequest& request, DebianSystem& system) {
  const bool viaPkexec = !system.runningAsRoot;
  if (viaPkexec && !system.isExecutable(system.launch.pkexec))
    return std::unexpected(std::string(install_text::kNoPkexec));
  if (!system.isExecutable(system.launch.helper))
    return std::unexpected(fmt::format(helper_text::kHelperMissing, system.launch.helper));

  const std::string head = frameHead(request.release, request.signature, request.package.size());
  // Both spans only point at their bytes, so head has to stay alive until run returns.
  const CommandInput input{std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()), request.package};
  const auto argv = helperCommand(system.launch, request.mode, viaPkexec);
  auto ran = system.runner->run(argv, input);
  if (!ran) return std::unexpected(fmt::format(install_text::kToolNotStarted, argv[0], ran.error()));
  if (!ran->exited) return std::unexpected(fmt::format(helper_text::kHelperKilled, ran->status));
  if (ran->status == 0) return {};
  if (viaPkexec && ran->status == kPkexecDismissed)
    return std::unexpected(std::string(install_text::kAuthorisationCancelled));
  if (viaPkexec && ran->status == kPkexecNotAuthorised)
    return std::unexpected(fmt::format(install_text::kAuthorisationRefused, failureReason(ran->output)));
  // A status 1 with no text falls through to the general message below.
  if (const auto said = lastLine(ran->output); ran->status == kHelperRefused && !said.empty())
    return std::unexpected(std::string(said));
  return std::unexpected(fmt::format(helper_text::kHelperFailed, ran->status, failureReason(ran->output)));
}

}  // namespace orvane::updater
