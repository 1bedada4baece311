/*
 * Shows a toast through the Windows Runtime's binary interfaces, with class factories obtained by
 * activateFactory over an ActivationSystem. SystemActivation supplies the real Windows calls, and
 * SystemToastRuntime keeps the objects that one step leaves for the next. The document is created
 * and loaded, a notification is made from it, a notifier is made for the application id, and show
 * joins the last two. A failing step returns its HRESULT at once, so later steps must not follow a
 * failure. systemToastParts bundles this with the process's path, version and sleep functions for
 * the notifier.
 */
#include "platform/windows-toast/windows_toast.hpp"

#include <windows.h>

#include <activation.h>
#include <objbase.h>
#include <roapi.h>
#include <winstring.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/selfpath/executable_path.hpp"
#include "platform/windows-system/system.hpp"
#include "platform/windows-toast/runtime_interfaces.hpp"

namespace orvane::windows {

namespace {

constexpr std::string_view kXmlDocumentClass = "Windows.Data.Xml.Dom.XmlDocument";
constexpr std::string_view kToastNotificationClass = "Windows.UI.Notifications.ToastNotification";
constexpr std::string_view kToastNotificationManagerClass = "Windows.UI.Notifications.ToastNotificationManager";

// An owned HSTRING.
class HString {
 public:
  // A constructor cannot return the failure, so it is kept, and callers check result() before
  // using get(). WindowsCreateString copies the text, so w may go away afterwards.
  explicit HString(std::string_view text) {
    const std::wstring w = wideText(text);
    result_ = WindowsCreateString(w.c_str(), static_cast<UINT32>(w.size()), &value_);
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  // A null HSTRING is valid here and stands for the empty string, so a failed creation needs no
  // special case.
  ~HString() { WindowsDeleteString(value_); }
  HRESULT result() const { return result_; }
  HSTRING get() const { return value_; }

 private:
  HSTRING value_ = nullptr;
  HRESULT result_ = S_OK;
};

// An owned interface pointer.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // A copy would hold the same pointer without an AddRef, and the object would be released twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For out parameters that hand over a reference. The old pointer is released first, because the
  // callee overwrites it without looking.
  T** put() {
    reset();
    return &p_;
  }
  void** putVoid() { return reinterpret_cast<void**>(put()); }

 private:
  T* p_ = nullptr;
};

using GetFactoryExport = HRESULT(WINAPI*)(HSTRING, IActivationFactory**);

class SystemActivation final : public ActivationSystem {
 public:
  HResult activationFactory(std::string_view className, void** factory) override {
    HString name(className);
    if (FAILED(name.result())) return name.result();
    return RoGetActivationFactory(name.get(), __uuidof(IActivationFactory), factory);
  }

  HResult joinMultithreadedApartment() override {
    // The cookie is never handed back: the workers stay in the apartment for the process's life.
    CO_MTA_USAGE_COOKIE cookie = nullptr;
    // Keeps the multithreaded apartment alive without initialising COM on this thread. Threads
    // that never initialise COM themselves are then treated as members of it.
    return CoIncrementMTAUsage(&cookie);
  }

  void* loadSystemLibrary(std::string_view fileName) override {
    // Only the System32 folder is searched, so a library of the same name beside the program is
    // not picked up. Returns null on failure.
    return LoadLibraryExW(wideText(fileName).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }

  // Asks the library's own export, bypassing the system's class registration. The export yields an
  // IActivationFactory, so the caller's pointer must be of that type.
  HResult libraryActivationFactory(void* library, std::string_view className, void** factory) override {
    auto getFactory = reinterpret_cast<GetFactoryExport>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), "DllGetActivationFactory")));
    if (!getFactory) return HRESULT_FROM_WIN32(GetLastError());
    HString name(className);
    if (FAILED(name.result())) return name.result();
    return getFactory(name.get(), reinterpret_cast<IActivationFactory**>(factory));
  }

  // A factory's code lives in its library, so factories obtained from it must be released before
  // this call.
  void releaseLibrary(void* library) override { FreeLibrary(static_cast<HMODULE>(library)); }
};

