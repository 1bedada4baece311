#pragma once

namespace orvane::updater {

// How much of its interface an installer shows. The settings carry their own enum for this;
// the host maps it here so that this library does not depend on the settings reader.
enum class InstallMode {
  BasicUi,
  Quiet,
  Passive,
};

}  // namespace orvane::updater
