// The recordings list in the real main window: the test camera, real recordings, the server's
// page over HTTP on 127.0.0.1, the pointer through the X server, and collections on disk.

#include <wx/stattext.h>  // before the kit's generic label, which hides it otherwise

#include "mainwindow/Language.h"
#include "mainwindow/MainFrame.h"
#include "mainwindow/PlaybackBar.h"

#include "video/ImagePanel.h"  // before anything that includes the system's GL header

#include "uibase/WxText.h"
#include "library/OrvikServer.h"
#include "library/VideoList.h"
#include "tests/support/Clients.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/LiveProbe.h"
#include "tests/support/TestEnv.h"
#include "tests/support/XInput.h"
#include "tests/support/WindowProbe.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "widgets/OrvikButton.h"
#include "widgets/OrvikQR.h"
#include "widgets/OrvikStatic.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <wx/button.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/wechat_qrcode.hpp>

#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

void PrintTo(const wxColour& c, std::ostream* os) { *os << ToUtf8(c.GetAsString(wxC2S_CSS_SYNTAX)); }

namespace {

std::string Sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

std::set<std::string> Recordings(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".mp4" && e.path().filename() != "temp.mp4") names.insert(e.path().filename());
  return names;
}

// The names the server's page lists, in its order.
std::vector<std::string> PageNames(const std::string& page) {
  std::vector<std::string> names;
  const std::regex h3("<h3 style=\"margin:6px;\">([^<]*)</h3>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), h3); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

wxImage ThumbnailOf(const cv::Mat& bgr) {
  wxImage image(bgr.cols, bgr.rows, false);
  for (int y = 0; y < bgr.rows; ++y)
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
      image.SetRGB(x, y, p[2], p[1], p[0]);
    }
  image.Rescale(138, 80, wxIMAGE_QUALITY_NORMAL);
  return image;
}

bool SameImage(const wxImage& a, const wxImage& b) {
  return a.GetSize() == b.GetSize() &&
         std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

// A name shows whole within its row, or shortened so that its time and ".mp4" stay, with the
// whole name in its tip.
void ExpectNameReadable(Video* v) {
  const wxRect label = v->nameLabel->GetRect();
  EXPECT_GE(label.x, 0) << v->fileName;
  EXPECT_LE(label.GetRight(), v->GetClientSize().x - 1) << v->fileName;
  EXPECT_LE(v->nameLabel->GetTextExtent(v->nameLabel->GetLabel()).x, label.width) << v->fileName;
  const std::string shown = ToUtf8(v->nameLabel->GetLabel());
  if (shown == v->fileName) return;
  const std::string time = v->fileName.substr(std::string("2026-12-17-").size(), 6);
  EXPECT_NE(shown.find(time), std::string::npos) << shown << " lost the time " << time;
  EXPECT_EQ(shown.substr(shown.size() - 4), ".mp4") << shown;
  EXPECT_EQ(ToUtf8(v->nameLabel->GetToolTipText()), v->fileName);
}

class VideoListWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testenv::UsePrivateDisplay();
    video = home.Root() / "numbered.avi";
    if (constantPicture) {
      // Every frame the same picture: whatever frame is painted when a recording is listed,
      // its thumbnail can be compared with the one painted afterwards.
      cv::VideoWriter writer(video.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, {640, 480});
      const cv::Mat picture = framevideo::MakeFrame(7, {640, 480});
      for (int i = 0; i < 900; ++i) writer.write(picture);
    } else {
      ASSERT_TRUE(framevideo::WriteVideo(video, 900, {640, 480}, 30));
    }
    ::setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
    testenv::StartToolkit();
    testenv::ServeOnAnyFreePort();
    frame = new MainFrame("OrvikLeap | Velmora Studios");
    probe = WindowProbe(frame);
    ASSERT_TRUE(testenv::WaitUntil([this] { return liveprobe::NumberShown(frame) >= 0; }));
    UseServer(true);
  }
  void TearDown() override {
    if (frame) {
      probe.Close();
      testenv::PumpEvents(100);
    }
    ::unsetenv("ORVIKLEAP_TEST_CAMERA");
  }

  // A server on a free port that publishes 192.168.1.20 (or no address); the page is then read
  // on 127.0.0.1. Before the first recording, as the list takes the server when it is built.
  void UseServer(bool withAddress) {
    net::Interface wlan{"wlan0", 0xC0A80114, 0xFFFFFF00, true, true, false, false};
    probe.StopServer();  // the old one stops listening first
    probe.SetServer(withAddress ? std::make_unique<OrvikServer>(0, std::vector<net::Interface>{wlan})
                                : std::make_unique<OrvikServer>(0, std::vector<net::Interface>{}));
    base = std::regex_replace(probe.Server()->url, std::regex("^http://192\\.168\\.1\\.20:"), "http://127.0.0.1:");
  }


  std::size_t Listed() const { return probe.RecordingsList() ? probe.RecordingsList()->videos.size() : 0; }
  // Records as many frames as the camera gives in that time, however long a busy machine takes.
  void RecordFor(int milliseconds) { probe.RecordListedTake(std::max(1, milliseconds * 30 / 1000)); }

  static void ClickOn(wxWindow* w, wxPoint at) { xinput::Click(w, at); }
  static void DoubleClickOn(wxWindow* w, wxPoint at) {
    xinput::Click(w, at);
    xinput::Click();
  }
  void Menu(Video* v, int id) {
    wxCommandEvent e(wxEVT_MENU, id);
    e.SetEventObject(v);
    v->HandleWindowEvent(e);
    testenv::PumpEvents(50);
  }
  std::vector<std::string> Page() { return PageNames(testenv::HttpGet(base).body); }

  testenv::TempHome home;
  bool constantPicture = false;
  fs::path video;
  MainFrame* frame = nullptr;
  WindowProbe probe;
  std::string base;
};

