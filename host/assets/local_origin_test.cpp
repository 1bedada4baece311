/*
 * Exercises how a request address becomes an asset key, which body, status and headers go back,
 * and which requesting origins are granted the answer. Most cases build a small in-memory table
 * with a distinct body per entry, pass a view of it to serveLocal and read the served key off the
 * body. Two tests use the compiled-in table instead, one comparing it with the source page on
 * disk. The table views point into their owner, so the owner has to stay alive and unchanged while
 * requests are served.
 */
#include "host/assets/local_origin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/assets/test_support.hpp"

namespace orvane::assets {
namespace {

using testing::brotli;
using testing::bytesOf;
using testing::OwnedTable;
using testing::readSourceFile;

constexpr std::string_view kOrigin = "https://terminal.example";
// serveLocal compares the requesting origin with these as whole strings, so scheme, host and port
// must all match an entry. kOrigin is among them, which is why the path tests can expect the grant
// on each response.
const std::vector<std::string> kReaders{std::string(kOrigin), "orvane://localhost", "http://orvane.localhost"};

// Built from the iterator range, so a NUL inside the body is kept and compared like any other
// byte.
std::string bodyText(const http::Response& response) { return {response.body.begin(), response.body.end()}; }

// A table whose every entry has a distinct body, so a response shows which key was served.
class LocalOrigin : public ::testing::Test {
 protected:
  // Keys are stored in decoded form, a plain space and raw UTF-8 bytes, because lookup happens
  // after percent-decoding. There is no "/docs.html", so a request for docs has to reach the
  // folder candidate.
  LocalOrigin() {
    owned_.add("/index.html", "index")
        .add("/about.html", "about")
        .add("/docs/index.html", "docs")
        .add("/app.js", "js")
        .add("/style.css", "css")
        .add("/data.bin", "bin")
        .add("/caf\xC3\xA9.html", "cafe")
        .add("/a b.json", "json");
  }
  OwnedTable owned_;
};

TEST_F(LocalOrigin, ResolvesPathsToTheExpectedAsset) {
  struct Case {
    std::string uri;
    std::string body;
    std::string contentType;
  };
  // For "/about//" one slash goes, leaving the name "about/"; the keys "/about/", "/about/.html"
  // and "/about//index.html" are all absent, so "/index.html" answers. "caf%E9" decodes to an
  // ill-formed byte that becomes U+FFFD and so misses the stored key, while "caf%C3%A9" yields its
  // exact bytes and is found once ".html" is added.
  const Case cases[] = {
      // The origin itself and the obvious page names.
      {"orvane://localhost", "index", "text/html"},
      {"orvane://localhost/", "index", "text/html"},
      {"orvane://localhost/index.html", "index", "text/html"},
      {"orvane://localhost/index", "index", "text/html"},
      // Lookup order: the name, then with ".html", then as a folder, then the page.
      {"orvane://localhost/about", "about", "text/html"},
      {"orvane://localhost/about.html", "about", "text/html"},
      {"orvane://localhost/docs", "docs", "text/html"},
      {"orvane://localhost/docs/index.html", "docs", "text/html"},
      {"orvane://localhost/app.js", "js", "text/javascript"},
      {"orvane://localhost/style.css", "css", "text/css"},
      {"orvane://localhost/data.bin", "bin", "application/octet-stream"},
      // Exactly one trailing slash is removed.
      {"orvane://localhost/about/", "about", "text/html"},
      {"orvane://localhost/docs/", "docs", "text/html"},
      {"orvane://localhost/about//", "index", "text/html"},
      // Everything unknown or deeper falls back to the page.
      {"orvane://localhost/missing", "index", "text/html"},
      {"orvane://localhost/missing/", "index", "text/html"},
      {"orvane://localhost/docs/deeper/page", "index", "text/html"},
      {"orvane://localhost/../index.html", "index", "text/html"},
      // Query and fragment are ignored, whichever comes first.
      {"orvane://localhost/about?x=1", "about", "text/html"},
      {"orvane://localhost/about#top", "about", "text/html"},
      {"orvane://localhost/about#top?x=1", "about", "text/html"},
      {"orvane://localhost/?/about", "index", "text/html"},
      {"orvane://localhost?about", "index", "text/html"},
      // Percent-encoding, valid and not.
      {"orvane://localhost/%61bout", "about", "text/html"},
      {"orvane://localhost/docs%2Findex.html", "docs", "text/html"},
      {"orvane://localhost/a%20b.json", "json", "application/json"},
      {"orvane://localhost/caf%C3%A9", "cafe", "text/html"},
      {"orvane://localhost/caf%c3%a9.html", "cafe", "text/html"},
      {"orvane://localhost/caf%E9", "index", "text/html"},
      {"orvane://localhost/about%00", "index", "text/html"},
      {"orvane://localhost/%", "index", "text/html"},
      {"orvane://localhost/%zzabout", "index", "text/html"},
      {"orvane://localhost/about%2", "index", "text/html"},
      {"orvane://localhost/%C3", "index", "text/html"},
      {"orvane://localhost/%FF%FE", "index", "text/html"},
      // Addresses that do not start with the local prefix have an empty path.
      {"", "index", "text/html"},
      {"https://evil.example/about", "index", "text/html"},
      {"http://orvane.localhost/about", "index", "text/html"},
      {"ORVANE://localhost/about", "index", "text/html"},
      {"orvane://localhos", "index", "text/html"},
      // Very long paths are just another unknown name.
      {"orvane://localhost/" + std::string(100000, 'a'), "index", "text/html"},
      {"orvane://localhost/" + std::string(30000, '%'), "index", "text/html"},
  };
  // Taken after the last add: the view spans the owner's entry vector, which a further add could
  // reallocate.
  const AssetTable table = owned_.table();
  for (const Case& c : cases) {
    const http::Response response = serveLocal(table, c.uri, kOrigin, kReaders);
    // Some addresses are up to 100000 characters long, so failure messages carry just the first
    // 60.
    const std::string label = c.uri.substr(0, 60);
    EXPECT_EQ(response.status, 200) << label;
    EXPECT_EQ(bodyText(response), c.body) << label;
    // The type follows the key that was served, not the address: "/about" has no extension but is
    // answered from "/about.html" as text/html.
    EXPECT_EQ(response.headers.get("Content-Type"), c.contentType) << label;
    EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), kOrigin) << label;
  }
}

