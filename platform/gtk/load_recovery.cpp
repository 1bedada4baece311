#include "platform/gtk/load_recovery.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/decimal/decimal.hpp"
#include "base/http/http.hpp"
#include "base/log/log.hpp"
#include "platform/gtk/browser_keys.hpp"
#include "platform/gtk/crash_recovery.hpp"
#include "platform/gtk/error_page.hpp"
#include "platform/gtk/origin.hpp"
#include "platform/gtk/retry_schedule.hpp"

namespace orvane::gtk {
namespace {

constexpr const char* kStateKey = "orvane-load-recovery";

// How long a load of the terminal may wait for the first answer of its server. The engine
// sets no bound: a server that accepts the connection and then says nothing would leave the
// window empty for good. A minute is as long as a proxy in front of a slow server usually
// waits before answering with an error of its own.
constexpr guint kAnswerTimeoutSeconds = 60;
// How long a load of the program's own may show nothing before the program says what it is
// waiting for: about when a person starts to wonder.
constexpr guint kWaitingShownAfterSeconds = 3;

// The answer timeout; development builds take a shorter one from ORVANE_TEST_ANSWER_TIMEOUT
// (whole seconds, above the waiting page's delay), so that the end-to-end tests of a silent
// or stalled server need not wait a minute each.
guint answerTimeoutSeconds() {
#ifdef ORVANE_DEVELOPMENT_BUILD
  static const guint seconds = [] {
    const char* text = std::getenv("ORVANE_TEST_ANSWER_TIMEOUT");
    const auto value = text ? decimal::parseUnsigned<unsigned>(text) : std::nullopt;
    return value && *value > kWaitingShownAfterSeconds && *value <= kAnswerTimeoutSeconds ? static_cast<guint>(*value)
                                                                                          : kAnswerTimeoutSeconds;
  }();
  return seconds;
#else
  return kAnswerTimeoutSeconds;
#endif
}
// How long a page of the program's own may go without any progress once its server began to
// send it; then it counts as stalled and is tried again, as one that never answered.
guint stallTimeoutSeconds() { return answerTimeoutSeconds(); }

struct Recovery {
  GtkOverlay* overlay = nullptr;
  WebKitWebView* view = nullptr;
  std::string terminalOrigin;
  // The terminal's start address: what the program loads first, and what it loads in place
  // of an address a page led the window to.
  std::string startAddress;
  AddressLoader load;
  RetrySchedule schedule;
  // What "Try again" and the planned attempts load.
  std::string address;
  // The address of a load the program itself asked for and that has not begun yet. The
  // view's address at the start of a load names the load only when the program asked for it:
  // for a page's navigation it may still be the page's own.
  std::string programLoad;
  // Whether the load under way is the program's own (the start address, or an attempt of its
  // own) rather than one a page led the window to.
  bool loadByProgram = false;
  // Whether the view shows a document of its own under the program's page.
  bool committed = false;
  // Shows the program's page; exists only while it is shown.
  WebKitWebView* pageView = nullptr;
  guint timer = 0;
  // Runs while a load of the terminal (the view's address) waits for its server's answer.
  guint answerTimer = 0;
  // Runs until the waiting page is shown for a load of the program's own with no answer yet.
  guint waitingTimer = 0;
  // Runs while a committed page of the program's own has not finished arriving; reset by each
  // step of progress.
  guint stallTimer = 0;
  // The main resource of the page whose arrival stallTimer watches.
  WebKitWebResource* watchedResource = nullptr;
  // Counts the loads begun, so that a load cancelled with none after it can be told from one
  // another load took the place of.
  std::uint64_t loadsBegun = 0;
  // Set while the program itself stops a load; that load's end is no failure of its own.
  bool stopping = false;
  GNetworkMonitor* monitor = nullptr;
  gulong monitorHandler = 0;
  // Set when `view` is destroyed: from then on nothing is shown, planned or loaded.
  bool gone = false;
};

Recovery* recoveryOf(WebKitWebView* view) {
  return static_cast<Recovery*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

// "host:port" as the user would type it.
std::string serverOf(const std::string& address) {
  std::string origin = originOf(address);
  if (const auto scheme = origin.find("://"); scheme != std::string::npos) origin.erase(0, scheme + 3);
  return origin;
}

bool isTerminal(const Recovery* recovery, const char* address) {
  return address && originOf(address) == recovery->terminalOrigin;
}

// What the web view reports for a load that was stopped rather than failed: another
// navigation took its place, the response became a download, or a handler took the load.
bool isStoppedLoad(const GError* error) {
  return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || error->domain == WEBKIT_POLICY_ERROR ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

ErrorPage unreachablePage(const std::string& address, const GError* error) {
  const std::string server = serverOf(address);
  std::string what;
  if (error->domain == G_RESOLVER_ERROR)
    what = fmt::format(
        "The name of its server, {}, could not be looked up. This computer may be offline, or its network "
        "(or VPN) may not be up yet.",
        server);
  else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED))
    what = fmt::format("Its server, {}, refused the connection. It may be restarting.", server);
  else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    what = fmt::format("Its server, {}, did not answer in time.", server);
  else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE))
    what = fmt::format("The network of its server, {}, cannot be reached. This computer may be offline.", server);
  else
    what = fmt::format("The connection to its server, {}, failed: {}", server, error->message);
  return {.title = "The terminal cannot be reached",
          .address = address,
          .paragraphs = {what, "It is tried again by itself, and at once when the network comes back."},
          .retryInSeconds = {},
          .waitingForSeconds = {}};
}

