#pragma once
// The single answer to one page call, and the responder that delivers it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orvane::bridge {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

struct CallOutcome {
  enum class Kind { JsonOk, RawOk, Error };
  Kind kind = Kind::JsonOk;
  // JSON text of the result (JsonOk) or of the error value (Error).
  std::string json;
  Bytes raw;

  static CallOutcome ok(const Json& value);
  static CallOutcome okJsonText(std::string jsonText);
  static CallOutcome okRaw(Bytes bytes);
  // A failure whose value is the plain string `message`, as every host-made failure is.
  static CallOutcome error(std::string_view message);
  static CallOutcome errorValue(const Json& value);

  bool isError() const { return kind == Kind::Error; }
};

// What a call's page hears when every copy of its responder went unanswered (a task dropped
// when the program stops, a plug-in that forgot to answer).
inline constexpr std::string_view kNotAnsweredText = "the request was not answered";

// Delivers the outcome of one call. Copies share one state, so however many copies a
// command makes (for example into a worker task), the call is answered exactly once:
// answers after the first are ignored, and when the last copy goes unanswered the call
// fails with kNotAnsweredText, so the page's promise never waits forever. It may be used
// from any thread.
class Responder {
 public:
  using Sink = std::function<void(CallOutcome)>;

  Responder() = default;
  explicit Responder(Sink sink);

  void respond(CallOutcome outcome) const;
  void resolve(const Json& value) const { respond(CallOutcome::ok(value)); }
  void resolveRaw(Bytes bytes) const { respond(CallOutcome::okRaw(std::move(bytes))); }
  void reject(std::string_view message) const { respond(CallOutcome::error(message)); }
  // Settles the call without any answer reaching the page (a call that must get none).
  void withhold() const;

  bool answered() const;

 private:
  struct State {
    Sink sink;
    std::atomic<bool> answered{false};
    ~State();
  };
  std::shared_ptr<State> state_;
};

}  // namespace orvane::bridge
