// The update checks' and the crash report's plain logic, without a display or a network.

#include "services/CrashReport.h"
#include "services/ServiceHosts.h"
#include "services/UpdateCheck.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>

#include <string>

using update::ReadVersionDocument;
using update::ScanPage;
using Verdict = update::VersionDocument::Verdict;

namespace {

std::string Anchor(const std::string& href) { return "<a href=\"" + href + "\">x</a>\n"; }
const std::string kSite = "https://maker.example/wp-content/uploads/";

}  // namespace

TEST(PageScan, OffersOnlyNewerAbsoluteDebLinks) {
  struct Case {
    const char* name;
    std::string page;
    std::string link;
    std::string version;
  } cases[] = {
      {"newer", Anchor(kSite + "orvikleap-v0.1.5.deb"), kSite + "orvikleap-v0.1.5.deb", "0.1.5"},
      {"equal", Anchor(kSite + "orvikleap-v0.1.4.deb"), "", "0.1.4"},
      {"older", Anchor(kSite + "orvikleap-v0.1.3.deb"), "", "0.1.3"},
      {"first position decides", Anchor(kSite + "orvikleap-v1.0.deb"), kSite + "orvikleap-v1.0.deb", "1.0"},
      {"longer with equal start", Anchor(kSite + "orvikleap-v0.1.4.5.deb"), "", "0.1.4.5"},
      {"shorter with equal start", Anchor(kSite + "orvikleap-v0.1.deb"), "", "0.1"},
      {"msi passed over", Anchor(kSite + "orvikleap-v0.2.0.msi"), "", ""},
      {"relative passed over", Anchor("/wp-content/orvikleap-v0.2.0.deb"), "", ""},
      {"no version in name", Anchor(kSite + "orvikleap.deb"), "", ""},
      {"letters in version", Anchor(kSite + "orvikleap-vX.Y.deb"), "", ""},
      {"no wp-content", Anchor("https://maker.example/orvikleap-v0.2.0.deb"), "", ""},
      {"upper-case name", Anchor(kSite + "OrvikLeap-v0.2.0.deb"), "", ""},
      {"first newer wins",
       Anchor(kSite + "orvikleap-v0.1.3.deb") + Anchor(kSite + "orvikleap-v0.2.0.deb") +
           Anchor(kSite + "orvikleap-v0.3.0.deb"),
       kSite + "orvikleap-v0.2.0.deb", "0.2.0"},
      {"anchor takes the next href",
       "<a name=\"top\">t</a><p><link href=\"" + kSite + "orvikleap-v0.2.0.deb\">", kSite + "orvikleap-v0.2.0.deb",
       "0.2.0"},
      {"unclosed href", "<a href=\"" + kSite + "orvikleap-v0.2.0.deb", "", ""},
      {"no anchors", "<html><body>nothing</body></html>", "", ""},
      {"empty", "", "", ""},
  };
  for (const auto& c : cases) {
    const auto offer = ScanPage(c.page, "0.1.4");
    EXPECT_EQ(offer.link, c.link) << c.name;
    EXPECT_EQ(offer.version, c.version) << c.name;
  }
  EXPECT_EQ(ScanPage(Anchor(kSite + "orvikleap-v9.0.deb"), "Unknown Version").link, "");
}