ErrorPage serverErrorPage(const std::string& address, guint status) {
  const std::string_view reason = http::reasonPhrase(static_cast<int>(status));
  return {.title = "The terminal's server has a problem",
          .address = address,
          .paragraphs = {fmt::format("Its server, {}, answered with the error {}{}{}.", serverOf(address), status,
                                     reason.empty() ? "" : " ", reason),
                         "This usually passes once the server has restarted or its maintenance is over. It is tried "
                         "again by itself."},
          .retryInSeconds = {},
          .waitingForSeconds = {}};
}

ErrorPage certificatePage(const std::string& address, GTlsCertificateFlags problems) {
  std::vector<std::string> reasons;
  if (problems & G_TLS_CERTIFICATE_UNKNOWN_CA) reasons.emplace_back("no trusted authority vouches for it");
  if (problems & G_TLS_CERTIFICATE_BAD_IDENTITY) reasons.emplace_back("it was made out for another name");
  if (problems & G_TLS_CERTIFICATE_NOT_ACTIVATED) reasons.emplace_back("it is not valid yet");
  if (problems & G_TLS_CERTIFICATE_EXPIRED) reasons.emplace_back("it has expired");
  if (problems & G_TLS_CERTIFICATE_REVOKED) reasons.emplace_back("it has been revoked");
  if (problems & G_TLS_CERTIFICATE_INSECURE) reasons.emplace_back("it uses an insecure algorithm");
  std::string why;
  for (const auto& reason : reasons) why += (why.empty() ? "" : ", ") + reason;
  if (why.empty()) why = "it could not be checked";
  return {.title = "The terminal's server cannot be trusted",
          .address = address,
          .paragraphs = {fmt::format("The certificate of its server, {}, was refused: {}. Nothing was sent to it.",
                                     serverOf(address), why),
                         "This does not pass by waiting, so it is not tried again by itself. Check this computer's "
                         "date and time, or ask the terminal's administrators."},
          .retryInSeconds = {},
          .waitingForSeconds = {}};
}

ErrorPage waitingPage(const std::string& address, int waitedSeconds) {
  return {.title = "Waiting for the terminal",
          .address = address,
          .paragraphs = {fmt::format("Its server, {}, has not answered yet. The page appears here as soon as it does.",
                                     serverOf(address))},
          .retryInSeconds = {},
          .waitingForSeconds = waitedSeconds};
}