class VideoListOfOnePicture : public VideoListWindow {
 protected:
  VideoListOfOnePicture() { constantPicture = true; }
};

TEST_F(VideoListOfOnePicture, ThreeRecordingsListedNewestFirstAndServedOldestFirst) {
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(probe.RecordingsList(), nullptr);
  ASSERT_NO_FATAL_FAILURE(RecordFor(600));
  VideoList* list = probe.RecordingsList();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(probe.ViewSizer()->GetItem(std::size_t(0))->GetWindow(), list);
  EXPECT_EQ(list->fullSize, wxSize(178, probe.LiveView()->GetSize().y + 25));
  EXPECT_EQ(list->GetSize().x, 178);
  EXPECT_EQ(list->GetSize().y, probe.LiveView()->GetSize().y);  // the row's height

  // A file that already carries the name the next recording will want: it takes "-2". The
  // seconds are the program's clock, time(), which can lag the system clock by a tick; waiting
  // for it to turn also keeps the planted names off the first take's.
  const std::time_t before = std::time(nullptr);
  ASSERT_TRUE(testenv::WaitUntil([&] { return std::time(nullptr) != before; }));
  // This second's name and the next one's: a busy machine may start the take a second later.
  const std::time_t now = std::time(nullptr);
  std::vector<std::string> taken;
  char hms[16];
  for (std::time_t second : {now, now + 1}) {
    std::tm local{};
    localtime_r(&second, &local);
    std::strftime(hms, sizeof hms, "%H%M%S", &local);
    taken.push_back(liveprobe::OpeningDate(frame) + "-" + hms + ".mp4");
    ASSERT_FALSE(fs::exists(probe.DayFolder() / taken.back())) << "the first take's name";
    testenv::WriteFile(probe.DayFolder() / taken.back(), "not a recording of ours");
  }
  frame->ToggleRecording();
  testenv::PumpEvents(350);
  frame->ToggleRecording();  // stop and start again at once, within the same second
  frame->ToggleRecording();
  testenv::PumpEvents(350);
  frame->ToggleRecording();
  ASSERT_TRUE(testenv::WaitUntil([&] { return Listed() == 3; })) << Listed();
  EXPECT_EQ(probe.RecordingsList(), list) << "the list is made once";
  ASSERT_EQ(list->videos.size(), 3u);

  // Newest on top right below the QR button; the labels are the files' final names.
  ASSERT_EQ(list->listSizer->GetItemCount(), 4u);
  EXPECT_EQ(list->listSizer->GetItem(std::size_t(0))->GetWindow(), list->qrButton);
  std::set<std::string> labels;
  for (int i = 0; i < 3; ++i) {
    Video* v = list->videos[2 - i];
    EXPECT_EQ(list->listSizer->GetItem(std::size_t(1 + i))->GetWindow(), v);
    ExpectNameReadable(v);
    EXPECT_EQ(v->folder, probe.DayFolder().string());
    labels.insert(v->fileName);
  }
  std::set<std::string> files = Recordings(probe.DayFolder());
  for (const std::string& name : taken) EXPECT_EQ(files.erase(name), 1u) << name;
  EXPECT_EQ(labels, files);

  // A longer name than the camera's own, as a recovered recording has.
  const fs::path longer = probe.DayFolder() / (liveprobe::OpeningDate(frame) + "-" + hms + "-recovered-12.mp4");
  testenv::WriteFile(longer, "not a recording either");
  list->AddVideo(longer);
  ASSERT_EQ(list->videos.size(), 4u);
  ExpectNameReadable(list->videos.back());
  EXPECT_NE(ToUtf8(list->videos.back()->nameLabel->GetLabel()), list->videos.back()->fileName);
  list->RemoveVideo(list->videos.back());
  testenv::PumpEvents(50);
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](const std::string& n) { return n.size() > 6 && n.substr(n.size() - 6) == "-2.mp4"; }))
      << *labels.rbegin();

  // Every thumbnail is the held picture, scaled.
  const wxImage expected = ThumbnailOf(frame->CopyShownFrame());
  for (Video* v : list->videos) {
    const wxImage got = v->thumbnail.ConvertToImage();
    EXPECT_TRUE(SameImage(got, expected)) << v->fileName;
  }

  // The page lists the same three, oldest first, and each download is its file.
  std::vector<std::string> oldestFirst;
  for (Video* v : list->videos) oldestFirst.push_back(v->fileName);
  EXPECT_EQ(Page(), oldestFirst);
  for (Video* v : list->videos) {
    const auto answer = testenv::HttpGet(base + "download/" + v->fileName);
    EXPECT_EQ(answer.status, 200) << v->fileName;
    EXPECT_EQ(Sha256(answer.body), Sha256(testenv::ReadFile(v->FullPath()))) << v->fileName;
  }
}

