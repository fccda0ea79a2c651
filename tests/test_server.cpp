// The server and its page for phones: the address it publishes, the clients it answers, real
// HTTP on 127.0.0.1 through libcurl, the curl command line and a headless browser, and, on a
// private network of two namespaces, clients that misbehave on purpose beside a phone.

#include "library/OrvikServer.h"
#include "library/ServerAddress.h"
#include "library/ServerPage.h"
#include "tests/support/Clients.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using testenv::HttpGet;

namespace {

// A fresh folder under the temporary directory, removed afterwards.
class TempFolder {
 public:
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable buffer that ends
  // with them; afterwards the string holds the real path. A failure throws, and the fixture
  // holding this member is then not built at all.
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "orvik-server-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  // Takes the folder and all that tests put in it. The error_code form reports a failed removal
  // without throwing, because an exception that leaves a destructor ends the program.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  const fs::path& Root() const { return root_; }

 private:
  fs::path root_;
};

// A file that is missing or can't be opened reads as an empty string, not as an error. Tests that
// remove an output file first rely on this: no answer then reads as "" instead of an older answer.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Makes missing parent folders first. The stream is a temporary, so it is closed and its data
// handed to the system before the function returns; a server asked straight afterwards finds the
// whole content.
void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

const fs::path kSourceDir = ORVIK_SOURCE_DIR;

// Builds an adapter description without touching the machine's real network. Loopback is derived
// from the name alone: "lo" gives a loopback adapter, any other name does not.
net::Interface Iface(const std::string& name, const std::string& address, int prefixBits, bool up = true,
                     bool running = true, bool pointToPoint = false) {
  net::Interface i;
  i.name = name;
  net::ParseDotted(address, i.address);
  // A prefix of 24 shifts the ones left by 8 and gives 0xFFFFFF00, 255.255.255.0. Prefix 0 has its
  // own branch because shifting a 32-bit value by 32 bits is undefined.
  i.netmask = prefixBits == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixBits);
  i.up = up;
  i.running = running;
  i.loopback = name == "lo";
  i.pointToPoint = pointToPoint;
  return i;
}

// The seed fixes the sequence, and the standard fixes what mt19937 yields, so a failing comparison
// can be repeated with the same bytes. The content spans all byte values, zeros and line ends
// included, which shows up text-mode handling or string truncation.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(random() & 0xff);
  return s;
}

// Returns the 32 raw digest bytes, not hex text, so the result suits comparison but not printing.
std::string Sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// The name a browser saves a download under: filename*=UTF-8'' when present, else filename.
std::string SavedName(const std::string& disposition) {
  const std::string extended = "filename*=UTF-8''";
  const auto at = disposition.find(extended);
  if (at != std::string::npos) {
    // Length 0 makes libcurl measure the string itself, so everything up to the end of the header
    // is decoded: filename* has to be the last parameter. "a%22b.mp4" becomes a"b.mp4. The buffer
    // belongs to libcurl and goes back through curl_free once it is copied.
    char* decoded = curl_easy_unescape(nullptr, disposition.c_str() + at + extended.size(), 0, nullptr);
    std::string name = decoded;
    curl_free(decoded);
    return name;
  }
  // The match holds iterators into disposition, which outlives it here, so returning it from the
  // lambda is sound. The quoted part ends at the first double quote, and a header without the
  // parameter gives an empty name.
  const std::smatch m = [&] {
    std::smatch match;
    std::regex_search(disposition, match, std::regex("filename=\"([^\"]*)\""));
    return match;
  }();
  return m.empty() ? "" : m[1].str();
}

// A server on a free port whose published address is replaced by 127.0.0.1, with a folder of
// recordings.
class ServerTest : public ::testing::Test {
 protected:
  // A failed ASSERT inside Start only returns from Start. The wrapper turns it into a fatal
  // failure of SetUp, so the test body does not run with a half-made server.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start()); }

  void Start(OrvikServer::ClientCheck check = {}) {
    server = std::make_unique<OrvikServer>(0, std::vector<net::Interface>{Iface("wlan0", "192.168.1.20", 24)},
                                           std::move(check));
    ASSERT_FALSE(server->url.empty());
    base = std::regex_replace(server->url, std::regex("^http://192\\.168\\.1\\.20:"), "http://127.0.0.1:");
    // regex_replace returns its input unchanged when nothing matches, so equal strings mean that
    // the url did not start with the expected address.
    ASSERT_NE(base, server->url);
    const std::smatch m = [&] {
      std::smatch match;
      std::regex_match(base, match, std::regex("(http://127\\.0\\.0\\.1:[0-9]+)/([0-9a-f]{32})/"));
      return match;
    }();
    ASSERT_FALSE(m.empty()) << base;
    origin = m[1];
    token = m[2];
  }

  // Puts the file on disk but publishes nothing: the server lists it after a separate AddVideo
  // with the same folder and name. Tests use that gap to have a file which exists and still must
  // not be served.
  fs::path Record(const std::string& name, const std::string& content) {
    const fs::path path = folder / name;
    WriteFile(path, content);
    return path;
  }

  // The name is percent-encoded here, so tests pass it as it stands on disk. Paths that must reach
  // the server in another form are built from origin by hand instead.
  std::string Download(const std::string& name) { return base + "download/" + PercentEncode(name); }

  // Declared before the server, so it is destroyed after it: the server is gone before its folder
  // of recordings is deleted. The initialiser of folder reads home as well, which also needs this
  // order.
  TempFolder home;
  fs::path folder = home.Root() / "Orvikleap";
  std::unique_ptr<OrvikServer> server;
  std::string base, origin, token;
  const Video* first = reinterpret_cast<const Video*>(0x10);
  const Video* second = reinterpret_cast<const Video*>(0x20);
};

}  // namespace

