// The Linux layer: the INI store against real files, folders, numbers, data-file lookup, and
// the preferences of the main window.

#include "platform/IniFile.h"
#include "platform/Numbers.h"
#include "platform/Paths.h"
#include "platform/Preferences.h"
#include "platform/Text.h"
#include "platform/Wording.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

namespace fs = std::filesystem;
using testenv::ReadFile;
using testenv::WriteFile;

namespace {

// One row of the table below. A null before leaves the file out and a null write makes the row a
// plain read, so an empty string and a null pointer mean different things here.
struct IniCase {
  const char* name;
  const char* before;  // file content, or nullptr for no file
  const char* section;
  const char* key;
  const char* write;  // value to write first, or nullptr
  // An absent file, section or key is expected as an empty string, so this field cannot tell "not
  // there" from "there but empty".
  const char* expectRead;
  // Compared byte for byte, so line endings, blanks and a byte-order mark count too. A row that
  // leaves it null checks only the value read.
  const char* expectFile;  // whole file afterwards, or nullptr to skip
};

class IniStore : public ::testing::TestWithParam<IniCase> {};

// The steps run in a fixed order: lay down the file, write, read back, then compare the whole
// file. Each row has a folder of its own, so no row sees what another one wrote.
TEST_P(IniStore, ReadsAndWritesRealFiles) {
  const IniCase& c = GetParam();
  testenv::TempHome home;
  const fs::path file = home.Root() / "Test.ini";
  if (c.before) WriteFile(file, c.before);
  if (c.write) {
    ASSERT_TRUE(ini::WriteValue(file, c.section, c.key, c.write));
  }
  // The read uses the row's spelling of section and key, not the file's. For the row with
  // "SETTINGS" and "FPS" it must find "fps=60" under "[Settings]".
  EXPECT_EQ(ini::ReadValue(file, c.section, c.key), c.expectRead);
  if (c.expectFile) {
    EXPECT_EQ(ReadFile(file), c.expectFile);
  }
}

// The lambda at the end turns each row's name into part of the test name, so names must be unique
// and hold only letters, digits and underscores. As an example of what a write may touch, setting
// "a" to "new" in "  A = old  " gives "  A =new": the text up to the equals sign stays, the rest
// of the line goes, and a last line without a line break still has none. An added key goes
// straight after the last key of its section, before a blank line that follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniStore,
    ::testing::Values(
        IniCase{"case_of_names_does_not_matter", "[Settings]\nFps=25\n", "settings", "fps", nullptr, "25", nullptr},
        IniCase{"written_under_one_case_read_under_another", "\n[Settings]\n", "Settings", "Fps", "24", "24",
                "\n[Settings]\nFps=24\n"},
        IniCase{"replace_in_place_keeps_other_lines_and_order",
                "; mine\n[Settings]\nA=1\nfps=30\nB=2\n[General]\nlanguage=en\n", "SETTINGS", "FPS", "60", "60",
                "; mine\n[Settings]\nA=1\nfps=60\nB=2\n[General]\nlanguage=en\n"},
        IniCase{"missing_key_is_appended_to_its_section", "[Settings]\nA=1\n\n[General]\nlanguage=en\n", "Settings",
                "B", "2", "2", "[Settings]\nA=1\nB=2\n\n[General]\nlanguage=en\n"},
        IniCase{"missing_section_goes_at_the_end", "\n[Settings]\nA=1\n", "General", "language", "sv", "sv",
                "\n[Settings]\nA=1\n[General]\nlanguage=sv\n"},
        IniCase{"missing_file_reads_empty", nullptr, "Settings", "A", nullptr, "", nullptr},
        IniCase{"missing_file_is_created_by_a_write", nullptr, "Settings", "A", "1", "1", "[Settings]\nA=1\n"},
        IniCase{"missing_section_reads_empty", "[Other]\nA=1\n", "Settings", "A", nullptr, "", nullptr},
        IniCase{"missing_key_reads_empty", "[Settings]\nB=1\n", "Settings", "A", nullptr, "", nullptr},
        IniCase{"first_match_wins", "[Settings]\nA=1\na=2\n[settings]\nA=3\n", "Settings", "A", nullptr, "1",
                nullptr},
        IniCase{"key_of_another_section_is_not_seen", "[General]\nA=1\n[Settings]\n", "Settings", "A", nullptr, "",
                nullptr},
        IniCase{"malformed_lines_survive_a_write", "garbage line\n[Settings\n[Settings]\n=novalue\nA=1\n", "Settings",
                "A", "5", "5", "garbage line\n[Settings\n[Settings]\n=novalue\nA=5\n"},
        IniCase{"blanks_around_names_and_values", "[ Settings ]\n  A  =  spaced value  \n", "Settings", "A", nullptr,
                "spaced value", nullptr},
        IniCase{"tab_and_carriage_return_are_blanks_around_a_key", "[Settings]\n \t\r\n\tA \r=3\r\n", "Settings",
                "A", nullptr, "3", nullptr},
        IniCase{"non_ascii_folder_round_trips", "\n[Settings]\n", "Settings", "VideoPath",
                "/home/c/Tr\xc3\xa4ning/\xe6\x97\xa5\xe6\x9c\xac", "/home/c/Tr\xc3\xa4ning/\xe6\x97\xa5\xe6\x9c\xac",
                nullptr},
        // Editors on other systems write a byte-order mark and CRLF lines.
        IniCase{"byte_order_mark_does_not_hide_the_first_section", "\xEF\xBB\xBF[Settings]\r\nTheme=Light\r\n",
                "Settings", "Theme", nullptr, "Light", nullptr},
        IniCase{"byte_order_mark_and_crlf_kept_and_no_second_section",
                "\xEF\xBB\xBF[Settings]\r\nTheme=Light\r\n[General]\r\nlanguage=sv\r\n", "Settings", "Fps", "30",
                "30", "\xEF\xBB\xBF[Settings]\r\nTheme=Light\r\nFps=30\r\n[General]\r\nlanguage=sv\r\n"},
        IniCase{"crlf_value_replaced_keeps_its_line_ending", "\xEF\xBB\xBF[Settings]\r\nTheme=Light\r\n", "Settings",
                "Theme", "Classic", "Classic", "\xEF\xBB\xBF[Settings]\r\nTheme=Classic\r\n"},
        IniCase{"last_line_without_line_break_gets_one_before_an_added_line", "[Settings]\nA=1", "Settings", "B", "2",
                "2", "[Settings]\nA=1\nB=2\n"},
        IniCase{"only_the_value_of_the_written_line_changes", "[Settings]\n  A = old  \nB=2", "Settings", "a", "new",
                "new", "[Settings]\n  A =new\nB=2"}),
    [](const auto& row) { return std::string(row.param.name); });

