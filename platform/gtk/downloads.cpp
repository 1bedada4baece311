#include "platform/gtk/downloads.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "base/log/log.hpp"
#include "platform/downloads/download_files.hpp"
#include "platform/downloads/download_names.hpp"
#include "platform/gtk/download_bar.hpp"
#include "platform/gtk/notice.hpp"
#include "platform/popup-rule/download_rule.hpp"

namespace orvane::gtk {

namespace {

using Setup = Downloads::Setup;

constexpr const char* kRuleKey = "orvane-download-rule";

using popup::DownloadRule;

struct DownloadRecord {
  std::shared_ptr<Setup> setup;
  // The rule of the window whose page started the download, while it counts it as running.
  std::shared_ptr<DownloadRule> rule;
  // Refused before it began: nothing was written and the person was told in the window.
  bool refused = false;
  std::string folder;
  std::string name;
  std::string partial;
  bool failed = false;
  // What the user is told when the download fails; the engine's error unless the program
  // already knows better.
  std::string failure;
  // Stopped with the line's "Cancel": the line says so, and no notification does.
  bool cancelledByPerson = false;
  // Its line in the bar of the window whose page started it.
  std::shared_ptr<DownloadLine> line;
};

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GPtr = std::unique_ptr<T, ObjectUnref>;

#ifdef ORVANE_DEVELOPMENT_BUILD
// The end-to-end tests have development builds write down what a click on a download's
// notification would open, instead of opening it, as the installer starts are recorded.
bool recordedInstead(const char* what, const std::string& path) {
  const char* log = std::getenv("ORVANE_TEST_OPENER_LOG");
  if (!log || !*log) return false;
  std::ofstream(log, std::ios::app) << nlohmann::json{{what, path}}.dump() << '\n';
  return true;
}
#endif

// Types whose default handler runs what the file holds: programs and scripts, launchers,
// Windows programs (a compatibility layer may be their handler), Java archives, and
// packages whose handler installs them. A click on "Open" never starts one of these; it
// shows the file in its folder, where the user can see what it is.
bool runsCode(const char* contentType) {
  static constexpr const char* kTypes[] = {
      "application/x-executable",
      "application/x-pie-executable",
      "application/x-sharedlib",
      "application/x-desktop",
      "application/x-ms-dos-executable",
      "application/x-msdownload",
      "application/vnd.microsoft.portable-executable",
      "application/x-msi",
      "application/x-ms-shortcut",
      "application/x-java-archive",
      "application/x-java-jnlp-file",
      "application/x-shellscript",
      "text/x-sh",
      "application/vnd.debian.binary-package",
      "application/x-rpm",
      "application/vnd.flatpak.ref",
      "application/vnd.flatpak",
      "application/vnd.snap",
  };
  for (const char* type : kTypes)
    if (g_content_type_is_a(contentType, type)) return true;
  return false;
}

GAppLaunchContext* launchContext() {
  GdkDisplay* display = gdk_display_get_default();
  return display ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)) : nullptr;
}

void openFolderOf(const std::string& path) {
  gchar* folder = g_path_get_dirname(path.c_str());
  gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
  GPtr<GAppLaunchContext> context(launchContext());
  GError* error = nullptr;
  if (uri && !g_app_info_launch_default_for_uri(uri, context.get(), &error)) {
    log::error("could not open the folder {}: {}", folder, error ? error->message : "unknown error");
    g_clear_error(&error);
  }
  g_free(uri);
  g_free(folder);
}

// The desktop's file manager shows the file selected in its folder; where none answers, the
// folder is opened with its default handler.
void showInFolder(const std::string& path, const std::string& activationToken) {
#ifdef ORVANE_DEVELOPMENT_BUILD
  if (recordedInstead("show", path)) return;
#endif
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!bus || !uri) {
    g_free(uri);
    if (bus) g_object_unref(bus);
    return openFolderOf(path);
  }
  // The process's shared connection would otherwise end the program when the bus goes.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, activationToken.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> path(static_cast<std::string*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
          g_variant_unref(reply);
          return;
        }
        log::debug("no file manager showed {}: {}", *path, error ? error->message : "unknown error");
        g_clear_error(&error);
        openFolderOf(*path);
      },
      new std::string(path));
  g_free(uri);
  g_object_unref(bus);
}

