#include "platform/shell-opener/gio_shell_opener.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/log/log.hpp"

namespace orvane::platform {

namespace {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

#ifdef ORVANE_DEVELOPMENT_BUILD
// Development builds can be told to write down what they were asked to start instead of
// starting it, so end-to-end tests can see the installer command without running it.
const char* recordingLog() {
  const char* path = std::getenv("ORVANE_TEST_OPENER_LOG");
  return path && *path ? path : nullptr;
}

std::expected<void, std::string> record(const char* path, const std::string& program, const std::string& parameters) {
  std::ofstream out(path, std::ios::app);
  out << nlohmann::json{{"program", program}, {"parameters", parameters}}.dump(-1, ' ', false,
                                                                               nlohmann::json::error_handler_t::replace)
      << '\n';
  out.flush();
  if (!out) return std::unexpected(fmt::format("could not record the installer start in {}", path));
  return {};
}
#endif

// The application registered for the file's content type, or why there is none.
std::expected<GPtr<GAppInfo>, std::string> handlerFor(GFile* file, const std::string& program) {
  GError* rawError = nullptr;
  GPtr<GFileInfo> info(
      g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, &rawError));
  std::unique_ptr<GError, GErrorFree> error(rawError);
  if (!info) return std::unexpected(fmt::format("cannot start the installer {}: {}", program, error->message));
  const char* contentType = g_file_info_get_content_type(info.get());
  if (!contentType) return std::unexpected(fmt::format("cannot start the installer {}: its type is unknown", program));
  GPtr<GAppInfo> app(g_app_info_get_default_for_type(contentType, FALSE));
  if (!app)
    return std::unexpected(fmt::format(
        "cannot start the installer {}: no application is registered to open files of type {}", program, contentType));
  return app;
}

}  // namespace

std::expected<void, std::string> GioShellOpener::checkCanOpen(const std::string& program) {
#ifdef ORVANE_DEVELOPMENT_BUILD
  if (recordingLog()) return {};
#endif
  GPtr<GFile> file(g_file_new_for_path(program.c_str()));
  auto app = handlerFor(file.get(), program);
  if (!app) return std::unexpected(app.error());
  return {};
}

std::expected<void, std::string> GioShellOpener::open(const std::string& program, const std::string& parameters) {
#ifdef ORVANE_DEVELOPMENT_BUILD
  if (const char* path = recordingLog()) return record(path, program, parameters);
#endif
  GPtr<GFile> file(g_file_new_for_path(program.c_str()));
  auto app = handlerFor(file.get(), program);
  if (!app) return std::unexpected(app.error());
  log::debug("starting {} with {} (parameters {})", program, g_app_info_get_name(app->get()), parameters);

  GList files{file.get(), nullptr, nullptr};
  GError* rawError = nullptr;
  const gboolean launched = g_app_info_launch(app->get(), &files, nullptr, &rawError);
  std::unique_ptr<GError, GErrorFree> error(rawError);
  if (!launched) return std::unexpected(fmt::format("cannot start the installer {}: {}", program, error->message));
  return {};
}

}  // namespace orvane::platform
