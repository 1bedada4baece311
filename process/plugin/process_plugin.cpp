/*
 * Turns two page commands into exit requests to the host, and ends the process directly when the
 * host refuses the request. initialize must run first, since both commands use app_ without a
 * check.
 */
#include "process/plugin/process_plugin.hpp"

#include "base/json/read.hpp"
#include "base/log/log.hpp"
#include "bridge/core/invocation.hpp"

namespace orvane::process {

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
    // The refused request leaves the relaunch to be done here, and it has to come before
    // exitProcess.
    app_->releaseResources();
    app_->relaunch();
    app_->exitProcess(0);
  }
  call.responder.resolve(nullptr);
}

void ProcessPlugin::exit(bridge::Invocation& call) {
  auto code = call.readArg("code", json_read::readI32);
  // A bad code is answered before any exit request, so the program keeps running.
  if (!code) return call.responder.reject(code.error());
  if (auto posted = app_->requestExit(*code); !posted) {
    log::error("failed to exit: {}", posted.error());
    app_->releaseResources();
    app_->exitProcess(*code);
  }
  call.responder.resolve(nullptr);
}

}  // namespace orvane::process