void openDownload(const std::string& path, const std::string& activationToken) {
  GPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GError* error = nullptr;
  GPtr<GFileInfo> info(
      g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, &error));
  if (!info) {
    log::error("could not open {}: {}", path, error ? error->message : "unknown error");
    g_clear_error(&error);
    return;
  }
  const char* type = g_file_info_get_content_type(info.get());
  GPtr<GAppInfo> app(type && !runsCode(type) ? g_app_info_get_default_for_type(type, FALSE) : nullptr);
  if (!app) {
    log::debug("{} ({}) is shown in its folder rather than opened", path, type ? type : "of no known type");
    return showInFolder(path, activationToken);
  }
#ifdef ORVANE_DEVELOPMENT_BUILD
  // Recorded only once the rule above has had its say, so the tests see what it decided.
  if (recordedInstead("open", path)) return;
#endif
  GPtr<GAppLaunchContext> context(launchContext());
  GList files{file.get(), nullptr, nullptr};
  if (!g_app_info_launch(app.get(), &files, context.get(), &error)) {
    log::error("could not open {} with {}: {}", path, g_app_info_get_name(app.get()),
               error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

void tell(const Setup& setup, std::string title, std::string body, std::vector<platform::NotificationAction> actions,
          platform::NotificationService::ActionHandler onAction) {
  notification::DesktopNotification shown{setup.applicationId, std::move(title), std::move(body), std::nullopt,
                                          std::nullopt};
  setup.notifications->send(std::move(shown), std::move(actions), std::move(onAction));
}

void fail(DownloadRecord& record, WebKitDownload* download, std::string why) {
  record.failure = std::move(why);
  webkit_download_cancel(download);
}

DownloadRecord* recordOf(WebKitDownload* download) {
  return static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), "orvane-download"));
}

void onReceivedData(WebKitDownload* download, guint64, gpointer data) {
  auto& record = *static_cast<DownloadRecord*>(data);
  if (!record.line) return;
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
  record.line->progress(webkit_download_get_received_data_length(download),
                        announced > 0 ? std::optional<std::uint64_t>(announced) : std::nullopt);
}

// The line in the window whose page started the download; its "Cancel" stops the download
// while the download is there to stop.
void showLine(DownloadRecord& record, WebKitDownload* download) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  if (!view) return;
  GWeakRef* weak = g_new0(GWeakRef, 1);
  g_weak_ref_init(weak, download);
  std::shared_ptr<GWeakRef> held(weak, [](GWeakRef* weak) {
    g_weak_ref_clear(weak);
    g_free(weak);
  });
  record.line = addDownloadLine(view, record.name, [held] {
    auto* download = static_cast<WebKitDownload*>(g_weak_ref_get(held.get()));
    if (!download) return;
    // Unless the program has stopped it already for a reason of its own.
    if (DownloadRecord* record = recordOf(download); record && record->failure.empty())
      record->cancelledByPerson = true;
    webkit_download_cancel(download);
    g_object_unref(download);
  });
  g_signal_connect(download, "received-data", G_CALLBACK(onReceivedData), &record);
}

gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer data) {
  auto& record = *static_cast<DownloadRecord*>(data);
  record.name = downloads::sanitizeDownloadName(suggested ? suggested : "");
  const char* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const auto folder =
      downloads::chooseDownloadFolder(named ? std::optional<std::string_view>(named) : std::nullopt, g_get_home_dir());
  if (!folder) {
    fail(record, download, "there is no home folder to save it in");
    return TRUE;
  }
  if (auto made = downloads::ensureFolder(*folder); !made) {
    fail(record, download, made.error());
    return TRUE;
  }
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0; announced > 0)
    if (auto room = downloads::ensureRoom(*folder, announced); !room) {
      fail(record, download, room.error());
      return TRUE;
    }
  auto partial = downloads::reservePartial(*folder, record.name);
  if (!partial) {
    fail(record, download, partial.error());
    return TRUE;
  }
  record.folder = *folder;
  record.partial = *partial;
  // The engine moves its own temporary file onto the destination when the transfer ends;
  // the destination is the empty partial file made for it just now, which it may replace.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, record.partial.c_str());
  showLine(record, download);
  return TRUE;
}

