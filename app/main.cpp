// The program's entry point: assemble the plug-ins, build the compiled-in context on its
// own thread, build the application and run it. No command-line argument is interpreted;
// they are kept for a restart and for an installer. On Windows they are read as UTF-16
// (wmain), since the narrow arguments come in the ANSI code page, and kept as UTF-8.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/assembly.hpp"
#ifdef _WIN32
#include "base/utf8/utf8.hpp"
#endif
#include "host/application/application.hpp"
#include "host/application/context_thread.hpp"

namespace {

int runProgram(std::vector<std::string> arguments) {
  using namespace orvane;

  bridge::PluginRegistry registry;
  if (auto registered = app::registerPlugins(registry); !registered) {
    std::fprintf(stderr, "error while running application: %s\n", registered.error().c_str());
    return 101;
  }

  std::optional<host::AppContext> context;
  std::string failure;
  auto threaded = host::runOnThread([&] {
    auto created = host::createContext(config::compiledSettings());
    if (created) {
      context = std::move(*created);
    } else {
      failure = created.error();
    }
  });
  if (!threaded) {
    std::fprintf(stderr, "%s\n", threaded.error().c_str());
    return 101;
  }
  if (!context) {
    std::fprintf(stderr, "creation of the generated context failed during creation: %s\n", failure.c_str());
    std::fflush(stderr);
    std::_Exit(101);
  }

  host::Application application(std::move(*context), std::move(registry), shell::createPlatformShell(),
                                std::move(arguments));
  app::wire(application);
  if (auto built = application.build(); !built) {
    std::fprintf(stderr, "error while running application: %s\n", built.error().c_str());
    return 101;
  }
  // A second start: the copy already running shows its window instead.
  if (application.foundRunningInstance()) return 0;
  // run has stopped and joined the workers; the window system's objects on this stack are
  // still left alone, since tearing GTK and WebKit down at exit buys nothing.
  int status = application.run();
  std::exit(status);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) {
    const std::wstring_view argument = argv[i];
    arguments.push_back(orvane::utf8::fromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(argument.data()), argument.size())));
  }
  return runProgram(std::move(arguments));
}
#else
int main(int argc, char** argv) { return runProgram(std::vector<std::string>(argv, argv + argc)); }
#endif
