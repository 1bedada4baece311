#include "platform/gtk/web_view.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "base/http/http.hpp"
#include "base/log/log.hpp"
#include "base/random/random.hpp"
#include "platform/gtk/browser_keys.hpp"
#include "platform/gtk/crash_recovery.hpp"
#include "platform/gtk/dev_trust.hpp"
#include "platform/gtk/download_bar.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/drops.hpp"
#include "platform/gtk/load_recovery.hpp"
#include "platform/gtk/origin.hpp"
#include "platform/gtk/web_extension/message.hpp"
#include "platform/gtk/window_settings.hpp"
#include "platform/handoff/pending_answer.hpp"

namespace orvane::gtk {
namespace {

constexpr const char* kRecordKey = "orvane-window-record";

WindowRecord* recordOf(WebKitWebView* view) {
  return view ? static_cast<WindowRecord*>(g_object_get_data(G_OBJECT(view), kRecordKey)) : nullptr;
}

void finishWithError(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Header lines are handed to libsoup as they are, so a name or value that would break the
// line structure is left out rather than passed on.
bool isSafeHeader(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (char c : name)
    if (c <= ' ' || c == ':' || c == 0x7f) return false;
  for (char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

void finishWithResponse(WebKitURISchemeRequest* request, const http::Response& response) {
  GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(response.body.size()));
  g_object_unref(stream);

  const std::string reason(http::reasonPhrase(response.status));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status),
                                        reason.empty() ? nullptr : reason.c_str());
  if (auto type = response.headers.get("Content-Type"))
    webkit_uri_scheme_response_set_content_type(answer, std::string(*type).c_str());
  // Setting the header list replaces what set_content_type stored, so Content-Type has to be
  // part of the list as well; it is, because it comes from the same header entries.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers.entries)
    if (isSafeHeader(name, value)) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);

  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
}

std::optional<std::string> headerOf(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return std::nullopt;
  const char* value = soup_message_headers_get_one(headers, name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Method, address and headers of a request; its body is read separately.
http::Request readHead(WebKitURISchemeRequest* request) {
  http::Request result;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  result.method = method ? method : "GET";
  result.uri = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer data) { static_cast<http::Headers*>(data)->add(name, value); },
        &result.headers);
  }
  return result;
}

// An "ipc" request as the answer's way back holds it (handoff::answerOnce), with the view
// that made it.
class SchemeRequest final : public handoff::HeldRequest {
 public:
  SchemeRequest(WebKitURISchemeRequest* request, std::weak_ptr<ViewPort> port)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), port_(std::move(port)) {}

  bool receiverPresent() const override {
    auto port = port_.lock();
    return port && port->attached();
  }
  void finish(http::Response response) override { finishWithResponse(request_, response); }
  void fail(std::string_view reason) override { finishWithError(request_, std::string(reason).c_str()); }
  void release() override { g_object_unref(request_); }

 private:
  WebKitURISchemeRequest* request_;
  std::weak_ptr<ViewPort> port_;
};

// Reads an "ipc" request's body on the main loop, a piece at a time, so that a slow or large
// body never holds up the window, and stops as soon as it is larger than the call may be.
class BodyReader : public std::enable_shared_from_this<BodyReader> {
 public:
  using Respond = std::function<void(http::Response)>;

  BodyReader(GInputStream* body, bridge::DocumentId document, http::Request head, std::size_t limit, Respond respond,
             std::weak_ptr<ViewPort> port, decltype(shell::WebViewHooks::onIpcRequest) deliver)
      : body_(body),
        document_(document),
        request_(std::move(head)),
        limit_(limit),
        respond_(std::move(respond)),
        port_(std::move(port)),
        deliver_(std::move(deliver)) {}
  ~BodyReader() { g_object_unref(body_); }

  void next() {
    auto* self = new std::shared_ptr<BodyReader>(shared_from_this());
    g_input_stream_read_bytes_async(body_, kPiece, G_PRIORITY_DEFAULT, nullptr, &BodyReader::onRead, self);
  }

