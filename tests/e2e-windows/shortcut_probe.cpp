// Reads a shell link back as the shell does (IShellLinkW loaded through IPersistFile, its
// property store through IPropertyStore) for the installer tests:
//   shortcut_probe <file.lnk>
// prints one line each, UTF-8:
//   target <path>
//   arguments <text>
//   folder <working folder>
//   icon <path>,<index>
//   app-id <application user-model id>        ("app-id" alone when the link carries none)
// or, where the system's link object keeps no properties (wine answers E_NOTIMPL; the
// installer test then reads the id from the file itself):
//   app-id-unsupported
// Status 1 when the link cannot be loaded or its property store not opened.
#include <windows.h>

#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

int fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "shortcut_probe: %s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: shortcut_probe <file.lnk>\n");
    return 2;
  }
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) return fail("CoInitializeEx", hr);
  int status = 0;
  {
    Released<IShellLinkW> link;
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&link.p));
    if (FAILED(hr)) return fail("CoCreateInstance(ShellLink)", hr);
    Released<IPersistFile> file;
    hr = link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
    if (FAILED(hr)) return fail("QueryInterface(IPersistFile)", hr);
    hr = file.p->Load(argv[1], STGM_READ);
    if (FAILED(hr)) return fail("IPersistFile::Load", hr);

    wchar_t text[32768];
    text[0] = L'\0';
    link.p->GetPath(text, 32768, nullptr, SLGP_RAWPATH);
    std::printf("target %s\n", utf8(text).c_str());
    text[0] = L'\0';
    link.p->GetArguments(text, 32768);
    std::printf("arguments %s\n", utf8(text).c_str());
    text[0] = L'\0';
    link.p->GetWorkingDirectory(text, 32768);
    std::printf("folder %s\n", utf8(text).c_str());
    text[0] = L'\0';
    int index = 0;
    link.p->GetIconLocation(text, 32768, &index);
    std::printf("icon %s,%d\n", utf8(text).c_str(), index);

    Released<IPropertyStore> store;
    hr = link.p->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store.p));
    if (FAILED(hr)) return fail("QueryInterface(IPropertyStore)", hr);
    PROPVARIANT value;
    PropVariantInit(&value);
    hr = store.p->GetValue(PKEY_AppUserModel_ID, &value);
    if (hr == E_NOTIMPL) {
      std::printf("app-id-unsupported\n");
    } else if (FAILED(hr)) {
      status = fail("IPropertyStore::GetValue(AppUserModel.ID)", hr);
    } else if (value.vt == VT_LPWSTR && value.pwszVal) {
      std::printf("app-id %s\n", utf8(value.pwszVal).c_str());
    } else if (value.vt == VT_EMPTY) {
      std::printf("app-id\n");
    } else {
      std::fprintf(stderr, "shortcut_probe: the application id has variant type %u\n", value.vt);
      status = 1;
    }
    PropVariantClear(&value);
  }
  CoUninitialize();
  return status;
}
