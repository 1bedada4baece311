#pragma once
// The process plug-in: restart (granted to the terminal page) and exit (granted to none).

#include "bridge/core/plugin.hpp"

namespace orvane::process {

class ProcessPlugin final : public bridge::Plugin {
 public:
  std::string_view name() const override { return "process"; }
  std::expected<void, std::string> initialize(bridge::AppHandle& app, const bridge::Json& settings) override;
  bool handle(bridge::Invocation& call) override;

 private:
  void restart(bridge::Invocation& call);
  void exit(bridge::Invocation& call);

  bridge::AppHandle* app_ = nullptr;
};

}  // namespace orvane::process
