#include "platform/downloads/download_names.hpp"

#include <gtest/gtest.h>

namespace orvane::downloads {
namespace {

TEST(DownloadFolder, TheNamedFolderUnlessItIsHomeOrMissing) {
  struct Case {
    std::optional<std::string_view> named;
    std::string_view home;
    std::optional<std::string> folder;
  } cases[] = {
      {"/home/ann/Téléchargements", "/home/ann", "/home/ann/Téléchargements"},
      {"/data/dl/", "/home/ann", "/data/dl"},
      // No user-dirs entry, or one that says downloads have no folder of their own.
      {std::nullopt, "/home/ann", "/home/ann/Downloads"},
      {"", "/home/ann", "/home/ann/Downloads"},
      {"/home/ann", "/home/ann", "/home/ann/Downloads"},
      {"/home/ann/", "/home/ann", "/home/ann/Downloads"},
      {"/home/ann/.", "/home/ann//", "/home/ann/Downloads"},
      {"/home/ann/x/..", "/home/ann", "/home/ann/Downloads"},
      // A relative entry names no place on its own.
      {"Downloads", "/home/ann", "/home/ann/Downloads"},
      {"/", "/", "/Downloads"},
      {std::nullopt, "", std::nullopt},
      {"/srv/dl", "", "/srv/dl"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chooseDownloadFolder(c.named, c.home), c.folder)
        << (c.named ? std::string(*c.named) : "(none)") << " home " << c.home;
}

TEST(DownloadName, HostileSuggestionsBecomeOnePlainName) {
  struct Case {
    std::string_view suggested;
    std::string_view name;
  } cases[] = {
      {"report.csv", "report.csv"},
      {"Bericht März 2024.pdf", "Bericht März 2024.pdf"},
      // Never a path.
      {"../../.bashrc", "_.._.bashrc"},
      {"/etc/passwd", "_etc_passwd"},
      {"..\\..\\evil.exe", "_.._evil.exe"},
      {"a/../../b", "a_.._.._b"},
      // Never hidden, never "." or "..".
      {".bashrc", "bashrc"},
      {"...hidden", "hidden"},
      {" . .profile", "profile"},
      {".", "download"},
      {"..", "download"},
      {"", "download"},
      {"   ", "download"},
      // Control characters, in C0 and C1 and raw bytes that are not UTF-8.
      {std::string_view("a\0b.txt", 7), "a_b.txt"},
      {"line\nbreak\r.txt", "line_break_.txt"},
      {"bell\x07\x7f.txt", "bell__.txt"},
      {"c1\xc2\x85.txt", "c1_.txt"},
      {"bad\xff\xfe.txt", "bad__.txt"},
      // Invisible characters that disguise the extension or hide text.
      {"report\u202Evsc.exe", "reportvsc.exe"},
      {"\u200Freport\u2066.pdf\u2069.exe", "report.pdf.exe"},
      {"\xef\xbb\xbf.hidden", "hidden"},
      {"zero\u200Bwidth.txt", "zerowidth.txt"},
      // Unusual spaces become plain ones, and none is left at either end.
      {"\u00a0.a\u3000b.txt  ", "a b.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitizeDownloadName(c.suggested), c.name) << c.suggested;
}

TEST(DownloadName, LongNamesAreCutKeepingTheExtensionAndWholeCharacters) {
  const std::string longStem(300, 'a');
  const std::string cut = sanitizeDownloadName(longStem + ".csv");
  EXPECT_EQ(cut, std::string(kMaxDownloadNameBytes - 4, 'a') + ".csv");

  // Two-byte characters: the cut never falls inside one.
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "ä";
  const std::string cutUmlauts = sanitizeDownloadName(umlauts + ".tar.gz");
  EXPECT_LE(cutUmlauts.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(cutUmlauts.ends_with("ä.tar.gz")) << cutUmlauts;
  EXPECT_EQ(cutUmlauts.size(), kMaxDownloadNameBytes - 1);

  // An extension too long to be one is cut with the rest.
  const std::string noExtension = sanitizeDownloadName("x." + std::string(400, 'e'));
  EXPECT_EQ(noExtension.size(), kMaxDownloadNameBytes);
  EXPECT_TRUE(noExtension.starts_with("x.e"));
}

TEST(DownloadName, NumberedNamesGoBeforeTheExtension) {
  struct Case {
    std::string_view name;
    unsigned n;
    std::string_view numbered;
  } cases[] = {
      {"report.csv", 0, "report.csv"}, {"report.csv", 1, "report (1).csv"},   {"report.csv", 12, "report (12).csv"},
      {"README", 2, "README (2)"},     {"logs.tar.gz", 1, "logs (1).tar.gz"}, {"LOGS.TAR.XZ", 1, "LOGS (1).TAR.XZ"},
      {"v1.2.zip", 1, "v1.2 (1).zip"}, {".tar.gz", 1, ".tar (1).gz"},         {"a.tar", 1, "a (1).tar"},
  };
  for (const Case& c : cases) EXPECT_EQ(numberedName(c.name, c.n), c.numbered) << c.name << " " << c.n;
}

}  // namespace
}  // namespace orvane::downloads