void tryAgainNow(Recovery* recovery);
void failTransiently(Recovery* recovery, const std::string& address, ErrorPage page);
void showPage(Recovery* recovery, ErrorPage page);

// Ends the timer `source` names, if any, and forgets it.
void removeSource(guint& source) {
  if (source) g_source_remove(source);
  source = 0;
}

void stopWaitingForAnswer(Recovery* recovery) { removeSource(recovery->answerTimer); }

// The program gives the load under way up itself: its own end comes later and reads as
// stopped, which is no failure of its own; this is the failure.
void giveUp(Recovery* recovery, const std::string& address, ErrorPage page) {
  recovery->stopping = true;
  webkit_web_view_stop_loading(recovery->view);
  failTransiently(recovery, address, std::move(page));
}

// The server kept silent: the load is given up and counts as a failure that may pass.
gboolean onAnswerTimeout(gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  recovery->answerTimer = 0;
  // A load that ended without telling (a web process that went, a certificate refused) is
  // not waiting any more.
  if (recovery->gone || !webkit_web_view_is_loading(recovery->view)) return G_SOURCE_REMOVE;
  const std::string address = webkit_web_view_get_uri(recovery->view);
  log::error("loading {} failed: no answer in {} s", address, answerTimeoutSeconds());
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "no answer in %u s", answerTimeoutSeconds());
  ErrorPage page = unreachablePage(address, error);
  g_error_free(error);
  giveUp(recovery, address, std::move(page));
  return G_SOURCE_REMOVE;
}

void stopWatchingArrival(Recovery* recovery) {
  removeSource(recovery->stallTimer);
  if (recovery->watchedResource) {
    g_signal_handlers_disconnect_by_data(recovery->watchedResource, recovery);
    g_object_unref(recovery->watchedResource);
  }
  recovery->watchedResource = nullptr;
}

void stopWaitingToShow(Recovery* recovery) { removeSource(recovery->waitingTimer); }

// A load of the program's own has had no answer for a few seconds: rather than a blank or an
// old page, the person reads what the program waits for, and since when. The load goes on
// beneath; its page replaces this one when it comes.
gboolean onWaitingTimeout(gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  recovery->waitingTimer = 0;
  if (recovery->gone || !recovery->answerTimer) return G_SOURCE_REMOVE;
  const char* uri = webkit_web_view_get_uri(recovery->view);
  const std::string address = uri ? uri : recovery->startAddress;
  recovery->address = address;
  showPage(recovery, waitingPage(address, kWaitingShownAfterSeconds));
  return G_SOURCE_REMOVE;
}

ErrorPage cutOffPage(const std::string& address) {
  return {.title = "The terminal cannot be reached",
          .address = address,
          .paragraphs = {fmt::format("Its server, {}, stopped sending the page half-way.", serverOf(address)),
                         "It is tried again by itself, and at once when the network comes back."},
          .retryInSeconds = {},
          .waitingForSeconds = {}};
}

// The page began to arrive and then nothing more came: given up, as a server that never
// answered is.
gboolean onStallTimeout(gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  recovery->stallTimer = 0;
  if (recovery->gone) return G_SOURCE_REMOVE;
  const char* uri = webkit_web_view_get_uri(recovery->view);
  const std::string address = uri ? uri : recovery->startAddress;
  stopWatchingArrival(recovery);
  log::error("loading {} failed: it stalled half-way, with nothing more in {} s", address, stallTimeoutSeconds());
  giveUp(recovery, address, cutOffPage(address));
  return G_SOURCE_REMOVE;
}

struct ArrivalCheck {
  // Held, so that the recovery it carries outlives the wait.
  WebKitWebView* view;
  std::uint64_t load;
  guint64 announced;
  std::string address;
};