 private:
  static constexpr gsize kPiece = 64 * 1024;

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<BodyReader>> holder(static_cast<std::shared_ptr<BodyReader>*>(data));
    BodyReader& reader = **holder;
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!bytes) {
      std::string text = error ? error->message : "unknown error";
      if (error) g_error_free(error);
      reader.respond_(http::Response::text(500, "text/plain", "could not read the request body: " + text));
      return;
    }
    gsize size = 0;
    const auto* data8 = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
    if (size == 0) {
      g_bytes_unref(bytes);
      reader.finish();
      return;
    }
    reader.request_.body.insert(reader.request_.body.end(), data8, data8 + size);
    g_bytes_unref(bytes);
    // Past the limit the rest is not read: the part read already is too large, and the
    // bridge words the refusal.
    if (reader.request_.body.size() > reader.limit_)
      reader.finish();
    else
      reader.next();
  }

  void finish() {
    // A call whose web view has gone while its body was read goes nowhere.
    auto port = port_.lock();
    if (!port || !port->attached()) return;
    std::shared_ptr<bridge::WebViewPort> webview = port;
    deliver_(webview, document_, std::move(request_), std::move(respond_));
  }

  GInputStream* body_;
  bridge::DocumentId document_;
  http::Request request_;
  std::size_t limit_;
  Respond respond_;
  std::weak_ptr<ViewPort> port_;
  decltype(shell::WebViewHooks::onIpcRequest) deliver_;
};

// The document that sent an "ipc" request, from the stamp the web process extension put in
// its fragment; the fragment is taken off the address either way. 0 when there is no valid
// stamp: the page wrote the fragment itself, or the request did not pass the extension.
bridge::DocumentId takeDocumentStamp(std::string& uri, const std::string& key) {
  const std::size_t hash = uri.find('#');
  if (hash == std::string::npos) return 0;
  const bridge::DocumentId document = documentOfStamp(std::string_view(uri).substr(hash + 1), key);
  uri.erase(hash);
  return document;
}

void onIpcScheme(WebKitURISchemeRequest* request, gpointer) {
  WindowRecord* record = recordOf(webkit_uri_scheme_request_get_web_view(request));
  if (!record || !record->hooks.onIpcRequest || !record->hooks.screenIpcRequest) {
    finishWithError(request, "no handler for this request");
    return;
  }
  std::function<void(http::Response)> respond =
      handoff::answerOnce(record->registry->loop(), std::make_unique<SchemeRequest>(request, record->port));
  http::Request head = readHead(request);
  const bridge::DocumentId document = takeDocumentStamp(head.uri, record->registry->stampKey());
  // The hooks may close the window; keep what they need alive across the calls.
  auto hooks = record->hooks;
  auto port = record->port;
  // The document is judged now, as the request arrives. A call that ends here has been
  // answered, or is left unanswered and fails when its answer callback goes: its body is
  // never read.
  const auto limit = hooks.screenIpcRequest(port, document, head, respond);
  if (!limit) return;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    hooks.onIpcRequest(port, document, std::move(head), std::move(respond));
    return;
  }
  std::make_shared<BodyReader>(body, document, std::move(head), *limit, std::move(respond), port, hooks.onIpcRequest)
      ->next();
}

void onLocalScheme(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WindowRecord* record = recordOf(view);
  if (!record || !record->hooks.onLocalRequest) {
    finishWithError(request, "no handler for this request");
    return;
  }
  std::string origin = headerOf(request, "Origin").value_or("");
  if (origin.empty()) origin = record->committedUri.empty() ? "null" : originOf(record->committedUri);
  auto hook = record->hooks.onLocalRequest;
  http::Response response = hook(localRequestUri(webkit_uri_scheme_request_get_uri(request)), origin);
  finishWithResponse(request, response);
}

