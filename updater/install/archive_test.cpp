/*
 * Builds small zip archives at run time, unpacks them, and checks both the returned message and
 * what is left on disk. The selection, sub-folder and unsafe-name tests go through
 * prepareInstaller, which makes its own folder below the fixture's temporary one. The limit tests
 * call extractArchive directly on an open folder so that they can pass their own bounds. Where a
 * test needs a declared size that differs from the data, it patches the bytes of a finished
 * archive, because libzip writes true sizes.
 */
#include "updater/install/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "updater/install/installer.hpp"

namespace orvane::updater {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Kept an aggregate with the kind last, so {"a", "x"} is a plain file and folders or links name
// their kind. A folder's content is ignored.
struct ZipEntry {
  enum Kind { File, Folder, Link };
  std::string name;
  std::string content;  // for a link: its target
  Kind kind = File;
};

// A missing file reads as an empty string, so an expected empty file has to be checked with
// is_regular_file instead.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Sorted because directory iteration has no fixed order. Files and folders are both listed,
// without going into sub-folders.
std::vector<std::string> listFolder(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Each test gets its own temporary-files folder and a scratch folder for building archives,
// so listing the former shows exactly what an installation left behind.
class ArchiveTest : public ::testing::Test {
 protected:
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X's in the string itself, so
  // root_ may be set only after the call.
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvane-install-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(temporary());
    fs::create_directory(root_ / "scratch");
  }

  void TearDown() override { fs::remove_all(root_); }

  fs::path temporary() const { return root_ / "tmp"; }

  // Builds the archive with libzip at test time so no binary fixture is kept.
  Bytes makeZip(const std::vector<ZipEntry>& entries) const {
    const fs::path path = root_ / "scratch" / "package.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr) << error;
    for (const ZipEntry& entry : entries) {
      // Stays -1 unless libzip accepts the entry, which the check after the branches reports with
      // libzip's own message.
      zip_int64_t index = -1;
      if (entry.kind == ZipEntry::Folder) {
        index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
      } else {
        // The final 0 leaves the buffer owned by the caller. libzip reads it no earlier than
        // zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
      }
      EXPECT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
      if (entry.kind == ZipEntry::Link) {
        // The upper 16 bits of the external attributes hold the Unix file mode, and the entry's
        // data is then the link target. The mode here is octal 120777, stored as 0xA1FF0000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         (S_IFLNK | 0777u) << 16);
      }
    }
    // The archive reaches the disk here, so the file can be read back only after this call.
    EXPECT_EQ(zip_close(archive), 0);
    const std::string text = readFile(path);
    fs::remove(path);
    return Bytes(text.begin(), text.end());
  }

  // Runs the whole preparation with a fixed product name, version and mode. The expected folder
  // prefix and the /P, /R and /passive switches in the tests follow from these values, and the
  // empty argument lists keep the parameter text short enough to compare in full.
  std::expected<InstallPlan, std::string> install(const Bytes& bytes) const {
    const std::vector<std::string> none;
    return prepareInstaller(bytes, "Orvane Terminal", "0.2.0", InstallMode::Passive, none, none, temporary(), nullptr);
  }

  // The one folder an installation made in the temporary-files folder.
  fs::path onlyUpdaterFolder() const {
    // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal form.
    // With no folder at all it gives an empty path instead of reading front() of an empty list.
    const auto names = listFolder(temporary());
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? fs::path() : temporary() / names.front();
  }

  fs::path root_;
};

struct SelectionCase {
  const char* name;
  std::vector<ZipEntry> entries;
  std::optional<std::string> installer;  // nullopt: no installer is found
  PackageKind kind = PackageKind::NsisInstaller;