TEST(ServerAddress, ChoosesThePhonesNetwork) {
  using L = std::vector<net::Interface>;
  // An empty expected string means that no address is published. The rows fix the ranking
  // 172.16/12, then 10/8, then 192.168/16, whatever the order of the list. A 192.168.56. adapter
  // spoils the whole 192.168 group, even with a usable wifi beside it, but does not stop an
  // address from 10/8. The private 172 block runs from 172.16 to 172.31, so its neighbours 172.15
  // and 172.32 give nothing.
  const struct {
    const char* what;
    L interfaces;
    const char* expected;
  } cases[] = {
      {"one wifi", {Iface("wlp2s0", "192.168.1.20", 24)}, "192.168.1.20"},
      {"docker0 only", {Iface("docker0", "172.17.0.1", 16)}, ""},
      {"WSL switch beside wifi",
       {Iface("vEthernet (WSL)", "172.20.1.1", 20), Iface("wlan0", "192.168.1.20", 24)},
       "192.168.1.20"},
      {"container bridges and links",
       {Iface("br-5e1f", "172.18.0.1", 16), Iface("veth12ab", "10.0.3.1", 24), Iface("virbr0", "192.168.122.1", 24),
        Iface("eth0", "192.168.0.9", 24)},
       "192.168.0.9"},
      {"down", {Iface("eth0", "10.0.0.5", 24, false)}, ""},
      {"not running", {Iface("eth0", "10.0.0.5", 24, true, false)}, ""},
      {"VPN link beside wifi",
       {Iface("tun0", "10.8.0.2", 32, true, true, true), Iface("wlan0", "192.168.0.7", 24)},
       "192.168.0.7"},
      {"link-local and loopback only", {Iface("eth0", "169.254.3.4", 16), Iface("lo", "127.0.0.1", 8)}, ""},
      {"10 wins over 192.168", {Iface("wlan0", "192.168.1.20", 24), Iface("eth0", "10.1.2.3", 16)}, "10.1.2.3"},
      {"172.16/12 wins over 10",
       {Iface("eth0", "10.1.2.3", 16), Iface("eth1", "172.16.4.4", 16)},
       "172.16.4.4"},
      {"a 192.168.56. candidate", {Iface("eth1", "192.168.56.1", 24), Iface("wlan0", "192.168.1.20", 24)}, ""},
      {"192.168.56. loses to 10", {Iface("eth1", "192.168.56.1", 24), Iface("eth0", "10.0.0.2", 8)}, "10.0.0.2"},
      {"public only", {Iface("eth0", "192.0.2.2", 24)}, ""},
      {"172.15 is public", {Iface("eth0", "172.15.0.9", 16)}, ""},
      {"172.31 is private", {Iface("eth0", "172.31.255.1", 16)}, "172.31.255.1"},
      {"172.32 is public", {Iface("eth0", "172.32.0.1", 16)}, ""},
      {"none", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseLocalAddress(c.interfaces), c.expected) << c.what;
}

TEST(ServerAddress, AnswersLoopbackAndTheOwnSubnetsOnly) {
  const std::vector<net::Interface> interfaces = {Iface("wlan0", "192.168.1.20", 24), Iface("eth0", "10.5.0.9", 16),
                                                  Iface("docker0", "172.17.0.1", 16),
                                                  Iface("tun0", "10.8.0.2", 24, true, true, true)};
  const struct {
    const char* client;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},      {"127.8.9.10", true},      {"192.168.1.77", true},  {"192.168.1.20", true},
      {"10.5.200.1", true},     {"192.168.2.77", false},   {"10.6.0.1", false},     {"172.17.0.2", false},
      {"10.8.0.5", false},      {"8.8.8.8", false},        {"", false},             {"garbage", false},
      {"192.168.1.300", false}, {"::ffff:192.168.1.77", false}, {"192.168.1.77 ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsClientAllowed(c.client, interfaces), c.allowed) << c.client;
}

TEST(ServerPage, DownloadNamesInTheHeader) {
  // Names of plain ASCII without quotes or control characters need just the quoted form. Otherwise
  // the quoted form is a fallback with "_" for each awkward character, and filename* carries the
  // exact name. The replacement counts characters, not bytes: "ä" is two bytes in UTF-8 but one
  // underscore. CR and LF must go, or the rest of the name would start a header line of its own.
  const struct {
    const char* name;
    const char* header;
  } cases[] = {
      {"2026-12-16-105800.mp4", "attachment; filename=\"2026-12-16-105800.mp4\""},
      {"it's <b>.mp4", "attachment; filename=\"it's <b>.mp4\""},
      {"a\"b.mp4", "attachment; filename=\"a_b.mp4\"; filename*=UTF-8''a%22b.mp4"},
      {"Träning 日本.mp4",
       "attachment; filename=\"Tr_ning __.mp4\"; filename*=UTF-8''Tr%C3%A4ning%20%E6%97%A5%E6%9C%AC.mp4"},
      {"x\r\nSet-Cookie: y", "attachment; filename=\"x__Set-Cookie: y\"; filename*=UTF-8''x%0D%0ASet-Cookie%3A%20y"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentDisposition(c.name), c.header) << c.name;
}

TEST_F(ServerTest, EmptyPageIsTheReference) {
  // Before the first rebuild the page is empty.
  auto answer = HttpGet(base);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "");
  // Rebuilds the page from the current list. Without a recording the result is the head and the
  // closing markup, compared byte for byte with the stored page, so a change of markup needs a
  // change of that file too.
  server->UpdateHttp();
  answer = HttpGet(base);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("content-type"), "text/html");
  EXPECT_EQ(answer.body, ReadFile(kSourceDir / "tests/data/server_empty_page.html"));
}

TEST_F(ServerTest, PageListsThePublishedRecordingsOldestFirst) {
  Record("2026-12-16-101500.mp4", "one");
  Record("<script>x.mp4", "two");
  // No UpdateHttp follows, so AddVideo has to rebuild the page itself; the same holds for
  // RemoveVideo below.
  server->AddVideo(first, folder.string(), "2026-12-16-101500.mp4");
  server->AddVideo(second, folder.string(), "<script>x.mp4");
  // The blocks are spelled out here instead of being taken from PageBlock, so an unintended change
  // in that function shows. The same name is escaped in two ways: as HTML in the heading,
  // "&lt;script&gt;", and as a URL in the link, "%3Cscript%3E".
  const std::string expected =
      std::string(kPageHead) +
      "<div class=\"video\"><h3 style=\"margin:6px;\">2026-12-16-101500.mp4</h3><button class=\"downloadButton\" "
      "onclick=\"window.location='/" + token + "/download/2026-12-16-101500.mp4'\"> <img src=\"/" + token +
      "/Assets/DownloadIcon.png\"/> </button> \n</div>"
      "<div class=\"video\"><h3 style=\"margin:6px;\">&lt;script&gt;x.mp4</h3><button class=\"downloadButton\" "
      "onclick=\"window.location='/" + token + "/download/%3Cscript%3Ex.mp4'\"> <img src=\"/" + token +
      "/Assets/DownloadIcon.png\"/> </button> \n</div></body>";
  EXPECT_EQ(HttpGet(base).body, expected);

  // The recording is found by its pointer, not by its name.
  server->RemoveVideo(first);
  const std::string page = HttpGet(base).body;
  EXPECT_EQ(page.find("2026-12-16-101500"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;x.mp4"), std::string::npos);
  server->RemoveVideo(first);  // not listed any more: nothing changes
  EXPECT_EQ(HttpGet(base).body, page);
}

TEST_F(ServerTest, AwkwardNamesAreEscapedAndDownloadUnderTheirNames) {
  const std::vector<std::string> names = {"a\"b.mp4", "it's.mp4", "<script>alert(1)<.mp4", "x&y.mp4",
                                          "Träning 日本.mp4", "50%.mp4"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    Record(names[i], "content " + std::to_string(i));
    // Counting from i + 1 gives each recording a key of its own and avoids the null pointer for
    // the first.
    server->AddVideo(reinterpret_cast<const Video*>(i + 1), folder.string(), names[i]);
  }
  const std::string page = HttpGet(base).body;
  // The search covers the whole page, so its fixed head may not contain any of these texts either.
  // Adding a plain <script> tag to the page would fail here.
  for (const char* raw : {"<script>", "a\"b", "it's", "x&y"}) EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  // The first five are headings, the last two links. A quote in a link has to be %27, because the
  // link stands inside a JavaScript string in single quotes and a bare one would end it.
  for (const char* escaped : {"&lt;script&gt;alert(1)&lt;.mp4", "a&quot;b.mp4", "it&#39;s.mp4", "x&amp;y.mp4",
                              "Träning 日本.mp4", "download/it%27s.mp4", "download/Tr%C3%A4ning%20%E6%97%A5%E6%9C%AC.mp4"})
    EXPECT_NE(page.find(escaped), std::string::npos) << escaped;

  for (std::size_t i = 0; i < names.size(); ++i) {
    // The link as the page carries it.
    const std::regex link("window.location='(/" + token + "/download/[^']*)'");
    std::vector<std::string> links;
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) links.push_back((*it)[1]);
    // Also guards the index below. The blocks come in the order of the AddVideo calls, so links[i]
    // belongs to names[i].
    ASSERT_EQ(links.size(), names.size());
    const auto answer = HttpGet(origin + links[i]);
    EXPECT_EQ(answer.status, 200) << names[i];
    EXPECT_EQ(answer.body, "content " + std::to_string(i)) << names[i];
    EXPECT_EQ(answer.Header("content-type"), "application/octet-stream");
    // Closes the circle: the name goes through the page, the link and the header, and has to come
    // back unchanged.
    EXPECT_EQ(SavedName(answer.Header("content-disposition")), names[i]);
  }
}

TEST_F(ServerTest, DownloadIsTheFileByteForByte) {
  const std::string content = RandomBytes(3'000'000, 7);
  Record("2026-12-16-110000.mp4", content);
  server->AddVideo(first, folder.string(), "2026-12-16-110000.mp4");
  const auto answer = HttpGet(Download("2026-12-16-110000.mp4"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("content-length"), "3000000");
  EXPECT_EQ(answer.Header("content-disposition"), "attachment; filename=\"2026-12-16-110000.mp4\"");
  EXPECT_EQ(answer.body.size(), content.size());
  // EXPECT_TRUE on a comparison, here and for other large bodies, keeps a failure from printing
  // megabytes of binary data, as EXPECT_EQ would.
  EXPECT_TRUE(Sha256(answer.body) == Sha256(content));
}

TEST_F(ServerTest, RangesAreAnsweredExactly) {
  const std::string content = RandomBytes(10000, 3);
  Record("clip.mp4", content);
  server->AddVideo(first, folder.string(), "clip.mp4");
  // 23 digits, more than 64 bits can hold. Such a number must count as "very large" rather than
  // wrap round or make the header unreadable: as an end it is cut to the last byte, as a start it
  // is past the end.
  const std::string huge = "99999999999999999999999";
  // first and length give the slice of content expected as the body; an empty contentRange means
  // that the header must be absent. "-100" counts from the end: 10000 - 100 = 9900, so bytes 9900
  // to 9999. "9950-20000" is cut at 9999 and gives 50 bytes. "10005-10000" gets the whole file and
  // not a 416, so a backward range has to be rejected before its start is held against the size.
  const struct {
    std::string header;
    int status;
    const char* contentRange;
    std::size_t first, length;
  } cases[] = {
      {"Range: bytes=0-99", 206, "bytes 0-99/10000", 0, 100},
      {"Range: bytes=5000-5099", 206, "bytes 5000-5099/10000", 5000, 100},
      {"Range: bytes=-100", 206, "bytes 9900-9999/10000", 9900, 100},
      {"Range: bytes=9950-20000", 206, "bytes 9950-9999/10000", 9950, 50},
      {"Range: bytes=9990-", 206, "bytes 9990-9999/10000", 9990, 10},
      {"Range: bytes=9999-", 206, "bytes 9999-9999/10000", 9999, 1},
      {"Range: bytes=0-0", 206, "bytes 0-0/10000", 0, 1},
      {"Range: bytes=-20000", 206, "bytes 0-9999/10000", 0, 10000},
      {"Range:  bytes=0-99", 206, "bytes 0-99/10000", 0, 100},  // blanks before a value are no part of it
      {"Range: bytes=0-" + huge, 206, "bytes 0-9999/10000", 0, 10000},
      {"Range: bytes=-" + huge, 206, "bytes 0-9999/10000", 0, 10000},
      // Not understood: ignored, the whole file.
      {"Range: abc", 200, "", 0, 10000},
      {"Range: bytes=5-3", 200, "", 0, 10000},
      {"Range: bytes=10005-10000", 200, "", 0, 10000},
      {"Range: items=0-5", 200, "", 0, 10000},
      {"Range: bytes= 0-99", 200, "", 0, 10000},
      {"Range: bytes=0-1,5-6", 200, "", 0, 10000},
      {"Range: bytes=", 200, "", 0, 10000},
      {"Range: bytes=-", 200, "", 0, 10000},
      // Understood but past the end.
      {"Range: bytes=10000-", 416, "bytes */10000", 0, 0},
      {"Range: bytes=10000-10005", 416, "bytes */10000", 0, 0},
      {"Range: bytes=" + huge + "-", 416, "bytes */10000", 0, 0},
      {"Range: bytes=-0", 416, "bytes */10000", 0, 0},
  };
  for (const auto& c : cases) {
    const auto answer = HttpGet(Download("clip.mp4"), {c.header});
    EXPECT_EQ(answer.status, c.status) << c.header;
    if (c.contentRange[0]) {
      EXPECT_EQ(answer.Header("content-range"), c.contentRange) << c.header;
    } else {
      EXPECT_EQ(answer.headers.count("content-range"), 0u) << c.header;
    }
    EXPECT_EQ(answer.Header("accept-ranges"), "bytes") << c.header;
    EXPECT_EQ(answer.Header("content-length"), std::to_string(c.length)) << c.header;
    // For the 416 rows the slice is substr(0, 0), so this also demands an empty body.
    EXPECT_TRUE(answer.body == content.substr(c.first, c.length)) << c.header;
    if (c.status != 416) {
      EXPECT_EQ(answer.Header("content-type"), "application/octet-stream") << c.header;
    }
  }
  // An empty file has no byte to give.
  Record("empty.mp4", "");
  server->AddVideo(second, folder.string(), "empty.mp4");
  // Without a range an empty file is an ordinary answer of no bytes. With "0-" the first byte
  // asked for, 0, is already past the end of a file of size 0, hence the 416.
  EXPECT_EQ(HttpGet(Download("empty.mp4")).status, 200);
  const auto empty = HttpGet(Download("empty.mp4"), {"Range: bytes=0-"});
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(empty.Header("content-range"), "bytes */0");
}

TEST_F(ServerTest, EverythingElseIsNotFound) {
  Record("published.mp4", "published");
  Record("beside.mp4", "beside");
  Record("removed.mp4", "removed");
  Record("deleted.mp4", "deleted");
  // Lies one level above the recordings folder, where a path that climbs out of that folder could
  // find it.
  WriteFile(home.Root() / "secret.txt", "secret");
  server->AddVideo(first, folder.string(), "published.mp4");
  server->AddVideo(second, folder.string(), "removed.mp4");
  server->AddVideo(reinterpret_cast<const Video*>(0x30), folder.string(), "deleted.mp4");
  server->UpdateHttp();
  // Shows that the three kinds of path work before anything is taken away, so the 404s below are
  // due to the changes and not to a server that answers nothing.
  ASSERT_EQ(HttpGet(Download("published.mp4")).status, 200);
  ASSERT_EQ(HttpGet(Download("removed.mp4")).status, 200);
  ASSERT_EQ(HttpGet(base + "Assets/DownloadIcon.png").status, 200);
  // Two different ways to vanish. This recording is withdrawn while its file stays on disk; the
  // next one stays listed while its file is gone. The second is the one case that gets a text,
  // "File not found".
  server->RemoveVideo(second);
  fs::remove(folder / "deleted.mp4");

  std::string offByOne = token;
  // Changes just the last of the 32 digits, and always to a different one: '0' becomes '1',
  // anything else becomes '0'. A comparison that stops early would let this token through.
  offByOne[31] = offByOne[31] == '0' ? '1' : '0';
  // Covers wrong and missing tokens, dot segments written plainly and percent-encoded, an absolute
  // path, bare folders, a file that was recorded but not published, and a name of 7000 characters,
  // longer than a file system accepts. The dot segments test the server only as long as HttpGet
  // sends a path as written.
  const struct {
    std::string path;
    const char* body;
  } cases[] = {
      {"/", ""},
      {"/" + offByOne + "/", ""},
      {"/" + offByOne + "/download/published.mp4", ""},
      {"/" + offByOne + "/Assets/DownloadIcon.png", ""},
      {"/" + token, ""},
      {"/download/published.mp4", ""},
      {"/Assets/DownloadIcon.png", ""},
      {"/" + token + "/download/../../secret.txt", ""},
      {"/" + token + "/download/..%2f..%2fsecret.txt", ""},
      {"/" + token + "/download/%2e%2e%2f%2e%2e%2fsecret.txt", ""},
      {"/" + token + "/download/" + (folder / "published.mp4").string(), ""},
      {"/" + token + "/Assets/../Languages/en.json", ""},
      {"/" + token + "/Assets/%2e%2e/Languages/en.json", ""},
      {"/" + token + "/Assets/", ""},
      {"/" + token + "/download/", ""},
      {"/" + token + "/download/beside.mp4", ""},
      {"/" + token + "/download/removed.mp4", ""},
      {"/" + token + "/download/deleted.mp4", "File not found"},
      {"/" + token + "/download/" + std::string(7000, 'a'), ""},
  };
  // A range, good or bad, changes nothing of that.
  for (const std::vector<std::string>& headers :
       {std::vector<std::string>{}, {"Range: bytes=0-3"}, {"Range: abc"}, {"Range: bytes=5-3"}, {"Range: bytes=-0"}}) {
    for (const auto& c : cases) {
      const auto answer = HttpGet(origin + c.path, headers);
      // The lookup comes before the range: "bytes=-0" earns a 416 on a published file, but here it
      // has to stay a 404.
      EXPECT_EQ(answer.status, 404) << c.path << (headers.empty() ? "" : " " + headers[0]);
      EXPECT_EQ(answer.body, c.body) << c.path;
      EXPECT_EQ(answer.headers.count("content-range"), 0u) << c.path;
    }
  }
  EXPECT_EQ(HttpGet(Download("deleted.mp4")).Header("content-type"), "text/plain");
  // The page ignores ranges.
  EXPECT_EQ(HttpGet(base, {"Range: bytes=-0"}).status, 200);
}

TEST_F(ServerTest, AssetsAreServed) {
  const auto answer = HttpGet(base + "Assets/DownloadIcon.png");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("content-type"), "image/png");
  EXPECT_TRUE(answer.body == ReadFile(kSourceDir / "Assets/DownloadIcon.png"));
}

TEST_F(ServerTest, ACheckThatRefusesEveryoneClosesEveryConnectionUnanswered) {
  // Start would replace the server anyway, but it builds the new one before the old one goes. The
  // reset keeps two from running side by side.
  server.reset();
  // Atomic because the server calls the check from a thread of its own while this one waits in
  // HttpGet.
  std::atomic<int> asked{0};
  Start([&asked](const std::string& client) {
    EXPECT_EQ(client, "127.0.0.1");
    ++asked;
    return false;
  });
  Record("published.mp4", "published");
  server->AddVideo(first, folder.string(), "published.mp4");
  for (const std::string& path : {base, Download("published.mp4"), base + "Assets/DownloadIcon.png", origin + "/"}) {
    const auto answer = HttpGet(path, {"Range: bytes=0-3"});
    // Status 0 stands for no HTTP answer at all. Even a 403 or 404 would tell a refused client
    // that a server is here, so the error text must come from the broken connection.
    EXPECT_EQ(answer.status, 0) << path;
    EXPECT_EQ(answer.body, "") << path;
    EXPECT_FALSE(answer.error.empty()) << path;
  }
  EXPECT_EQ(asked, 4);  // once a connection, as it arrives
  server.reset();  // before the counter the check refers to
}

TEST_F(ServerTest, CurlCommandLineDownloadsUnderTheName) {
  if (!testenv::HaveProgram("curl")) GTEST_SKIP() << "no curl program";
  const std::string content = RandomBytes(200'000, 11);
  Record("2026-12-16-120000.mp4", content);
  server->AddVideo(first, folder.string(), "2026-12-16-120000.mp4");
  const fs::path out = home.Root() / "out";
  // curl does not create the folder given to --output-dir by itself.
  fs::create_directories(out);
  // -O -J: saved under the name of the Content-Disposition header.
  const auto result = testenv::RunProgram({"curl", "-sS", "--noproxy", "*", "--path-as-is", "--output-dir",
                                           out.string(), "-O", "-J", Download("2026-12-16-120000.mp4")},
                                          30);
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_TRUE(ReadFile(out / "2026-12-16-120000.mp4") == content);
}

TEST(ServerLifetime, PortTakenLeavesTheAddressEmptyAndSaysWhy) {
  const std::vector<net::Interface> wifi = {Iface("wlan0", "192.168.1.20", 24)};
  // By a plain listening socket.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port lets the system choose one, which getsockname reads back below. Bound to every
  // local address, the socket clashes with the server whichever address that one binds.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(sock, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  {
    // Capturing has to begin before the constructor, which is where the message is written. The
    // constructor reports the failure through an empty url and does not throw.
    testing::internal::CaptureStderr();
    OrvikServer server(port, wifi);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(server.url, "");
    EXPECT_NE(said.find("Address already in use"), std::string::npos) << said;
  }
  ::close(sock);

  // By a second server.
  OrvikServer owner(0, wifi);
  ASSERT_FALSE(owner.url.empty());
  const int ownerPort = std::stoi(std::regex_replace(owner.url, std::regex("^http://[0-9.]+:([0-9]+)/.*$"), "$1"));
  testing::internal::CaptureStderr();
  OrvikServer second(ownerPort, wifi);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(second.url, "");
  EXPECT_NE(said.find("Address already in use"), std::string::npos) << said;
  // Every connection still reaches the first one.
  const std::string token = owner.url.substr(owner.url.size() - 33);
  // If both servers had managed to listen on the port, the system could share connections out
  // between them, and some would meet a server that does not know this token. One request could
  // miss that; twenty in a row hardly would. The page is still empty here, but an empty page also
  // answers 200.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(HttpGet("http://127.0.0.1:" + std::to_string(ownerPort) + "/" + token).status, 200);
}

TEST(ServerLifetime, TheAddressIsPrintedButNeverTheToken) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  OrvikServer server(0, {Iface("wlan0", "192.168.1.20", 24)});
  server.UpdateHttp();
  // Ends the server before the captured text is read, so what it writes while stopping is
  // included.
  server.Stop();
  const std::string line = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The line after its module's prefix.
  const std::string prefix = "server: ";
  ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
  const std::string out = line.substr(prefix.size());
  // Compares the whole text, so any further output, the port or the token included, would fail.
  // The standard error stream is searched for the token separately.
  EXPECT_EQ(out, "Found server at: 192.168.1.20\n");
  ASSERT_TRUE(std::regex_match(server.url, std::regex("http://192\\.168\\.1\\.20:[0-9]+/[0-9a-f]{32}/"))) << server.url;
  // The url ends in 32 digits and a slash, so starting 33 from the end and taking 32 gives the
  // token alone.
  EXPECT_EQ(err.find(server.url.substr(server.url.size() - 33, 32)), std::string::npos) << err;
}

TEST(ServerLifetime, NoAdapterForPhonesLeavesTheAddressEmptyAndSaysSo) {
  testing::internal::CaptureStderr();
  // A container bridge is no way for a phone to reach the server, so this list is as good as an
  // empty one.
  OrvikServer server(0, {Iface("docker0", "172.17.0.1", 16)});
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(server.url, "");
  EXPECT_NE(said.find("No WiFi/network adapter found."), std::string::npos);
}

// A stop that comes before the accept loop runs is not lost: it returns (a lost one would wait
// for ever), and the port is free again.
TEST(ServerLifetime, StopRightAfterConstructionReturnsAndFreesThePort) {
  // Whether the stop overtakes the accept loop is a matter of thread timing. Repeating it makes
  // the rare order likely to occur at least once.
  for (int i = 0; i < 20; ++i) {
    OrvikServer server(0, {Iface("wlan0", "192.168.1.20", 24)});
    server.Stop();
    // The url has to survive Stop, because the port is read from it only now.
    const std::string port = std::regex_replace(server.url, std::regex("^http://[^:]+:([0-9]+)/.*$"), "$1");
    ASSERT_FALSE(port.empty()) << server.url;
    EXPECT_NE(testenv::HttpGet("http://127.0.0.1:" + port + "/").status, 200) << "still served after the stop";
  }
}

TEST_F(ServerTest, StopEndsARunningDownload) {
  // 200 MB of holes: quick to make, read at full speed.
  const fs::path big = folder / "big.mp4";
  fs::create_directories(folder);
  { std::ofstream(big, std::ios::binary); }
  // Growing an empty file this way leaves a sparse one: it reads as zeros but takes hardly any
  // disk space.
  fs::resize_file(big, 200ull * 1024 * 1024);
  server->AddVideo(first, folder.string(), "big.mp4");

  std::atomic<std::size_t> received{0};
  CURLcode code = CURLE_OK;
  std::thread client([&] {
    CURL* curl = curl_easy_init();
    const std::string url = Download("big.mp4");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    // Without this, libcurl may use signals for its timeouts, which does not go well with a second
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    // A phone on a slow network: about 30 MB a second, so the transfer outlasts the stop.
    curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(30'000'000));
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // The plus turns the lambda into a plain function pointer. curl_easy_setopt takes variable
    // arguments and would otherwise be handed the lambda object itself.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n, void* count) {
      *static_cast<std::atomic<std::size_t>*>(count) += size * n;
      // Any other count tells libcurl that writing failed and ends the transfer, which would look
      // like the cut this test waits for.
      return size * n;
    });
    code = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
  });
  // Makes sure that the body is flowing before the stop. At about 30 MB a second the 200 MB take
  // some 7 seconds, so after 5 MB most of the file is still to come.
  ASSERT_TRUE(testenv::WaitUntil([&] { return received >= 5'000'000; }));
  // The stop returns with the transfer under way; the client sees it cut short.
  server->Stop();
  client.join();
  // The client was promised the full length in the header, so a connection closed early is an
  // error for libcurl. Reading code here needs the join above, since the other thread writes it.
  EXPECT_NE(code, CURLE_OK);
  EXPECT_LT(received, 200u * 1024 * 1024);
}