TEST(VersionDocument, VerdictAndChangelog) {
  const std::string good = R"({"orvikleap":{"stable":{"latest_version":"0.1.5","changelog":["a","b","c"]}}})";
  struct Case {
    const char* name;
    std::string body;
    Verdict verdict;
    std::vector<std::string> changelog;
  } cases[] = {
      {"three lines", good, Verdict::Offered, {"a", "b", "c"}},
      {"signature bytes", "\xEF\xBB\xBF" + good, Verdict::Offered, {"a", "b", "c"}},
      {"no changelog", R"({"orvikleap":{"stable":{"latest_version":"0.1.5"}}})", Verdict::Offered, {}},
      {"own version", R"({"orvikleap":{"stable":{"latest_version":"0.1.4"}}})", Verdict::Current, {}},
      {"older is offered", R"({"orvikleap":{"stable":{"latest_version":"0.1.3"}}})", Verdict::Offered, {}},
      {"empty latest", R"({"orvikleap":{"stable":{"latest_version":""}}})", Verdict::EmptyLatest, {}},
      {"changelog a text", R"({"orvikleap":{"stable":{"latest_version":"0.2","changelog":"x"}}})", Verdict::Offered,
       {}},
      {"changelog mixed", R"({"orvikleap":{"stable":{"latest_version":"0.2","changelog":[1,"a"]}}})",
       Verdict::Offered, {"a"}},
      {"ends at zero byte", std::string(good) + std::string(1, '\0') + "garbage", Verdict::Offered, {"a", "b", "c"}},
      {"empty body", "", Verdict::NoDocument, {}},
      {"html", "<html><body>404 Not Found</body></html>", Verdict::NoDocument, {}},
      {"cut off", good.substr(0, good.size() / 2), Verdict::NoDocument, {}},
      {"latest a number", R"({"orvikleap":{"stable":{"latest_version":15}}})", Verdict::NoDocument, {}},
      {"product an array", R"({"orvikleap":[]})", Verdict::NoDocument, {}},
      {"stable missing", R"({"orvikleap":{}})", Verdict::NoDocument, {}},
      {"stable a text", R"({"orvikleap":{"stable":"x"}})", Verdict::NoDocument, {}},
      {"top an array", "[1,2]", Verdict::NoDocument, {}},
      {"five MiB", "{\"x\":\"" + std::string(5 << 20, 'a') + "\"}", Verdict::NoDocument, {}},
  };
  for (const auto& c : cases) {
    update::VersionDocument doc;
    ASSERT_NO_THROW(doc = ReadVersionDocument(c.body, "0.1.4")) << c.name;
    EXPECT_EQ(doc.verdict, c.verdict) << c.name;
    EXPECT_EQ(doc.changelog, c.changelog) << c.name;
    EXPECT_EQ(doc.problem.empty(), c.verdict != Verdict::NoDocument) << c.name;
  }
}

TEST(CrashReportDocument, GoldenCompactTextInNameOrder) {
  CrashReport report;
  // Filled in another order than the document's.
  report.userMessage = "";
  report.exception = "Exception type: std::runtime_error\nMessage: \"quoted\" back\\slash\ttab é 漢";
  report.appVersion = "0.1.4";
  EXPECT_EQ(crash::Document(report),
            R"({"fields":{"appVersion":{"stringValue":"0.1.4"},)"
            R"("exception":{"stringValue":"Exception type: std::runtime_error\nMessage: \"quoted\" back\\slash\ttab é 漢"},)"
            R"("userMessage":{"stringValue":""}}})");
}

TEST(CrashReportDocument, FieldsAreCappedValidUtf8) {
  // 100 KiB of three-byte characters: the cap must fall inside one of them.
  std::string big;
  while (big.size() < 100 * 1024) big += "漢";
  const std::string capped = crash::FieldText(big);
  EXPECT_LE(capped.size(), crash::kFieldLimit);
  EXPECT_GT(capped.size(), crash::kFieldLimit - 3);
  EXPECT_EQ(capped.size() % 3, 0u);
  EXPECT_EQ(crash::FieldText("ok\xFF\xFE" "done"), "okdone");

  CrashReport report{big, "x", "0.1.4"};
  EXPECT_NO_THROW(crash::Document(report));
  EXPECT_EQ(crash::Endpoint("store.example:8443", "proj"),
            "https://store.example:8443/v1/projects/proj/databases/(default)/documents/crash_reports");
  EXPECT_EQ(crash::Endpoint("", "proj"), "");
  EXPECT_EQ(crash::Endpoint("host", ""), "");
}

// The port of the page for phones: a port from 0 (any free one) to 65535, else the default.
TEST(ServiceHosts, ServerPortIsAPortOrTheDefault) {
  testenv::TempHome home;
  const auto file = home.Root() / "Preferences.ini";
  const struct {
    const char* stored;
    int port;
  } cases[] = {{nullptr, 8080}, {"", 8080},    {"0", 0},       {"8090", 8090}, {" 9000 ", 9000},
               {"65535", 65535}, {"65536", 8080}, {"-1", 8080}, {"80x", 8080},  {"99999999999999999999", 8080}};
  for (const auto& c : cases) {
    testenv::WriteFile(file, c.stored ? std::string("[Services]\nServerPort=") + c.stored + "\n" : "[Services]\n");
    EXPECT_EQ(ReadServiceHosts(file).serverPort, c.port) << (c.stored ? c.stored : "(missing)");
  }
}
