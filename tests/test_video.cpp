// The camera and its delay rings against real OpenCV, TurboJPEG and files. Frames carry their
// own number (support/FrameVideo.h), so every check says exactly which frame came back.

#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <turbojpeg.h>

#include "platform/Camera.h"
#include "platform/Preferences.h"
#include "tests/support/FrameVideo.h"
#include "tests/support/TestHome.h"
#include "video/CameraSource.h"
#include "video/DelayRings.h"
#include "video/RecordOwner.h"
#include "video/ShownFrame.h"

namespace {

using namespace std::chrono_literals;

// Counts the frames the camera tells of.
class TestOwner : public RecordOwner {
 public:
  void OnFrameCaptured(std::int64_t count) override {
    ++captured;
    lastCount = count;
  }

  std::atomic<int> captured{0};
  std::atomic<std::int64_t> lastCount{0};
};

class VideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home.PreferencesFile().parent_path());
    testenv::WriteFile(home.PreferencesFile(), "\n[Settings]\n");
    unsetenv("ORVIKLEAP_TEST_CAMERA");
  }

  // Rings whose disk ring lies at BufferPath(), not yet opened.
  std::unique_ptr<DelayRings> MakeRings() {
    auto r = std::make_unique<DelayRings>();
    r->SetRingFile(BufferPath());
    return r;
  }
  std::filesystem::path BufferPath() const { return home.Root() / "Videos" / "Orvikleap" / "Temp" / "Temp.osv"; }

  // Empty rings as a camera opening leaves them, without a camera: frames go in through the
  // store step, so the test decides exactly which frames are stored.
  std::unique_ptr<DelayRings> StartRings(cv::Size size, int quality, std::optional<std::uint64_t> freeBytes,
                                         std::int64_t quota) {
    auto r = MakeRings();
    r->freeSpaceQuery = [freeBytes](const std::filesystem::path&) { return freeBytes; };
    EXPECT_TRUE(r->OpenDiskRing(RingSettings{quality, quota}));
    r->StartReading(size);
    return r;
  }

  static int NumberAt(DelayRings& r, float d) {
    r.SetDelay(d);
    return framevideo::ReadNumber(r.GetFrame());
  }

  // A test camera that plays a numbered video file in a loop.
  void UseTestVideo(int frames = 90) {
    auto video = home.Root() / "camera.avi";
    ASSERT_TRUE(framevideo::WriteVideo(video, frames, {320, 240}, 30));
    setenv("ORVIKLEAP_TEST_CAMERA", video.c_str(), 1);
  }

  std::string Pref(const char* key) const { return store.Read("Settings", key); }

  testenv::TempHome home;
  PreferenceStore store{home.PreferencesFile()};
  TestOwner owner;
};

using RingsTest = VideoTest;

// A camera over rings of its own, as the live pipeline makes them: the rings first, deleted last.
class CameraTest : public VideoTest {
 protected:
  // A camera made before is deleted first, then its rings.
  CameraSource& MakeCamera() {
    camera.reset();
    rings = MakeRings();
    camera = std::make_unique<CameraSource>(store, *rings, owner);
    return *camera;
  }
  void TearDown() override {
    camera.reset();
    rings.reset();
  }

  std::unique_ptr<DelayRings> rings;
  std::unique_ptr<CameraSource> camera;
};

constexpr std::uint64_t kPlentyFree = 2ull << 30;
const cv::Size kSmall{320, 240};