void onFailed(WebKitDownload*, GError* error, gpointer data) {
  auto& record = *static_cast<DownloadRecord*>(data);
  record.failed = true;
  if (record.failure.empty()) record.failure = error ? error->message : "unknown error";
}

// The name a download that failed before it had one is told by: the last part of its address.
std::string nameOfRequest(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (!uri) return std::string(downloads::kFallbackDownloadName);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string name;
  if (parsed) {
    gchar* base = g_path_get_basename(g_uri_get_path(parsed));
    name = base;
    g_free(base);
    g_uri_unref(parsed);
  }
  return downloads::sanitizeDownloadName(name);
}

// Why a download that the engine calls complete is not: a server that closes the connection
// before the body it announced has ended reaches the engine as a body that ended. Only a body
// without a content coding can be measured against its announced length.
std::optional<std::string> cutShort(WebKitDownload* download, const std::string& partial) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
  if (announced == 0) return std::nullopt;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* coding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return std::nullopt;
  struct stat file;
  if (::stat(partial.c_str(), &file) != 0) return "the downloaded file is gone";
  const auto received = static_cast<guint64>(file.st_size);
  if (received >= announced) return std::nullopt;
  return "the server ended the download after " + std::to_string(received) + " of " + std::to_string(announced) +
         " bytes";
}

void onFinished(WebKitDownload* download, gpointer data) {
  auto& record = *static_cast<DownloadRecord*>(data);
  if (record.rule) record.rule->ended();
  record.rule.reset();
  record.setup->running.erase(download);
  // Told once everything below is done, when nothing runs any more.
  struct AfterFinish {
    std::shared_ptr<Setup> setup;
    ~AfterFinish() {
      if (!setup->running.empty() || !setup->whenNoneRunning) return;
      auto done = std::move(setup->whenNoneRunning);
      setup->whenNoneRunning = {};
      done();
    }
  } afterFinish{record.setup};
  if (record.refused) return;
  if (record.name.empty()) record.name = nameOfRequest(download);
  if (!record.failed && !record.partial.empty()) {
    if (auto why = cutShort(download, record.partial)) {
      record.failed = true;
      record.failure = *why;
    }
  }
  std::optional<std::string> saved;
  if (!record.failed && !record.partial.empty()) {
    auto finished = downloads::finishPartial(record.partial, record.folder, record.name);
    if (finished)
      saved = *finished;
    else
      record.failure = finished.error();
  }
  if (!saved) {
    // The engine removes its own temporary file; the partial file is the program's.
    if (!record.partial.empty()) ::unlink(record.partial.c_str());
    if (record.cancelledByPerson) {
      log::debug("download of {} cancelled", record.name);
      if (record.line) record.line->cancelled();
      return;
    }
    log::debug("download of {} failed: {}", record.name, record.failure);
    if (record.line) record.line->failed(record.failure);
    tell(*record.setup, "Could not download " + record.name, record.failure, {}, {});
    return;
  }
  gchar* base = g_path_get_basename(saved->c_str());
  const std::string shownName = base;
  g_free(base);
  log::debug("downloaded {}", *saved);
  if (record.line)
    record.line->saved(
        shownName, [path = *saved] { openDownload(path, {}); }, [path = *saved] { showInFolder(path, {}); });
  tell(*record.setup, "Downloaded " + shownName, "Saved in " + record.folder,
       {{"open", "Open"}, {"show", "Show in folder"}},
       [path = *saved](const std::string& key, const std::string& activationToken) {
         // Only ever the user's click on the notification, as its server reports it.
         if (key == "open")
           openDownload(path, activationToken);
         else if (key == "show")
           showInFolder(path, activationToken);
       });
}

