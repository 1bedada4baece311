#include "platform/gtk/web_extension/message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::gtk {
namespace {

// A stamp names its document only when it was made with the program's key: a page that
// writes a fragment of its own into a request names none.
TEST(DocumentStamp, NamesTheDocumentOnlyWithTheKey) {
  const std::string key(64, 'k');
  const std::string stamp = documentStamp(0x0123456789abcdefULL, key);
  EXPECT_EQ(stamp, "orvane-document=0123456789abcdef." + key);
  EXPECT_EQ(documentOfStamp(stamp, key), 0x0123456789abcdefULL);
  EXPECT_EQ(documentOfStamp(documentStamp(1, key), key), 1u);

  struct Case {
    std::string name, fragment;
  };
  const std::vector<Case> refused = {
      {"another key", documentStamp(7, std::string(64, 'x'))},
      {"the key cut short", "orvane-document=0000000000000007." + key.substr(1)},
      {"the key and more", documentStamp(7, key) + "k"},
      {"no key", "orvane-document=0000000000000007."},
      {"no prefix", "0000000000000007." + key},
      {"short number", "orvane-document=7." + key},
      {"capital hex", "orvane-document=000000000000000A." + key},
      {"not hex", "orvane-document=00000000000000g7." + key},
      {"no separator", "orvane-document=0000000000000007-" + key},
      {"empty", ""},
  };
  for (const auto& c : refused) EXPECT_EQ(documentOfStamp(c.fragment, key), 0u) << c.name;
  // Without a key nothing is ever taken for a stamp.
  EXPECT_EQ(documentOfStamp("orvane-document=0000000000000007.", ""), 0u);
}

}  // namespace
}  // namespace orvane::gtk