void onArrivedData(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ArrivalCheck> check(static_cast<ArrivalCheck*>(data));
  gsize received = 0;
  GError* error = nullptr;
  guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source), result, &received, &error);
  g_free(bytes);
  Recovery* recovery = recoveryOf(check->view);
  g_object_unref(check->view);
  if (error) {
    log::debug("the page of {} could not be measured: {}", check->address, error->message);
    g_error_free(error);
    return;
  }
  // Another load has taken the window since: this page is not shown any more.
  if (!recovery || recovery->gone || recovery->loadsBegun != check->load || received >= check->announced) return;
  log::error("loading {} failed: the connection ended after {} of {} bytes", check->address, received,
             check->announced);
  failTransiently(recovery, check->address, cutOffPage(check->address));
}

// A connection that ends before the length its server announced reaches the engine as a page
// that ended: it reports the load finished and shows the half that came. So the page's length
// is measured against the announced one; only a body without a content coding can be.
void checkArrivedWhole(Recovery* recovery, WebKitWebResource* resource) {
  WebKitURIResponse* response = webkit_web_resource_get_response(resource);
  const guint64 announced = response ? webkit_uri_response_get_content_length(response) : 0;
  if (announced == 0) return;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* coding = headers ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
  if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return;
  const char* uri = webkit_web_resource_get_uri(resource);
  webkit_web_resource_get_data(resource, nullptr, onArrivedData,
                               new ArrivalCheck{WEBKIT_WEB_VIEW(g_object_ref(recovery->view)), recovery->loadsBegun,
                                                announced, uri ? uri : recovery->startAddress});
}

void restartStallTimer(Recovery* recovery) {
  removeSource(recovery->stallTimer);
  recovery->stallTimer = g_timeout_add_seconds(stallTimeoutSeconds(), onStallTimeout, recovery);
}

// Watches a committed page of the program's own until its main resource has arrived whole:
// other resources of the page that hang (a script of another site, say) leave a usable page
// and do not count.
void watchArrival(Recovery* recovery) {
  stopWatchingArrival(recovery);
  WebKitWebResource* resource = webkit_web_view_get_main_resource(recovery->view);
  if (!resource) return;
  recovery->watchedResource = WEBKIT_WEB_RESOURCE(g_object_ref(resource));
  const auto arrived = +[](WebKitWebResource* resource, gpointer data) {
    auto* recovery = static_cast<Recovery*>(data);
    checkArrivedWhole(recovery, resource);
    stopWatchingArrival(recovery);
  };
  g_signal_connect(resource, "finished", G_CALLBACK(arrived), recovery);
  g_signal_connect(resource, "failed", G_CALLBACK(+[](WebKitWebResource*, GError*, gpointer data) {
                     stopWatchingArrival(static_cast<Recovery*>(data));
                   }),
                   recovery);
  restartStallTimer(recovery);
}

gboolean onTimer(gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  recovery->timer = 0;
  tryAgainNow(recovery);
  return G_SOURCE_REMOVE;
}

void cancelTimer(Recovery* recovery) { removeSource(recovery->timer); }

void planAttempt(Recovery* recovery, RetrySchedule::Clock::time_point when) {
  cancelTimer(recovery);
  const auto wait = std::max(RetrySchedule::Clock::duration::zero(), when - RetrySchedule::Clock::now());
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
  recovery->timer = g_timeout_add(static_cast<guint>(milliseconds), onTimer, recovery);
}

void tryAgainNow(Recovery* recovery) {
  if (recovery->gone || recovery->address.empty()) return;
  cancelTimer(recovery);
  recovery->schedule.attemptStarted(RetrySchedule::Clock::now());
  log::debug("loading {} again", recovery->address);
  recovery->programLoad = recovery->address;
  // The page shown said when this attempt would come; from now on it says that it runs.
  if (recovery->pageView) showPage(recovery, waitingPage(recovery->address, 0));
  recovery->load(recovery->view, recovery->address);
}

// The page's button navigates to the address; any navigation of the page's own view other
// than to its content is taken as that request and carried out in the window's view.
gboolean onPageDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                            gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* recovery = static_cast<Recovery*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && g_strcmp0(uri, "about:blank") == 0) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) tryAgainNow(recovery);
  return TRUE;
}