TEST_F(ServerTest, ClientsWhileRecordingsComeAndGo) {
  const std::string stable = RandomBytes(100'000, 5);
  Record("stable.mp4", stable);
  Record("churn.mp4", "churn");
  server->AddVideo(first, folder.string(), "stable.mp4");
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0}, served{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c) {
    // c is captured by value because the loop changes it while the threads run. Odd clients fetch
    // the stable recording, even ones the recording that comes and goes.
    clients.emplace_back([&, c] {
      // Goes on while recordings are being changed, and does at least five rounds even if a thread
      // starts after the changes are over.
      for (int i = 0; !done || i < 5; ++i) {
        const auto page = HttpGet(base);
        if (page.status != 200 || page.body.find("stable.mp4") == std::string::npos) ++wrong;
        const auto file = HttpGet(Download(c % 2 ? "stable.mp4" : "churn.mp4"));
        // The two branches differ in kind, so the result is a temporary string; binding it to a
        // const reference keeps it alive to the end of the round.
        const std::string& expected = c % 2 ? stable : std::string("churn");
        // A 404 is acceptable for the changing recording alone. A 200 with the wrong bytes counts
        // as wrong for both, and the stable recording must be there in each round.
        if (file.status == 200 && file.body == expected) ++served;
        else if (file.status != 404 || c % 2) ++wrong;
      }
    });
  }
  for (int i = 0; i < 500; ++i) {
    server->AddVideo(second, folder.string(), "churn.mp4");
    // Keeps the recording listed for a moment in each of the 500 turns, so that some downloads
    // succeed and served can rise above zero.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    server->RemoveVideo(second);
  }
  // Has to be set before the joins, or the clients would loop for ever.
  done = true;
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(served, 0);
}