  // GoogleTest calls this to describe a failing parameter, which would otherwise be printed as raw
  // bytes.
  friend void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
};

class InstallerSelectionTest : public ArchiveTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(InstallerSelectionTest, TakesTheTopLevelExeOrMsi) {
  const SelectionCase& c = GetParam();
  const auto plan = install(makeZip(c.entries));
  // In these cases the archive itself unpacks well, so the failure must come from the search for
  // an installer and carry exactly its message.
  if (!c.installer) {
    ASSERT_FALSE(plan.has_value());
    EXPECT_EQ(plan.error(), "binary for the current target not found in the archive");
    return;
  }
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->installerPath, plan->folder / *c.installer);
  EXPECT_EQ(plan->installerKind, c.kind);
  EXPECT_TRUE(fs::is_regular_file(plan->installerPath));
  // The Windows Installer package is handed to msiexec as a parameter, while an NSIS installer is
  // itself the program. The trailing blank in the expected prefix makes sure /passive is a
  // complete switch; what follows it is left to the command-line tests.
  if (c.kind == PackageKind::WindowsInstaller) {
    EXPECT_EQ(plan->program, "msiexec.exe");
    EXPECT_TRUE(plan->parameters.starts_with("/i \"" + plan->installerPath.string() + "\" /passive "))
        << plan->parameters;
  } else {
    EXPECT_EQ(plan->program, plan->installerPath.string());
    EXPECT_EQ(plan->parameters, "/P /R /UPDATE /ARGS");
  }
}

// The cases that succeed hold one candidate each, so the order in which the file system lists
// files cannot change the result. OnlyLookalikes gathers the near misses: a hidden file whose
// whole name is ".exe", a further extension, mixed case, a folder named like an installer, and an
// installer one level down.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerSelectionTest,
    ::testing::Values(SelectionCase{"ReadmeAndMsi",
                                    {{"readme.txt", "read me"}, {"setup.msi", "msi bytes"}},
                                    "setup.msi",
                                    PackageKind::WindowsInstaller},
                      SelectionCase{
                          "SingleExe", {{"app-1.0-setup.exe", "MZ"}}, "app-1.0-setup.exe", PackageKind::NsisInstaller},
                      SelectionCase{"UppercaseExtension", {{"SETUP.EXE", "MZ"}}, std::nullopt},
                      SelectionCase{"OnlyLookalikes",
                                    {{".exe", "hidden"},
                                     {"setup.exe.txt", "text"},
                                     {"Setup.Msi", "msi"},
                                     {"tool.exe/", "", ZipEntry::Folder},
                                     {"tool.exe/inner.txt", "x"},
                                     {"sub/setup.exe", "nested"}},
                                    std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST_F(ArchiveTest, EmptyArchiveHasNoInstaller) {
  // Only the end-of-directory record: a well-formed archive with no entries.
  Bytes empty{'P', 'K', 5, 6};
  // The record is 22 bytes long: the four signature bytes, then zeros for its counts, sizes and
  // offsets. It opens as a zip, so the error comes from the search and not from the reader.
  empty.resize(22, 0);
  const auto plan = install(empty);
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), "binary for the current target not found in the archive");
}

TEST_F(ArchiveTest, KeepsSubFolders) {
  // "bin/tool" has no folder entry of its own, so unpacking must create the parents of x.dll, and
  // must accept them as already there for y.dat. That last file is empty and must still be
  // created.
  const auto plan = install(makeZip({{"docs/", "", ZipEntry::Folder},
                                     {"docs/readme.txt", "docs"},
                                     {"bin/tool/x.dll", "dll"},
                                     {"setup.exe", "MZ installer"},
                                     {"bin/tool/y.dat", ""},
                                     {"win\\data.bin", "data"}}));
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(readFile(plan->folder / "docs/readme.txt"), "docs");
  EXPECT_EQ(readFile(plan->folder / "bin/tool/x.dll"), "dll");
  EXPECT_TRUE(fs::is_regular_file(plan->folder / "bin/tool/y.dat"));
  EXPECT_EQ(readFile(plan->folder / "setup.exe"), "MZ installer");
  // The installer's platform reads a backslash as a folder separator; so does the unpacking.
  EXPECT_EQ(readFile(plan->folder / "win/data.bin"), "data");
}

struct UnsafeCase {
  const char* name;
  ZipEntry entry;
  const char* message;

  friend void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }
};

class UnsafeEntryTest : public ArchiveTest, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeEntryTest, RefusesTheArchiveAndWritesNothing) {
  const UnsafeCase& c = GetParam();
  // A harmless entry first shows the refusal comes before any writing, not at the bad entry.
  const auto plan = install(makeZip({{"setup.exe", "MZ"}, c.entry}));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), c.message);
  // The updater folder itself remains after a refusal; it is its emptiness that proves setup.exe
  // was not written first.
  const fs::path folder = onlyUpdaterFolder();
  EXPECT_TRUE(fs::is_empty(folder)) << folder;
  EXPECT_FALSE(fs::exists("/abs-orvane-test"));
}