void hidePage(Recovery* recovery);

// Back, from the program's page, is the document the view showed before the load that
// failed: it is still there beneath the page. Nothing more is tried by itself.
void goBack(Recovery* recovery) {
  if (!recovery->committed) return;
  log::debug("the page for {} was left for the document before it", recovery->address);
  cancelTimer(recovery);
  recovery->schedule.succeeded();
  hidePage(recovery);
}

gboolean onPageKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (event->keyval == GDK_KEY_Left && modifiers == GDK_MOD1_MASK) {
    goBack(recovery);
    return TRUE;
  }
  const BrowserKey key = browserKeyOf(event);
  if (key != BrowserKey::Reload && key != BrowserKey::ReloadBypassingCache) return FALSE;
  tryAgainNow(recovery);
  return TRUE;
}

// The mouse's back button, as in the window's view.
gboolean onPageButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button != 8) return FALSE;
  if (event->type == GDK_BUTTON_PRESS) goBack(static_cast<Recovery*>(data));
  return TRUE;
}

void onPageViewDestroyed(GtkWidget*, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  g_signal_handlers_disconnect_by_data(recovery->pageView, recovery);
  recovery->pageView = nullptr;
}

void showPage(Recovery* recovery, ErrorPage page) {
  if (recovery->gone) return;
  if (!recovery->pageView) {
    // A view of its own: none of the window view's scripts, handlers and schemes' callers,
    // and the page's content is loaded under no address, so it runs at an opaque origin.
    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-developer-extras", FALSE, nullptr);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    recovery->pageView =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_view_get_context(recovery->view),
                                     "settings", settings, "user-content-manager", content, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_signal_connect(recovery->pageView, "decide-policy", G_CALLBACK(onPageDecidePolicy), recovery);
    g_signal_connect(recovery->pageView, "key-press-event", G_CALLBACK(onPageKey), recovery);
    g_signal_connect(recovery->pageView, "button-press-event", G_CALLBACK(onPageButton), recovery);
    g_signal_connect(recovery->pageView, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     nullptr);
    g_signal_connect(recovery->pageView, "destroy", G_CALLBACK(onPageViewDestroyed), recovery);
    gtk_overlay_add_overlay(recovery->overlay, GTK_WIDGET(recovery->pageView));
    gtk_widget_show(GTK_WIDGET(recovery->pageView));
  }
  log::error("showing the page \"{}\" for {}", page.title, page.address);
  const std::string html = renderErrorPage(page);
  webkit_web_view_load_html(recovery->pageView, html.c_str(), nullptr);
  gtk_widget_grab_focus(GTK_WIDGET(recovery->pageView));
}

void hidePage(Recovery* recovery) {
  if (!recovery->pageView) return;
  gtk_widget_destroy(GTK_WIDGET(recovery->pageView));
  gtk_widget_grab_focus(GTK_WIDGET(recovery->view));
}

// What the attempts after a failed load of `address` load: the address itself when the
// program asked for it, else the start address. A page that led the window to an address that
// keeps failing must not keep the person there.
void chooseAttemptAddress(Recovery* recovery, const std::string& address, ErrorPage& page) {
  recovery->address = recovery->loadByProgram ? address : recovery->startAddress;
  if (recovery->address != address)
    page.paragraphs.emplace_back("Trying again opens the terminal's start page, " + recovery->startAddress + ".");
}

void failTransiently(Recovery* recovery, const std::string& address, ErrorPage page) {
  chooseAttemptAddress(recovery, address, page);
  const auto now = RetrySchedule::Clock::now();
  const auto when = recovery->schedule.failedTransiently(now);
  page.retryInSeconds = static_cast<int>(std::chrono::ceil<std::chrono::seconds>(when - now).count());
  showPage(recovery, std::move(page));
  planAttempt(recovery, when);
}