// The limit counts characters, not bytes. Both halves go through a write and a read, so they fix
// what a reader gets back and not how much the file itself holds.
TEST(IniStoreLimits, LongValuesAreCutAt511CharactersWithoutSplittingOne) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "Test.ini";
  ASSERT_TRUE(ini::WriteValue(file, "Settings", "A", std::string(600, 'x')));
  EXPECT_EQ(ini::ReadValue(file, "Settings", "A"), std::string(511, 'x'));

  // 600 characters make 1200 bytes here, so a limit of 511 bytes would stop in the middle of a
  // character, 511 being odd.
  std::string wide;
  for (int i = 0; i < 600; ++i) wide += "\xc3\xa4";  // two bytes a character
  ASSERT_TRUE(ini::WriteValue(file, "Settings", "A", wide));
  // 511 characters of two bytes each are the first 1022 bytes.
  EXPECT_EQ(ini::ReadValue(file, "Settings", "A"), wide.substr(0, 2 * 511));
}

TEST(IniStoreLimits, RefusesLineBreaksThatWouldAddLines) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "Test.ini";
  // Written as it stands, this value would end its own line and open a [General] section with a
  // language the caller never set.
  EXPECT_FALSE(ini::WriteValue(file, "Settings", "A", "1\n[General]\nlanguage=xx"));
  // The refusal has to come before the file is created, so not even an empty one is left.
  EXPECT_FALSE(fs::exists(file));
}

