// Drives the GTK backend in-process on a real X server: pages are served from the
// local-content scheme, so these tests need no network and no certificates.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/shell/shell.hpp"

namespace orvane::gtk {
namespace {

using Port = std::shared_ptr<bridge::WebViewPort>;

// One shell with one window whose pages come from `pages`, and everything the page and
// the hooks observed. Every run ends after a few seconds at the latest.
class ShellHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = shell::createPlatformShell();
    auto started = shell->start();
    ASSERT_TRUE(started.has_value()) << started.error();
    char* dir = g_dir_make_tmp("orvane-shell-test-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    root = dir;
    g_free(dir);
    profile = {root + "/data", root + "/cache", ""};

    settings.label = "main";
    settings.title = "Shell Test";
    settings.url = {config::WebViewAddress::Kind::App, "index.html"};
    settings.width = 800;
    settings.height = 600;

    hooks.onLocalRequest = [this](const std::string& uri, const std::string& origin) {
      localRequests.push_back(uri);
      const auto path = uri.substr(std::string("orvane://localhost").size());
      auto page = pages.find(path.substr(0, path.find('?')));
      if (page == pages.end()) return http::Response::text(404, "text/plain", "missing");
      auto response = http::Response::text(200, "text/html", page->second);
      response.headers.add("Access-Control-Allow-Origin", origin);
      return response;
    };
    // Every call goes on to have its body read unless a test says otherwise.
    hooks.screenIpcRequest = [this](const Port&, bridge::DocumentId, const http::Request& head,
                                    std::function<void(http::Response)>&) {
      heads.push_back(head);
      return std::optional<std::size_t>(bodyLimit);
    };
    hooks.onMessage = [this](const Port& port, bridge::DocumentId document, std::string documentUrl,
                             std::string message) {
      senders.push_back(documentUrl);
      documents.push_back(document);
      messages.push_back(message);
      if (onMessage) onMessage(port, message);
    };
  }

  void TearDown() override {
    for (auto& t : threads) t.join();
    shell.reset();
    std::filesystem::remove_all(root);
  }

  // Runs the loop with the window open; returns run()'s status, or -1 on timeout.
  int runWindow(int timeoutMs = 8000) {
    std::atomic<bool> timedOut{false};
    guint timer = g_timeout_add(
        static_cast<guint>(timeoutMs),
        [](gpointer flag) -> gboolean {
          static_cast<std::atomic<bool>*>(flag)->store(true);
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        &timedOut);
    const int code = shell->run([this] {
      auto created = shell->createWindow(settings, profile, shell::WindowIcon{}, hooks);
      if (!created) {
        creationError = created.error();
        shell->requestExit(100);
      }
    });
    if (!timedOut) g_source_remove(timer);
    return timedOut ? -1 : code;
  }

  void finishWhen(std::function<bool()> done) {
    onMessage = [this, done](const Port&, const std::string&) {
      if (done()) shell->requestExit(0);
    };
  }

  std::unique_ptr<shell::Shell> shell;
  std::string root;
  shell::Profile profile;
  config::WindowSettings settings;
  shell::WebViewHooks hooks;
  std::map<std::string, std::string> pages;
  std::vector<std::string> messages;
  std::vector<std::string> senders;
  std::vector<bridge::DocumentId> documents;
  std::vector<std::string> localRequests;
  std::vector<http::Request> heads;
  std::size_t bodyLimit = std::size_t{1} << 20;
  std::function<void(const Port&, const std::string&)> onMessage;
  std::vector<std::thread> threads;
  std::string creationError;
};

TEST_F(ShellHarness, IpcRequestCarriesEverythingAndIsAnsweredFromAnotherThread) {
  pages["/index.html"] = R"(<script>
    const body = 'x'.repeat(300000) + 'END';
    fetch('ipc://localhost/plugin%3Atest%7Cecho', {method: 'POST', body,
        headers: {'Content-Type': 'application/octet-stream', 'Orvane-Callback': '42'}})
      .then(async r => window.ipc.postMessage(JSON.stringify({status: r.status, text: r.statusText,
          result: r.headers.get('Orvane-Response'), type: r.headers.get('Content-Type'), body: await r.text()})))
      .catch(e => window.ipc.postMessage('failed: ' + e));
  </script>)";
  std::optional<http::Request> seen;
  bridge::DocumentId sentBy = 0;
  hooks.onIpcRequest = [&](const Port& port, bridge::DocumentId document, http::Request request,
                           std::function<void(http::Response)> respond) {
    EXPECT_EQ(port->label(), "main");
    sentBy = document;
    seen = std::move(request);
    threads.emplace_back([respond] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto response = http::Response::text(201, "application/json", R"({"ok":true})");
      response.headers.add("Orvane-Response", "ok");
      response.headers.add("Access-Control-Expose-Headers", "Orvane-Response");
      response.headers.add("Access-Control-Allow-Origin", "orvane://localhost");
      respond(response);
      respond(http::Response::text(500, "text/plain", "a second answer is ignored"));
    });
  };
  finishWhen([&] { return true; });