void failPermanently(Recovery* recovery, const std::string& address, ErrorPage page) {
  chooseAttemptAddress(recovery, address, page);
  recovery->schedule.failedPermanently();
  cancelTimer(recovery);
  showPage(recovery, std::move(page));
}

struct CancelledLoad {
  // Held, so that the recovery it carries outlives the wait.
  WebKitWebView* view;
  std::uint64_t load;
  std::string address;
};

// A load of the program's own that the engine cancelled with no other load after it (the
// engine gives up on some slow networks that way) is a failure; one that another load
// replaced is not. The replacing load begins only after the cancel is told, so the judgement
// waits a moment.
gboolean judgeCancelledLoad(gpointer data) {
  std::unique_ptr<CancelledLoad> cancelled(static_cast<CancelledLoad*>(data));
  Recovery* recovery = recoveryOf(cancelled->view);
  g_object_unref(cancelled->view);
  if (!recovery || recovery->gone || recovery->loadsBegun != cancelled->load ||
      webkit_web_view_is_loading(recovery->view))
    return G_SOURCE_REMOVE;
  log::error("loading {} failed: the load was cancelled", cancelled->address);
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "the load was cancelled");
  ErrorPage page = unreachablePage(cancelled->address, error);
  g_error_free(error);
  failTransiently(recovery, cancelled->address, std::move(page));
  return G_SOURCE_REMOVE;
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, char* failingUri, GError* error, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  stopWaitingForAnswer(recovery);
  stopWaitingToShow(recovery);
  stopWatchingArrival(recovery);
  if (recovery->gone || !isTerminal(recovery, failingUri)) return FALSE;
  if (isStoppedLoad(error)) {
    const bool cancelledByEngine = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
                                   g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (!cancelledByEngine || !recovery->loadByProgram || recovery->stopping) return FALSE;
    g_timeout_add(200, judgeCancelledLoad,
                  new CancelledLoad{WEBKIT_WEB_VIEW(g_object_ref(recovery->view)), recovery->loadsBegun, failingUri});
    // The judgement is the program's: the engine's own page for a cancelled load ("Operation
    // was cancelled", shown for some cancellations) would be a load of its own, which both
    // hides the failure and ends the program's watch over the start.
    return TRUE;
  }
  log::error("loading {} failed: {}", failingUri, error->message);
  failTransiently(recovery, failingUri, unreachablePage(failingUri, error));
  return TRUE;
}

// Runs after the development authority had its say (dev_trust.cpp): what reaches this was
// vouched for by nobody.
gboolean onTlsFailed(WebKitWebView*, char* failingUri, GTlsCertificate*, GTlsCertificateFlags problems, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  stopWaitingForAnswer(recovery);
  if (recovery->gone || !isTerminal(recovery, failingUri)) return FALSE;
  log::error("the certificate of {} was refused", failingUri);
  failPermanently(recovery, failingUri, certificatePage(failingUri, problems));
  return TRUE;
}

