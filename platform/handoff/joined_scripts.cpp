#include "platform/handoff/joined_scripts.hpp"

#include <string>

namespace orvane::handoff {

void runJoined(std::span<const std::string_view> scripts, const std::function<bool(std::string_view)>& evaluateJoined,
               const std::function<void(std::string_view)>& runAlone) {
  if (scripts.size() == 1) {
    runAlone(scripts.front());
    return;
  }
  if (scripts.empty()) return;
  std::string joined;
  for (std::string_view script : scripts) {
    // The line breaks keep a script's last line comment from swallowing the catch.
    joined += "try {\n";
    joined += script;
    joined += "\n} catch (e) { console.error(e); }\n";
  }
  if (evaluateJoined(joined)) return;
  for (std::string_view script : scripts) runAlone(script);
}

}  // namespace orvane::handoff
