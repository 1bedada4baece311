#include "platform/handoff/joined_scripts.hpp"

#include <string>

namespace orvane::handoff {

void runJoined(std::span<const std::string_view> scripts, const std::function<bool(std::string_view)>& evaluateJoined,
               const std::function<bool(std::string_view)>& parses,
               const std::function<void(std::string_view)>& runAlone) {
  if (scripts.size() == 1) {
    runAlone(scripts.front());
    return;
  }
  if (scripts.empty()) return;
  std::string joined;
  for (std::string_view script : scripts) {
    // The line breaks keep a script's last line comment from swallowing the catch. The
    // page owns the console: a report that throws must not end the scripts after it.
    joined += "try {\n";
    joined += script;
    joined += "\n} catch (e) { try { console.error(e); } catch (_) {} }\n";
  }
  if (evaluateJoined(joined) || parses(joined)) return;
  for (std::string_view script : scripts) runAlone(script);
}

}  // namespace orvane::handoff