// A server error of the terminal's origin is answered with the program's page rather than
// the server's: the page is the same for every failure, says that an attempt is planned and
// when, and the attempts run under it unseen; the server's own page would have to be loaded
// again for each attempt, flashing, and is often a proxy's page that offers no way on.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (recovery->gone || type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(responseDecision)) return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(responseDecision);
  const guint status = webkit_uri_response_get_status_code(response);
  const char* uri = webkit_uri_response_get_uri(response);
  if (status < 500 || status > 599 || !isTerminal(recovery, uri)) return FALSE;
  log::error("{} answered {}", uri, status);
  webkit_policy_decision_ignore(decision);
  failTransiently(recovery, uri, serverErrorPage(uri, status));
  return TRUE;
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (recovery->gone) return;
  if (event == WEBKIT_LOAD_STARTED) {
    ++recovery->loadsBegun;
    recovery->stopping = false;
    stopWatchingArrival(recovery);
    const char* address = webkit_web_view_get_uri(view);
    const std::string started = address ? address : "";
    recovery->loadByProgram = !recovery->programLoad.empty() && started == recovery->programLoad;
    if (recovery->loadByProgram) recovery->programLoad.clear();
    log::debug("a load of {} began, asked for by {}", started, recovery->loadByProgram ? "the program" : "a page");
  }
  // A redirect is an answer; the load then waits for the next one.
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    stopWaitingForAnswer(recovery);
    // Only the program's own loads are bounded: a page of the terminal that takes long to
    // answer (a report, an export) waits as long as the engine waits.
    if (!recovery->loadByProgram || !isTerminal(recovery, webkit_web_view_get_uri(view))) return;
    recovery->answerTimer = g_timeout_add_seconds(answerTimeoutSeconds(), onAnswerTimeout, recovery);
    if (event == WEBKIT_LOAD_STARTED && !recovery->waitingTimer)
      recovery->waitingTimer = g_timeout_add_seconds(kWaitingShownAfterSeconds, onWaitingTimeout, recovery);
    return;
  }
  stopWaitingForAnswer(recovery);
  stopWaitingToShow(recovery);
  if (event == WEBKIT_LOAD_FINISHED) {
    // The engine may tell the load's end before its main resource's.
    if (recovery->watchedResource) checkArrivedWhole(recovery, recovery->watchedResource);
    stopWatchingArrival(recovery);
    return;
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  recovery->committed = true;
  recovery->schedule.succeeded();
  cancelTimer(recovery);
  hidePage(recovery);
  if (recovery->loadByProgram) watchArrival(recovery);
}

// Each step of a page's arrival puts the stall off.
void onProgress(WebKitWebView*, GParamSpec*, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (recovery->stallTimer) restartStallTimer(recovery);
}

void onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (!available || recovery->gone) return;
  if (auto when = recovery->schedule.networkAvailable(RetrySchedule::Clock::now())) {
    log::debug("the network is back; loading {} again soon", recovery->address);
    planAttempt(recovery, *when);
  }
}

// The window is going: no attempt may outlive it.
void onViewDestroyed(GtkWidget*, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  recovery->gone = true;
  cancelTimer(recovery);
  stopWaitingForAnswer(recovery);
  stopWaitingToShow(recovery);
  stopWatchingArrival(recovery);
  if (recovery->monitorHandler) g_signal_handler_disconnect(recovery->monitor, recovery->monitorHandler);
  recovery->monitorHandler = 0;
  if (recovery->pageView) gtk_widget_destroy(GTK_WIDGET(recovery->pageView));
  g_signal_handlers_disconnect_by_data(recovery->view, recovery);
}

}  // namespace

void recoverFailedLoads(GtkOverlay* overlay, WebKitWebView* view, const std::string& terminalAddress,
                        AddressLoader load) {
  auto* recovery = new Recovery;
  recovery->overlay = overlay;
  recovery->view = view;
  recovery->terminalOrigin = originOf(terminalAddress);
  recovery->startAddress = terminalAddress;
  // The view's first load is the program's, of the start address.
  recovery->programLoad = terminalAddress;
  recovery->load = std::move(load);
  g_object_set_data_full(G_OBJECT(view), kStateKey, recovery,
                         [](gpointer data) { delete static_cast<Recovery*>(data); });
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), recovery);
  // After the handler that lets the development authority vouch for a certificate.
  g_signal_connect_after(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsFailed), recovery);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), recovery);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), recovery);
  g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(onProgress), recovery);
  g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroyed), recovery);
  recovery->monitor = g_network_monitor_get_default();
  recovery->monitorHandler =
      g_signal_connect(recovery->monitor, "network-changed", G_CALLBACK(onNetworkChanged), recovery);
}

bool showCrashPage(WebKitWebView* view, const std::string& address) {
  auto* recovery = recoveryOf(view);
  if (!recovery || recovery->gone) return false;
  failPermanently(recovery, address, crashPage(address));
  return true;
}

}  // namespace orvane::gtk
