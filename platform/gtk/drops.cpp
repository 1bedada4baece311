#include "platform/gtk/drops.hpp"

namespace orvane::gtk {
namespace {

constexpr const char* kScriptWorld = "orvane-drops";

// In every frame, in a script world of its own that the page's scripts can neither see nor
// reach. A drag over the page is let end in a drop event, and a drop that no handler of the
// page took has its default (going to the dropped address) prevented, except over a text
// field or a file input, whose default is to take what is dropped. The page's own handlers
// on its elements run first and see the drop as they would in a browser.
constexpr const char* kDropsScript = R"(
(() => {
  const takesDrops = (target) => {
    for (let node = target; node; node = node.parentNode) {
      if (node.nodeType !== Node.ELEMENT_NODE) continue;
      if (node.isContentEditable || node.localName === 'textarea') return true;
      if (node.localName === 'input')
        return !['button', 'checkbox', 'radio', 'submit', 'reset', 'image', 'range', 'color', 'hidden']
            .includes(node.type);
    }
    return false;
  };
  const keep = (event) => {
    if (!event.defaultPrevented && !takesDrops(event.target)) event.preventDefault();
  };
  addEventListener('dragover', keep);
  addEventListener('drop', keep);
})();
)";

}  // namespace

void keepDropsInPage(WebKitWebView* view) {
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(kDropsScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kScriptWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace orvane::gtk
