#pragma once
// Toasts through the system's Windows Runtime classes: the parts that platform/toast-delivery's
// ToastNotifier runs with in the Windows program.

#include <functional>
#include <memory>

#include "platform/toast-delivery/activation.hpp"
#include "platform/toast-delivery/toast_delivery.hpp"

namespace orvane::windows {

// The system's class activation: RoGetActivationFactory, CoIncrementMTAUsage, and component
// libraries loaded with LoadLibraryExW from the system folder only.
ActivationSystem& systemActivation();

// One toast's calls on the runtime's classes, each class's factory got through `activation`.
std::unique_ptr<ToastRuntime> makeSystemToastRuntime(ActivationSystem& activation);

// Everything the notifier needs on Windows: the process's executable path, the system's
// classes, the kernel's major version, a real pause; `spawn` is the host's asynchronous pool.
ToastNotifierParts systemToastParts(std::function<void(std::function<void()>)> spawn);

}  // namespace orvane::windows
