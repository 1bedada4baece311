/*
 * Hands a script to the port with its document's id, or reports a gone document straight to
 * `done`.
 */
#include "bridge/core/webview.hpp"

namespace orvane::bridge {

void WebViewContext::evaluateScript(std::string script, WebViewPort::EvalDone done) const {
  if (gone()) {
    if (done) done(std::string(kDocumentGoneText));
    return;
  }
  port_->evaluateScript(document_, std::move(script), std::move(done));
}

}  // namespace orvane::bridge