  ASSERT_EQ(runWindow(), 0) << creationError;
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->method, "POST");
  EXPECT_EQ(seen->uri, "ipc://localhost/plugin%3Atest%7Cecho");
  EXPECT_EQ(seen->headers.get("Origin").value_or(""), "orvane://localhost");
  EXPECT_EQ(seen->headers.get("Orvane-Callback").value_or(""), "42");
  ASSERT_EQ(seen->body.size(), 300003u);
  EXPECT_EQ(std::string(seen->body.end() - 4, seen->body.end()), "xEND");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            R"({"status":201,"text":"Created","result":"ok","type":"application/json","body":"{\"ok\":true}"})");
  // The request names the document that sent it, as its messages do.
  EXPECT_NE(sentBy, 0u);
  EXPECT_EQ(documents, std::vector<bridge::DocumentId>{sentBy});
}

// The document a request names comes from the engine: a page that writes a stamp of its
// own into the address is not believed, and a frame's request names the top document.
TEST_F(ShellHarness, APageCannotNameTheDocumentOfItsRequests) {
  pages["/index.html"] = R"(<script>
    const forged = 'ipc://localhost/x#orvane-document=0000000000000001.' + 'a'.repeat(64);
    fetch(forged, {method: 'POST', body: 'a'})
      .then(() => window.ipc.postMessage('answered'), () => window.ipc.postMessage('failed'));
  </script>)";
  std::vector<std::pair<std::string, bridge::DocumentId>> requests;
  hooks.onIpcRequest = [&](const Port&, bridge::DocumentId document, http::Request request,
                           std::function<void(http::Response)> respond) {
    requests.emplace_back(request.uri, document);
    respond(http::Response::text(200, "text/plain", "ok"));
  };
  finishWhen([&] { return true; });
  ASSERT_EQ(runWindow(), 0) << creationError;
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, "ipc://localhost/x");
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(requests[0].second, documents[0]);
  EXPECT_NE(requests[0].second, 1u);
}

// A call that its head already settles is answered without its body being read; a body
// larger than the call may be stops being read soon after the limit.
TEST_F(ShellHarness, IpcBodiesAreReadOnlyForCallsTheHeadAdmitsAndOnlyUpToTheLimit) {
  pages["/index.html"] = R"(<script>
    const post = (name, size) => fetch('ipc://localhost/' + name, {method: 'POST', body: 'y'.repeat(size)})
      .then(r => r.text()).catch(e => 'failed');
    Promise.all([post('refused', 100000), post('large', 5000000), post('small', 10)])
      .then(all => window.ipc.postMessage(JSON.stringify(all)));
  </script>)";
  bodyLimit = 1000000;
  hooks.screenIpcRequest = [this](const Port&, bridge::DocumentId, const http::Request& head,
                                  std::function<void(http::Response)>& respond) -> std::optional<std::size_t> {
    heads.push_back(head);
    EXPECT_TRUE(head.body.empty());
    if (head.uri.ends_with("/refused")) {
      auto refusal = http::Response::text(200, "text/plain", "refused by its head");
      refusal.headers.add("Access-Control-Allow-Origin", "*");
      respond(refusal);
      return std::nullopt;
    }
    return bodyLimit;
  };
  std::map<std::string, std::size_t> bodies;
  hooks.onIpcRequest = [&](const Port&, bridge::DocumentId, http::Request request,
                           std::function<void(http::Response)> respond) {
    const auto name = request.uri.substr(request.uri.rfind('/') + 1);
    bodies[name] = request.body.size();
    auto answer = http::Response::text(200, "text/plain", name + " read");
    answer.headers.add("Access-Control-Allow-Origin", "*");
    respond(answer);
  };
  finishWhen([&] { return true; });

  ASSERT_EQ(runWindow(), 0) << creationError;
  EXPECT_EQ(heads.size(), 3u);
  EXPECT_FALSE(bodies.contains("refused"));
  EXPECT_EQ(bodies["small"], 10u);
  // Over the limit, but not the whole body: reading stops after the piece that crossed it.
  EXPECT_GT(bodies["large"], bodyLimit);
  EXPECT_LT(bodies["large"], 2 * bodyLimit);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], R"(["refused by its head","large read","small read"])");
}