namespace {

// Headless chromium with a fresh home and profile, no network of its own and no proxy.
std::vector<std::string> Browser(const fs::path& home) {
  return {"env", "HOME=" + home.string(), "chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
          "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-proxy-server",
          "--user-data-dir=" + (home / "profile").string()};
}

}  // namespace

TEST_F(ServerTest, BrowserShowsExactlyThePublishedRecordings) {
  if (!testenv::HaveProgram("chromium")) GTEST_SKIP() << "no chromium";
  Record("2026-12-16-101500.mp4", "first recording");
  Record("<img src=x onerror=alert(1)>.mp4", "second recording");
  Record("2026-12-16-101700.mp4", "not published");
  server->AddVideo(first, folder.string(), "2026-12-16-101500.mp4");
  server->AddVideo(second, folder.string(), "<img src=x onerror=alert(1)>.mp4");

  // Browser gives the common options; what to do and the page to open are appended at the end.
  auto argv = Browser(home.Root() / "browser");
  argv.insert(argv.end(), {"--dump-dom", base});
  const auto result = testenv::RunProgram(argv, 90);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const std::string& dom = result.output;

  std::vector<std::string> headings;
  // The browser writes its DOM out as HTML again, so a "<" in a heading's text comes back as
  // "&lt;" and the pattern can stop at the first real tag.
  const std::regex heading("<h3 style=\"margin:6px;\">([^<]*)</h3>");
  for (std::sregex_iterator it(dom.begin(), dom.end(), heading), end; it != end; ++it) headings.push_back((*it)[1]);
  EXPECT_EQ(headings, (std::vector<std::string>{"2026-12-16-101500.mp4", "&lt;img src=x onerror=alert(1)&gt;.mp4"}))
      << dom;
  // In the dump attribute values stand in double quotes, so an image element born from the name
  // would appear with src="x", although the name itself has no quotes.
  EXPECT_EQ(dom.find("<img src=\"x\""), std::string::npos);  // the name made no element

  std::vector<std::string> links;
  const std::regex link("window.location='([^']*)'");
  for (std::sregex_iterator it(dom.begin(), dom.end(), link), end; it != end; ++it) links.push_back((*it)[1]);
  ASSERT_EQ(links.size(), 2u) << dom;
  EXPECT_EQ(HttpGet(origin + links[0]).body, "first recording");
  EXPECT_EQ(HttpGet(origin + links[1]).body, "second recording");
}

