/*
 * Drives the plugin's download commands end to end against test servers and checks what the page
 * gets back: the events on its channel, the resource id of the stored package, or the error text.
 * A test signs some content, stores an `Update` with `storeUpdate`, runs the command with
 * `download`, then reads `events` and `downloadedBytes`. The server has to exist before the update
 * is stored, because the update carries its address. The signing keys are shared by the tests of a
 * suite, and channel messages pile up over the downloads of one test, so tests that download
 * repeatedly look at the last event or rely on their order.
 */
#include <chrono>
#include <filesystem>
#include <future>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/ascii/ascii.hpp"
#include "updater/plugin/download.hpp"
#include "updater/plugin/testing/plugin_fixture.hpp"
#include "updater/verify/messages.hpp"

namespace orvane::updater {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::Reply;
using testing::SignatureForm;
using testing::TestServer;

// Ties the `onEvent` argument built in `download` to the messages read back in `events`; both must
// use the same number.
constexpr std::uint32_t kChannel = 9;

// Builds the same bytes for the same size, so a test may call it once to sign and again to
// compare. From index 2 the byte is i * 7 % 251: 14, 21, 28 and so on, repeating only after 251
// bytes, which makes a lost or shifted piece show up. A size below 2 still gives the two bytes
// "MZ".
std::string packageBytes(std::size_t size = 3000) {
  std::string bytes = "MZ";
  for (std::size_t i = 2; i < size; ++i) bytes.push_back(static_cast<char>(i * 7 % 251));
  return bytes;
}

// Base of the parameterized suites below as well. Each of those is a suite of its own for
// GoogleTest, so the suite set-up and tear-down run again for each and the static pointers are
// refilled every time.
class Download : public testing::PluginFixture {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first because both keys are made inside it; tear-down deletes it last for
    // the same reason.
    keys_ = new testing::TempFolder;
    right_ = new testing::SigningKey(testing::makeSigningKey(keys_->path(), "right"));
    other_ = new testing::SigningKey(testing::makeSigningKey(keys_->path(), "other"));
  }
  static void TearDownTestSuite() {
    delete right_;
    delete other_;
    delete keys_;
  }

  // No endpoints are configured because most tests store their update directly instead of running
  // a check. A test that needs other settings calls `start` again.
  void SetUp() override { start({{"endpoints", json::array()}, {"pubkey", right_->publicKeyBase64}}); }

  // Signed as the release tool signs the update the tests store: 0.2.0, as setup.exe.
  std::string sign(std::string_view content, SignatureForm form = SignatureForm::Prehashed,
                   const testing::SigningKey* key = nullptr,
                   std::optional<std::string_view> comment = "orvane-terminal 0.2.0 setup.exe") {
    // A null `key` means the key whose public half is in the settings. Passing `other_` gives a
    // well-formed signature that those settings must refuse.
    return testing::signContent(key ? *key : *right_, content, form, keys_->path(), comment);
  }

  // Stores an Update as a check would have, with its settings and headers.
  std::uint32_t storeUpdate(const std::string& address, std::string signature, std::vector<http::Header> headers = {}) {
    // The version here and the file name in `address` have to agree with the comment given to
    // `sign`, since `downloadPackage` compares them after the signature has held. With the
    // defaults that means 0.2.0 and an address ending in setup.exe.
    auto update = std::make_shared<Update>();
    update->currentVersion = "0.1.4";
    update->version = "0.2.0";
    // The result is dereferenced unchecked, so `address` must be one that parses.
    update->downloadUrl = *url::parse(address);
    update->signature = std::move(signature);
    update->headers = std::move(headers);
    // The update holds its own settings, and `downloadPackage` takes the public key from these,
    // not from the ones given to `start`.
    update->config = std::make_shared<const Config>(
        *loadConfig({{"endpoints", json::array()}, {"pubkey", right_->publicKeyBase64}}));
    update->appName = "Orvane Terminal";
    return page.context->resources().add(update);
  }

  // Adds the two required arguments to `extra`, overwriting them if present; `extra` otherwise
  // carries optional ones such as `headers` or `timeout`. `command` lets the same call run
  // `download_and_install`.
  std::optional<bridge::CallOutcome> download(std::uint32_t rid, json extra = json::object(),
                                              std::string command = "download") {
    extra["rid"] = rid;
    extra["onEvent"] = fmt::format("__CHANNEL__:{}", kChannel);
    return call(std::move(command), std::move(extra));
  }

