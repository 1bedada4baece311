#pragma once
// How the web process runs a batch of scripts that nobody waits on (ScriptQueue's batches).

#include <functional>
#include <span>
#include <string_view>

namespace orvane::handoff {

// Runs `scripts` in order, each exactly once and on its own as far as failures go: what one
// throws ends that one only and goes to the console. Several run as one joined text, each in
// a try block of its own, which the engine parses and runs much faster than as many small
// ones.
//
// `evaluateJoined` evaluates a text and returns false when something got out of it. That
// alone does not tell whether any of it ran: a page can make the console throw, and then
// the joined text ran (scripts answer, channel messages arrive) and must not run again.
// Only a text that does not parse ran not at all; `parses` tells which, and only then does
// each script run alone, so that one script that does not parse does not take the others
// with it. `runAlone` runs one script and reports what it throws.
void runJoined(std::span<const std::string_view> scripts, const std::function<bool(std::string_view)>& evaluateJoined,
               const std::function<bool(std::string_view)>& parses,
               const std::function<void(std::string_view)>& runAlone);

}  // namespace orvane::handoff
