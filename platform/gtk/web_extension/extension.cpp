// Runs inside each web process. For the pages of web views that carry the bridge (their ids
// come from the program with the process's initialisation data, so a page the program did
// not name, a window a page opened included, never takes part) it:
// - tells the documents of the page's main frame apart: each window object gets a number,
//   kept in a script world of its own that no page can reach, so the number stays with its
//   document whatever the document does, and comes back with it if the engine shows it again;
// - gives every top document the message function of the bridge (`window.ipc.postMessage`)
//   and sends each message with what only the engine knows: that the sender is the main
//   frame, that its document is still the one the frame shows, that document's number and
//   address. Frames never get the function, and one kept by a replaced document sends nothing;
// - stamps every request to the "ipc" scheme with the document the main frame shows as it
//   leaves (message.hpp);
// - runs the scripts the program sends for a document only while that document is shown,
//   so answers, channel messages and events never reach a document that replaced it.
//
// The program reads these messages from the web view's "user-message-received" signal; the
// names and parameter layouts are shared with platform/gtk/web_view.cpp through message.hpp.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/gtk/web_extension/message.hpp"
#include "platform/handoff/joined_scripts.hpp"

namespace {

struct Settings {
  std::string stampKey;
  std::unordered_set<guint64> bridgePages;
  WebKitScriptWorld* documentWorld = nullptr;
};

Settings& settings() {
  static Settings instance;
  return instance;
}

bool isBridgePage(WebKitWebPage* page) { return settings().bridgePages.contains(webkit_web_page_get_id(page)); }

constexpr const char* kMainFrameKey = "orvane-main-frame";
// On the window object of the extension's own world; any name the window does not have
// already ("document" is the window's document).
constexpr const char* kDocumentProperty = "orvaneDocumentNumber";

// The page's main frame, as the last window object made in it told; the engine keeps that
// frame for the page's life in this process.
WebKitFrame* mainFrameOf(WebKitWebPage* page) {
  auto* ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(page), kMainFrameKey));
  return ref ? static_cast<WebKitFrame*>(g_weak_ref_get(ref)) : nullptr;
}

void rememberMainFrame(WebKitWebPage* page, WebKitFrame* frame) {
  auto* ref = g_new0(GWeakRef, 1);
  g_weak_ref_init(ref, frame);
  g_object_set_data_full(G_OBJECT(page), kMainFrameKey, ref, [](gpointer data) {
    g_weak_ref_clear(static_cast<GWeakRef*>(data));
    g_free(data);
  });
}

std::uint64_t newDocumentNumber() {
  std::uint64_t number = 0;
  while (number == 0) number = (static_cast<std::uint64_t>(g_random_int()) << 32) | g_random_int();
  return number;
}

// The number of the document `frame` shows, given to it now if it has none yet. It lives on
// the document's window object in the extension's own script world.
std::uint64_t documentOf(WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, settings().documentWorld);
  if (!context) return 0;
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* tag = jsc_value_object_get_property(global, kDocumentProperty);
  std::uint64_t number = 0;
  if (jsc_value_is_string(tag)) {
    gchar* text = jsc_value_to_string(tag);
    number = g_ascii_strtoull(text, nullptr, 16);
    g_free(text);
  }
  if (number == 0) {
    number = newDocumentNumber();
    gchar* text = g_strdup_printf("%016" G_GINT64_MODIFIER "x", static_cast<guint64>(number));
    JSCValue* value = jsc_value_new_string(context, text);
    g_free(text);
    jsc_value_object_set_property(global, kDocumentProperty, value);
    g_object_unref(value);
  }
  g_object_unref(tag);
  g_object_unref(global);
  g_object_unref(context);
  return number;
}

// The document the page's main frame shows now; 0 when the extension has not seen the
// frame (no document of this page has made a window object in this process yet).
std::uint64_t currentDocument(WebKitWebPage* page) {
  WebKitFrame* frame = mainFrameOf(page);
  if (!frame) return 0;
  const std::uint64_t number = documentOf(frame);
  g_object_unref(frame);
  return number;
}

struct Sender {
  Sender(WebKitWebExtension* e, guint64 page, WebKitFrame* f, std::uint64_t d)
      : extension(e), pageId(page), document(d) {
    g_weak_ref_init(&frame, f);
  }
  ~Sender() { g_weak_ref_clear(&frame); }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;