  std::vector<json> events() const { return page.channelMessages(kChannel); }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> names;
    for (const auto& e : events()) names.push_back(e["event"]);
    return names;
  }
  // Sums the reported chunk lengths, because the number and size of the pieces depend on how the
  // transport splits the body and only their total is fixed.
  std::uint64_t progressTotal() const {
    std::uint64_t total = 0;
    for (const auto& e : events())
      if (e["event"] == "Progress") total += e["data"]["chunkLength"].get<std::uint64_t>();
    return total;
  }

  // Turns every outcome into a string that can be compared with the package. The two markers
  // cannot equal one, since a package from `packageBytes` starts with "MZ", so a failed comparison
  // also tells which step was missing.
  std::string downloadedBytes(const std::optional<bridge::CallOutcome>& outcome) {
    auto rid = resultOf(outcome);
    if (!rid.is_number_unsigned()) return "<no rid>";
    auto stored = page.context->resources().get<DownloadedBytes>(rid.get<std::uint32_t>());
    if (!stored) return "<not stored>";
    return std::string((*stored)->bytes.begin(), (*stored)->bytes.end());
  }

  // Owned by the suite: filled in `SetUpTestSuite`, deleted in `TearDownTestSuite`, and not to be
  // used outside that span.
  static inline testing::TempFolder* keys_ = nullptr;
  static inline testing::SigningKey* right_ = nullptr;
  static inline testing::SigningKey* other_ = nullptr;
};

TEST_F(Download, StreamsReportsAndStoresTheVerifiedPackage) {
  // Declared before the server because the reply handler refers to it and must not outlive it. The
  // other tests keep the same order.
  const auto package = packageBytes(200'000);
  TestServer server(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return Reply{200, package, "application/octet-stream"};
  });
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(package));

  auto outcome = download(rid);

  EXPECT_EQ(downloadedBytes(outcome), package);
  const auto all = events();
  // Three is the least a non-empty body can give: Started, one Progress, Finished. The assertion
  // also keeps `front` and `back` off an empty list.
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(all.front(), (json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(all.back(), (json{{"event", "Finished"}}));
  for (std::size_t i = 1; i + 1 < all.size(); ++i) EXPECT_EQ(all[i]["event"], "Progress");
  EXPECT_EQ(progressTotal(), package.size());
  // The update stays for another download.
  EXPECT_TRUE(page.context->resources().get<Update>(rid).has_value());
}

TEST_F(Download, ASecondDownloadOfTheSameUpdateReplacesTheFirstPackage) {
  const auto package = packageBytes(50'000);
  TestServer server(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return Reply{200, package, "application/octet-stream"};
  });
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(package));
  const auto otherRid = storeUpdate(server.url("/setup.exe"), sign(package));

  const auto first = resultOf(download(rid));
  // Placed between the two downloads of `rid` to show that a package is replaced per update, not
  // whenever a newer one arrives.
  const auto other = resultOf(download(otherRid));
  const auto second = resultOf(download(rid));
  ASSERT_TRUE(first.is_number_unsigned() && second.is_number_unsigned() && other.is_number_unsigned());

  // Two updates and one package for each: the first download of `rid` is gone, so a page
  // that downloads again and again holds one package per update, not one per download.
  EXPECT_EQ(page.context->resources().size(), 4u);
  EXPECT_FALSE(page.context->resources().get<DownloadedBytes>(first.get<std::uint32_t>()).has_value());
  EXPECT_TRUE(page.context->resources().get<DownloadedBytes>(second.get<std::uint32_t>()).has_value());
  EXPECT_TRUE(page.context->resources().get<DownloadedBytes>(other.get<std::uint32_t>()).has_value());
}

TEST_F(Download, WithoutContentLengthStartedCarriesNull) {
  const auto package = packageBytes(5000);
  TestServer server(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    Reply reply{200, package, "application/octet-stream"};
    // A chunk size makes the server send the body without a Content-Length, so `declared` stays
    // empty and Started carries null.
    reply.chunkSize = 1000;
    return reply;
  });
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(package));

  auto outcome = download(rid);

  EXPECT_EQ(downloadedBytes(outcome), package);
  ASSERT_FALSE(events().empty());
  EXPECT_EQ(events().front(), (json{{"event", "Started"}, {"data", {{"contentLength", nullptr}}}}));
  const auto names = eventNames();
  // The 5000 bytes leave in five chunks of 1000, but the receiver may join some, so only more than
  // one Progress is required.
  EXPECT_GE(std::count(names.begin(), names.end(), "Progress"), 2);
  EXPECT_EQ(progressTotal(), package.size());
}