TEST_F(ShellHarness, UnansweredIpcRequestFailsInThePage) {
  pages["/index.html"] = R"(<script>
    fetch('ipc://localhost/x', {method: 'POST', body: 'a'})
      .then(r => window.ipc.postMessage('answered ' + r.status))
      .catch(() => window.ipc.postMessage('failed'));
  </script>)";
  // The answer callback is dropped, on another thread, without being called.
  hooks.onIpcRequest = [&](const Port&, bridge::DocumentId, http::Request,
                           std::function<void(http::Response)> respond) {
    threads.emplace_back([dropped = std::move(respond)]() mutable { dropped = nullptr; });
  };
  finishWhen([&] { return true; });
  ASSERT_EQ(runWindow(), 0) << creationError;
  EXPECT_EQ(messages, std::vector<std::string>{"failed"});
}

TEST_F(ShellHarness, InitScriptsRunFirstAndOnlyInTheTopFrame) {
  hooks.initScripts = {"window.__seen = (window.__seen || []).concat('first');",
                       "window.__seen = window.__seen.concat('second');"};
  pages["/index.html"] = R"(<script>
    const mine = JSON.stringify(window.__seen || null);
    window.addEventListener('message', e => window.ipc.postMessage(mine + ' ' + e.data));
  </script><iframe src="orvane://localhost/frame.html"></iframe>)";
  pages["/frame.html"] = R"(<script>
    parent.postMessage(JSON.stringify(window.__seen || null) + ' ' + typeof window.ipc, '*');
  </script>)";
  finishWhen([&] { return true; });
  ASSERT_EQ(runWindow(), 0) << creationError;
  EXPECT_EQ(messages, std::vector<std::string>{R"(["first","second"] null undefined)"});
}

TEST_F(ShellHarness, LocalRequestsAreRewrittenToTheLocalHost) {
  pages["/index.html"] = R"(<script>
    fetch('orvane://localhost/data?q=1').then(r => r.text()).then(t => window.ipc.postMessage(t));
  </script>)";
  pages["/data"] = "payload";
  finishWhen([&] { return true; });
  ASSERT_EQ(runWindow(), 0) << creationError;
  EXPECT_EQ(messages, std::vector<std::string>{"payload"});
  EXPECT_EQ(localRequests, (std::vector<std::string>{"orvane://localhost/index.html", "orvane://localhost/data?q=1"}));
}

TEST_F(ShellHarness, ScriptEvaluationFromAnyThreadAndAfterTheViewIsGone) {
  pages["/index.html"] = "<script>window.ipc.postMessage('loaded')</script>";
  std::mutex mutex;
  std::vector<std::optional<std::string>> outcomes;
  Port kept;
  onMessage = [&](const Port& port, const std::string& message) {
    if (message != "loaded") return;
    kept = port;
    threads.emplace_back([&, port, document = documents.back()] {
      port->evaluateScript(document, "window.ipc.postMessage('evaluated')", [&](std::optional<std::string> error) {
        {
          std::lock_guard lock(mutex);
          outcomes.push_back(error);
        }
        // Closing the only window as the window manager would ends the loop with 0.
        for (GList* w = gtk_window_list_toplevels(); w; w = w->next) gtk_window_close(GTK_WINDOW(w->data));
      });
    });
  };
  bool destroyedCalled = false;
  hooks.onDestroyed = [&](const Port& port) {
    destroyedCalled = true;
    EXPECT_EQ(port->currentUrl(), "orvane://localhost/index.html");
  };
  ASSERT_EQ(runWindow(), 0) << creationError;
  EXPECT_TRUE(destroyedCalled);
  EXPECT_EQ(messages, (std::vector<std::string>{"loaded", "evaluated"}));
  EXPECT_EQ(senders, std::vector<std::string>(2, "orvane://localhost/index.html"));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], std::nullopt);
  }

  // The loop has ended and the view is gone: the call is refused, not lost.
  std::optional<std::string> late;
  bool called = false;
  kept->evaluateScript(documents.front(), "1", [&](std::optional<std::string> error) {
    called = true;
    late = error;
  });
  EXPECT_TRUE(called);
  EXPECT_TRUE(late.has_value());
  EXPECT_EQ(kept->currentUrl(), "");
  EXPECT_FALSE(shell->post([] {}));
  EXPECT_FALSE(shell->requestExit(3));
}

// Scripts queued back to back go to the page as one evaluation; one that does not parse
// must not take the others with it.
TEST_F(ShellHarness, AScriptThatDoesNotParseDropsNoOtherScriptOfItsBatch) {
  pages["/index.html"] = "<script>window.ipc.postMessage('loaded')</script>";
  onMessage = [&](const Port& port, const std::string& message) {
    if (message == "loaded") {
      threads.emplace_back([port, document = documents.back()] {
        port->evaluateScript(document, "window.ipc.postMessage('first')");
        port->evaluateScript(document, "this is not ( a script");
        port->evaluateScript(document, "window.ipc.postMessage('third')");
      });
      return;
    }
    if (messages.size() == 3) shell->requestExit(0);
  };
  ASSERT_EQ(runWindow(), 0) << creationError;
  EXPECT_EQ(messages, (std::vector<std::string>{"loaded", "first", "third"}));
}