// Names a read could never find again: refused, and the file stays byte for byte.
TEST(IniStoreLimits, RefusesNamesThatCouldNotBeReadBack) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "Test.ini";
  const std::string before = "[Settings]\nA=1\n[General]\nlanguage=en\n";
  WriteFile(file, before);
  // Put into a file as they are, these names would read back as something else. "a=b" with the
  // value 1 gives the line "a=b=1", which is key "a" with the value "b=1"; outer blanks are
  // trimmed on reading, and a line break would split the line.
  const struct {
    const char* section;
    const char* key;
  } refused[] = {{"Settings", "a=b"}, {"Settings", "[General]"}, {"Settings", "[x"}, {"Settings", ";x"},
                 {"Settings", "#x"},  {"Settings", " A"},        {"Settings", "A "}, {"Settings", "\tA"},
                 {"Settings", ""},    {"Sett]ings", "A"},        {" Settings", "A"}, {"Settings ", "A"},
                 {"", "A"},           {"Settings\n", "A"},       {"Settings", "A\r"}};
  for (const auto& r : refused) {
    EXPECT_FALSE(ini::WriteValue(file, r.section, r.key, "1")) << r.section << "/" << r.key;
    // Compared after each name and not once at the end, so a failure points at the name that
    // changed the file.
    EXPECT_EQ(ReadFile(file), before) << r.section << "/" << r.key;
  }
  // Names that only look odd are fine.
  EXPECT_TRUE(ini::WriteValue(file, "[Odd", "a]b;c#", "x=y"));
  // The special characters matter only where they would change how the line is read: a "[" within
  // a section name, or "]", ";" and "#" after the first character of a key, do no harm. The value
  // keeps its own equals sign because the line is split at the first one.
  EXPECT_EQ(ini::ReadValue(file, "[odd", "A]B;C#"), "x=y");
}

TEST(IniStoreFiles, KeepsTheModeOfTheFile) {
  testenv::TempHome home;
  // A write that puts a new file in place of the old one would otherwise give it a mode taken from
  // the umask.
  const fs::path file = home.Root() / "Test.ini";
  WriteFile(file, "[Settings]\n");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(ini::WriteValue(file, "Settings", "A", "1"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries and leaves the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Also for root, who may write anything: the file's mode says nobody should.
TEST(IniStoreFiles, ReadOnlyFileIsNotWritten) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "Test.ini";
  const std::string before = "[Settings]\nTheme=Light\n";
  WriteFile(file, before);
  ::chmod(file.c_str(), 0444);
  EXPECT_FALSE(ini::WriteValue(file, "Settings", "Theme", "Classic"));
  // Replacing a value and adding a key are both tried, since either would change the file.
  EXPECT_FALSE(ini::WriteValue(file, "Settings", "Fps", "30"));
  EXPECT_EQ(ReadFile(file), before);
  // The refused writes must not show in a read either: the value is still the one in the file.
  EXPECT_EQ(ini::ReadValue(file, "Settings", "Theme"), "Light");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
}

TEST(IniStoreFiles, WritesThroughASymbolicLinkToItsTarget) {
  testenv::TempHome home;
  fs::create_directories(home.Root() / "dotfiles");
  const fs::path target = home.Root() / "dotfiles" / "Preferences.ini";
  WriteFile(target, "[Settings]\nTheme=Light\n");
  ::chmod(target.c_str(), 0600);
  fs::create_directories(home.Root() / "conf");
  const fs::path link = home.Root() / "conf" / "Preferences.ini";
  // The link is relative, so it has to be resolved from the folder it stands in, "conf", and not
  // from the working directory.
  fs::create_symlink("../dotfiles/Preferences.ini", link);

  ASSERT_TRUE(ini::WriteValue(link, "Settings", "Theme", "Classic"));
  // Renaming a finished file onto the link's own path would replace the link by a plain file and
  // leave the target with its old text.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), fs::path("../dotfiles/Preferences.ini"));
  EXPECT_EQ(ReadFile(target), "[Settings]\nTheme=Classic\n");
  EXPECT_EQ(ini::ReadValue(link, "Settings", "Theme"), "Classic");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Nothing left beside the link or the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.Root() / "conf"), fs::directory_iterator()), 1);
  // One entry in each folder means that no temporary file stayed behind after the write.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.Root() / "dotfiles"), fs::directory_iterator()), 1);

  // A link to a file that is not there yet: the file is made where the link points.
  fs::remove(target);
  // The link now dangles, but the folder it points into still exists, so the file can be made
  // there.
  ASSERT_TRUE(ini::WriteValue(link, "Settings", "A", "1"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target), "[Settings]\nA=1\n");
}