TEST_F(VideoListWindow, OpenReachesThePlaybackAreaAndAGoneFileLeavesListAndPage) {
  testenv::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(RecordFor(400));
  ASSERT_NO_FATAL_FAILURE(RecordFor(400));
  VideoList* list = probe.RecordingsList();
  Video* older = list->videos[0];
  Video* newer = list->videos[1];
  const fs::path newerPath = newer->FullPath();
  frame->Raise();
  testenv::PumpEvents(200);

  DoubleClickOn(newer->thumbnailCtrl, wxPoint(60, 40));
  // The playback area has the file open, once the busy window has got round to it.
  ASSERT_TRUE(testenv::WaitUntil([&] { return probe.PlaybackPanel() != nullptr; }));
  EXPECT_EQ(probe.PlaybackPanel()->Model().Path(), newerPath.string());
  EXPECT_EQ(list->videos.size(), 2u);

  // Deleted outside the program: opening takes it off the list and the page, without a word.
  const std::string download = base + "download/" + older->fileName;
  EXPECT_EQ(testenv::HttpGet(download).status, 200);
  fs::remove(older->FullPath());
  wxWeakRef<Video> gone(older);
  Menu(older, Video::kOpen);
  EXPECT_EQ(list->videos, std::vector<Video*>{newer});
  EXPECT_EQ(list->listSizer->GetItemCount(), 2u);
  EXPECT_EQ(Page(), std::vector<std::string>{newer->fileName});
  EXPECT_EQ(testenv::HttpGet(download).status, 404);
  EXPECT_TRUE(testenv::WaitUntil([&] { return !gone; })) << "the panel was never destroyed";

  // Delete takes it off the list and the page; the file stays.
  Menu(newer, Video::kDelete);
  EXPECT_TRUE(list->videos.empty());
  EXPECT_TRUE(Page().empty());
  EXPECT_TRUE(fs::exists(newerPath));
}

