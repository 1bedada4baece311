/*
 * Builds the outcome of a page call and delivers it at most once. Copies of a responder share one
 * State, whose flag respond and withhold set. Its destructor runs when the last copy goes and
 * sends a failure if the flag is still clear.
 */
#include "bridge/core/outcome.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane::bridge {

CallOutcome CallOutcome::ok(const Json& value) {
  // Invalid UTF-8 is replaced, since the default handler would throw.
  return okJsonText(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

CallOutcome CallOutcome::okJsonText(std::string jsonText) {
  CallOutcome o;
  o.kind = Kind::JsonOk;
  o.json = std::move(jsonText);
  return o;
}

CallOutcome CallOutcome::okRaw(Bytes bytes) {
  CallOutcome o;
  o.kind = Kind::RawOk;
  o.raw = std::move(bytes);
  return o;
}

CallOutcome CallOutcome::error(std::string_view message) { return errorValue(Json(std::string(message))); }

CallOutcome CallOutcome::errorValue(const Json& value) {
  CallOutcome o;
  o.kind = Kind::Error;
  o.json = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return o;
}

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::respond(CallOutcome outcome) const {
  if (!state_) return;
  // The exchange sets and tests in one step, so of two racing answers just one sees false and goes
  // on.
  if (state_->answered.exchange(true)) return;
  if (state_->sink) state_->sink(std::move(outcome));
}

void Responder::withhold() const {
  if (state_) state_->answered.store(true);
}

Responder::State::~State() {
  if (answered.load() || !sink) return;
  // Runs wherever the last copy goes, possibly while a worker unwinds at exit: nothing may
  // escape from here.
  try {
    sink(CallOutcome::error(kNotAnsweredText));
  } catch (...) {
  }
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

}  // namespace orvane::bridge