TEST_F(ServerTest, BrowserPictureAtPhoneSize) {
  if (!testenv::HaveProgram("chromium")) GTEST_SKIP() << "no chromium";
  Record("2026-12-16-101500.mp4", "first");
  Record("2026-12-16-102230.mp4", "second");
  server->AddVideo(first, folder.string(), "2026-12-16-101500.mp4");
  server->AddVideo(second, folder.string(), "2026-12-16-102230.mp4");
  // Written outside the temporary folder, so the picture is still there to look at after the test.
  const fs::path picture = fs::path(ORVIK_TEST_OUTPUT_DIR) / "server_phone.png";
  // A picture left by an earlier run would otherwise pass the checks even if the browser drew
  // nothing.
  fs::remove(picture);
  auto argv = Browser(home.Root() / "browser");
  argv.insert(argv.end(), {"--hide-scrollbars", "--window-size=390,844", "--screenshot=" + picture.string(), base});
  const auto result = testenv::RunProgram(argv, 90);
  ASSERT_EQ(result.exitCode, 0);
  const cv::Mat shot = cv::imread(picture.string(), cv::IMREAD_COLOR);
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(shot.cols, 390);
  EXPECT_EQ(shot.rows, 844);
  // The page's dark background, with the title and the two blocks drawn on it in light colours.
  const cv::Vec3b corner = shot.at<cv::Vec3b>(shot.rows - 2, 1);
  // OpenCV stores pixels as blue, green, red, so index 0 is blue and index 2 is red.
  EXPECT_NEAR(corner[0], 0x12, 2);
  EXPECT_NEAR(corner[2], 0x12, 2);
  // The thresholds ask only that enough bright or violet pixels exist, so other fonts and
  // smoothing do not fail the test. The violet limits are in OpenCV's order as well: #a7a9dd is
  // written dd, a9, a7, with 20 of slack either way.
  cv::Mat gray, light;
  cv::cvtColor(shot, gray, cv::COLOR_BGR2GRAY);
  EXPECT_GT(cv::countNonZero(gray(cv::Rect(0, 0, 390, 120)) > 200), 100);  // "OrvikLeap"
  // The blocks' light-violet borders (#a7a9dd) below the title.
  cv::inRange(shot, cv::Scalar(0xdd - 20, 0xa9 - 20, 0xa7 - 20), cv::Scalar(0xdd + 20, 0xa9 + 20, 0xa7 + 20), light);
  // The rectangle starts at row 120, where the title's strip ends, and reaches the bottom: 120 +
  // 724 = 844.
  EXPECT_GT(cv::countNonZero(light(cv::Rect(0, 120, 390, 724))), 400);
}

