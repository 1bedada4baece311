/*
 * Answers three test commands: two return the payload in the form it came in, and one sends a run
 * of messages on a channel before answering. Work for the asynchronous commands goes through
 * spawn, which uses the application if initialize has supplied one. Arguments are checked before
 * any work is spawned.
 */
#include "bridge/testing/echo_plugin.hpp"

#include <thread>

#include "base/json/read.hpp"
#include "bridge/channel/channel.hpp"
#include "bridge/core/invocation.hpp"

namespace orvane::bridge::testing {

namespace {

void echo(const Invocation& call) {
  if (const auto* bytes = std::get_if<Bytes>(&call.payload))
    call.responder.resolveRaw(*bytes);
  else
    call.responder.resolve(std::get<Json>(call.payload));
}

}  // namespace

std::expected<void, std::string> EchoPlugin::initialize(AppHandle& app, const Json&) {
  // Only the address is kept, so the application must outlive every later call to spawn.
  app_ = &app;
  return {};
}

void EchoPlugin::spawn(std::function<void()> task) {
  if (app_ != nullptr)
    app_->spawn(std::move(task));
  else
    std::thread(std::move(task)).detach();
}

bool EchoPlugin::handle(Invocation& call) {
  if (call.command == "echo") {
    echo(call);
    return true;
  }
  if (call.command == "echo_async") {
    // Captures a copy, because handle returns and the caller's invocation may be gone before the
    // task runs.
    spawn([call] { echo(call); });
    return true;
  }
  if (call.command != "stream") return false;

  auto channel = channel::ChannelHandle::fromArgument(call, "onEvent");
  // The comma runs reject first and then returns true: a refused command still counts as handled.
  if (!channel) return call.responder.reject(channel.error()), true;
  auto count = call.readArg("count", json_read::readU64);
  if (!count) return call.responder.reject(count.error()), true;
  auto size = call.readArg("size", json_read::readU64);
  if (!size) return call.responder.reject(size.error()), true;
  auto rawArg = call.optionalArg("raw");
  // Anything but a boolean true, including an absent value, selects JSON messages.
  const bool raw = rawArg && *rawArg && (*rawArg)->is_boolean() && (*rawArg)->get<bool>();
  // The two quotes of a JSON string take 2 bytes; a smaller size would make the unsigned `size -
  // 2` below wrap around.
  if (!raw && *size < 2)
    return call.responder.reject(call.invalidArgs("size", "JSON messages need at least 2 bytes")), true;

  spawn([channel = std::move(*channel), responder = call.responder, count = *count, size = *size, raw] {
    for (std::uint64_t i = 0; i < count; ++i) {
      if (raw) {
        Bytes bytes(size);
        for (std::uint64_t j = 0; j < size; ++j) bytes[j] = static_cast<std::uint8_t>((i + j) % 256);
        channel.send(std::move(bytes));
      } else {
        channel.send(Json(std::string(size - 2, static_cast<char>('a' + i % 26))));
      }
    }
    responder.resolve(nullptr);
  });
  return true;
}

}  // namespace orvane::bridge::testing