TEST_F(VideoListWindow, PointerSelectsCollapsesAndOpensTheQRCode) {
  ASSERT_NO_FATAL_FAILURE(RecordFor(400));
  ASSERT_NO_FATAL_FAILURE(RecordFor(400));
  VideoList* list = probe.RecordingsList();
  frame->Raise();
  ASSERT_TRUE(testenv::WaitUntil([&] { return list->IsShownOnScreen(); }));
  testenv::PumpEvents(500);  // the new column's layout reaches the X server

  // A press on a panel's name selects it; one on the free area clears the selection.
  Video* top = list->videos[1];
  ClickOn(top->nameLabel, wxPoint(5, 5));
  EXPECT_TRUE(testenv::WaitUntil([&] { return top->GetBackgroundColour() == wxColour(20, 20, 55); }));
  EXPECT_EQ(list->videos[0]->GetBackgroundColour(), wxColour(20, 20, 20));
  testenv::PumpEvents(600);  // past the double-click time
  ClickOn(list->list, wxPoint(70, list->list->GetClientSize().y - 5));
  EXPECT_TRUE(testenv::WaitUntil([&] { return top->GetBackgroundColour() == wxColour(20, 20, 20); }));

  // The screenshots in both themes.
  wxImage shot = testenv::RenderWindow(list);
  ASSERT_TRUE(shot.IsOk());
  shot.SaveFile(ORVIK_TEST_OUTPUT_DIR "/videolist_classic.png", wxBITMAP_TYPE_PNG);
  probe.SetPalette(LightPalette);
  frame->ApplyTheme();
  shot = testenv::RenderWindow(list);
  shot.SaveFile(ORVIK_TEST_OUTPUT_DIR "/videolist_light.png", wxBITMAP_TYPE_PNG);
  probe.SetPalette(ClassicPalette);
  frame->ApplyTheme();

  // The QR button: a popup whose code reads back as the server's address with its token.
  testenv::PumpEvents(600);
  ClickOn(list->qrButton, wxPoint(12, 12));
  OrvikQR* qr = nullptr;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    for (wxWindow* w : list->list->GetChildren())
      if ((qr = dynamic_cast<OrvikQR*>(w)) && qr->IsShown()) return true;
    return false;
  }));
  ASSERT_NE(qr->bitmapCtrl, nullptr);
  // The whole address, token included, in as many lines as the popup needs.
  wxString address = qr->textCtrl->GetLabel();
  address.Replace("\n", "");
  EXPECT_EQ(ToUtf8(address), probe.Server()->url);
  EXPECT_TRUE(wxRect(qr->GetClientSize()).Contains(qr->textCtrl->GetRect()));
  const wxImage code = qr->bitmapCtrl->GetBitmap().ConvertToImage();
  cv::Mat rgb(code.GetHeight(), code.GetWidth(), CV_8UC3, code.GetData());
  cv::Mat bgr;
  cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
  cv::wechat_qrcode::WeChatQRCode reader;
  EXPECT_EQ(reader.detectAndDecode(bgr), std::vector<std::string>{probe.Server()->url});
  qr->Dismiss();
  testenv::PumpEvents(100);

  // The arrow collapses the list to its strip and brings it back.
  const wxSize full = list->GetSize();
  ClickOn(list->minimizeButton, wxPoint(11, 11));
  EXPECT_TRUE(testenv::WaitUntil([&] { return list->GetSize() == wxSize(25, full.y); }));
  EXPECT_FALSE(list->list->IsShown());
  EXPECT_TRUE(list->minimized);
  testenv::PumpEvents(600);  // past the double-click time, so the next press is a press of its own
  ClickOn(list->minimizeButton, wxPoint(11, 11));
  EXPECT_TRUE(testenv::WaitUntil([&] { return list->GetSize() == full; }));
  EXPECT_TRUE(list->list->IsShown());
  xinput::MoveTo(1919, 1079);
}

