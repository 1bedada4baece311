#pragma once
// A plug-in for end-to-end tests of the transports and channels. Built only in development
// builds; a release program never registers it.
//
//   plugin:echo|echo        answers its payload (raw bytes in, raw bytes out)
//   plugin:echo|echo_async  the same, answered from a worker thread
//   plugin:echo|stream      { onEvent: channel, count, size, raw }: sends `count` messages on
//                           the channel and answers null. Raw messages are `size` bytes
//                           (byte j of message i is (i + j) % 256); JSON messages are strings
//                           whose JSON text is `size` bytes long (at least 2).

#include "bridge/core/plugin.hpp"

namespace orvane::bridge::testing {

class EchoPlugin : public Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  std::expected<void, std::string> initialize(AppHandle& app, const Json& settings) override;
  bool handle(Invocation& call) override;

 private:
  void spawn(std::function<void()> task);
  AppHandle* app_ = nullptr;
};

}  // namespace orvane::bridge::testing
