#include "platform/toast-delivery/activation.hpp"

namespace orvane::windows {

std::vector<std::string> componentLibrariesFor(std::string_view className) {
  std::vector<std::string> names;
  std::string_view prefix = className;
  // The class's own name is not part of the namespace.
  for (auto dot = prefix.rfind('.'); dot != std::string_view::npos && dot > 0; dot = prefix.rfind('.')) {
    prefix = prefix.substr(0, dot);
    names.push_back(std::string(prefix) + ".dll");
  }
  return names;
}

HResult activateFactory(ActivationSystem& system, std::string_view className, void** factory) {
  *factory = nullptr;
  HResult result = system.activationFactory(className, factory);
  if (result == kComNotInitialized) {
    if (HResult joined = system.joinMultithreadedApartment(); failed(joined)) return joined;
    result = system.activationFactory(className, factory);
  }
  if (result != kClassNotRegistered) return result;
  for (const std::string& name : componentLibrariesFor(className)) {
    void* library = system.loadSystemLibrary(name);
    if (!library) continue;
    *factory = nullptr;
    if (!failed(system.libraryActivationFactory(library, className, factory)) && *factory) return kSucceeded;
    *factory = nullptr;
    system.releaseLibrary(library);
  }
  return kClassNotRegistered;
}

}  // namespace orvane::windows