// With no body `onData` does not run, so neither Started nor Progress is sent and no buffer is
// made. `downloadPackage` still sends Finished, then checks zero bytes against a signature over
// 3000, which fails.
TEST_F(Download, EmptyBodySendsOnlyFinishedThenChecksTheSignature) {
  TestServer server(TestServer::Tls::AuthoritySigned, [](const auto&) {
    return Reply{200, "", "application/octet-stream"};
  });
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(packageBytes()));
  EXPECT_EQ(errorOf(download(rid)), verify_text::kVerificationFailed);
  EXPECT_EQ(eventNames(), std::vector<std::string>{"Finished"});
}

struct StatusCase {
  int status;
  std::string error;
};

class DownloadStatus : public Download, public ::testing::WithParamInterface<StatusCase> {};

// The reply has a body on purpose: the first piece reaches `onData`, which sees the status and
// stops before Started. The transfer then ends with the internal text "stopped", and
// `downloadPackage` must report the status ahead of that error.
TEST_P(DownloadStatus, FailsInBackquotesWithoutAnyEvent) {
  TestServer server(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return Reply{GetParam().status, "no such file", "text/plain"};
  });
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(packageBytes()));
  EXPECT_EQ(errorOf(download(rid)), GetParam().error);
  EXPECT_TRUE(events().empty());
}

// 404 has a reason phrase and reads "404 Not Found"; 599 has none, so `downloadStatusText` puts
// the unknown-status text in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadStatus,
    ::testing::Values(StatusCase{404, "`Download request failed with status: 404 Not Found`"},
                      StatusCase{599, "`Download request failed with status: 599 <unknown status code>`"}),
    [](const auto& info) { return std::to_string(info.param.status); });

// Which headers reach the download server for a given `headers` argument.
struct HeaderCase {
  std::string name;
  // Absent and empty differ: absent keeps the headers stored with the update, an empty array
  // replaces them with none.
  std::optional<json> headers;  // the argument, absent when nullopt
  // Values in the order they arrive, one entry per header line, so a repeated name must show up
  // twice.
  std::vector<std::string> token;
  std::vector<std::string> accept;
};

class DownloadHeaders : public Download, public ::testing::WithParamInterface<HeaderCase> {};

// The update is stored with X-Token: from-check. A `headers` argument replaces that list rather
// than adding to it, so the token is gone even when the argument only names Accept.
TEST_P(DownloadHeaders, ReplaceTheCheckHeadersAsAWhole) {
  const auto package = packageBytes();
  TestServer server(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return Reply{200, package, "application/octet-stream"};
  });
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(package), {{"X-Token", "from-check"}});
  json extra = json::object();
  if (GetParam().headers) extra["headers"] = *GetParam().headers;

  EXPECT_EQ(downloadedBytes(download(rid, extra)), package);

  ASSERT_EQ(server.requests().size(), 1u);
  std::vector<std::string> token, accept;
  // Kept in a local so that the headers the loop walks over stay alive until it ends.
  const auto requests = server.requests();
  for (const auto& [name, value] : requests[0].headers.entries) {
    if (ascii::equalsIgnoreCase(name, "X-Token")) token.push_back(value);
    if (ascii::equalsIgnoreCase(name, "Accept")) accept.push_back(value);
  }
  EXPECT_EQ(token, GetParam().token);
  EXPECT_EQ(accept, GetParam().accept);
}

// The default Accept is filled in only where the caller gives none: three cases expect
// application/octet-stream, while the last expects its own value once and no second line.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadHeaders,
    ::testing::Values(HeaderCase{"CheckHeadersByDefault", std::nullopt, {"from-check"}, {"application/octet-stream"}},
                      HeaderCase{"EmptyArrayDropsThem", json::array(), {}, {"application/octet-stream"}},
                      HeaderCase{"RepeatedNamesAreSentTwice",
                                 json::array({json::array({"X-Token", "1"}), json::array({"X-Token", "2"})}),
                                 {"1", "2"},
                                 {"application/octet-stream"}},
                      HeaderCase{"CallersAcceptWins",
                                 json::array({json::array({"Accept", "application/x-msdownload"})}),
                                 {},
                                 {"application/x-msdownload"}}),
    [](const auto& info) { return info.param.name; });

