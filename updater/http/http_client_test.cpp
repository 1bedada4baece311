// The updater's client against a real HTTPS server on loopback (testing/serve_and_run.py
// starts it and names its port and authority), so the TLS library the build links, OpenSSL
// on Linux and Schannel on Windows, is what these cases check.

#include "updater/http/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvane::updater {
namespace {

struct Server {
  std::string port;
  std::string untrustedPort;  // the same pages under a self-signed certificate
  std::string caFile;
};

// All three variables must be set; with one missing the result is empty, and SetUp stops the test
// with a hint on how to run it.
std::optional<Server> server() {
  const char* port = std::getenv("ORVANE_TEST_HTTPS_PORT");
  const char* untrusted = std::getenv("ORVANE_TEST_HTTPS_UNTRUSTED_PORT");
  const char* ca = std::getenv("ORVANE_TEST_CA_FILE");
  if (port == nullptr || untrusted == nullptr || ca == nullptr) return std::nullopt;
  return Server{port, untrusted, ca};
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = server();
    // A failed ASSERT returns from SetUp, so the empty optional is not dereferenced below, and
    // GoogleTest then skips the test body.
    ASSERT_TRUE(found) << "run through updater/http/testing/serve_and_run.py, which serves the test pages";
    server_ = *found;
  }

  // By name: the certificate names both localhost and 127.0.0.1, and Schannel matches only
  // the names of a certificate, not its addresses.
  url::Url address(const std::string& path, bool untrusted = false) const {
    auto parsed = url::parse("https://localhost:" + (untrusted ? server_.untrustedPort : server_.port) + path);
    EXPECT_TRUE(parsed);
    return *parsed;
  }

  // Setting timeoutMs bounds the whole request at one minute and also means httpGet leaves the
  // stall limits unapplied.
  ClientOptions trusting() const {
    ClientOptions options;
    options.extraCaFile = server_.caFile;
    options.timeoutMs = 60'000;
    return options;
  }

  struct Result {
    std::expected<ResponseHead, GetError> head;
    std::string body;
  };

  Result get(const ClientOptions& options, const std::string& path, std::vector<http::Header> headers = {},
             bool untrusted = false) {
    // The head starts as an error only because the expected needs some value; httpGet's answer
    // replaces it. The callback holds a reference to this local, which is sound because httpGet
    // returns only after the transfer has ended.
    Result result{std::unexpected(GetError{}), {}};
    GetRequest request{address(path, untrusted), std::move(headers), nullptr,
                       [&](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
                         result.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
                         return std::nullopt;
                       }};
    result.head = httpGet(options, request);
    return result;
  }

  Server server_;
};

TEST_F(HttpClientTest, StatusAndBodyComeThroughWithTheAuthorityTrusted) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  // The 404 row shows that a status outside 2xx still comes back as a head with its body, not as a
  // GetError.
  for (const Case& c : {Case{"/hello", 200, "hello"}, Case{"/missing", 404, "no such thing"}}) {
    SCOPED_TRACE(c.path);
    auto result = get(trusting(), c.path);
    ASSERT_TRUE(result.head) << result.head.error().message;
    EXPECT_EQ(result.head->status, c.status);
    EXPECT_EQ(result.body, c.body);
    EXPECT_EQ(result.head->headers.get("content-type").value_or(""), "text/plain");
  }
}

TEST_F(HttpClientTest, ACertificateTheDevelopmentAuthorityDidNotSignIsRefused) {
  auto result = get(trusting(), "/hello", {}, true);
  ASSERT_FALSE(result.head);
  // The TLS handshake fails before any status line arrives, so no head was delivered and the body
  // callback never ran.
  EXPECT_TRUE(result.head.error().beforeResponse);
  EXPECT_EQ(result.body, "");
}

TEST_F(HttpClientTest, WithoutTheAuthorityTheSystemStoreRefusesTheServer) {
  // With extraCaFile empty, httpGet sets no bundle of its own and libcurl falls back on its
  // default authorities.
  ClientOptions options;
  options.timeoutMs = 60'000;
  auto result = get(options, "/hello");
  ASSERT_FALSE(result.head);
  EXPECT_TRUE(result.head.error().beforeResponse);
}

TEST_F(HttpClientTest, AcceptingInvalidCertificatesReachesAServerNobodySigned) {
  ClientOptions options;
  options.timeoutMs = 60'000;
  // This turns off only the check of the signer; acceptInvalidHostnames stays false, so
  // CURLOPT_SSL_VERIFYHOST is still set to 2.
  options.acceptInvalidCerts = true;
  auto result = get(options, "/hello", {}, true);
  ASSERT_TRUE(result.head) << result.head.error().message;
  EXPECT_EQ(result.body, "hello");
}

TEST_F(HttpClientTest, SendsTheCallersHeadersAndItsUserAgentAndNoAcceptOfItsOwn) {
  auto result = get(trusting(), "/headers", {{"X-Orvane-Test", "one two"}, {"If-None-Match", "\"abc\""}});
  ASSERT_TRUE(result.head) << result.head.error().message;
  // The page is expected to echo each request header as a lower-case name, a colon, the value and
  // a newline. Searching for the newline too means a value with extra text at its end would not
  // match.
  EXPECT_NE(result.body.find("x-orvane-test: one two\n"), std::string::npos) << result.body;
  EXPECT_NE(result.body.find("if-none-match: \"abc\"\n"), std::string::npos) << result.body;
  EXPECT_NE(result.body.find(std::string("user-agent: ") + kUserAgent + "\n"), std::string::npos) << result.body;
  // No Accept was passed in, so httpGet adds a bare "Accept:" line, which tells libcurl to drop
  // its default one.
  EXPECT_EQ(result.body.find("accept:"), std::string::npos) << result.body;
}

TEST_F(HttpClientTest, AnErrorFromTheBodyReaderStopsTheTransferWithThatText) {
  std::size_t received = 0;
  // Calls httpGet directly, because the callback inside get never asks to stop.
  GetRequest request{
      address("/large"), {}, nullptr, [&](std::span<const std::uint8_t> piece) -> std::optional<std::string> {
        received += piece.size();
        return std::string("enough");
      }};
  auto head = httpGet(trusting(), request);
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().message.find("enough"), std::string::npos) << head.error().message;
  // onBody delivers the head before it hands over the first piece, so an abort from the callback
  // counts as coming after the response.
  EXPECT_FALSE(head.error().beforeResponse);
  // The first piece is already refused, so received stays at the size of one piece, far below 1
  // MiB (1,048,576 bytes); a transfer that ignored the error would keep adding to it.
  EXPECT_LT(received, std::size_t{1} << 20);
}

}  // namespace
}  // namespace orvane::updater