// Reads keep the file in memory; a change made by another program must still be seen at
// once, even one that keeps the size and puts the old modification time back.
TEST(IniStoreFiles, ChangeMadeOutsideIsNeverMissed) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "Test.ini";
  WriteFile(file, "[Settings]\nTheme=Light\n");
  EXPECT_EQ(ini::ReadValue(file, "Settings", "Theme"), "Light");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // "Dark!" has as many characters as "Light", so the file size gives nothing away.
  WriteFile(file, "[Settings]\nTheme=Dark!\n");
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // With both times put back, size and modification time match the earlier read. The change time
  // cannot be set this way; the call itself moves it on.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  EXPECT_EQ(ini::ReadValue(file, "Settings", "Theme"), "Dark!");

  // Replaced by another file, and changed after one of our own writes.
  WriteFile(home.Root() / "other.ini", "[Settings]\nTheme=Other\n");
  // The rename puts a different file under the same name.
  fs::rename(home.Root() / "other.ini", file);
  EXPECT_EQ(ini::ReadValue(file, "Settings", "Theme"), "Other");
  ASSERT_TRUE(ini::WriteValue(file, "Settings", "Theme", "Mine!"));
  // "Yours" is as long as "Mine!", so what was remembered from our own write must not be taken for
  // the present content on the strength of its size.
  WriteFile(file, "[Settings]\nTheme=Yours\n");
  EXPECT_EQ(ini::ReadValue(file, "Settings", "Theme"), "Yours");
  fs::remove(file);
  // Once the file is gone, a value kept in memory must not outlive it.
  EXPECT_EQ(ini::ReadValue(file, "Settings", "Theme"), "");
}

// A configuration that cannot be written is told once a run, however many writes fail; a run
// starts with its handler, so a failure before it (another case, an earlier run) is not counted.
TEST(IniStoreFiles, FailedWritesAreToldOnceARun) {
  testenv::TempHome home;
  WriteFile(home.Root() / "plainfile", "x");
  // The parent of this path is a plain file, so the path can be neither opened nor created, not
  // even by root.
  const fs::path file = home.Root() / "plainfile" / "Test.ini";
  // This failure comes before a handler is set. If it used up the one message, the first run below
  // would be told nothing.
  EXPECT_FALSE(ini::WriteValue(file, "Settings", "Before", "1"));
  for (int run = 0; run < 2; ++run) {
    std::vector<std::string> told;
    // Setting the handler is what begins a new run: the second pass must be told again although
    // the first was told already.
    ini::SetWriteFailureHandler([&told](const std::string& line) { told.push_back(line); });
    testing::internal::CaptureStderr();
    for (const char* key : {"A", "B", "C"}) EXPECT_FALSE(ini::WriteValue(file, "Settings", key, "1"));
    const std::string err = testing::internal::GetCapturedStderr();
    // The handler refers to the local list, so it is taken away before the list goes out of scope,
    // and before the ASSERT below, which could leave the test early.
    ini::SetWriteFailureHandler(nullptr);
    ASSERT_EQ(told.size(), 1u) << "run " << run;
    // The line given to the handler also goes to stderr, once, with a line break added.
    EXPECT_EQ(err, told[0] + "\n");
    EXPECT_NE(told[0].find(file.string()), std::string::npos) << told[0];
  }
}