// The signature decides whether the bytes are kept.
struct SignatureCase {
  std::string name;
  SignatureForm form;
  // Signs with `other_` while the settings still hold the public key of `right_`.
  bool otherKey;
  bool changeAByte;
  // The exact error, or empty when the package must be accepted and stored.
  std::optional<std::string_view> error;
};

class DownloadSignature : public Download, public ::testing::WithParamInterface<SignatureCase> {};

// Covers both ways of verifying in `downloadPackage`: a hasher fed while the pieces arrive, or,
// when there is none, a check over the held bytes after the transfer.
TEST_P(DownloadSignature, IsCheckedOverTheWholeBody) {
  const auto& c = GetParam();
  const auto package = packageBytes(70'000);
  auto served = package;
  // Flips one bit well inside the body after `package` was set aside for signing. The length stays
  // 70,000, so nothing but the signature check can notice.
  if (c.changeAByte) served[40'000] ^= 0x01;
  TestServer server(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return Reply{200, served, "application/octet-stream"};
  });
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(package, c.form, c.otherKey ? other_ : nullptr));

  auto outcome = download(rid);

  if (c.error) {
    EXPECT_EQ(errorOf(outcome), *c.error);
    EXPECT_EQ(page.context->resources().size(), 1u) << "only the update is stored";
  } else {
    EXPECT_EQ(downloadedBytes(outcome), package);
  }
  // Holds for the refused cases too: Finished reports the end of the transfer and is sent before
  // any signature error is returned.
  EXPECT_EQ(eventNames().back(), "Finished");
}

// Changing a byte is tried in both forms, since each is verified on its own path.
INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadSignature,
    ::testing::Values(
        SignatureCase{"Prehashed", SignatureForm::Prehashed, false, false, std::nullopt},
        SignatureCase{"Legacy", SignatureForm::Legacy, false, false, std::nullopt},
        SignatureCase{"AnotherKey", SignatureForm::Prehashed, true, false, verify_text::kDifferentKey},
        SignatureCase{"ChangedByte", SignatureForm::Prehashed, false, true, verify_text::kVerificationFailed},
        SignatureCase{"ChangedByteLegacy", SignatureForm::Legacy, false, true, verify_text::kVerificationFailed}),
    [](const auto& info) { return info.param.name; });

// The signed comment must name the update's version and the file its address names: a
// package of another release, correctly signed, is refused by both commands once it has
// arrived, and nothing of it is kept, written or started.
TEST_F(Download, ThePackageMustBeSignedForTheReleaseAndFileOnOffer) {
  struct Case {
    std::string name;
    std::string path;                    // where the update's package is served
    std::optional<std::string> comment;  // none: minisign's own, as when signed by hand
    std::vector<std::string> refusal;    // parts of the error; empty when the package is taken
  };
  // The tail shared by the refusals; it quotes the comment expected from the update's version and
  // the file name in its address.
  const std::string offer = "offers it as `orvane-terminal 0.2.0 setup.exe`; the package was refused";
  const std::vector<Case> cases = {
      {"OlderReleaseUnderTheNewerVersion",
       "/setup.exe",
       "orvane-terminal 0.1.4 setup.exe",
       {"the update package was signed as `orvane-terminal 0.1.4 setup.exe`, but the update server " + offer}},
      {"AnotherFileOfTheRelease",
       "/setup.exe",
       "orvane-terminal 0.2.0 setup.msi",
       {"signed as `orvane-terminal 0.2.0 setup.msi`", offer}},
      {"SignedByHand", "/setup.exe", std::nullopt, {"the update package was signed as `timestamp:", offer}},
      // The file name is the address's last segment decoded, as the release tool quotes it.
      // Taken, so it comes last: its install starts the opener and ends the program.
      {"NameWithASpace", "/0.2.0/Orvane%20Terminal%20setup.exe", "orvane-terminal 0.2.0 Orvane Terminal setup.exe", {}},
  };
  const auto package = packageBytes(20'000);
  TestServer server(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return Reply{200, package, "application/octet-stream"};
  });
  for (const auto& c : cases) {
    for (const std::string command : {"download", "download_and_install"}) {
      SCOPED_TRACE(c.name + " " + command);
      // Each turn stores a fresh update, and those of earlier turns stay, so the count to compare
      // with is taken after this line and not once for the whole test.
      const auto rid = storeUpdate(server.url(c.path), sign(package, SignatureForm::Prehashed, nullptr, c.comment));
      const auto before = page.context->resources().size();
      std::optional<bridge::CallOutcome> outcome;
      bool ended = false;
      // A successful install ends the program, which the fixture turns into a `ProcessExit`
      // exception. `outcome` then stays empty and `ended` is what tells success.
      try {
        outcome = download(rid, json::object(), command);
      } catch (const testing::ProcessExit&) {
        ended = true;
      }
      // An accepted package has its own expectations; the checks below would fail for it, as it is
      // stored or opened.
      if (c.refusal.empty()) {
        if (command == "download")
          EXPECT_EQ(downloadedBytes(outcome), package);
        else
          EXPECT_TRUE(ended && opener->opened) << errorOf(outcome);
        continue;
      }
      const auto error = errorOf(outcome);
      for (const auto& part : c.refusal) EXPECT_THAT(error, HasSubstr(part));
      EXPECT_EQ(page.context->resources().size(), before) << "nothing was stored";
      // Events of earlier turns are still in the list, so only the last one is looked at. The
      // comment is compared after the whole body has arrived, hence Finished even on refusal.
      EXPECT_EQ(eventNames().back(), "Finished");
      EXPECT_FALSE(opener->opened);
      EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    }
  }
}

