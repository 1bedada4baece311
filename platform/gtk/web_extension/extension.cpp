// Runs inside each web process. It gives the top document of every page the message
// function of the bridge (`window.ipc.postMessage`) and sends each message to the web view
// together with what only the engine knows: that the sender is the page's main frame, that
// its document is still the one the frame shows, and that document's address. Frames never
// get the function, and a function kept by a document that has been replaced sends nothing.
//
// The host reads these messages from the web view's "user-message-received" signal; the
// message name and parameter layout are shared with platform/gtk/web_view.cpp through
// message.hpp.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <unordered_map>

#include "platform/gtk/web_extension/message.hpp"

namespace {

// The document each page's main frame shows now, by page id. A document is numbered when
// its window object is made, before any of its scripts run.
std::unordered_map<guint64, std::uint64_t>& currentDocuments() {
  static std::unordered_map<guint64, std::uint64_t> documents;
  return documents;
}

std::uint64_t nextDocumentNumber() {
  static std::uint64_t last = 0;
  return ++last;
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
  auto current = currentDocuments().find(sender->pageId);
  if (current == currentDocuments().end() || current->second != sender->document) return;
  auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&sender->frame));
  if (!frame) return;
  gchar* address = g_strdup(webkit_frame_get_uri(frame));
  const bool mainFrame = webkit_frame_is_main_frame(frame);
  g_object_unref(frame);
  if (!mainFrame) {
    g_free(address);
    return;
  }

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
  GVariant* parameters = g_variant_new(orvane::gtk::kPageMessageType, validAddress, valid);
  g_free(valid);
  g_free(validAddress);
  webkit_web_page_send_message_to_view(page, webkit_user_message_new(orvane::gtk::kPageMessageName, parameters),
                                       nullptr, nullptr, nullptr);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer data) {
  if (!webkit_frame_is_main_frame(frame)) return;
  auto* extension = static_cast<WebKitWebExtension*>(data);
  const guint64 pageId = webkit_web_page_get_id(page);
  const std::uint64_t document = nextDocumentNumber();
  currentDocuments()[pageId] = document;

  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  auto* sender = new Sender(extension, pageId, frame, document);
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

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  const guint64 pageId = webkit_web_page_get_id(page);
  g_object_weak_ref(
      G_OBJECT(page), [](gpointer id, GObject*) { currentDocuments().erase(GPOINTER_TO_SIZE(id)); },
      GSIZE_TO_POINTER(pageId));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(onWindowObjectCleared),
                   extension);
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
}