TEST_F(VideoListWindow, WithoutAnAddressTheQRPopupSaysThereIsNoConnection) {
  UseServer(false);
  ASSERT_TRUE(probe.Server()->url.empty());
  ASSERT_NO_FATAL_FAILURE(RecordFor(400));
  VideoList* list = probe.RecordingsList();
  EXPECT_FALSE(list->qrBitmap.IsOk());
  wxCommandEvent click(wxEVT_BUTTON, list->qrButton->GetId());
  list->qrButton->GetEventHandler()->ProcessEvent(click);
  testenv::PumpEvents(100);
  OrvikQR* qr = nullptr;
  for (wxWindow* w : list->list->GetChildren())
    if (auto* q = dynamic_cast<OrvikQR*>(w)) qr = q;
  ASSERT_NE(qr, nullptr);
  EXPECT_EQ(qr->bitmapCtrl, nullptr);
  wxString message = qr->textCtrl->GetLabel();
  message.Replace("\n", " ");
  EXPECT_EQ(ToUtf8(message), "Cannot host Video server: no internet connection.");
  qr->Dismiss();

  // In Swedish the popup says it in Swedish.
  probe.SetLanguage(LoadLanguageTable((testenv::SourceDir() / "Languages" / "sv.json").string()));
  list->qrButton->GetEventHandler()->ProcessEvent(click);
  OrvikQR* swedish = nullptr;
  ASSERT_TRUE(testenv::WaitUntil([&] {
    for (wxWindow* w : list->list->GetChildren())
      if (auto* q = dynamic_cast<OrvikQR*>(w); q && q != qr) swedish = q;
    return swedish != nullptr;
  }));
  message = swedish->textCtrl->GetLabel();
  message.Replace("\n", " ");
  EXPECT_EQ(ToUtf8(message), "Videoservern kan inte startas: ingen nätverksanslutning.");
  swedish->Dismiss();
}

TEST_F(VideoListWindow, CollectionsFromTheContextMenu) {
  testenv::LogCapture log;
  ASSERT_NO_FATAL_FAILURE(RecordFor(400));
  Video* v = probe.RecordingsList()->videos[0];
  const fs::path folder = fs::path(probe.ProgramFolder()) / "Collections";

  // Without a collections folder the submenu holds only "New collection".
  std::unique_ptr<wxMenu> menu(v->BuildMenu());
  wxMenuItem* sub = menu->FindItem(Video::kAddToCollection);
  ASSERT_NE(sub, nullptr);
  ASSERT_TRUE(sub->IsSubMenu());
  EXPECT_EQ(sub->GetSubMenu()->GetMenuItemCount(), 1u);
  EXPECT_EQ(menu->GetLabelText(Video::kOpen), "Open");
  EXPECT_EQ(menu->GetLabelText(Video::kDelete), "Delete");

  // The new-collection window refuses a name that is not one folder and stays open.
  Menu(v, Video::kNewCollection);
  wxFrame* window = nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* f = dynamic_cast<wxFrame*>(w); f && f->GetTitle() == "Create new collection") window = f;
  ASSERT_NE(window, nullptr);
  wxWeakRef<wxFrame> open(window);
  auto* field = dynamic_cast<wxTextCtrl*>(window->FindWindow("text"));
  auto* button = dynamic_cast<wxButton*>(window->FindWindow("button"));
  ASSERT_TRUE(field && button);
  auto press = [&] {
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    button->HandleWindowEvent(e);
    testenv::PumpEvents(100);
  };
  field->ChangeValue("../x");
  press();
  EXPECT_TRUE(log.Has("A collection name must be a single folder name")) << log.All();
  EXPECT_TRUE(open);
  EXPECT_FALSE(fs::exists(folder));
  field->ChangeValue("A&B");
  press();
  EXPECT_TRUE(testenv::WaitUntil([&] { return !open; })) << "the window stayed open";
  EXPECT_TRUE(fs::is_directory(folder / "A&B"));
  fs::create_directories(folder / "Team A" / "Nested");

  // The submenu lists the two, labels as they are, and each id copies into its own folder.
  menu.reset(v->BuildMenu());
  ASSERT_EQ(v->menuCollections.size(), 2u);
  EXPECT_EQ(v->menuCollections[0].label, "A&B");
  EXPECT_EQ(menu->GetLabelText(v->menuCollections[0].id), "A&B");
  const int teamA = v->menuCollections[1].id;
  Menu(v, teamA);
  probe.RecordingsList()->WaitForCopies();
  testenv::PumpEvents(50);
  EXPECT_EQ(Sha256(testenv::ReadFile(folder / "Team A" / v->fileName)), Sha256(testenv::ReadFile(v->FullPath())));
  EXPECT_FALSE(log.Has("error"));

  // Again into the same collection: an error, the copy there unchanged.
  Menu(v, teamA);
  probe.RecordingsList()->WaitForCopies();
  EXPECT_TRUE(testenv::WaitUntil([&] { return log.Has("error: "); })) << log.All();
  EXPECT_EQ(fs::file_size(folder / "Team A" / v->fileName), fs::file_size(v->FullPath()));
}

}  // namespace