namespace {

// Depends on kSourceDir being defined further up: within one source file such constants are
// initialised from top to bottom.
const std::string kHostileClients = (kSourceDir / "tests/support/hostile_clients.py").string();

// The second field of statm is the resident set in pages, turned into bytes with the page size.
// The server runs inside the test process, so its memory is part of the figure. If the file can't
// be read the result is 0.
std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// The server as the main window makes it (port 8080, the computer's own interfaces) on a private
// network, with real clients on the other side of the link: the phone, neighbours on its
// subnet, an outsider off it.
class PrivateNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A machine that can't offer such a network skips the test; one that can but fails to set it
    // up fails it. TearDown runs in both cases and has no server to drop, which reset allows.
    if (net.Unavailable()) GTEST_SKIP() << net.Why();
    ASSERT_TRUE(net.Ready()) << net.Why();
    // The server is constructed on the program's side of the link because a socket belongs to the
    // network namespace it is made in, and the adapters it finds are those of that namespace.
    ASSERT_TRUE(net.OnProgramSide([&] { server = std::make_unique<OrvikServer>(); }));
    ASSERT_TRUE(server);
    const std::string origin = std::string("http://") + Net::kProgram + ":8080";
    // Has to hold before the next line, which cuts this many characters off the url to leave the
    // path.
    ASSERT_EQ(server->url.substr(0, origin.size()), origin) << server->url;
    path = server->url.substr(origin.size());
    recording = RandomBytes(3'000'000, 17);
    WriteFile(home.Root() / "2026-12-16-130000.mp4", recording);
    server->AddVideo(first, home.Root().string(), "2026-12-16-130000.mp4");
  }
  void TearDown() override { server.reset(); }  // before the namespaces go

  // A page request and a download by the phone, with curl: both exact.
  void PhoneIsAnswered(double& slowestSeconds) {
    const fs::path out = home.Root() / "phone.out";
    // The empty string asks for the page itself, the other for the recording.
    for (const std::string& what : {std::string(), std::string("download/2026-12-16-130000.mp4")}) {
      fs::remove(out);
      const auto result = testenv::RunProgram(
          net.OnClientSide({"curl", "-sS", "--noproxy", "*", "--interface", Net::kPhone, "--max-time", "30", "-o",
                            out.string(), "-w", "%{http_code} %{time_total}", server->url + what}),
          60);
      ASSERT_EQ(result.exitCode, 0) << what;
      // The body goes to the file, so the output is just the -w text, for example "200 0.012". If
      // it can't be read, status stays 0 and the next check fails.
      std::istringstream said(result.output);
      int status = 0;
      double seconds = 0;
      said >> status >> seconds;
      EXPECT_EQ(status, 200) << what;
      // Keeps the maximum over all calls that share the variable, so callers set it to 0 once,
      // before the first.
      slowestSeconds = std::max(slowestSeconds, seconds);
      if (what.empty()) {
        EXPECT_EQ(ReadFile(out), HttpPage()) << what;
      } else {
        EXPECT_TRUE(ReadFile(out) == recording) << what;
      }
    }
  }
  // Puts the expected page together instead of fetching it. It rebuilds the server's page as well,
  // which changes nothing as long as the list is the same.
  std::string HttpPage() {
    server->UpdateHttp();
    return std::string(kPageHead) + PageBlock(path, "2026-12-16-130000.mp4") + "</body>";
  }
  // The first argument names the script's mode: slow, flood or cap. The rest depends on that mode.
  std::vector<std::string> Hostile(std::vector<std::string> args) {
    args.insert(args.begin(), {"python3", kHostileClients});
    return net.OnClientSide(args);
  }
  static nlohmann::json Report(const testenv::ProgramResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Parses without exceptions: broken output gives a discarded value, not an object, so callers
    // check is_object before they read a field.
    return nlohmann::json::parse(result.output, nullptr, false);
  }

  using Net = testenv::PrivateNetwork;
  Net net;  // outlives the server
  TempFolder home;
  std::unique_ptr<OrvikServer> server;
  std::string path;  // "/<token>/"
  std::string recording;
  const Video* first = reinterpret_cast<const Video*>(0x10);
};

}  // namespace