// A section of tens of megabytes is read and indexed in parts: every key line is found once,
// wherever the parts meet, the first of two equal keys still wins, and a write still keeps
// every other byte.
TEST(IniStoreFiles, LargeSectionFindsEveryKeyWhereverThePartsMeet) {
  testenv::TempHome home;
  const fs::path file = home.Root() / "Large.ini";
  std::string content = "[General]\nlanguage=en\n[Settings]\nfirst=1\n";
  std::vector<std::size_t> lineOf;  // where key line i starts
  // With about 20 million bytes the loop writes some 1.23 million keys. Below roughly 15.8 million
  // it would not reach key 1000000, and the late duplicate and the mixed-case key would be
  // missing.
  const std::size_t body = 20'000'000;
  int n = 0;
  while (content.size() < body) {
    if (n == 400000) content += "Dup = early\n";
    if (n == 1000000) content += "  Mixed Case Key\t=  a value \r\ndup=late\n";
    // Taken just before the key line is added, so the offset is that of "k<i>" itself even where
    // an extra line was put in ahead of it.
    lineOf.push_back(content.size());
    content += "k" + std::to_string(n) + "=v" + std::to_string(n) + "\n";
    ++n;
  }
  content += "last=end\n[Tail]\nlast=tail\n";
  WriteFile(file, content);

  EXPECT_EQ(ini::ReadValue(file, "settings", "FIRST"), "1");
  // The two spellings lie 600000 keys apart, so they can fall into different parts; the earlier
  // one in the file must win, whichever part is done first.
  EXPECT_EQ(ini::ReadValue(file, "Settings", "dup"), "early");
  EXPECT_EQ(ini::ReadValue(file, "Settings", "mixed case key"), "a value");
  // The same key stands in [Tail] as well, so this read and the next show that the end of the
  // large section is found exactly.
  EXPECT_EQ(ini::ReadValue(file, "Settings", "last"), "end");
  EXPECT_EQ(ini::ReadValue(file, "Tail", "last"), "tail");
  EXPECT_EQ(ini::ReadValue(file, "Settings", "missing"), "");
  // Every key near where two, three or four parts would meet, and a sample of the rest.
  const std::size_t sectionStart = content.find("first=");
  const std::size_t sectionEnd = content.find("[Tail]");
  // A failed ASSERT leaves only this lambda; the loops that call it go on to the next key.
  auto check = [&](int i) {
    const std::string k = "k" + std::to_string(i);
    ASSERT_EQ(ini::ReadValue(file, "Settings", k), "v" + std::to_string(i)) << k;
  };
  for (int parts : {2, 3, 4})
    for (int k = 1; k < parts; ++k) {
      // The offset where part k would begin if the section were cut evenly: for four parts and k =
      // 3, three quarters of the way in. The division rounds down by a few bytes, which the window
      // of keys below covers.
      const std::size_t cut = sectionStart + (sectionEnd - sectionStart) / std::size_t(parts) * std::size_t(k);
      // Index of the first key line that starts at or after the cut. The line before it is the one
      // a cut can pass through.
      const auto near = std::lower_bound(lineOf.begin(), lineOf.end(), cut) - lineOf.begin();
      // Three keys before the cut and three from it on, kept within 0 and n.
      for (auto i = std::max<std::ptrdiff_t>(0, near - 3); i < std::min<std::ptrdiff_t>(n, near + 3); ++i)
        check(int(i));
    }
  // About 1240 keys spread over the section; the last one is seldom hit by such a step, hence the
  // check after the loop.
  for (int i = 0; i < n; i += 997) check(i);
  check(n - 1);

  ASSERT_TRUE(ini::WriteValue(file, "Settings", "DUP", "changed"));
  EXPECT_EQ(ini::ReadValue(file, "Settings", "dup"), "changed");
  // The new value made its line one byte longer, so the lines behind it have moved. Offsets
  // remembered from before the write would miss this key.
  EXPECT_EQ(ini::ReadValue(file, "Settings", "k999999"), "v999999");
  std::string expected = content;
  // Skips the five characters of "Dup =" and replaces the six of " early", which gives "Dup
  // =changed". The later "dup=late" stays as it was.
  expected.replace(expected.find("Dup = early") + 5, 6, "changed");
  // EXPECT_EQ would print both texts on a failure, some 20 MB each.
  EXPECT_TRUE(ReadFile(file) == expected);
}