// A page message, sent by the web process extension with the document that posted it and
// that document's address (platform/gtk/web_extension). The extension already refuses
// frames and replaced documents; here a message is refused when its document is not of the
// origin that the window has committed since, which covers a message still in flight when
// the main frame committed another document. The window's address cannot stand in for the
// sender's: during a navigation it is the target's while the old document still runs.
gboolean onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (g_strcmp0(webkit_user_message_get_name(message), kPageMessageName) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kPageMessageType))) return TRUE;
  const char* address = nullptr;
  guint64 document = 0;
  const char* text = nullptr;
  g_variant_get(parameters, "(&st&s)", &address, &document, &text);
  if (!record->hooks.onMessage) return TRUE;
  if (record->committedUri.empty() || originOf(address) != originOf(record->committedUri)) {
    log::debug("page message from {} dropped: the window shows {} now", address, record->committedUri);
    return TRUE;
  }
  auto hook = record->hooks.onMessage;
  auto port = record->port;
  hook(port, document, std::string(address), std::string(text));
  return TRUE;
}

// The host's "ipc" scheme answers calls; it never serves a document, so no frame may
// navigate to it (a redirect to it included).
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri && g_ascii_strncasecmp(uri, "ipc:", 4) == 0) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// A new document in the main frame: from now on it is the only one whose messages count, and
// what the previous document held is released.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* record = static_cast<WindowRecord*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  record->committedUri = uri ? uri : "";
  record->port->setCommittedUrl(record->committedUri);
  if (record->hooks.onDocumentCommitted) {
    auto hook = record->hooks.onDocumentCommitted;
    auto port = record->port;
    hook(port);
  }
}

gboolean onTlsErrors(WebKitWebView* view, char* failingUri, GTlsCertificate* certificate, GTlsCertificateFlags,
                     gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (!allowVouchedCertificate(record->profile->context, record->profile->devCa, failingUri, certificate,
                               record->devTrustedHosts))
    return FALSE;
  webkit_web_view_load_uri(view, failingUri);
  return TRUE;
}

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  if (!WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return FALSE;
  // The committed document asks; during a navigation the view's address is already the
  // target's.
  if (record->committedUri.empty() || !mayReadClipboard(record->committedUri, record->startUrl)) return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  return record->registry->holdClose(record) ? TRUE : FALSE;
}

// What the person is told of each download that closing the window stopped.
constexpr const char* kStoppedOnClose = "the download was stopped when the window was closed";
// How long a closing window waits at most for its downloads to end and for the notifications
// that tell it to reach the desktop: an engine or a notification server that does not answer
// must not keep the program.
constexpr guint kMostClosingWaitMs = 5000;
constexpr guint kClosingPollMs = 50;

std::string namesInWords(const std::vector<std::string>& names) {
  std::string words;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) words += i + 1 == names.size() ? " and " : ", ";
    words += "\u201c" + names[i] + "\u201d";
  }
  return words;
}

void onWindowDestroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  auto hook = record->hooks.onDestroyed;
  auto port = record->port;
  if (hook) hook(port);
  port->detach();
  if (record->view) {
    g_signal_handlers_disconnect_by_data(record->view, record);
    g_object_set_data(G_OBJECT(record->view), kRecordKey, nullptr);
  }
  g_signal_handlers_disconnect_by_data(record->window, record);
  record->registry->forget(record);
}

std::string startUrlOf(const config::WebViewAddress& address) {
  switch (address.kind) {
    case config::WebViewAddress::Kind::External:
    case config::WebViewAddress::Kind::CustomProtocol: return address.value;
    case config::WebViewAddress::Kind::App: {
      std::string_view path = address.value;
      while (path.starts_with('/')) path.remove_prefix(1);
      return std::string(kLocalOrigin) + "/" + std::string(path);
    }
  }
  return address.value;
}

// Loads `address` in the window's view. A development build settles the development
// authority's word for an HTTPS host first, until it has been given once (dev_trust.hpp).
void loadAddress(WindowRecord* record, const std::string& address) {
  GTlsCertificate* authority = record->profile->devCa;
  if (authority) {
    GUri* uri = g_uri_parse(address.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (uri && g_uri_get_host(uri) && record->devTrustedHosts.contains(g_uri_get_host(uri))) authority = nullptr;
    if (uri) g_uri_unref(uri);
  }
  loadTrustingDevAuthority(record->view, record->profile->context, authority, address,
                           [record](const std::string& host) { record->devTrustedHosts.insert(host); });
}

}  // namespace

