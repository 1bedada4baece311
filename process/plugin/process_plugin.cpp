#include "process/plugin/process_plugin.hpp"

#include <climits>
#include <cstdint>

#include <fmt/format.h>

#include "base/log/log.hpp"

namespace orvane::process {

namespace {

std::expected<int, std::string> readExitCode(const bridge::Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned()) {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT32_MAX))
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected i32", u));
      return static_cast<int>(u);
    }
    auto s = value.get<std::int64_t>();
    if (s < INT32_MIN || s > INT32_MAX) return std::unexpected(fmt::format("invalid value: integer `{}`, expected i32", s));
    return static_cast<int>(s);
  }
  if (value.is_number_float())
    return std::unexpected(fmt::format("invalid type: floating point `{}`, expected i32", value.dump()));
  return std::unexpected(fmt::format("invalid type: {}, expected i32", value.type_name()));
}

}  // namespace

std::expected<void, std::string> ProcessPlugin::initialize(bridge::AppHandle& app, const bridge::Json&) {
  app_ = &app;
  return {};
}

bool ProcessPlugin::handle(bridge::Invocation& call) {
  if (call.command == "restart") {
    restart(call);
    return true;
  }
  if (call.command == "exit") {
    exit(call);
    return true;
  }
  return false;
}

void ProcessPlugin::restart(bridge::Invocation& call) {
  // The flag is written before the request is posted, so the loop that handles the request
  // always sees it.
  app_->setRestartOnExit();
  if (auto posted = app_->requestExit(bridge::kRestartExitCode); !posted) {
    app_->releaseResources();
    app_->relaunch();
    app_->exitProcess(0);
  }
  call.responder.resolve(nullptr);
}

void ProcessPlugin::exit(bridge::Invocation& call) {
  auto arg = call.requiredArg("code");
  if (!arg) return call.responder.reject(arg.error());
  auto code = readExitCode(**arg);
  if (!code) return call.responder.reject(call.invalidArgs("code", code.error()));
  if (auto posted = app_->requestExit(*code); !posted) {
    log::error("failed to exit: {}", posted.error());
    app_->releaseResources();
    app_->exitProcess(*code);
  }
  call.responder.resolve(nullptr);
}

}  // namespace orvane::process