// Backslashes are ordinary characters in a POSIX file name, so those cases would pass a check that
// splits on "/" alone. "a/../" leads back to the starting folder and is still refused, because a
// ".." segment is enough by itself. Messages quote the name as stored, with its separators
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeEntryTest,
    ::testing::Values(
        UnsafeCase{"ParentSegment", {"../evil", "x"}, "the update archive holds an entry with an unsafe name: ../evil"},
        UnsafeCase{"Absolute",
                   {"/abs-orvane-test", "x"},
                   "the update archive holds an entry with an unsafe name: /abs-orvane-test"},
        UnsafeCase{
            "ParentInside", {"a/../../x", "x"}, "the update archive holds an entry with an unsafe name: a/../../x"},
        UnsafeCase{"BackslashParent",
                   {"a\\..\\..\\x", "x"},
                   "the update archive holds an entry with an unsafe name: a\\..\\..\\x"},
        UnsafeCase{
            "BackslashAbsolute", {"\\evil", "x"}, "the update archive holds an entry with an unsafe name: \\evil"},
        UnsafeCase{"DriveLetter", {"C:evil", "x"}, "the update archive holds an entry with an unsafe name: C:evil"},
        UnsafeCase{"ParentFolderEntry",
                   {"a/../", "", ZipEntry::Folder},
                   "the update archive holds an entry with an unsafe name: a/../"},
        UnsafeCase{"SymbolicLink", {"link", "/etc", ZipEntry::Link}, "the update archive holds a symbolic link: link"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ArchiveTest, NothingLandsBesideTheUpdaterFolder) {
  ASSERT_FALSE(install(makeZip({{"../evil", "x"}})).has_value());
  ASSERT_FALSE(install(makeZip({{"a/../../x", "x"}})).has_value());
  // Two refused installations may leave two folders, so each is checked in turn. An entry that
  // climbed one level would land in this listing and fail the prefix test; the checks on root_
  // cover a climb of two.
  for (const auto& name : listFolder(temporary())) {
    EXPECT_TRUE(name.starts_with("Orvane Terminal-0.2.0-updater-")) << name;
    EXPECT_TRUE(fs::is_empty(temporary() / name)) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "x"));
  EXPECT_FALSE(fs::exists(root_ / "evil"));
}

class ArchiveLimitTest : public ArchiveTest {
 protected:
  // create_directory accepts a folder that already exists, so a test can put files in "out"
  // beforehand. The descriptor is opened and closed here; extractArchive just borrows it.
  std::expected<void, std::string> extract(const Bytes& bytes, ArchiveLimits limits) {
    const fs::path folder = temporary() / "out";
    fs::create_directory(folder);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto result = extractArchive(bytes, fd, limits);
    ::close(fd);
    return result;
  }
};

TEST_F(ArchiveLimitTest, RefusesTooManyEntriesOrTooManyBytes) {
  // The contents add up to 6 + 6 + 0 = 12 bytes in 3 entries. Both limits are inclusive: exactly 3
  // and 12 pass, while 2 entries or 11 bytes are refused. Each refusal leaves the other limit
  // roomy, so the message shows which one was hit.
  const Bytes three = makeZip({{"a", "123456"}, {"b", "123456"}, {"c", ""}});
  EXPECT_TRUE(extract(three, {.maxEntries = 3, .maxTotalSize = 12}).has_value());
  // Extraction does not replace existing files, so each attempt needs a fresh folder.
  fs::remove_all(temporary() / "out");

  const auto tooMany = extract(three, {.maxEntries = 2, .maxTotalSize = 100});
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_EQ(tooMany.error(), "the update archive holds 3 entries, more than the 2 allowed");
  EXPECT_TRUE(fs::is_empty(temporary() / "out"));
  fs::remove_all(temporary() / "out");

  const auto tooLarge = extract(three, {.maxEntries = 10, .maxTotalSize = 11});
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_EQ(tooLarge.error(), "the update archive unpacks to more than 11 bytes");
  EXPECT_TRUE(fs::is_empty(temporary() / "out"));
}