// The WebKit calls of a view's script queue: scripts go to the web process extension with the
// document they are for.
class PageScripts final : public handoff::ScriptTarget {
 public:
  void attach(WebKitWebView* view) { view_ = view; }
  bool attached() const override { return view_ != nullptr; }

  void evaluate(bridge::DocumentId document, std::vector<std::string> scripts) override {
    // The extension runs each script on its own, so one that throws or does not parse keeps
    // no other from running; what throws goes to the page's console.
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new(kEvaluateMessageName, scriptsVariant(document, scripts)), nullptr, nullptr,
        nullptr);
  }

  void evaluate(bridge::DocumentId document, std::string script, bridge::WebViewPort::EvalDone done) override {
    auto* box = new bridge::WebViewPort::EvalDone(std::move(done));
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new(kEvaluateWithReplyMessageName, scriptsVariant(document, {script})), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<bridge::WebViewPort::EvalDone> callback(static_cast<bridge::WebViewPort::EvalDone*>(data));
          GError* error = nullptr;
          WebKitUserMessage* reply =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
          std::optional<std::string> outcome;
          if (!reply) {
            outcome = error ? error->message : "the script was not run";
          } else {
            GVariant* parameters = webkit_user_message_get_parameters(reply);
            const char* text = "the web process answered in a form it should not";
            if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(kEvaluateReplyType)))
              g_variant_get(parameters, "(&s)", &text);
            if (*text) outcome = text;
          }
          if (reply) g_object_unref(reply);
          if (error) g_error_free(error);
          (*callback)(std::move(outcome));
        },
        box);
  }

 private:
  static GVariant* scriptsVariant(bridge::DocumentId document, const std::vector<std::string>& scripts) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    for (const auto& script : scripts) {
      // Message parameters must be valid UTF-8; what the bridge writes always is.
      if (g_utf8_validate(script.data(), static_cast<gssize>(script.size()), nullptr))
        g_variant_builder_add_value(&builder, g_variant_new_take_string(g_strndup(script.data(), script.size())));
    }
    return g_variant_new("(t@as)", static_cast<guint64>(document), g_variant_builder_end(&builder));
  }

  WebKitWebView* view_ = nullptr;
};

ViewPort::ViewPort(std::string label, std::shared_ptr<LoopState> loop)
    : label_(std::move(label)), page_(std::make_shared<PageScripts>()), scripts_(std::move(loop), page_) {}

void ViewPort::attach(WebKitWebView* view) { page_->attach(view); }
void ViewPort::detach() { page_->attach(nullptr); }
bool ViewPort::attached() const { return page_->attached(); }

std::string ViewPort::currentUrl() const {
  if (!attached()) return {};
  return committedUrl_;
}

void ViewPort::evaluateScript(bridge::DocumentId document, std::string script, EvalDone done) {
  scripts_.evaluate(document, std::move(script), std::move(done));
}

WindowRegistry::WindowRegistry(std::shared_ptr<LoopState> loop)
    : loop_(std::move(loop)),
      profiles_({.ipcScheme = onIpcScheme,
                 .localScheme = onLocalScheme,
                 .extensionData = [this] { return extensionData(); },
                 .made = [this](WebKitWebContext* context) { downloads_.watch(context); }}) {
  std::uint8_t bytes[32];
  random::fillRandomBytes(bytes, "the web process extension's stamp key");
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::uint8_t byte : bytes) {
    stampKey_ += kHex[byte >> 4];
    stampKey_ += kHex[byte & 0xf];
  }
}

WindowRegistry::~WindowRegistry() {
  self_.reset();
  destroyAll();
}