// Two things are wrong at once: the signature cannot be read and the server answers 404. The
// signature is read first but its error is held back, so the status wins. The empty body also
// leaves `onData` uncalled, so here the status is taken from the finished result.
TEST_F(Download, DownloadFailureComesBeforeASignatureThatCannotBeRead) {
  TestServer server(TestServer::Tls::AuthoritySigned, [](const auto&) { return Reply{404, "", "text/plain"}; });
  const auto rid = storeUpdate(server.url("/setup.exe"), "not base64 at all");
  EXPECT_EQ(errorOf(download(rid)), "`Download request failed with status: 404 Not Found`");
}

// Bodies that break their own framing or the size limit stop the download without Finished.
struct BodyCase {
  std::string name;
  std::string response;  // raw HTTP answer
  std::string errorContains;
};

class MisbehavingBody : public Download, public ::testing::WithParamInterface<BodyCase> {};

// Started and Progress may or may not have been sent, depending on how the bytes arrive, so only
// the absence of Finished is checked, along with the store still holding just the update.
TEST_P(MisbehavingBody, FailsWithoutFinished) {
  testing::RawServer server(GetParam().response);
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(packageBytes()));
  EXPECT_THAT(errorOf(download(rid)), HasSubstr(GetParam().errorContains));
  const auto names = eventNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "Finished"), 0);
  EXPECT_EQ(page.context->resources().size(), 1u);
}

// In the first case the chunk size "a" is hexadecimal for 10, against 5 declared. As one piece, 10
// > 5 - 0 stops it before Started; split into 5 and 5, the second piece is stopped by 5 > 5 - 5.
// The second case closes after 7 of 100 bytes, so the error comes from the transfer itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, MisbehavingBody,
    ::testing::Values(
        BodyCase{"MoreThanContentLength",
                 "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                 "a\r\nMZ34567890\r\n0\r\n\r\n",
                 "more than the 5 bytes its Content-Length announced"},
        BodyCase{"CutShort", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nMZshort",
                 "error sending request"}),
    [](const auto& info) { return info.param.name; });