  WebKitWebExtension* extension;
  guint64 pageId;
  GWeakRef frame;
  std::uint64_t document;
};

void postFromPage(JSCValue* message, gpointer data) {
  // Only text is part of the message contract.
  if (!message || !jsc_value_is_string(message)) return;

  auto* sender = static_cast<Sender*>(data);
  WebKitWebPage* page = webkit_web_extension_get_page(sender->extension, sender->pageId);
  if (!page) return;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&sender->frame));
  if (!frame) return;
  const bool mainFrame = webkit_frame_is_main_frame(frame);
  // A function kept by a replaced document (or reached from another window) sends nothing.
  if (!mainFrame || documentOf(frame) != sender->document) {
    g_object_unref(frame);
    return;
  }
  gchar* address = g_strdup(webkit_frame_get_uri(frame));
  g_object_unref(frame);

  gchar* text = jsc_value_to_string(message);
  if (!text) {
    g_free(address);
    return;
  }
  // Message parameters must be valid UTF-8; a string with lone surrogates is repaired
  // rather than dropped, as the page's own JSON.parse would see it.
  gchar* valid = g_utf8_make_valid(text, -1);
  g_free(text);
  gchar* validAddress = g_utf8_make_valid(address ? address : "", -1);
  g_free(address);
  GVariant* parameters =
      g_variant_new(orvane::gtk::kPageMessageType, validAddress, static_cast<guint64>(sender->document), valid);
  g_free(valid);
  g_free(validAddress);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(orvane::gtk::kPageMessageName, parameters),
                                       nullptr, nullptr, nullptr);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
  if (!webkit_frame_is_main_frame(frame) || !isBridgePage(page)) return;
  auto* extension = static_cast<WebKitWebExtension*>(data);
  rememberMainFrame(page, frame);
  const std::uint64_t document = documentOf(frame);
  if (document == 0) return;

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* sender = new Sender(extension, webkit_web_page_get_id(page), frame, document);
  JSCValue* post = jsc_value_new_function(
      context, "postMessage", G_CALLBACK(postFromPage), sender, [](gpointer p) { delete static_cast<Sender*>(p); },
      G_TYPE_NONE, 1, JSC_TYPE_VALUE);

  // window.ipc = Object.freeze({postMessage}), neither writable nor configurable, made before
  // the document's first script so the page cannot put anything in its place.
  JSCValue* ipc = jsc_value_new_object(context, nullptr, nullptr);
  jsc_value_object_define_property_data(ipc, "postMessage", JSC_VALUE_PROPERTY_ENUMERABLE, post);
  JSCValue* freeze = jsc_context_evaluate(context, "Object.freeze", -1);
  JSCValue* frozen = jsc_value_function_call(freeze, JSC_TYPE_VALUE, ipc, G_TYPE_NONE);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, "ipc", static_cast<JSCValuePropertyFlags>(0), ipc);

  g_object_unref(global);
  if (frozen) g_object_unref(frozen);
  g_object_unref(freeze);
  g_object_unref(ipc);
  g_object_unref(post);
  g_object_unref(context);
}

// Every "ipc" request leaves with the page's stamp in place of any fragment the page gave it;
// without a known document it leaves with none, and the program refuses it.
gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  const char* uri = webkit_uri_request_get_uri(request);
  if (!uri || g_ascii_strncasecmp(uri, "ipc:", 4) != 0) return FALSE;
  const std::string_view address(uri);
  std::string stamped(address.substr(0, address.find('#')));
  if (const std::uint64_t document = currentDocument(page); document != 0 && !settings().stampKey.empty())
    stamped += "#" + orvane::gtk::documentStamp(document, settings().stampKey);
  webkit_uri_request_set_uri(request, stamped.c_str());
  return FALSE;
}

// A script that throws goes to the page's console, as it would had the page run it.
void reportException(JSCContext* context, JSCException* exception) {
  gchar* text = jsc_exception_to_string(exception);
  jsc_context_clear_exception(context);
  JSCValue* global = jsc_context_get_global_object(context);
  JSCValue* console = jsc_value_object_get_property(global, "console");
  if (jsc_value_is_object(console)) {
    JSCValue* result = jsc_value_object_invoke_method(console, "error", G_TYPE_STRING, text, G_TYPE_NONE);
    if (result) g_object_unref(result);
    jsc_context_clear_exception(context);
  }
  g_object_unref(console);
  g_object_unref(global);
  g_free(text);
}