const char* uriOf(WebKitURIRequest* request) { return request ? webkit_uri_request_get_uri(request) : nullptr; }

// Whether the page that started `download` may: a view the program did not prepare may not.
DownloadRule::Verdict admit(WebKitDownload* download, std::shared_ptr<DownloadRule>& rule) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  auto* held =
      view ? static_cast<std::shared_ptr<DownloadRule>*>(g_object_get_data(G_OBJECT(view), kRuleKey)) : nullptr;
  if (!held) return DownloadRule::Verdict::NoInput;
  const char* requested = uriOf(webkit_download_get_request(download));
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* answered = response ? webkit_uri_response_get_uri(response) : nullptr;
  const auto verdict = (*held)->ask(requested ? requested : "", answered ? answered : "", DownloadRule::Clock::now());
  if (verdict == DownloadRule::Verdict::Start) rule = *held;
  return verdict;
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* record = new DownloadRecord;
  record->setup = *static_cast<std::shared_ptr<Setup>*>(data);
  // The record goes with the download object, after its last signal.
  g_object_set_data_full(G_OBJECT(download), "orvane-download", record,
                         [](gpointer data) { delete static_cast<DownloadRecord*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), record);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), record);
  g_signal_connect(download, "finished", G_CALLBACK(onFinished), record);
  if (const auto verdict = admit(download, record->rule); verdict == DownloadRule::Verdict::Start) {
    record->setup->running.insert(download);
  } else {
    const char* address = uriOf(webkit_download_get_request(download));
    log::error("a download of {} was refused: {}", address ? address : "an unknown address",
               DownloadRule::refusalText(verdict));
    record->refused = true;
    if (WebKitWebView* view = webkit_download_get_web_view(download))
      showNotice(view, DownloadRule::refusalText(verdict));
    webkit_download_cancel(download);
  }
}

// Every navigation the engine decides on in a prepared view, with its word on whether the
// person's input started it. Navigations are kept, not judged: most are no download.
gboolean onNavigationDecided(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                             gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* address = uriOf(webkit_navigation_action_get_request(action));
  if (address)
    (*static_cast<std::shared_ptr<DownloadRule>*>(data))
        ->navigation(address, webkit_navigation_action_is_user_gesture(action), DownloadRule::Clock::now());
  return FALSE;
}

}  // namespace

Downloads::Downloads(std::shared_ptr<platform::NotificationService> notifications)
    : setup_(std::make_shared<Setup>(Setup{std::move(notifications), {}, {}, {}})) {}

void Downloads::setApplicationId(std::string applicationId) { setup_->applicationId = std::move(applicationId); }

std::vector<std::string> Downloads::running() const {
  std::vector<std::string> names;
  for (WebKitDownload* download : setup_->running) {
    DownloadRecord* record = recordOf(download);
    names.push_back(record && !record->name.empty() ? record->name : nameOfRequest(download));
  }
  return names;
}

void Downloads::stopAll(const std::string& why, std::function<void()> done) {
  if (setup_->running.empty()) {
    if (done) done();
    return;
  }
  setup_->whenNoneRunning = std::move(done);
  // Cancelling may finish a download at once, which takes it out of the set.
  const std::set<WebKitDownload*> running = setup_->running;
  for (WebKitDownload* download : running)
    if (DownloadRecord* record = recordOf(download)) fail(*record, download, why);
}

void Downloads::allowDownloadsFrom(WebKitWebView* view) {
  auto* rule = new std::shared_ptr<DownloadRule>(std::make_shared<DownloadRule>());
  g_object_set_data_full(G_OBJECT(view), kRuleKey, rule,
                         [](gpointer data) { delete static_cast<std::shared_ptr<DownloadRule>*>(data); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(onNavigationDecided), rule);
}

void Downloads::watch(WebKitWebContext* context) {
  g_signal_connect_data(
      context, "download-started", G_CALLBACK(onDownloadStarted), new std::shared_ptr<Setup>(setup_),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Setup>*>(data); }, GConnectFlags{});
}

}  // namespace orvane::gtk
