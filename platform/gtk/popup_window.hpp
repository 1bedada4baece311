#pragma once
// Windows that pages ask for: a link with target=_blank, window.open.

#include <webkit2/webkit2.h>

#include <memory>
#include <set>

#include "platform/popup-rule/popup_rule.hpp"

namespace orvane::gtk {

struct Popup;

// Each new window opens as a plain window of its own: a web view on the opener's web context
// (so the same profile, cookies and storage) with a user-content manager of its own, so none
// of the opener's injected scripts and none of its message handlers reach it, and with no
// handler of the program's custom schemes behind it. The page that asked for it gets no
// window object back (window.open returns null). It closes when its user or its page
// (window.close) closes it; that ends nothing else. Its own new windows open the same way.
// A page gets a new window only as PopupRule allows (one per input the window system
// delivered to its view, a few open at once); a refusal is written to its console.
class PopupWindows {
 public:
  PopupWindows() = default;
  PopupWindows(const PopupWindows&) = delete;
  PopupWindows& operator=(const PopupWindows&) = delete;
  ~PopupWindows() { closeAll(); }

  // New windows asked for by `opener`'s pages open here. `devAuthority` (may be null) is
  // trusted for certificates as in the opener; it must outlive every window opened.
  void watch(WebKitWebView* opener, GTlsCertificate* devAuthority);
  void closeAll();

  // For the web views' signal handlers: a new window showing `address` for `opener`, which
  // counts against `rule` while it is open, and one that has closed.
  void open(WebKitWebView* opener, const char* address, GTlsCertificate* devAuthority,
            std::shared_ptr<popup::PopupRule> rule);
  void forget(Popup* popup) { open_.erase(popup); }

 private:
  std::set<Popup*> open_;
};

}  // namespace orvane::gtk