// Holds the ring thread before each record until opened, as a disk that does not keep up
// would; opened on the way out of the test, before the rings join the thread.
class RingGate {
 public:
  void Pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool WaitForArrival() {
    return testenv::WaitUntil([this] {
      std::lock_guard<std::mutex> lock(mutex_);
      return arrived_ > 0;
    });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

struct OpenOnExit {
  RingGate& gate;
  ~OpenOnExit() { gate.Open(); }
};

// --- Exactness ------------------------------------------------------------------------------

TEST_F(RingsTest, EveryDelayGivesExactlyTheFrameThatFarBack) {
  for (int quality : {85, 100}) {
    SCOPED_TRACE(quality);
    auto r = StartRings(kSmall, quality, kPlentyFree, 1'000'000'000'000);
    constexpr int n = 149;
    for (int i = 0; i <= n; ++i) r->StoreFrame(framevideo::MakeFrame(i, kSmall));
    EXPECT_EQ(r->Index().capacity, 160);  // grew 10 slots at a time

    for (int d : {0, 1, 27, 28, 29, 100, n}) EXPECT_EQ(NumberAt(*r, d), n - d) << "delay " << d;
    EXPECT_EQ(NumberAt(*r, 27.9f), n - 27);  // from memory, same convention
    EXPECT_EQ(NumberAt(*r, 28.5f), n - 28);  // from disk
    r->SetDelay(n + 1);
    EXPECT_TRUE(r->GetFrame().empty());
    r->SetDelay(1e6f);
    EXPECT_TRUE(r->GetFrame().empty());
  }
}

TEST_F(RingsTest, ADelayCountedFromAnEarlierCountNamesTheSameFrameAfterMoreAreStored) {
  auto r = StartRings(kSmall, 85, kPlentyFree, 1'000'000'000'000);
  for (int i = 0; i < 60; ++i) EXPECT_EQ(r->StoreFrame(framevideo::MakeFrame(i, kSmall)), i + 1);
  const std::int64_t counted = r->FramesStored();  // the reader has taken in frames 0..59
  for (int i = 60; i < 70; ++i) r->StoreFrame(framevideo::MakeFrame(i, kSmall));
  // From memory and from disk, and at the edges: the newest the reader knows, and before the first.
  for (int d : {0, 5, 17, 18, 40, 59, 60}) {
    r->SetDelay(float(d));
    EXPECT_EQ(framevideo::ReadNumber(r->GetFrameCountedFrom(counted)), d < 60 ? 59 - d : -1) << "delay " << d;
  }
  // A count the rings have not reached names nothing.
  r->SetDelay(0);
  EXPECT_TRUE(r->GetFrameCountedFrom(r->FramesStored() + 1).empty());
}

// A ring thread held up, as by a slow disk: every frame stored meanwhile is fetchable at its
// delay (from memory, or from the frames queued for the thread), the full queue leaves the disk
// ring a hole for each further frame, and a stop writes what was queued before it ends.
TEST_F(RingsTest, FramesWaitingForTheRingThreadAreFetchableAndAFullQueueLeavesHoles) {
  auto r = StartRings(kSmall, 85, kPlentyFree, 1'000'000'000);
  constexpr int kBefore = 40;   // written before the thread starts
  constexpr int kQueued = DelayRings::kRingQueueMax;
  constexpr int kLeftOut = 40;  // more than memory serves, so the queue serves the ones it holds
  constexpr int kStored = kBefore + kQueued + kLeftOut;
  int n = 0;
  for (; n < kBefore; ++n) r->StoreFrame(framevideo::MakeFrame(n, kSmall));
  RingGate gate;
  OpenOnExit opener{gate};
  r->ringRecordWatch = [&gate] { gate.Pass(); };
  r->StartRingThread();
  for (; n < kStored; ++n) r->StoreFrame(framevideo::MakeFrame(n, kSmall));
  ASSERT_TRUE(gate.WaitForArrival());  // the first queued frame is being written, and stays queued
  EXPECT_EQ(r->FramesLeftOut(), kLeftOut);
  EXPECT_EQ(r->FramesBuffered(), kBefore);  // the index has taken no more

  // What each delay names, as frame numbers: from memory up to 27 back whatever the disk holds.
  const int memoryServes = DelayRings::memoryRingMax - 2;
  auto leftOut = [&](int number) { return number >= kBefore + kQueued; };
  auto expected = [&](int d) {
    const int number = kStored - 1 - d;
    return d < memoryServes || !leftOut(number) ? number : -1;
  };
  for (int d = 0; d < kStored; ++d) EXPECT_EQ(NumberAt(*r, d), expected(d)) << "delay " << d << ", held";
  EXPECT_EQ(NumberAt(*r, kStored), -1);
  r->SetDelay(0);
  EXPECT_EQ(framevideo::ReadNumber(r->ReadFrameFromBuffer()), kBefore - 1);  // the disk ring's newest

  gate.Open();
  r->StopRingThread();
  EXPECT_EQ(r->FramesBuffered(), kStored);
  for (int d = 0; d < kStored; ++d) {
    EXPECT_EQ(NumberAt(*r, d), expected(d)) << "delay " << d << ", written";
    const int number = kStored - 1 - d;
    EXPECT_EQ(framevideo::ReadNumber(r->ReadFrameFromBuffer()), leftOut(number) ? -1 : number) << "delay " << d;
  }
  // Without the thread the store writes again before it returns.
  r->StoreFrame(framevideo::MakeFrame(n, kSmall));
  r->SetDelay(0);
  EXPECT_EQ(framevideo::ReadNumber(r->ReadFrameFromBuffer()), n);
}

// A reader at many delays beside frames stored and written by the ring thread: whatever it gets
// is exactly the frame its delay names, counted from the count it read.
TEST_F(RingsTest, AReaderBesideTheRingThreadGetsExactlyTheFramesItsDelaysName) {
  auto r = StartRings(kSmall, 85, kPlentyFree, 1'000'000'000);
  r->StartRingThread();
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  int wrong = 0, served = 0;
  std::thread reader([&] {
    Frame last;
    for (int d = 0; !done; d = (d + 7) % 97, ++reads) {
      r->SetDelay(float(d));
      const std::int64_t counted = r->FramesStored();
      last = r->GetFrameCountedFrom(counted, std::move(last));
      if (last.empty()) continue;
      ++served;
      if (framevideo::ReadNumber(last) != counted - 1 - d) ++wrong;
    }
  });
  // Stored as fast as they come, until the reader has read all the while.
  int n = 0;
  testenv::WaitUntil([&] {
    for (int i = 0; i < 10; ++i, ++n) r->StoreFrame(framevideo::MakeFrame(n, kSmall));
    return n >= 300 && reads >= 300;
  });
  done = true;
  reader.join();
  r->StopRingThread();
  EXPECT_EQ(wrong, 0) << "of " << served << " frames served";
  EXPECT_GT(served, 0);
}

TEST_F(RingsTest, ADiskFrameGoesIntoASpareOnlyWhenNobodyElseHoldsIt) {
  for (int quality : {85, 100}) {
    SCOPED_TRACE(quality);
    auto r = StartRings(kSmall, quality, kPlentyFree, 1'000'000'000);
    for (int i = 0; i < 40; ++i) r->StoreFrame(framevideo::MakeFrame(i, kSmall));
    r->SetDelay(30);
    Frame spare = framevideo::MakeFrame(99, kSmall);
    const uchar* pixels = spare.data;
    const Frame read = r->GetFrame(std::move(spare));
    EXPECT_EQ(read.data, pixels);
    EXPECT_EQ(framevideo::ReadNumber(read), 9);

    // Pixels that someone still holds are never written; the frame gets its own.
    const Frame held = framevideo::MakeFrame(99, kSmall);
    const Frame other = r->GetFrame(held);
    EXPECT_NE(other.data, held.data);
    EXPECT_EQ(framevideo::ReadNumber(other), 9);
    EXPECT_EQ(framevideo::ReadNumber(held), 99);
  }
}

TEST_F(RingsTest, OneFrameStoredServesOnlyDelayZero) {
  auto r = StartRings(kSmall, 85, kPlentyFree, 1'000'000'000);
  r->StoreFrame(framevideo::MakeFrame(7, kSmall));
  EXPECT_EQ(NumberAt(*r, 0), 7);
  EXPECT_TRUE((r->SetDelay(1), r->GetFrame()).empty());
  r->SetDelay(-3);
  EXPECT_EQ(r->Delay(), 0.0f);
}

TEST_F(RingsTest, RecordOfAnotherSizeReadsEmpty) {
  for (int quality : {85, 100}) {
    SCOPED_TRACE(quality);
    auto r = StartRings(kSmall, quality, kPlentyFree, 1'000'000'000);
    for (int i = 0; i < 40; ++i) r->StoreFrame(framevideo::MakeFrame(i, {160, 120}));
    r->SetDelay(30);
    EXPECT_TRUE(r->GetFrame().empty());
  }
}

TEST_F(RingsTest, AfterAWrapLongerRecordsNeverShowAWrongFrame) {
  for (int quality : {85, 100}) {
    SCOPED_TRACE(quality);
    auto r = StartRings(kSmall, quality, kPlentyFree, 0);  // quota 0: no growth, 100 slots
    // A pass of smooth frames, then detailed frames whose records are longer.
    int n = 0;
    for (; n < 100; ++n) r->StoreFrame(framevideo::MakeFrame(n, kSmall));
    for (; n < 135; ++n) r->StoreFrame(framevideo::MakeFrame(n, kSmall, 10));
    --n;
    ASSERT_EQ(r->Index().capacity, 100);
    int empty = 0, older = 0;
    for (int d = 0; d < 100; ++d) {
      int got = NumberAt(*r, d);
      if (got == -1) {
        ++empty;
        EXPECT_GE(d, 35) << "a record of this pass must be readable";
        continue;
      }
      EXPECT_EQ(got, n - d) << "delay " << d;
      if (d >= 35) ++older;
    }
    if (quality == 85) {
      EXPECT_GT(empty, 0);  // the longer records did write over older ones
      EXPECT_GT(older, 0);  // and the ones beyond them are still served
    } else {
      EXPECT_EQ(empty, 0);  // raw records all have the same length
    }
    r->SetDelay(100);
    EXPECT_TRUE(r->GetFrame().empty());
  }
}

// --- Index ----------------------------------------------------------------------------------

TEST(FrameIndexTest, LongerRecordMarksTheRecordsItCoversEmpty) {
  FrameIndex index;
  index.Resize(4);
  for (int i = 0; i < 4; ++i) index.Add(10);
  EXPECT_EQ(index.writeSlot, 0);
  EXPECT_EQ(index.writeOffset, 0u);  // wrapped to byte 0
  index.Add(25);                     // [0, 25) covers the records at 10 and 20
  EXPECT_EQ(index.offsets[0], 0);
  EXPECT_EQ(index.SizeAt(0), 25);
  EXPECT_EQ(index.SizeAt(1), 10);  // slot 3 at byte 30 survives
  EXPECT_EQ(index.SizeAt(2), 0);
  EXPECT_EQ(index.SizeAt(3), 0);
  EXPECT_EQ(index.SizeAt(4), 0);  // beyond the slots
}

TEST_F(RingsTest, IndexGrowsOnlyWithFreeSpaceAndBelowTheQuota) {
  struct Case {
    const char* name;
    std::optional<std::uint64_t> freeBytes;
    std::int64_t quota;
    std::int64_t capacity, writeSlot;
    std::uint64_t writeOffset;
  };
  const Case cases[] = {
      {"room", kPlentyFree, 1'000'000'000, 160, 150, 150'000},
      {"exactly 1 GiB free", 1ull << 30, 1'000'000'000, 100, 50, 50'000},
      {"free space unknown", std::nullopt, 1'000'000'000, 100, 50, 50'000},
      {"quota reached in the second step", kPlentyFree, 105'000, 110, 40, 40'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rings' growth rule under this case's quota and free space.
    auto r = StartRings(kSmall, 85, c.freeBytes, c.quota);
    FrameIndex index([&r](std::uint64_t bytesInUse) { return r->MayGrow(bytesInUse); });
    for (int i = 0; i < 150; ++i) index.Add(1000);
    EXPECT_EQ(index.capacity, c.capacity);
    EXPECT_EQ(index.writeSlot, c.writeSlot);
    EXPECT_EQ(index.writeOffset, c.writeOffset);
    EXPECT_EQ(static_cast<std::int64_t>(index.sizes.size()), index.capacity);
  }
}

TEST_F(CameraTest, QuotaIsReadAtOpeningAndWrittenWhenMissing) {
  UseTestVideo();
  struct Case {
    const char* stored;
    const char* after;
    std::int64_t quota;
  };
  // Below 100 MB the ring would hold no useful delay: such a value counts as missing.
  for (const Case& c : {Case{nullptr, "1000000000", 1'000'000'000}, Case{"abc", "1000000000", 1'000'000'000},
                        Case{"200000000", "200000000", 200'000'000}, Case{"5000000", "1000000000", 1'000'000'000}}) {
    SCOPED_TRACE(c.after);
    if (c.stored) store.Write("Settings", "AllowedSpaceUsage", c.stored);
    auto& r = MakeCamera();
    ASSERT_TRUE(r.OpenCamera(0));
    EXPECT_EQ(Pref("AllowedSpaceUsage"), c.after);
    EXPECT_EQ(rings->Settings().allowedSpaceUsage, c.quota);
    EXPECT_EQ(rings->Index().capacity >= 100, true);
  }
  EXPECT_EQ(camera->Rate(), 30.0f);
  EXPECT_EQ(camera->Settings().frameSize, cv::Size(320, 240));
  EXPECT_EQ(rings->FrameSize(), cv::Size(320, 240));
  EXPECT_EQ(Pref("fps"), "30.000000");
}

// --- The file -------------------------------------------------------------------------------

std::uint32_t Le32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

cv::Mat DecodeJpeg(const std::string& jpeg) {
  tjhandle h = tjInitDecompress();
  auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int w = 0, hgt = 0, sub = 0, cs = 0;
  cv::Mat out;
  if (tjDecompressHeader3(h, data, jpeg.size(), &w, &hgt, &sub, &cs) == 0) {
    out.create(hgt, w, CV_8UC3);
    if (tjDecompress2(h, data, jpeg.size(), out.data, w, 0, hgt, TJPF_BGR, 0) != 0) out.release();
  }
  tjDestroy(h);
  return out;
}

TEST_F(RingsTest, FileHoldsRecordsEndToEndWithTheirTrailers) {
  auto r = StartRings(kSmall, 85, kPlentyFree, 1'000'000'000);
  for (int i = 0; i < 3; ++i) r->StoreFrame(framevideo::MakeFrame(i, kSmall));

  const std::string file = testenv::ReadFile(BufferPath());
  const FrameIndex index = r->Index();
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(at + 2, file.size());
    EXPECT_EQ(static_cast<unsigned char>(file[at]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(file[at + 1]), 0xD8);
    // In a JPEG stream FF D9 occurs only as its end marker.
    auto end = file.find("\xFF\xD9", at);
    ASSERT_NE(end, std::string::npos);
    const std::size_t image = end + 2 - at;
    double interval;
    std::uint64_t bits = static_cast<std::uint64_t>(Le32(file, at + image + 4)) << 32 | Le32(file, at + image);
    std::memcpy(&interval, &bits, 8);
    EXPECT_TRUE(std::isfinite(interval));
    EXPECT_GE(interval, 0.0);
    EXPECT_EQ(Le32(file, at + image + 8), 85u);
    EXPECT_EQ(index.offsets[i], static_cast<std::int64_t>(at));
    EXPECT_EQ(index.sizes[i], static_cast<std::int64_t>(image + 12));
    EXPECT_EQ(framevideo::ReadNumber(DecodeJpeg(file.substr(at, image))), i);
    at += image + 12;
  }
  EXPECT_EQ(at, file.size());

  struct stat st {};
  ASSERT_EQ(stat(BufferPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(BufferPath().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RingsTest, BufferFileIsNotOpenedThroughASymbolicLink) {
  auto target = home.Root() / "precious.txt";
  testenv::WriteFile(target, "keep me");
  std::filesystem::create_directories(BufferPath().parent_path());
  std::filesystem::create_symlink(target, BufferPath());
  auto r = MakeRings();
  EXPECT_FALSE(r->OpenDiskRing(RingSettings{85, 1'000'000'000}));
  r->StartReading(kSmall);
  r->StoreFrame(framevideo::MakeFrame(1, kSmall));  // reported, nothing written
  EXPECT_EQ(testenv::ReadFile(target), "keep me");
}

// A ring that cannot be created (a link where the file should be) or written (a file size
// limit, as a full disk) says why, stores nothing meanwhile and is tried again: once the cause
// is gone, frames are stored and read back as before. The memory ring never stops.
TEST_F(RingsTest, ADiskRingThatCannotBeCreatedOrWrittenSaysWhyAndIsTriedAgain) {
  auto r = MakeRings();
  std::filesystem::create_directories(BufferPath().parent_path());
  std::filesystem::create_symlink(home.Root() / "elsewhere", BufferPath());
  r->freeSpaceQuery = [](const std::filesystem::path&) { return std::optional<std::uint64_t>(kPlentyFree); };
  EXPECT_FALSE(r->OpenDiskRing(RingSettings{85, 1'000'000'000}));
  r->StartReading(kSmall);
  EXPECT_EQ(r->Fault(), DelayRings::RingFault::NotCreated);
  EXPECT_EQ(r->FaultError(), ELOOP);
  int n = 0;
  r->StoreFrame(framevideo::MakeFrame(n++, kSmall));
  EXPECT_EQ(r->Fault(), DelayRings::RingFault::NotCreated);
  EXPECT_EQ(NumberAt(*r, 0), 0);  // from memory

  std::filesystem::remove(BufferPath());
  // Frames keep coming until the retry finds the way free.
  testenv::WaitUntil([&] {
    r->StoreFrame(framevideo::MakeFrame(n++, kSmall));
    return r->Fault() == DelayRings::RingFault::None;
  });
  ASSERT_EQ(r->Fault(), DelayRings::RingFault::None);
  const int firstStored = n - 1;
  for (int i = 0; i < 40; ++i) r->StoreFrame(framevideo::MakeFrame(n++, kSmall));
  EXPECT_EQ(NumberAt(*r, 35), n - 1 - 35);  // from the disk ring
  EXPECT_GT(n - 1 - 35, firstStored);

  {
    testenv::FileSizeLimit limit(std::filesystem::file_size(BufferPath()));
    for (int i = 0; i < 80; ++i) r->StoreFrame(framevideo::MakeFrame(n++, kSmall));
    EXPECT_EQ(r->Fault(), DelayRings::RingFault::NotWritten);
    EXPECT_EQ(r->FaultError(), EFBIG);
    EXPECT_EQ(NumberAt(*r, 0), n - 1);
  }
  r->StoreFrame(framevideo::MakeFrame(n++, kSmall));
  EXPECT_EQ(r->Fault(), DelayRings::RingFault::None);
  for (int i = 0; i < 40; ++i) r->StoreFrame(framevideo::MakeFrame(n++, kSmall));
  EXPECT_EQ(NumberAt(*r, 35), n - 1 - 35);
  // The frames that could not be written kept their slots: a delay reaching one reads empty,
  // and the ones before them are still where their delays name them.
  for (int d = 41; d < 41 + 80; ++d) EXPECT_EQ(NumberAt(*r, d), -1) << "delay " << d;
  EXPECT_EQ(NumberAt(*r, 41 + 80), n - 1 - (41 + 80));
}

// --- Preferences ----------------------------------------------------------------------------

TEST_F(CameraTest, FreshFileGetsTheCameraDefaultsInOrder) {
  auto& r = MakeCamera();
  EXPECT_EQ(testenv::ReadFile(home.PreferencesFile()),
            "\n[Settings]\nResolutionX=640\nResolutionY=480\nfps=30\nAutoWB=1\nAutoExp=0.25\nExposure=-6\n"
            "Gain=155\nBrightness=125\nfocus=0\nautofocus=1\nCameraApi=200\nVideoCodec=H264\n"
            "CameraFormat=MJPG\nWhiteBalance=7000\nCompressionQuality=85\n");
  EXPECT_EQ(r.Settings().frameSize, cv::Size(640, 480));
  EXPECT_EQ(r.Settings().autoExposure, 0.25f);
  EXPECT_EQ(r.Settings().cameraFormat, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));
  EXPECT_EQ(r.Rate(), 30.0f);
}

TEST_F(CameraTest, StoredValuesAreReadOrReplacedByTheirDefaults) {
  struct Case {
    const char* key;
    const char* stored;
    const char* after;
  };
  const Case cases[] = {
      {"fps", "abc", "30"},           {"ResolutionX", "abc", "640"},   {"fps", "25.000000", "25.000000"},
      {"autofocus", "0", "0"},        {"autofocus", "yes", "1"},       {"CameraApi", "700", "700"},
      {"CompressionQuality", "", "85"}, {"AutoExp", "x", "0.25"},
      // Outside its range a value counts as missing; quality 100 or more keeps raw frames.
      {"fps", "0", "30"},             {"fps", "241", "30"},            {"fps", "240", "240"},
      // A rate with a fraction would be counted as whole frames everywhere: it is not a rate.
      {"fps", "29.97", "30"},
      {"CompressionQuality", "0", "85"}, {"CompressionQuality", "100000", "100000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.stored);
    store.Write("Settings", c.key, c.stored);
    MakeCamera();
    EXPECT_EQ(Pref(c.key), c.after);
  }
  store.Write("Settings", "fps", "25.000000");
  store.Write("Settings", "autofocus", "0");
  store.Write("Settings", "CameraApi", "700");
  auto& r = MakeCamera();
  EXPECT_EQ(r.Rate(), 25.0f);
  EXPECT_EQ(r.Settings().fps, 25.0f);
  EXPECT_EQ(r.Settings().autofocus, 0);
  EXPECT_EQ(r.Settings().cameraApi, 200);  // the old platform's back ends are read as V4L2
  // The plain reading gives the same values and writes nothing more.
  const std::string before = testenv::ReadFile(home.PreferencesFile());
  const CameraSettings read = CameraSettings::Load(store);
  EXPECT_EQ(read.fps, 25.0f);
  EXPECT_EQ(read.autofocus, 0);
  EXPECT_EQ(read.cameraApi, 200);
  EXPECT_EQ(testenv::ReadFile(home.PreferencesFile()), before);
}

// --- Threads --------------------------------------------------------------------------------

TEST_F(CameraTest, OpeningTwiceLeavesOneCaptureThread) {
  UseTestVideo();
  auto& r = MakeCamera();
  ASSERT_TRUE(r.OpenCamera(0));
  ASSERT_TRUE(r.OpenCamera(0));
  EXPECT_EQ(testenv::ThreadsNamed("orvik-capture"), 1);
  EXPECT_EQ(testenv::ThreadsNamed("orvik-ring"), 1);
  owner.captured = 0;
  ASSERT_TRUE(testenv::WaitUntil([&] { return owner.captured >= 15; }));
  EXPECT_GE(NumberAt(*rings, 0), 0);
  // The camera tells the rings' count of the frame it stored.
  EXPECT_GT(owner.lastCount, 0);
  EXPECT_LE(owner.lastCount, rings->FramesStored());
  camera.reset();
  EXPECT_EQ(testenv::ThreadsNamed("orvik-capture"), 0);
  EXPECT_EQ(testenv::ThreadsNamed("orvik-ring"), 0);
}

// The camera opened again while the ring thread has records queued and has left frames out:
// the thread writes them and is joined before the disk ring starts afresh, and the new
// opening's frames lie on it in order, each where its delay names it.
TEST_F(CameraTest, OpeningAgainWhileRecordsWaitStartsTheDiskRingAfresh) {
  constexpr int kVideoFrames = 90;
  UseTestVideo(kVideoFrames);
  RingGate gate;
  auto& c = MakeCamera();
  DelayRings* r = rings.get();
  OpenOnExit opener{gate};
  r->ringRecordWatch = [&gate] { gate.Pass(); };
  ASSERT_TRUE(c.OpenCamera(0));
  ASSERT_TRUE(gate.WaitForArrival());
  ASSERT_TRUE(testenv::WaitUntil([&] { return r->FramesLeftOut() > 0; }));
  gate.Open();
  const std::int64_t leftOutBefore = r->FramesLeftOut();
  ASSERT_TRUE(c.OpenCamera(0));
  EXPECT_EQ(testenv::ThreadsNamed("orvik-ring"), 1);
  owner.captured = 0;
  ASSERT_TRUE(testenv::WaitUntil([&] { return owner.captured >= 45; }));
  c.StopCapture();

  const int stored = r->FramesBuffered();  // this opening's frames, all in the index by now
  ASSERT_GE(stored, 45);
  ASSERT_LT(stored, r->Index().capacity);
  const int newest = NumberAt(*r, 0);
  ASSERT_GE(newest, 0);
  int empty = 0;
  for (int d = 0; d < stored; ++d) {
    r->SetDelay(float(d));
    const int onDisk = framevideo::ReadNumber(r->ReadFrameFromBuffer());
    if (onDisk == -1) {
      ++empty;  // left out, on a machine too busy for the ring thread
      continue;
    }
    EXPECT_EQ(onDisk, (newest - d + kVideoFrames) % kVideoFrames) << "delay " << d;
  }
  EXPECT_LE(empty, r->FramesLeftOut() - leftOutBefore);
  r->SetDelay(float(stored));
  EXPECT_TRUE(r->ReadFrameFromBuffer().empty()) << "a record of the opening before";
}

TEST_F(CameraTest, FramesHandedOutStayAsTheyWereWhileTheRingMovesOn) {
  UseTestVideo(90);
  ASSERT_TRUE(MakeCamera().OpenCamera(0));
  DelayRings* r = rings.get();
  auto capturedAtLeast = [&](int n) { return testenv::WaitUntil([&] { return owner.captured >= n; }); };
  ASSERT_TRUE(capturedAtLeast(40));
  // Held as the view and the recorder hold them: the newest and the oldest that memory serves.
  r->SetDelay(0);
  const Frame newest = r->GetFrame();
  r->SetDelay(27);
  const Frame oldest = r->GetFrame();
  const int newestNumber = framevideo::ReadNumber(newest);
  const int oldestNumber = framevideo::ReadNumber(oldest);
  ASSERT_GE(newestNumber, 0);
  ASSERT_GE(oldestNumber, 0);
  const int from = owner.captured;
  ASSERT_TRUE(capturedAtLeast(from + 60));
  camera->StopCapture();
  EXPECT_EQ(framevideo::ReadNumber(newest), newestNumber);
  EXPECT_EQ(framevideo::ReadNumber(oldest), oldestNumber);
  // Every delay memory serves is still the frame the disk ring holds that far back.
  for (int d = 0; d < 28; ++d) {
    const int inMemory = NumberAt(*r, d);
    EXPECT_GE(inMemory, 0) << "delay " << d;
    EXPECT_EQ(inMemory, framevideo::ReadNumber(r->ReadFrameFromBuffer())) << "delay " << d;
  }
}

TEST_F(CameraTest, DeletingRightAfterOpeningAtOneFrameASecondIsSafe) {
  UseTestVideo();
  store.Write("Settings", "fps", "1");
  ASSERT_TRUE(MakeCamera().OpenCamera(0));
  // What the live pipeline's release does: the camera goes, then its rings.
  camera.reset();
  EXPECT_EQ(testenv::ThreadsNamed("orvik-capture"), 0) << "the capture thread outlived its camera";
  EXPECT_EQ(testenv::ThreadsNamed("orvik-ring"), 0) << "the ring thread outlived its camera";
  rings.reset();
}

// The "no input" picture is one frame: it is stored once and stays the newest, and the capture
// waits ever longer between the empty reads after it, up to a limit.
TEST_F(CameraTest, NoInputPictureIsStoredOnceAndTheCaptureBacksOff) {
  ASSERT_TRUE(MakeCamera().OpenCamera(-1));
  Frame frame;
  ASSERT_TRUE(testenv::WaitUntil([&] { return !(frame = rings->GetFrame()).empty(); }));
  EXPECT_EQ(frame.size(), cv::Size(640, 480));
  EXPECT_EQ(owner.captured, 1);
  EXPECT_FALSE(rings->GetFrame().empty());

  using Ms = std::chrono::milliseconds;
  const struct {
    std::optional<Ms> before;
    Ms next;
  } waits[] = {{std::nullopt, Ms(5)}, {Ms(5), Ms(10)}, {Ms(10), Ms(20)}, {Ms(20), Ms(20)}};
  for (const auto& w : waits) EXPECT_EQ(NextEmptyReadWait(w.before), w.next) << (w.before ? w.before->count() : -1);
}

// --- The camera layer -----------------------------------------------------------------------

TEST(CameraListTest, BuiltFromDeviceRecords) {
  constexpr std::uint32_t kDev = V4L2_CAP_DEVICE_CAPS;
  constexpr std::uint32_t kCap = V4L2_CAP_VIDEO_CAPTURE;
  constexpr std::uint32_t kMeta = V4L2_CAP_META_CAPTURE;
  std::vector<camera::DeviceRecord> records = {
      {"Meta of USB", 3, kDev | kCap | kMeta, kMeta},   // metadata node of the camera below
      {"USB Camera", 2, kDev | kCap | kMeta, kCap},
      {"Old driver", 0, kCap, 0},                        // no device caps: the device's count
      {"Bad \xff\xfe name", 5, kDev | kCap, kCap},       // invalid UTF-8 is dropped
      {"Output only", 1, kDev | V4L2_CAP_VIDEO_OUTPUT, V4L2_CAP_VIDEO_OUTPUT},
  };
  auto list = camera::BuildCameraList(records);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "Old driver");
  EXPECT_EQ(list[0].deviceNumber, 0);
  EXPECT_EQ(list[1].name, "USB Camera");
  EXPECT_EQ(list[1].deviceNumber, 2);
  EXPECT_EQ(list[2].name, "Bad  name");
  EXPECT_EQ(list[2].deviceNumber, 5);
}

TEST(CameraListTest, QueryPassesOverWhatIsNotADevice) {
  testenv::TempHome home;
  testenv::WriteFile(home.Root() / "video0", "not a device");
  testenv::WriteFile(home.Root() / "videoX", "");
  EXPECT_TRUE(camera::QueryV4l2Devices(home.Root()).empty());
  EXPECT_TRUE(camera::QueryV4l2Devices(home.Root() / "missing").empty());
}

TEST(CameraListTest, TestCameraIsTheOnlyEntry) {
  setenv("ORVIKLEAP_TEST_CAMERA", "videotestsrc ! appsink", 1);
  auto list = camera::ListCameras();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "Test camera");
  EXPECT_TRUE(list[0].IsPipeline());
  setenv("ORVIKLEAP_TEST_CAMERA", "/tmp/clip.avi", 1);
  EXPECT_FALSE(camera::ListCameras()[0].IsPipeline());
}

TEST(CameraBackendTest, StoredIdsAndFormats) {
  const std::pair<int, int> ids[] = {{200, 200}, {1800, 1800}, {0, 0}, {700, 200}, {1400, 200}, {500, 200}, {-5, 200}};
  for (auto [stored, used] : ids) EXPECT_EQ(camera::NormaliseBackend(stored), used) << stored;
  EXPECT_EQ(camera::CaptureFourcc(camera::kBackendV4l2, "YUY2"), "YUYV");
  EXPECT_EQ(camera::CaptureFourcc(camera::kBackendV4l2, "MJPG"), "MJPG");
  EXPECT_EQ(camera::CaptureFourcc(camera::kBackendGStreamer, "YUY2"), "YUY2");
}

TEST(CameraControlTest, TranslatedForV4l2Only) {
  using camera::Control;
  namespace p = camera::prop;
  struct Case {
    int backend, property;
    double value;
    Control sent;
  };
  const Case cases[] = {
      {200, p::kAutoExposure, 1, {p::kAutoExposure, 3}},
      {200, p::kAutoExposure, 0, {p::kAutoExposure, 1}},
      {200, p::kAutoExposure, 0.25, {p::kAutoExposure, 1}},
      {200, p::kAutoExposure, 0.75, {p::kAutoExposure, 3}},
      {200, p::kExposure, -6, {p::kExposure, 156}},  // 1/64 s in 100 us units
      {200, p::kExposure, 0, {p::kExposure, 10000}},
      {200, p::kExposure, -13, {p::kExposure, 1}},
      {200, p::kWhiteBalanceBlueU, 4600, {p::kWbTemperature, 4600}},
      {200, p::kGain, 155, {p::kGain, 155}},
      {1800, p::kExposure, -6, {p::kExposure, -6}},
      {0, p::kWhiteBalanceBlueU, 4600, {p::kWhiteBalanceBlueU, 4600}},
      {0, p::kAutoExposure, 0.25, {p::kAutoExposure, 0.25}},
  };
  for (const auto& c : cases) {
    auto sent = camera::TranslateControl(c.backend, c.property, c.value);
    EXPECT_EQ(sent, c.sent) << c.backend << " " << c.property << " " << c.value << " -> " << sent.property << " "
                            << sent.value;
  }
  EXPECT_FALSE(camera::SendsResets(camera::kBackendV4l2));
  EXPECT_TRUE(camera::SendsResets(camera::kBackendGStreamer));
}

}  // namespace

// ---- The hand-over of the shown frame, without a view ----

namespace {

cv::Mat Picture(int value) { return cv::Mat(4, 4, CV_8UC3, cv::Scalar(value, value, value)); }
int ValueOf(const cv::Mat& picture) { return picture.empty() ? -1 : picture.at<cv::Vec3b>(0, 0)[0]; }

}  // namespace

TEST(ShownFrame, PaintsCountOnlyNewPicturesAndALateReaderGetsEachOnceInOrder) {
  ShownFrame shown;
  const auto now = std::chrono::steady_clock::now;
  EXPECT_TRUE(shown.Latest().frame.empty());
  EXPECT_TRUE(shown.NewSince(0, now()).empty());  // nothing painted: the deadline ends the wait

  shown.Publish(Picture(1), true);
  shown.Publish(Picture(1), false);  // a repaint of the same picture
  EXPECT_EQ(shown.Latest().serial, 1u);
  // Disarmed, a late reader gets only the newest.
  shown.Publish(Picture(2), true);
  shown.Publish(Picture(3), true);
  auto fresh = shown.NewSince(1, now());
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(ValueOf(fresh[0].frame), 3);
  EXPECT_EQ(fresh[0].serial, 3u);

  // Armed, it gets every picture painted since, oldest first, each once, up to the limit.
  shown.ArmRecent(2);
  for (int v = 4; v <= 7; ++v) shown.Publish(Picture(v), true);
  fresh = shown.NewSince(3, now());
  std::vector<int> values;
  for (const auto& picture : fresh) values.push_back(ValueOf(picture.frame));
  EXPECT_EQ(values, (std::vector<int>{6, 7}));  // 4 and 5 went over the limit
  EXPECT_TRUE(shown.NewSince(7, now()).empty());
  shown.Publish(Picture(8), true);
  ASSERT_EQ(shown.NewSince(7, now()).size(), 1u);

  // A reader waiting with a deadline wakes for the next paint.
  std::thread painter([&] { shown.Publish(Picture(9), true); });
  fresh = shown.NewSince(8, now() + std::chrono::seconds(30));
  painter.join();
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_EQ(ValueOf(fresh[0].frame), 9);
  shown.DisarmRecent();
}

TEST(ShownFrame, TheNextPictureReusesPixelsOnlyWhenNobodyElseHoldsThem) {
  ShownFrame shown;
  cv::Mat viewImage = Picture(1);
  shown.Publish(viewImage, true);
  const uchar* pixels = viewImage.data;
  auto copyIn = [](int value) { return [value](cv::Mat& target) { Picture(value).copyTo(target); }; };

  cv::Mat held = shown.Latest().frame;  // a reader keeps the picture
  viewImage = shown.CopyIntoPicture(viewImage, copyIn(2));
  EXPECT_NE(viewImage.data, pixels);
  EXPECT_EQ(ValueOf(held), 1) << "a held picture was written over";
  shown.Publish(viewImage, true);

  // Only the view and the hand-over hold the new one: the next goes into its pixels.
  const uchar* second = viewImage.data;
  viewImage = shown.CopyIntoPicture(viewImage, copyIn(3));
  EXPECT_EQ(viewImage.data, second);
  EXPECT_EQ(ValueOf(shown.Copy()), 3);
}