// Rewrites the uncompressed size of every entry, in the central directory and the local
// headers alike, the way a forged archive would understate what it unpacks to.
void setDeclaredSizes(Bytes& zip, std::uint32_t size) {
  // Zip numbers are little-endian: 100 becomes the bytes 100, 0, 0, 0.
  const auto patch = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
  };
  // Looks at every offset instead of following the directory, so file data that held one of these
  // signatures would be patched too. A local header is 30 bytes before its name, which keeps both
  // patched fields inside the buffer.
  for (std::size_t at = 0; at + 30 <= zip.size(); ++at) {
    if (zip[at] != 'P' || zip[at + 1] != 'K') continue;
    // The uncompressed size sits at offset 24 in a central directory header and at offset 22 in a
    // local one.
    if (zip[at + 2] == 1 && zip[at + 3] == 2) patch(at + 24);
    if (zip[at + 2] == 3 && zip[at + 3] == 4) patch(at + 22);
  }
}

TEST_F(ArchiveLimitTest, StopsAnEntryThatInflatesPastItsDeclaredSize) {
  // One mebibyte of zeros, declared as 100 bytes. The declared total is far below the default
  // limit, so the archive passes the checks made beforehand and has to be stopped while it is
  // inflating.
  Bytes zip = makeZip({{"setup.exe", std::string(1 << 20, '\0')}});
  setDeclaredSizes(zip, 100);
  const auto result = extract(zip, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the update archive entry setup.exe unpacks to more than its declared size");
  EXPECT_TRUE(fs::is_empty(temporary() / "out")) << "the partial file is removed";
}

TEST_F(ArchiveLimitTest, AFailureHalfWayRemovesEverythingWrittenBefore) {
  // Entries that unpacked well, in folders of their own, come before the one that fails; a
  // file that was there before the extraction stays.
  Bytes zip = makeZip({{"docs/", "", ZipEntry::Folder},
                       {"docs/readme.txt", "read me"},
                       {"lib/deep/a.bin", "aaaa"},
                       {"z/setup.exe", std::string(1 << 20, '\0')}});
  // Only the last entry is understated: the others keep their true sizes.
  const std::size_t last = [&] {
    // Each match overwrites the previous one, leaving the offset of the last local header, which
    // belongs to z/setup.exe.
    std::size_t at = 0;
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i)
      if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 3 && zip[i + 3] == 4) at = i;
    return at;
  }();
  for (int i = 0; i < 4; ++i) zip[last + 22 + i] = static_cast<std::uint8_t>(100 >> (8 * i));
  // The central directory copy is found by its name, which starts at offset 46 and is 11
  // characters long. Both copies must say 100, so that the failure comes from the size and not
  // from headers that disagree.
  for (std::size_t i = 0; i + 4 <= zip.size(); ++i)
    if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2 &&
        std::string_view(reinterpret_cast<const char*>(&zip[i + 46]), 11) == "z/setup.exe")
      for (int k = 0; k < 4; ++k) zip[i + 24 + k] = static_cast<std::uint8_t>(100 >> (8 * k));

  fs::create_directory(temporary() / "out");
  std::ofstream(temporary() / "out" / "mine.txt") << "kept";
  const auto result = extract(zip, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the update archive entry z/setup.exe unpacks to more than its declared size");
  // Files, the folder with its own entry, and the folders made just as parents must all be gone.
  EXPECT_EQ(listFolder(temporary() / "out"), std::vector<std::string>{"mine.txt"});
}

TEST_F(ArchiveLimitTest, DefaultLimitRefusesAForgedHugeArchive) {
  Bytes zip = makeZip({{"a.exe", "MZ"}, {"b.bin", "x"}});
  // One entry declares 4026531840 bytes, still under the limit of 4294967296; two make 8053063680.
  // A 32-bit sum would wrap to 3758096384 and pass, so this also checks that the total is kept in
  // 64 bits.
  setDeclaredSizes(zip, 0xF0000000u);  // two entries, together well past 4 GiB
  const auto result = extract(zip, {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "the update archive unpacks to more than 4294967296 bytes");
}

TEST_F(ArchiveTest, UnreadableArchiveGivesTheReadersMessage) {
  // Begins with a local header signature but has no end-of-directory record, so libzip cannot open
  // it. The expected text is libzip's own.
  const std::string broken("PK\3\4 not really an archive", 27);
  const auto plan = install(Bytes(broken.begin(), broken.end()));
  ASSERT_FALSE(plan.has_value());
  EXPECT_EQ(plan.error(), "Not a zip archive");
  EXPECT_TRUE(fs::is_empty(onlyUpdaterFolder()));
}

}  // namespace
}  // namespace orvane::updater
