// Stands in for a component library that someone left in the program's folder. Were it ever
// loaded, its factory export would answer, and the tests would see a library taken.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(void*, void** factory) {
  *factory = nullptr;
  return E_NOTIMPL;
}