bool WindowRegistry::holdClose(WindowRecord* record) {
  // Only the window whose closing ends the program takes the downloads with it.
  if (windows_.size() > 1) return false;
  if (closing_) return true;
  if (closeQuestion_) {
    gtk_window_present(GTK_WINDOW(closeQuestion_));
    return true;
  }
  const auto names = downloads_.running();
  if (names.empty()) return false;
  const bool one = names.size() == 1;
  const std::string question =
      one ? "Stop the download and close?" : "Stop " + std::to_string(names.size()) + " downloads and close?";
  const std::string detail = namesInWords(names) + (one ? " has" : " have") +
                             " not finished. Closing the window stops " + (one ? "it" : "them") +
                             " and removes what has arrived so far.";
  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(record->window),
                                             GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Stop downloads?");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Keep the Window Open", GTK_RESPONSE_CANCEL);
  GtkWidget* stop = gtk_dialog_add_button(GTK_DIALOG(dialog), "_Stop and Close", GTK_RESPONSE_ACCEPT);
  gtk_style_context_add_class(gtk_widget_get_style_context(stop), "destructive-action");
  // Enter and Escape keep the work: stopping takes a choice of its own.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  g_signal_connect(dialog, "response", G_CALLBACK(onCloseAnswer), this);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* dialog, gpointer data) {
                     auto* registry = static_cast<WindowRegistry*>(data);
                     if (registry->closeQuestion_ == dialog) registry->closeQuestion_ = nullptr;
                   }),
                   this);
  closeQuestion_ = dialog;
  closeQuestionFor_ = record->settings.label;
  log::debug("closing asks whether to stop {} running downloads", names.size());
  gtk_widget_show(dialog);
  return true;
}

void WindowRegistry::onCloseAnswer(GtkDialog* dialog, gint response, gpointer data) {
  auto* registry = static_cast<WindowRegistry*>(data);
  const std::string label = registry->closeQuestionFor_;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response == GTK_RESPONSE_ACCEPT) registry->stopDownloadsAndClose(label);
}

