// Collections on disk and showing a file in the file manager, without a display: real folders
// and files in a temporary home, and the launcher replaced to see what would run.

#include "library/Collections.h"
#include "platform/Shell.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Checks collection folders and the launching of the file manager by their effects: what is on
// disk afterwards, which error text comes back, and which commands were issued. Tests that touch
// the disk build their own TempFolder, whose destructor removes the whole tree, so no test sees
// another's files. Write prepares inputs, while Read and Sha256 compare contents byte for byte.
// The first two Locate tests pass a lambda as the launcher and inspect the argument vectors it
// receives; the last one starts real processes.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the six X characters in place, so the template must be a writable string,
    // and root is taken from it only after the call.
    std::string templ = (fs::temp_directory_path() / "orvik-collections-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root = templ;
  }
  ~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would terminate the test program.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

void Write(const fs::path& path, const std::string& content) {
  // An ofstream creates no folders, so the parents must come first. An existing file is truncated,
  // which the copy test uses to change its source.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  std::string hex;
  for (unsigned char c : digest) {
    static const char d[] = "0123456789abcdef";
    // The high four bits come first: byte 0xA7 appends 'a', then '7'.
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  return hex;
}

struct ListCase {
  const char* name;
  std::vector<std::string> folders;  // created under Collections
  std::vector<std::string> files;
  std::vector<std::string> labels;   // expected, in menu order
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class CollectionList : public ::testing::TestWithParam<ListCase> {};

TEST_P(CollectionList, DirectSubFoldersWithUniqueIdsMappedToTheirPaths) {
  TempFolder home;
  const fs::path folder = collections::Folder(home.root / "Orvikleap");
  EXPECT_EQ(folder, home.root / "Orvikleap" / "Collections");
  for (const auto& f : GetParam().folders) fs::create_directories(folder / f);
  for (const auto& f : GetParam().files) Write(folder / f, "x");

  const auto entries = collections::List(folder, 7000);
  std::vector<std::string> labels;
  std::set<int> ids;
  for (const auto& e : entries) {
    labels.push_back(e.label);
    ids.insert(e.id);
    // The path is rebuilt from the label, so a label must be the exact folder name: "A&B" may not
    // come back with its ampersand doubled or stripped.
    EXPECT_EQ(e.path, folder / e.label);
    // With two entries only 7000 and 7001 pass. Together with the set's size check below, this
    // makes the ids a gapless run from the base passed in.
    EXPECT_TRUE(e.id >= 7000 && e.id < 7000 + int(entries.size())) << e.id;
    EXPECT_FALSE(e.id >= 5000 && e.id <= 6003);
  }
  EXPECT_EQ(labels, GetParam().labels);
  EXPECT_EQ(ids.size(), entries.size());
}

// "two" creates Team B first, so creation order alone can't satisfy it. "nested" expects Anna but
// neither its Spring subfolder nor loose.mp4. The names also become test names, so they must stay
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CollectionList,
    ::testing::Values(ListCase{"none", {}, {}, {}},
                      ListCase{"two", {"Team B", "Team A"}, {}, {"Team A", "Team B"}},
                      ListCase{"nested", {"Anna/Spring", "Bo"}, {"loose.mp4", "Anna/a.mp4"}, {"Anna", "Bo"}},
                      ListCase{"dotfolder", {".cache", "Visible"}, {}, {"Visible"}},
                      ListCase{"ampersand", {"A&B"}, {}, {"A&B"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Collections, MissingFolderListsNothing) {
  TempFolder home;
  EXPECT_TRUE(collections::List(home.root / "nowhere", 7000).empty());
}

TEST(Collections, CopyArrivesWholeAndNeverOverwrites) {
  TempFolder home;
  // The extra 17 bytes make the size no multiple of a usual buffer size, so a copy in blocks must
  // also handle a short last one.
  std::string content(3 * 1024 * 1024 + 17, '\0');
  // The values run 0, 131, 11 and so on, repeating every 251 bytes. That period doesn't line up
  // with power-of-two blocks, so a lost or swapped block changes the hash.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = char(i * 131 % 251);
  const fs::path source = home.root / "day" / "2026-12-16-101010.mp4";
  Write(source, content);
  const fs::path team = home.root / "Collections" / "Team A";
  fs::create_directories(team);

  EXPECT_EQ(collections::CopyInto(source, team), "");
  EXPECT_EQ(Sha256(Read(team / source.filename())), Sha256(content));

  // A second copy fails and leaves the first one as it was.
  Write(source, "changed");
  // The source now differs from the first copy, so the hash check below would notice an overwrite.
  const std::string again = collections::CopyInto(source, team);
  EXPECT_NE(again.find("exists"), std::string::npos) << again;
  EXPECT_EQ(Sha256(Read(team / source.filename())), Sha256(content));

  // A source that is gone: an error, and nothing is left in the collection.
  const fs::path gone = home.root / "day" / "gone.mp4";
  const std::string missing = collections::CopyInto(gone, team);
  EXPECT_NE(missing.find("No such file"), std::string::npos) << missing;
  EXPECT_FALSE(fs::exists(team / "gone.mp4"));

  // A collection that is gone.
  EXPECT_NE(collections::CopyInto(source, home.root / "Collections" / "Nobody"), "");
}

TEST(Collections, CancelledCopyLeavesNoPartialFile) {
  TempFolder home;
  const fs::path source = home.root / "big.mp4";
  Write(source, std::string(8 * 1024 * 1024, 'v'));
  fs::create_directories(home.root / "C");
  // Set before the call, so the outcome doesn't depend on timing. Cancelling must be reported as a
  // non-empty error.
  std::atomic<bool> cancel{true};
  EXPECT_NE(collections::CopyInto(source, home.root / "C", &cancel), "");
  EXPECT_FALSE(fs::exists(home.root / "C" / "big.mp4"));
}

TEST(Collections, CopierRunsOffTheCallersThreadAndReportsEachResult) {
  TempFolder home;
  const fs::path source = home.root / "r.mp4";
  Write(source, "recording");
  fs::create_directories(home.root / "C");
  // These locals are declared outside the copier's block because the callbacks hold references to
  // them and must not outlive them.
  std::mutex m;
  std::vector<std::string> errors;
  const auto caller = std::this_thread::get_id();
  std::thread::id ranOn;
  {
    collections::Copier copier;
    for (int i = 0; i < 2; ++i)
      copier.Start(source, home.root / "C", [&](const std::string& e) {
        std::lock_guard<std::mutex> lock(m);
        errors.push_back(e);
        ranOn = std::this_thread::get_id();
      });
    // The checks below read errors and ranOn without the lock, so they rely on both callbacks
    // having finished when Wait returns.
    copier.Wait();
  }
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(ranOn, caller);
  // One of the two arrived, the other found it there.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), std::string()), 1);
  EXPECT_EQ(Read(home.root / "C" / "r.mp4"), "recording");
}

TEST(Collections, NamesThatAreNotOneFolderAreRefusedAndCreateNothing) {
  TempFolder home;
  const fs::path folder = home.root / "Orvikleap" / "Collections";
  // Only the parent is made, so the later checks can tell whether a refused name created
  // Collections itself.
  fs::create_directories(folder.parent_path());
  // "../x" would land beside Collections, as Orvikleap/x, which is why that path is checked after
  // the loop.
  for (const char* bad : {"", ".", "..", "a/b", "../x", "/"}) {
    EXPECT_EQ(collections::Create(folder, bad), collections::kBadName) << '"' << bad << '"';
    EXPECT_FALSE(collections::IsValidName(bad));
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(home.root / "Orvikleap" / "x"));

  for (const char* good : {"Team A", "Träning"}) {
    // Collections doesn't exist at the first good name, so Create has to make it along with the
    // subfolder.
    EXPECT_EQ(collections::Create(folder, good), "") << good;
    EXPECT_TRUE(fs::is_directory(folder / good));
  }
  EXPECT_EQ(collections::Create(folder, "Team A"), "");  // already there counts as made
  const auto entries = collections::List(folder, 7000);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].label, "Träning");
}

TEST(Collections, ACollectionsFolderThatIsAFileIsTold) {
  TempFolder home;
  const fs::path folder = home.root / "Collections";
  Write(folder, "not a folder");
  const std::string error = collections::Create(folder, "Team A");
  EXPECT_NE(error, "");
  EXPECT_NE(error.find(folder.string()), std::string::npos) << error;
  EXPECT_EQ(Read(folder), "not a folder");
}

// ---- showing a file in the file manager ----

TEST(Locate, AsksTheFileManagerWithTheEncodedUriAsAnArgumentVector) {
  const fs::path file = "/home/coach/Vid eos/\"Anna's\" hopp 1.mp4";
  const fs::path swedish = "/tmp/Träning/ä.mp4";
  // The apostrophe must become %27 because the URI is later placed between single quotes in
  // gdbus's argument, where a raw one would end the string early.
  EXPECT_EQ(shell::FileUri(file), "file:///home/coach/Vid%20eos/%22Anna%27s%22%20hopp%201.mp4");
  // Escaping works on UTF-8 bytes: ä is the two bytes C3 A4 and gives %C3%A4.
  EXPECT_EQ(shell::FileUri(swedish), "file:///tmp/Tr%C3%A4ning/%C3%A4.mp4");

  std::vector<std::vector<std::string>> ran;
  const bool shown = shell::LocateFile(file, [&](const std::vector<std::string>& argv) {
    ran.push_back(argv);
    return true;
  });
  EXPECT_TRUE(shown);
  ASSERT_EQ(ran.size(), 1u);
  // The quotes and brackets in the last two arguments are GVariant text parsed by gdbus, not shell
  // quoting: an array with one URI, then an empty startup id.
  const std::vector<std::string> expected = {"gdbus", "call", "--session", "--timeout", "5", "--dest",
                                             "org.freedesktop.FileManager1", "--object-path",
                                             "/org/freedesktop/FileManager1", "--method",
                                             "org.freedesktop.FileManager1.ShowItems",
                                             "['file:///home/coach/Vid%20eos/%22Anna%27s%22%20hopp%201.mp4']", "''"};
  EXPECT_EQ(ran[0], expected);
}

TEST(Locate, FallsBackToOpeningTheFolderWhenTheBusFails) {
  std::vector<std::vector<std::string>> ran;
  const bool shown = shell::LocateFile("/tmp/a b/c.mp4", [&](const std::vector<std::string>& argv) {
    ran.push_back(argv);
    // Only gdbus fails here, so the second recorded command is the fallback. Its folder path keeps
    // the raw space, since it is a single argument.
    return argv[0] != "gdbus";
  });
  EXPECT_TRUE(shown);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1], (std::vector<std::string>{"xdg-open", "/tmp/a b"}));
  // Both failing is told, not hidden.
  EXPECT_FALSE(shell::LocateFile("/tmp/c.mp4", [](const std::vector<std::string>&) { return false; }));
}

TEST(Locate, RealGdbusWithoutASessionBusFails) {
  // No bus: the real program reports failure, which is what sends us to xdg-open.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  EXPECT_FALSE(shell::RunAndWait(shell::ShowItemsCommand("/tmp/x.mp4")));
  // A program that can't be started must give false, like one that exits with failure; the "true"
  // command then shows that success is told apart.
  EXPECT_FALSE(shell::RunAndWait({"no-such-program-orvik"}));
  EXPECT_TRUE(shell::RunAndWait({"true"}));
}

}  // namespace
