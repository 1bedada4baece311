/*
 * Finds named arguments in a call's payload and guards the worker task of a call. The readers
 * return pointers into the payload, not copies, so a result is good only while the payload stays
 * unchanged. A bytes payload has no keys and fails both readers with the same text.
 */
#include "bridge/core/plugin.hpp"

#include "bridge/core/invocation.hpp"

#include <exception>

#include <fmt/format.h>

namespace orvane::bridge {

namespace {
// A payload that is not an object, such as an array, counts as having no keys.
const Json* lookup(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::expected<const Json*, std::string> Invocation::optionalArg(std::string_view key) const {
  if (std::holds_alternative<Bytes>(payload))
    return std::unexpected(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
  const Json* value = lookup(std::get<Json>(payload), key);
  // Folds null into absent, which requiredArg does not: there a null value counts as present.
  if (value && value->is_null()) return nullptr;
  return value;
}

std::expected<const Json*, std::string> Invocation::requiredArg(std::string_view key) const {
  if (std::holds_alternative<Bytes>(payload))
    return std::unexpected(
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
  const Json* value = lookup(std::get<Json>(payload), key);
  if (!value) return std::unexpected(fmt::format("command {} missing required key {}", command, key));
  return value;
}

std::string Invocation::invalidArgs(std::string_view key, std::string_view message) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, message);
}

std::function<void()> guardedTask(Responder responder, std::function<void()> work) {
  return [responder = std::move(responder), work = std::move(work)] {
    // Only errors are answered here; anything else thrown (a host that ends the process by
    // unwinding, in tests) goes on to the worker pool, which catches whatever is left.
    try {
      work();
    } catch (const std::exception& e) {
      // Has no effect if `work` answered before it threw, since the first answer stands.
      responder.reject(fmt::format("the command failed: {}", e.what()));
    }
  };
}

}  // namespace orvane::bridge