// Runs one script; what it throws goes to the page's console, or comes back as text when
// the script is to be answered.
std::string runScript(JSCContext* context, const char* script, gssize length, bool answered) {
  JSCValue* value = jsc_context_evaluate(context, script, length);
  if (value) g_object_unref(value);
  JSCException* exception = jsc_context_get_exception(context);
  if (!exception) return {};
  if (!answered) {
    reportException(context, exception);
    return {};
  }
  gchar* text = jsc_exception_to_string(exception);
  std::string outcome = text ? text : "the script threw";
  g_free(text);
  jsc_context_clear_exception(context);
  return outcome;
}

// Runs the scripts in the main frame's document `document`; the reason none ran, or the
// exception of a script that threw when it is to be answered, comes back as text.
std::string evaluateInDocument(WebKitWebPage* page, std::uint64_t document, GVariant* scripts, bool answered) {
  WebKitFrame* frame = mainFrameOf(page);
  if (!frame) return orvane::gtk::kDocumentGoneReply;
  if (documentOf(frame) != document) {
    g_object_unref(frame);
    return orvane::gtk::kDocumentGoneReply;
  }
  JSCContext* context = webkit_frame_get_js_context(frame);
  g_object_unref(frame);
  std::string outcome;
  const gsize count = g_variant_n_children(scripts);
  if (answered) {
    for (gsize i = 0; i < count; ++i) {
      const gchar* script = nullptr;
      g_variant_get_child(scripts, i, "&s", &script);
      outcome = runScript(context, script, -1, true);
    }
  } else {
    std::vector<std::string_view> texts;
    texts.reserve(count);
    for (gsize i = 0; i < count; ++i) {
      const gchar* script = nullptr;
      g_variant_get_child(scripts, i, "&s", &script);
      texts.emplace_back(script);
    }
    orvane::handoff::runJoined(
        texts,
        [context](std::string_view joined) {
          JSCValue* value = jsc_context_evaluate(context, joined.data(), static_cast<gssize>(joined.size()));
          if (value) g_object_unref(value);
          if (!jsc_context_get_exception(context)) return true;
          jsc_context_clear_exception(context);
          return false;
        },
        [context](std::string_view joined) {
          return jsc_context_check_syntax(context, joined.data(), static_cast<gssize>(joined.size()),
                                          JSC_CHECK_SYNTAX_MODE_SCRIPT, nullptr, 1,
                                          nullptr) == JSC_CHECK_SYNTAX_RESULT_SUCCESS;
        },
        [context](std::string_view script) {
          runScript(context, script.data(), static_cast<gssize>(script.size()), false);
        });
  }
  g_object_unref(context);
  return outcome;
}

gboolean onPageMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  const char* name = webkit_user_message_get_name(message);
  const bool answered = g_strcmp0(name, orvane::gtk::kEvaluateWithReplyMessageName) == 0;
  if (!answered && g_strcmp0(name, orvane::gtk::kEvaluateMessageName) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  std::string outcome = orvane::gtk::kDocumentGoneReply;
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE(orvane::gtk::kEvaluateMessageType))) {
    guint64 document = 0;
    GVariant* scripts = nullptr;
    g_variant_get(parameters, "(t@as)", &document, &scripts);
    outcome = evaluateInDocument(page, document, scripts, answered);
    g_variant_unref(scripts);
  }
  if (answered)
    webkit_user_message_send_reply(
        message, webkit_user_message_new(orvane::gtk::kEvaluateWithReplyMessageName,
                                         g_variant_new(orvane::gtk::kEvaluateReplyType, outcome.c_str())));
  return TRUE;
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  if (!isBridgePage(page)) return;
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
  g_signal_connect(page, "user-message-received", G_CALLBACK(onPageMessage), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  // Without the program's data no page of this process carries the bridge.
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE(orvane::gtk::kInitializationType))) {
    const gchar* key = nullptr;
    GVariantIter* pages = nullptr;
    g_variant_get(data, "(&sat)", &key, &pages);
    settings().stampKey = key ? key : "";
    guint64 page = 0;
    while (g_variant_iter_next(pages, "t", &page)) settings().bridgePages.insert(page);
    g_variant_iter_free(pages);
  }
  settings().documentWorld = webkit_script_world_new();
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   extension);
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