// The factory of `className` as interface `iid`.
HRESULT classFactory(ActivationSystem& activation, std::string_view className, const GUID& iid, void** out) {
  // Activation yields the general interface, and the specific one is queried from it. The
  // reference in out is separate, so dropping this one on return is harmless.
  Ref<IActivationFactory> factory;
  if (HRESULT hr = activateFactory(activation, className, factory.putVoid()); FAILED(hr)) return hr;
  return factory->QueryInterface(iid, out);
}

class SystemToastRuntime final : public ToastRuntime {
 public:
  explicit SystemToastRuntime(ActivationSystem& activation) : activation_(activation) {}

  // Keeps two interfaces of one object: documentIO_ loads the text, and document_ is what the
  // toast factory accepts. Both hold their own reference, so the object outlives instance.
  HResult createDocument() override {
    Ref<IActivationFactory> factory;
    if (HRESULT hr = activateFactory(activation_, kXmlDocumentClass, factory.putVoid()); FAILED(hr)) return hr;
    Ref<IInspectable> instance;
    if (HRESULT hr = factory->ActivateInstance(instance.put()); FAILED(hr)) return hr;
    if (HRESULT hr = instance->QueryInterface(runtime::kIXmlDocument, document_.putVoid()); FAILED(hr)) return hr;
    return instance->QueryInterface(runtime::kIXmlDocumentIO, documentIO_.putVoid());
  }

  HResult loadXml(std::string_view text) override {
    HString xml(text);
    if (FAILED(xml.result())) return xml.result();
    // Needs a successful createDocument, which sets documentIO_.
    return documentIO_->LoadXml(xml.get());
  }

  HResult createNotification() override {
    Ref<runtime::IToastNotificationFactory> factory;
    if (HRESULT hr =
            classFactory(activation_, kToastNotificationClass, runtime::kIToastNotificationFactory, factory.putVoid());
        FAILED(hr))
      return hr;
    // The toast is built from the document, so loadXml has to come before this.
    return factory->CreateToastNotification(document_.get(), toast_.put());
  }

  HResult createNotifier(std::string_view applicationId) override {
    Ref<runtime::IToastNotificationManagerStatics> manager;
    if (HRESULT hr = classFactory(activation_, kToastNotificationManagerClass,
                                  runtime::kIToastNotificationManagerStatics, manager.putVoid());
        FAILED(hr))
      return hr;
    HString id(applicationId);
    if (FAILED(id.result())) return id.result();
    // The notifier is bound to the given application id instead of one taken from the process's
    // own identity.
    return manager->CreateToastNotifierWithId(id.get(), notifier_.put());
  }

  // Both createNotification and createNotifier must have succeeded, since their results are used
  // here directly.
  HResult show() override { return notifier_->Show(toast_.get()); }

 private:
  // Not owned: the activation must outlive this object.
  ActivationSystem& activation_;
  Ref<runtime::IXmlDocument> document_;
  Ref<runtime::IXmlDocumentIO> documentIO_;
  Ref<runtime::IToastNotification> toast_;
  Ref<runtime::IToastNotifier> notifier_;
};

}  // namespace

ActivationSystem& systemActivation() {
  // Built on the first call, which C++ makes thread-safe, and kept until the program exits, so
  // runtimes may hold a reference to it.
  static SystemActivation instance;
  return instance;
}

std::unique_ptr<ToastRuntime> makeSystemToastRuntime(ActivationSystem& activation) {
  return std::make_unique<SystemToastRuntime>(activation);
}

ToastNotifierParts systemToastParts(std::function<void(std::function<void()>)> spawn) {
  ToastNotifierParts parts;
  // The return type is spelled out because a deduced one would drop the reference and return a
  // copy.
  parts.executablePath = []() -> const std::expected<std::string, std::string>& {
    return selfpath::processExecutablePath().get();
  };
  parts.spawn = std::move(spawn);
  // Each call gives a fresh runtime with no document or toast left over, while the activation is
  // shared.
  parts.makeRuntime = [] { return makeSystemToastRuntime(systemActivation()); };
  // The kernel always answers; were it not to, the older template is the one every
  // version shows.
  parts.osMajorVersion = [] {
    auto version = osVersion();
    return version ? static_cast<unsigned>(version->major) : 0u;
  };
  // Blocks the thread that calls it.
  parts.pause = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  return parts;
}

}  // namespace orvane::windows