// A package over the size limit is refused whether its length is announced (before any
// event) or only seen as it arrives (never past the limit).
TEST_F(Download, PackagesOverTheLimitAreRefused) {
  struct Case {
    const char* name;
    std::size_t chunkSize;  // 0: sent with its Content-Length
  };
  auto limited = options();
  // The 20,000-byte package exceeds this either way. Announced, 20,000 > 4096 is refused at the
  // first piece. Unannounced and arriving in pieces of 1000, four fit and the fifth fails because
  // 1000 > 4096 - 4000, so Progress adds up to 4000.
  limited.maxPackageBytes = 4096;
  start({{"endpoints", json::array()}, {"pubkey", right_->publicKeyBase64}}, limited);
  const auto package = packageBytes(20'000);
  // In this order, every event seen belongs to the endless body.
  for (const Case c : {Case{"announced", 0}, Case{"endless", 1000}}) {
    TestServer server(TestServer::Tls::AuthoritySigned, [&](const auto&) {
      Reply reply{200, package, "application/octet-stream"};
      reply.chunkSize = c.chunkSize;
      return reply;
    });
    const auto rid = storeUpdate(server.url("/setup.exe"), sign(package));
    EXPECT_EQ(errorOf(download(rid)), "the update package is larger than the 4096 bytes allowed") << c.name;
    // An announced length is compared before Started is sent; an unannounced one can only be
    // caught after some progress, which must stay within the limit.
    if (c.chunkSize == 0)
      EXPECT_TRUE(events().empty()) << c.name;
    else
      EXPECT_LE(progressTotal(), 4096u) << c.name;
  }
}

// A download runs for the page that asked for it: once that page is gone (the window moved
// to another document), nobody can see its progress or use its bytes, so it ends.
TEST_F(Download, EndsWhenThePageThatAskedForItIsGone) {
  testing::StallingServer server;  // a byte every half second, for ever
  const auto rid = storeUpdate(server.url("/setup.exe"), sign(packageBytes()));
  // The call blocks until the download ends, so it runs on another thread while this one marks the
  // page as gone.
  auto running = std::async(std::launch::async, [&] { return download(rid); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the request has reached the server, so that the page goes away during a transfer
  // and not before it began.
  while (server.requestCount() == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.requestCount(), 1);
  const auto gone = std::chrono::steady_clock::now();
  page.context->markGone();
  // The server never finishes its body, so without the shutdown a download that ignored the page
  // would leave `running.get()` waiting for ever. The ten seconds only bound that failure; the
  // time really required is checked below.
  if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the download went on for a page that is gone";
    plugin->shutdown();
  }
  const auto outcome = running.get();
  EXPECT_LT(std::chrono::steady_clock::now() - gone, std::chrono::seconds(3));
  EXPECT_EQ(errorOf(outcome), "the request was cancelled: the page that asked for it is gone");
}

// Three ways to fail before any request: an id that exists but holds a package instead of an
// update, an id nothing is stored under, and a call without its event channel. The first two give
// the same message.
TEST_F(Download, ResourceIdMustNameAnUpdate) {
  const auto bytesRid =
      page.context->resources().add(std::make_shared<DownloadedBytes>(PackageBytes(std::vector<std::uint8_t>{1})));
  EXPECT_EQ(errorOf(download(bytesRid)), fmt::format("The resource id {} is invalid.", bytesRid));
  const std::uint32_t absent = bytesRid + 1;
  EXPECT_EQ(errorOf(download(absent)), fmt::format("The resource id {} is invalid.", absent));
  EXPECT_EQ(errorOf(call("download", {{"rid", 1}})), "command download missing required key onEvent");
}

TEST_F(Download, CheckHeadersCarryOverButNotItsTimeout) {
  const auto package = packageBytes();
  TestServer files(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    Reply reply{200, package, "application/octet-stream"};
    // Longer than the 100 ms timeout of the last call, which must therefore fail, while the first
    // download passes no timeout and gets through.
    reply.delay = std::chrono::milliseconds(300);
    return reply;
  });
  const auto signature = sign(package);
  TestServer manifests(TestServer::Tls::AuthoritySigned, [&](const auto&) {
    return Reply{200, json{{"version", "0.2.0"}, {"url", files.url("/setup.exe")}, {"signature", signature}}.dump()};
  });
  // Started again because the endpoint is known only once the manifest server runs, and that
  // server in turn needs the address of `files` and the signature.
  start({{"endpoints", {manifests.url("/latest.json")}}, {"pubkey", right_->publicKeyBase64}});

  auto found = call("check", {{"headers", json::array({json::array({"X-Channel", "beta"})})}, {"timeout", 5000}});
  const auto rid = resultOf(found)["rid"].get<std::uint32_t>();
  EXPECT_EQ(downloadedBytes(download(rid)), package);
  ASSERT_EQ(files.requests().size(), 1u);
  EXPECT_EQ(files.requests()[0].headers.get("X-Channel"), "beta");
  // Shows that the headers kept from the check bring no Accept with them; one among them would
  // have taken the place of this default.
  EXPECT_EQ(files.requests()[0].headers.get("Accept"), "application/octet-stream");

  // The download's own timeout applies to the download.
  EXPECT_THAT(errorOf(download(rid, {{"timeout", 100}})), HasSubstr("error sending request"));
}

}  // namespace
}  // namespace orvane::updater