TEST(IniStoreLimits, UnwritableFolderFailsWithoutThrowing) {
  testenv::TempHome home;
  WriteFile(home.Root() / "plainfile", "x");
  const fs::path file = home.Root() / "plainfile" / "Test.ini";
  // An exception that got out of either call would fail the test; the write has to answer false
  // and the read an empty string.
  EXPECT_FALSE(ini::WriteValue(file, "Settings", "A", "1"));
  EXPECT_EQ(ini::ReadValue(file, "Settings", "A"), "");
}

TEST(Preferences, ReadOrDefaultWritesTheDefaultOnlyWhenEmpty) {
  testenv::TempHome home;
  PreferenceStore store(home.Root() / "P.ini");
  // The file does not exist yet, so the default comes back.
  EXPECT_EQ(store.ReadOrDefault("Settings", "Theme", "Classic"), "Classic");
  store.Write("Settings", "Theme", "Light");
  // The same default is offered again, but a stored value goes before it and must not be
  // overwritten.
  EXPECT_EQ(store.ReadOrDefault("Settings", "Theme", "Classic"), "Light");
  EXPECT_EQ(ReadFile(store.File()), "[Settings]\nTheme=Light\n");
}

// The sources of each folder are taken away one after the other, so each step shows the next
// fallback. For the documents folder they are the environment variable, user-dirs.dirs,
// ~/Documents and last the home folder itself.
TEST(Paths, FoldersFollowTheEnvironment) {
  testenv::TempHome home;
  EXPECT_EQ(paths::ConfigFolder(), home.Config());
  EXPECT_EQ(paths::DocumentsFolder(), home.Documents());

  ::unsetenv("XDG_DOCUMENTS_DIR");
  // The comment line has to be skipped and $HOME replaced by the home folder. The test does not
  // create "Dokument".
  WriteFile(home.Config() / "user-dirs.dirs", "# x\nXDG_DOCUMENTS_DIR=\"$HOME/Dokument\"\n");
  EXPECT_EQ(paths::DocumentsFolder(), home.Root() / "Dokument");

  fs::remove(home.Config() / "user-dirs.dirs");
  EXPECT_EQ(paths::DocumentsFolder(), home.Documents());  // ~/Documents exists
  fs::remove(home.Documents());
  EXPECT_EQ(paths::DocumentsFolder(), home.Root());

  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(paths::ConfigFolder(), home.Root() / ".config");
}

TEST(Paths, DataFilesAreFoundInTheWorkingDirectoryFirstThenBesideTheProgram) {
  testenv::TempHome home;
  const auto old = fs::current_path();
  // The working directory belongs to the whole process, so it is put back below before the
  // remaining checks.
  fs::current_path(home.Root());
  fs::create_directories("Assets");
  WriteFile("Assets/x.png", "x");
  // A hit in the working directory comes back as the relative name, not as an absolute path.
  EXPECT_EQ(paths::FindDataFile("Assets/x.png"), fs::path("Assets/x.png"));
  // Not in the working directory and not beside the test program: the name comes back as it is.
  EXPECT_EQ(paths::FindDataFile("Assets/none.png"), fs::path("Assets/none.png"));
  fs::current_path(old);
  EXPECT_FALSE(paths::ExecutableFolder().empty());
  EXPECT_TRUE(paths::FreeDiskSpace(home.Root()).has_value());
  // For a folder that is not there the answer is no value, which a caller can tell from a full
  // disk.
  EXPECT_FALSE(paths::FreeDiskSpace(home.Root() / "missing").has_value());
}