void WindowRegistry::stopDownloadsAndClose(const std::string& label) {
  auto found = windows_.find(label);
  if (found == windows_.end() || closing_) return;
  closing_ = true;
  // The window goes from the screen at once; the program ends when the downloads have.
  gtk_widget_hide(found->second->window);
  struct Wait {
    std::weak_ptr<WindowRegistry*> registry;
    std::string label;
    guint waited = 0;
    bool downloadsEnded = false;
  };
  auto wait = std::make_shared<Wait>(Wait{self_, label});
  downloads_.stopAll(kStoppedOnClose, [wait] { wait->downloadsEnded = true; });
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kClosingPollMs,
      [](gpointer data) -> gboolean {
        auto& wait = **static_cast<std::shared_ptr<Wait>*>(data);
        auto registry = wait.registry.lock();
        if (!registry) return G_SOURCE_REMOVE;
        wait.waited += kClosingPollMs;
        const bool told = platform::NotificationService::shared()->pending() == 0;
        if (!(wait.downloadsEnded && told) && wait.waited < kMostClosingWaitMs) return G_SOURCE_CONTINUE;
        if (!wait.downloadsEnded) log::error("downloads still running when the window closed");
        (*registry)->finishClosing(wait.label);
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Wait>(wait), [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
}

void WindowRegistry::finishClosing(const std::string& label) {
  if (auto found = windows_.find(label); found != windows_.end()) gtk_widget_destroy(found->second->window);
}

GVariant* WindowRegistry::extensionData() const {
  GVariantBuilder pages;
  g_variant_builder_init(&pages, G_VARIANT_TYPE("at"));
  for (guint64 page : bridgePages_) g_variant_builder_add(&pages, "t", page);
  return g_variant_new("(s@at)", stampKey_.c_str(), g_variant_builder_end(&pages));
}

void WindowRegistry::destroyAll() {
  popups_.closeAll();
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
}

void WindowRegistry::present(const std::string& activationToken) {
  if (windows_.empty()) return;
  auto main = windows_.find("main");
  GtkWindow* window = GTK_WINDOW((main != windows_.end() ? main : windows_.begin())->second->window);
  // The token carries the time of the user's action, which the window manager weighs against
  // focus stealing.
  if (!activationToken.empty()) gtk_window_set_startup_id(window, activationToken.c_str());
  gtk_window_present(window);
}

void WindowRegistry::forget(WindowRecord* record) {
  if (record->view) bridgePages_.erase(webkit_web_view_get_page_id(record->view));
  windows_.erase(record->settings.label);
  if (windows_.empty() && onLastWindowClosed) onLastWindowClosed();
}

std::expected<void, std::string> WindowRegistry::create(const config::WindowSettings& settings,
                                                        const shell::Profile& profile, const shell::WindowIcon& icon,
                                                        const shell::WebViewHooks& hooks) {
  if (windows_.contains(settings.label))
    return std::unexpected("a window labelled " + settings.label + " exists already");
  auto profileContext = profiles_.contextFor(settings, profile);
  if (!profileContext) return std::unexpected(profileContext.error());

  auto record = std::make_unique<WindowRecord>();
  WindowRecord* r = record.get();
  r->registry = this;
  r->settings = settings;
  r->hooks = hooks;
  r->startUrl = startUrlOf(settings.url);
  r->port = std::make_shared<ViewPort>(settings.label, loop_);
  r->profile = *profileContext;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : hooks.initScripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* viewSettings = webkit_settings_new();
  // No back-forward cache: a document that left the window is gone for the bridge (its calls'
  // answers were dropped and its downloads ended), so one the engine brought back would wait
  // forever on them; going back loads the page anew instead.
  g_object_set(viewSettings, "enable-javascript", !settings.javascriptDisabled, "enable-developer-extras", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE, nullptr);
  if (settings.userAgent) webkit_settings_set_user_agent(viewSettings, settings.userAgent->c_str());

  r->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", r->profile->context,
                                         "user-content-manager", content, "settings", viewSettings, nullptr));
  g_object_unref(content);
  g_object_unref(viewSettings);
  // Before anything can start the view's web process, which learns its bridge pages then.
  bridgePages_.insert(webkit_web_view_get_page_id(r->view));
  webkit_web_view_set_zoom_level(r->view, 1.0);
  if (settings.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(r->view, &clear);
  } else if (settings.backgroundColor) {
    const auto& c = *settings.backgroundColor;
    const GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(r->view, &color);
  }
  g_object_set_data(G_OBJECT(r->view), kRecordKey, r);
  r->port->attach(r->view);

  g_signal_connect(r->view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), r);
  g_signal_connect(r->view, "user-message-received", G_CALLBACK(onUserMessage), r);
  g_signal_connect(r->view, "decide-policy", G_CALLBACK(onDecidePolicy), r);
  g_signal_connect(r->view, "load-changed", G_CALLBACK(onLoadChanged), r);
  g_signal_connect(r->view, "permission-request", G_CALLBACK(onPermissionRequest), r);
  popups_.watch(r->view, r->profile->devCa);
  Downloads::allowDownloadsFrom(r->view);
  keepDropsInPage(r->view);
  recoverFromCrashes(r->view, r->startUrl);

  r->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  applyWindowSettings(GTK_WINDOW(r->window), settings, icon);
  followPageFullscreen(r->view, GTK_WINDOW(r->window));
  GtkOverlay* overlay = withBrowserKeys(r->view);
  recoverFailedLoads(overlay, r->view, r->startUrl, [](WebKitWebView* view, const std::string& address) {
    if (WindowRecord* record = recordOf(view)) loadAddress(record, address);
  });
  gtk_container_add(GTK_CONTAINER(r->window), withDownloadBar(r->view, GTK_WIDGET(overlay)));
  g_signal_connect(r->window, "delete-event", G_CALLBACK(onDeleteEvent), r);
  g_signal_connect(r->window, "destroy", G_CALLBACK(onWindowDestroy), r);

  windows_.emplace(settings.label, std::move(record));
  if (hooks.onCreated) hooks.onCreated(r->port);

  gtk_widget_show(GTK_WIDGET(r->view));
  if (settings.visible) {
    gtk_widget_show(r->window);
    if (settings.focus && settings.focusable) gtk_window_present(GTK_WINDOW(r->window));
  }
  loadAddress(r, r->startUrl);
  return {};
}

}  // namespace orvane::gtk