TEST_F(PrivateNetworkTest, PhonesAreAnsweredWhileSlowHeadsFromTheSubnetAndOutsideAreClosed) {
  // Forty connections from the phone's subnet, each sending its head a byte a second; forty
  // from outside it that never send at all.
  std::string neighbours;
  // Joins the addresses with commas into one argument. A single address may hold just eight
  // connections at once, so forty slow heads have to be spread over several.
  for (const char* n : Net::kNeighbours) neighbours += std::string(neighbours.empty() ? "" : ",") + n;
  testenv::ChildProgram inside(Hostile({"slow", neighbours, Net::kProgram, "8080", path, "40", "1"}));
  testenv::ChildProgram outside(Hostile({"slow", Net::kOutsider, Net::kProgram, "8080", path, "40", "0"}));
  // Both groups must be connected before the phone asks, or its first answers would come from an
  // idle server.
  ASSERT_TRUE(inside.WaitForLine("ready", 60));
  ASSERT_TRUE(outside.WaitForLine("ready", 60));

  double slowest = 0;
  // Ten rounds of a page and a download make the 20 answers in the line below.
  for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(PhoneIsAnswered(slowest));
  std::cout << "phone: 20 answers while 80 hostile connections ran, slowest " << slowest << " s\n";

  // Each ends once every one of its connections has been closed by the server at least once.
  const nlohmann::json in = Report(inside.Finish(120));
  const nlohmann::json out = Report(outside.Finish(120));
  ASSERT_TRUE(in.is_object() && out.is_object());
  std::cout << "subnet: " << in.dump() << "\noutside: " << out.dump() << "\n";
  EXPECT_FALSE(in["timed_out"].get<bool>());
  EXPECT_GE(in["closed_by_server"].get<int>(), 40);
  EXPECT_EQ(in["bytes_received"].get<int>(), 0);  // a head that never ends gets no answer, only the close
  // Closed at the head's deadline, far inside the script's own hang limit (60 s).
  EXPECT_LT(in["longest_closed_s"].get<double>(), 30.0);
  // The counterpart for connections still open at the end: one that the server had forgotten would
  // be missing from the closed ones and would show here by its age.
  EXPECT_LT(in["oldest_open_s"].get<double>(), 30.0);

  EXPECT_FALSE(out["timed_out"].get<bool>());
  EXPECT_GE(out["closed_by_server"].get<int>(), 40);
  // The outsider never sent a byte, and every connection of it was closed before it could.
  EXPECT_EQ(out["closed_before_send"].get<int>(), out["closed_by_server"].get<int>());
  EXPECT_EQ(out["bytes_received"].get<int>(), 0);
}