TEST(Numbers, ParseTheWholeTextWhateverTheLocale) {
  std::setlocale(LC_ALL, "C.UTF-8");
  // An empty optional means the text is refused as a whole. "12x" is not read as 12, nor "0,25" as
  // 0; blanks around a number and a leading plus are accepted, and 1000000000000 needs more than
  // 32 bits.
  struct {
    const char* text;
    std::optional<std::int64_t> asInt;
    std::optional<double> asDouble;
  } cases[] = {
      {"30", 30, 30.0},     {" -6 ", -6, -6.0},  {"+5", 5, 5.0},      {"0.25", std::nullopt, 0.25},
      {"abc", std::nullopt, std::nullopt},       {"", std::nullopt, std::nullopt},
      {"12x", std::nullopt, std::nullopt},       {"1000000000000", 1000000000000LL, 1e12},
      {"0,25", std::nullopt, std::nullopt},      {"inf", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(numbers::ParseInt(c.text), c.asInt) << c.text;
    EXPECT_EQ(numbers::ParseDouble(c.text), c.asDouble) << c.text;
  }
  EXPECT_EQ(numbers::FormatFixed(60.0, 2), "60.00");
  EXPECT_EQ(numbers::FormatDouble(0.25), "0.25");
  EXPECT_EQ(numbers::FormatInt(-6), "-6");
}

TEST(Text, Utf8Helpers) {
  EXPECT_TRUE(text::EqualsNoCase("Settings", "sETTINGS"));
  EXPECT_FALSE(text::EqualsNoCase("Setting", "Settings"));
  // Two characters are kept, which here are four bytes, as the second takes three. The literal is
  // split before "b" because "b" is a hex digit and would be read as part of the escape.
  EXPECT_EQ(text::TruncateCodePoints("a\xe6\x97\xa5" "b", 2), "a\xe6\x97\xa5");
  // The byte ff never occurs in UTF-8, and c3 needs a continuation byte that "(" is not. Only
  // those two bytes go; the bracket and the valid character after it stay.
  EXPECT_EQ(text::ValidUtf8("ok\xff\xc3(\xe6\x97\xa5"), "ok(\xe6\x97\xa5");
}

// Values go into a text by name, once each place the name stands, and are never read as names
// or formats themselves: a folder called "{reason}" or "100%" is shown as it is.
TEST(Text, ValuesAreFilledInByNameInOnePass) {
  // Text without a match passes through untouched: an unknown name keeps its braces, and so does
  // an unclosed one. In "{{file}}" only the inner pair is a name, so the outer braces remain
  // around the value.
  const struct {
    const char* name;
    const char* text;
    tell::Values values;
    const char* filled;
  } cases[] = {
      {"in the order of the text", "{file} ({reason})", {{"reason", "full"}, {"file", "a.mp4"}}, "a.mp4 (full)"},
      {"a name twice", "{n} of {n}", {{"n", "3"}}, "3 of 3"},
      {"a value holding a name", "{folder}: {reason}", {{"folder", "{reason}"}, {"reason", "gone"}},
       "{reason}: gone"},
      {"a value holding a format", "{folder}", {{"folder", "100% %s"}}, "100% %s"},
      {"a name without a value", "{file} {size}", {{"file", "a"}}, "a {size}"},
      {"a brace before a name", "{{file}}", {{"file", "a"}}, "{a}"},
      {"an unclosed brace", "at {file", {{"file", "a"}}, "at {file"},
      {"an empty value", "[{file}]", {{"file", ""}}, "[]"},
      {"no values", "plain {text}", {}, "plain {text}"},
      {"UTF-8 kept", "Mappen {folder} finns inte.", {{"folder", "Tr\xc3\xa4ning"}},
       "Mappen Tr\xc3\xa4ning finns inte."},
  };
  for (const auto& c : cases) EXPECT_EQ(tell::FillIn(c.text, c.values), c.filled) << c.name;
  // Here the caller's own English text is filled in; the key path given with it does not show in
  // the result.
  EXPECT_EQ(tell::English({{"messages", "x"}, "{a}-{b}", {{"a", "1"}, {"b", "2"}}}), "1-2");
}

}  // namespace
