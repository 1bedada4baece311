#pragma once
// Getting a Windows Runtime class's activation factory the way a worker thread of this
// program must: the workers never initialise COM themselves, and a desktop program's classes
// are not always registered where the runtime looks first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::windows {

// A COM result code: negative values are failures.
using HResult = std::int32_t;

inline constexpr HResult kSucceeded = 0;
// REGDB_E_CLASSNOTREG
inline constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154u);
// CO_E_NOTINITIALIZED
inline constexpr HResult kComNotInitialized = static_cast<HResult>(0x800401F0u);

constexpr bool failed(HResult result) { return result < 0; }

// What activation asks of the system. Factories and libraries are opaque handles here; the
// Windows side knows them as IActivationFactory and HMODULE.
class ActivationSystem {
 public:
  virtual ~ActivationSystem() = default;

  // The runtime's own lookup of the class (RoGetActivationFactory).
  virtual HResult activationFactory(std::string_view className, void** factory) = 0;
  // Keeps the process's multithreaded apartment alive, which this thread then belongs to
  // (CoIncrementMTAUsage); the apartment is never left again.
  virtual HResult joinMultithreadedApartment() = 0;
  // Loads a library from the system folder only, never by the default search order, which
  // would also try the program's folder and the current one. Null when there is none.
  virtual void* loadSystemLibrary(std::string_view fileName) = 0;
  // Asks a loaded component library for the class (its DllGetActivationFactory export).
  virtual HResult libraryActivationFactory(void* library, std::string_view className, void** factory) = 0;
  // Unloads a library that had no factory for the class.
  virtual void releaseLibrary(void* library) = 0;
};

// The component libraries that may hold a class, the longest namespace first:
// "Windows.UI.Notifications.ToastNotification" gives Windows.UI.Notifications.dll,
// Windows.UI.dll, Windows.dll.
std::vector<std::string> componentLibrariesFor(std::string_view className);

// The class's activation factory. When the thread has no COM yet it joins the process's
// multithreaded apartment and asks once more; when the class is not registered it tries the
// component libraries in order. A library that gave the factory stays loaded for good,
// since the factory's code lives in it. On failure the result of the last attempt that
// decided it (the class-not-registered answer when no library had the class).
HResult activateFactory(ActivationSystem& system, std::string_view className, void** factory);

}  // namespace orvane::windows