TEST_F(PrivateNetworkTest, HeaderLinesWithoutEndCostNoMemoryAndEachConnectionIsClosed) {
  // Taken before the flood, so the recording already held in memory does not count against the
  // server.
  const std::size_t before = ResidentBytes();
  std::atomic<bool> flooding{true};
  std::atomic<std::size_t> peak{before};
  // Samples every 5 ms while the flood runs, since memory taken and given back would not show
  // afterwards. Only this thread writes peak, and it starts at before, so the difference below
  // can't go negative.
  std::thread sampler([&] {
    while (flooding) {
      peak = std::max<std::size_t>(peak, ResidentBytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const nlohmann::json flood =
      Report(testenv::RunProgram(Hostile({"flood", Net::kNeighbours[0], Net::kProgram, "8080", path, "300000000"}), 300));
  // Cleared before the join, because the sampler loops until it sees this.
  flooding = false;
  sampler.join();
  ASSERT_TRUE(flood.is_object());
  std::cout << "flood: " << flood.dump() << ", resident memory +" << (peak - before) / 1e6 << " MB at most\n";
  EXPECT_GE(flood["sent"].get<std::size_t>(), 300'000'000u);
  EXPECT_TRUE(flood["all_closed_by_server"].get<bool>());
  EXPECT_FALSE(flood.contains("stalled"));
  // The script sends at least 300 MB of header data. A server that kept even a fiftieth of it, 6
  // MB, would be over the limit.
  EXPECT_LT(peak - before, 5'000'000u);
  double slowest = 0;
  // A flood that was survived at the price of no longer answering would be no success.
  PhoneIsAnswered(slowest);
}

TEST_F(PrivateNetworkTest, OneAddressHoldsEightConnectionsAndTheRestAreClosedAtOnce) {
  const nlohmann::json cap =
      Report(testenv::RunProgram(Hostile({"cap", Net::kNeighbours[1], Net::kProgram, "8080", path, "20", "8"}), 120));
  ASSERT_TRUE(cap.is_object());
  // 20 connections less the 8 allowed leaves 12. The eight that stay must also be usable, so each
  // of them gets a full status line below.
  EXPECT_EQ(cap["closed_at_once"].get<int>(), 12);
  EXPECT_EQ(cap["answers"], nlohmann::json(std::vector<std::string>(8, "HTTP/1.1 200 OK"))) << cap.dump();
}

TEST_F(PrivateNetworkTest, ThePhoneGetsRangesAsTheStandardSaysAndTheOutsiderNothing) {
  const fs::path body = home.Root() / "range.body", head = home.Root() / "range.head";
  // The status, the Content-Range and the bytes of one request by curl from `source`; status 0
  // when no answer came.
  auto ask = [&](const char* source, const std::string& range, const std::string& what) {
    // Removed before each request: when no answer comes, curl may leave the files unwritten, and
    // then they read as empty instead of showing the previous answer.
    fs::remove(body);
    fs::remove(head);
    const auto result = testenv::RunProgram(
        net.OnClientSide({"curl", "-sS", "--noproxy", "*", "--interface", source, "--max-time", "30", "-H",
                          "Range: " + range, "-o", body.string(), "-D", head.string(), "-w", "%{http_code}",
                          server->url + what}),
        60);
    const std::string headers = ReadFile(head);
    std::smatch contentRange;
    // Header names do not depend on case, so both usual spellings are accepted. The value runs to
    // the end of the line.
    std::regex_search(headers, contentRange, std::regex("[Cc]ontent-[Rr]ange: ([^\r\n]*)"));
    // curl prints 000 when no answer came, which atoi turns into 0. The exit code is not checked
    // here, because for the outsider a failing curl is what the test expects.
    return std::make_tuple(std::atoi(result.output.c_str()), contentRange.empty() ? "" : contentRange[1].str(),
                           ReadFile(body));
  };
  const std::string download = "download/2026-12-16-130000.mp4";
  const std::string size = std::to_string(recording.size());
  // The bounds follow from the recording's 3,000,000 bytes: the last one is 2,999,999, so a range
  // that starts at 3,000,000 is just past the end and gets a 416.
  const struct {
    std::string range;
    int status;
    std::string contentRange;
    std::size_t first, length;
  } cases[] = {
      {"bytes=100-199", 206, "bytes 100-199/" + size, 100, 100},
      {"abc", 200, "", 0, recording.size()},
      {"bytes=5-3", 200, "", 0, recording.size()},
      {"items=0-5", 200, "", 0, recording.size()},
      {"bytes=" + size + "-", 416, "bytes */" + size, 0, 0},
      {"bytes=-0", 416, "bytes */" + size, 0, 0},
  };
  for (const auto& c : cases) {
    const auto [status, contentRange, bytes] = ask(Net::kPhone, c.range, download);
    EXPECT_EQ(status, c.status) << c.range;
    EXPECT_EQ(contentRange, c.contentRange) << c.range;
    EXPECT_TRUE(bytes == recording.substr(c.first, c.length)) << c.range;
  }
  // Off the subnet nothing answers, whatever the path or the range.
  for (const std::string& what : {download, std::string(), std::string("Assets/DownloadIcon.png"), std::string("x")}) {
    const auto [status, contentRange, bytes] = ask(Net::kOutsider, "abc", what);
    EXPECT_EQ(status, 0) << what;
    EXPECT_EQ(bytes, "") << what;
  }
}