TEST(LocalOriginWithoutPage, AnswersMissesWithTheDecodedName) {
  OwnedTable owned;
  // With no "/index.html" the last candidate fails too, which makes the 500 answer and the decoded
  // name in it observable.
  owned.add("/about.html", "about");
  const AssetTable table = owned.table();

  struct Case {
    std::string uri;
    std::string body;
  };
  // The number of U+FFFD shows how ill-formed bytes are grouped: E0 cannot be followed by 80, so
  // "%E0%80" gives two, while F0 9F 98 is a truncated but well-begun sequence and gives one. The
  // text with a NUL needs its explicit length, 17 bytes of prefix plus 3, or it would end at the
  // NUL. In "localhost%C3%A9x" the path lacks a leading slash, so its first code point, two bytes
  // long, is dropped and "x" remains.
  const Case cases[] = {
      {"orvane://localhost", "asset not found: index.html"},
      {"orvane://localhost/", "asset not found: index.html"},
      {"orvane://localhost/missing", "asset not found: missing"},
      {"orvane://localhost/deep/er/", "asset not found: deep/er"},
      {"orvane://localhost/a%20b?q#f", "asset not found: a b"},
      {"orvane://localhost/caf%E9", "asset not found: caf\xEF\xBF\xBD"},
      {"orvane://localhost/%E0%80x", "asset not found: \xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"orvane://localhost/%F0%9F%98", "asset not found: \xEF\xBF\xBD"},
      {"orvane://localhost/x%00y", std::string("asset not found: x\0y", 20)},
      {"orvane://localhost%C3%A9x", "asset not found: x"},
      {"https://elsewhere.example/about", "asset not found: index.html"},
  };
  for (const Case& c : cases) {
    const http::Response response = serveLocal(table, c.uri, kOrigin, kReaders);
    EXPECT_EQ(response.status, 500) << c.uri;
    EXPECT_EQ(bodyText(response), c.body) << c.uri;
    EXPECT_EQ(response.headers.get("Content-Type"), "text/plain") << c.uri;
  }
  // Shows that the table itself works, so the 500 answers above come from the missing names.
  EXPECT_EQ(bodyText(serveLocal(table, "orvane://localhost/about", kOrigin, kReaders)), "about");
}

TEST(LocalOriginDamagedEntry, IsSkippedLikeAnAbsentOne) {
  OwnedTable owned;
  // addRaw stores the text uncompressed, so decoding "/about.html" fails and the search moves on
  // to "/index.html".
  owned.addRaw("/about.html", bytesOf("not brotli")).add("/index.html", "index");
  EXPECT_EQ(bodyText(serveLocal(owned.table(), "orvane://localhost/about", kOrigin, kReaders)), "index");

  OwnedTable allDamaged;
  allDamaged.addRaw("/index.html", bytesOf("not brotli"));
  // The empty path is named "index.html" before the lookup, so that name appears in the error
  // text.
  const http::Response response = serveLocal(allDamaged.table(), "orvane://localhost/", kOrigin, kReaders);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(bodyText(response), "asset not found: index.html");
}

TEST(LocalOriginDefaultTable, ServesThePageByteForByte) {
  const std::vector<std::uint8_t> page = readSourceFile("assets/index.html");
  // An unreadable file also comes back as an empty vector, so stop here rather than compare
  // against nothing.
  ASSERT_FALSE(page.empty());
  for (const char* uri : {"orvane://localhost/", "orvane://localhost/index", "orvane://localhost/any/path/"}) {
    const http::Response response = serveLocal(defaultAssets(), uri, "orvane://localhost", kReaders);
    EXPECT_EQ(response.status, 200) << uri;
    EXPECT_EQ(response.body, page) << uri;
    EXPECT_EQ(response.headers.get("Content-Type"), "text/html") << uri;
    EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"), "orvane://localhost") << uri;
    EXPECT_EQ(response.headers.get("Content-Security-Policy"), std::nullopt) << uri;
    // The exact count also catches a header that none of the checks above names.
    EXPECT_EQ(response.headers.entries.size(), 2u) << uri;
  }
}

// Any page can ask; only the terminal and the local origin itself are let read the answer.
TEST(LocalOriginReaders, OnlyTheTerminalAndTheLocalOriginAreGranted) {
  // The refused origins are near misses: a longer host that begins with the permitted one, an
  // added port, another scheme. "null" is what browsers send for an opaque origin, such as a
  // sandboxed frame.
  const struct {
    std::string_view origin;
    bool granted;
  } cases[] = {
      {"https://terminal.example", true},
      {"orvane://localhost", true},
      {"http://orvane.localhost", true},
      {"https://evil.example", false},
      {"https://terminal.example.evil.example", false},
      {"https://terminal.example:8443", false},
      {"http://terminal.example", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const http::Response response = serveLocal(defaultAssets(), "orvane://localhost/", c.origin, kReaders);
    // A refused origin still gets status 200; the missing grant header is the sole difference
    // checked here.
    EXPECT_EQ(response.status, 200) << c.origin;
    EXPECT_EQ(response.headers.get("Access-Control-Allow-Origin"),
              c.granted ? std::optional<std::string>(c.origin) : std::nullopt)
        << c.origin;
  }
}

TEST(ContentType, FollowsTheExtensionOfTheLastSegment) {
  // Only the text after the last slash counts, so "/dir.html/file" has no extension; "/trailing."
  // has an empty one, which matches no known type.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/INDEX.HTML", "text/html"},
      {"/a/b.css", "text/css"},
      {"/m.mjs", "text/javascript"},
      {"/x.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/f.ico", "image/x-icon"},
      {"/w.wasm", "application/wasm"},
      {"/noext", "application/octet-stream"},
      {"/dir.html/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(contentTypeFor(key), type) << key;
}

}  // namespace
}  // namespace orvane::assets