// Scripts meant for a document run only while the main frame shows it: not in the page
// that replaced it, and not in the same address loaded anew (going back loads a page anew:
// bridge windows keep no back-forward cache).
TEST_F(ShellHarness, ScriptsReachOnlyTheDocumentTheyAreFor) {
  pages["/index.html"] = R"(<script>
    addEventListener('pageshow', (e) => window.ipc.postMessage('first ' + e.persisted));
    window.goOn = () => { location.href = 'orvane://localhost/next.html'; };
  </script>)";
  pages["/next.html"] = R"(<script>
    window.ipc.postMessage('next');
    window.goBack = () => history.back();
  </script>)";
  std::vector<std::optional<std::string>> outcomes;
  onMessage = [&](const Port& port, const std::string& message) {
    const bridge::DocumentId first = documents.front();
    // The last answer comes after the last page message: the run ends with it.
    const auto record = [&](std::optional<std::string> error) {
      outcomes.push_back(error);
      if (outcomes.size() == 5) shell->requestExit(0);
    };
    if (message == "first false" && messages.size() == 1) {
      port->evaluateScript(first, "window.goOn()", record);
    } else if (message == "next") {
      // Meant for the first document, which the frame no longer shows.
      port->evaluateScript(first, "window.ipc.postMessage('ran in the next document')", record);
      port->evaluateScript(first, "window.ipc.postMessage('batched for the first document')");
      port->evaluateScript(documents.back(), "window.goBack()", record);
    } else if (message == "first false") {
      port->evaluateScript(first, "window.ipc.postMessage('ran after going back')", record);
      port->evaluateScript(documents.back(), "window.ipc.postMessage('the page shown now')", record);
    }
  };
  ASSERT_EQ(runWindow(), 0) << creationError;
  EXPECT_EQ(messages, (std::vector<std::string>{"first false", "next", "first false", "the page shown now"}));
  ASSERT_EQ(documents.size(), 4u);
  EXPECT_NE(documents[0], documents[1]);
  EXPECT_NE(documents[0], documents[2]) << "the first document came back from a cache";
  EXPECT_EQ(documents[2], documents[3]);
  EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>>{std::nullopt, "the document is gone", std::nullopt,
                                                               "the document is gone", std::nullopt}));
}

TEST_F(ShellHarness, ExitRequestFromAnotherThreadSetsTheStatus) {
  pages["/index.html"] = "<script>window.ipc.postMessage('loaded')</script>";
  onMessage = [&](const Port&, const std::string&) {
    threads.emplace_back([&] {
      EXPECT_TRUE(shell->post([] {}));
      EXPECT_TRUE(shell->requestExit(7));
    });
  };
  EXPECT_EQ(runWindow(), 7) << creationError;
}

TEST_F(ShellHarness, ProfileFoldersArePrivateAndHoldTheCookieStore) {
  pages["/index.html"] = "<script>window.ipc.postMessage('loaded')</script>";
  finishWhen([&] { return true; });
  ASSERT_EQ(runWindow(), 0) << creationError;
  for (const auto& dir : {profile.dataDirectory, profile.cacheDirectory}) {
    const auto perms = std::filesystem::status(dir).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all) << dir;
  }
  EXPECT_TRUE(std::filesystem::exists(profile.dataDirectory + "/cookies.sqlite"));
}

TEST_F(ShellHarness, UnreadableDevelopmentAuthorityIsAnError) {
  profile.devCaFile = root + "/missing-ca.pem";
  EXPECT_EQ(runWindow(), 100);
  EXPECT_NE(creationError.find("missing-ca.pem"), std::string::npos) << creationError;
}

// An exit request still queued when its shell goes must find no shell. The next shell
// takes the freed memory more often than not, so a request that held the old shell's
// address would stop the next shell's loop with the old code.
TEST(GtkShell, AnExitRequestQueuedPastItsShellIsDropped) {
  auto old = shell::createPlatformShell();
  ASSERT_TRUE(old->start().has_value());
  ASSERT_TRUE(old->requestExit(4));
  old.reset();
  auto next = shell::createPlatformShell();
  ASSERT_TRUE(next->start().has_value());
  EXPECT_EQ(next->run([&] { next->requestExit(0); }), 0);
}

}  // namespace
}  // namespace orvane::gtk
