/*
 * Makes numbered test frames, writes them to video files and reads the numbers back. MakeFrame and
 * ReadNumber are the two halves of one format and share kBits, kBlocks and BandHeight, so a change
 * to the layout must reach both. The two writers number their frames from 0, and ReadVideo returns
 * the numbers in file order for Backwards or a test to check.
 */
#include "tests/support/FrameVideo.h"

#include "mainwindow/recordingfiles/RecordingFiles.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace framevideo {

namespace {
// Numbers from 0 to 65535 fit; above that only the low 16 bits are drawn.
constexpr int kBits = 16;
constexpr int kBlocks = 2 * kBits;

// A tenth of the height but at least 16 rows: 48 for a height of 480, 16 for 100.
int BandHeight(cv::Size size) { return std::max(16, size.height / 10); }
}  // namespace

cv::Mat MakeFrame(int n, cv::Size size, int detail) {
  cv::Mat frame(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    auto* row = frame.ptr<cv::Vec3b>(y);
    for (int x = 0; x < size.width; ++x)
      row[x] = cv::Vec3b(static_cast<uchar>((x + n) & 0xff), static_cast<uchar>(y & 0xff), 128);
  }
  // Seeded from n, so the same arguments give the same frame each time. The noise goes in before
  // the band is drawn, which keeps the blocks pure black and white.
  if (detail > 0) {
    cv::Mat noise(size, CV_8UC3);
    cv::RNG rng(static_cast<std::uint64_t>(n) + 1);
    rng.fill(noise, cv::RNG::UNIFORM, 0, detail);
    frame += noise;
  }
  const int band = BandHeight(size);
  const int width = size.width / kBlocks;
  for (int b = 0; b < kBlocks; ++b) {
    // Highest bit first. For n = 5 blocks 13 and 15 are white among the first 16, and blocks 29
    // and 31 are black among the inverted ones.
    int bit = (n >> (kBits - 1 - (b % kBits))) & 1;
    if (b >= kBits) bit ^= 1;
    cv::rectangle(frame, cv::Rect(b * width, 0, width, band), bit ? cv::Scalar::all(255) : cv::Scalar::all(0),
                  cv::FILLED);
  }
  return frame;
}

int ReadNumber(const cv::Mat& frame) {
  if (frame.empty() || frame.type() != CV_8UC3) return -1;
  const int band = BandHeight(frame.size());
  const int width = frame.cols / kBlocks;
  // Blocks under 4 pixels have no inner quarter to sample from, so a frame narrower than 128
  // pixels reads as -1.
  if (width < 4) return -1;
  int value = 0, check = 0;
  for (int b = 0; b < kBlocks; ++b) {
    // Only the middle half of a block is averaged, away from edges that compression smears: a 20
    // pixel block is read from its pixel 5, 10 wide.
    cv::Rect inner(b * width + width / 4, band / 4, width / 2, band / 2);
    auto mean = cv::mean(frame(inner));
    double grey = (mean[0] + mean[1] + mean[2]) / 3;
    if (grey > 60 && grey < 195) return -1;  // neither black nor white: not our band
    int bit = grey >= 128 ? 1 : 0;
    if (b < kBits)
      value = (value << 1) | bit;
    else
      check = (check << 1) | (bit ^ 1);
  }
  // The inverted copy rejects plain pictures: an all-black one gives value 0 but check 65535.
  return value == check ? value : -1;
}

bool WriteVideo(const std::filesystem::path& path, int count, cv::Size size, double fps, int detail) {
  cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, size);
  if (!writer.isOpened()) return false;
  for (int n = 0; n < count; ++n) writer.write(MakeFrame(n, size, detail));
  return true;
}

bool WriteRecording(const std::filesystem::path& path, int count, cv::Size size, double fps, const std::string& codec,
                    int detail) {
  recording::VideoFileWriter writer;
  if (!recording::OpenRecordingWriter(writer, path, codec, size, fps)) return false;
  for (int n = 0; n < count; ++n)
    if (!writer.Write(MakeFrame(n, size, detail))) return false;
  // Close is part of the result, so a file that could not be finished counts as a failure.
  return writer.Close();
}

VideoFacts ReadVideo(const std::filesystem::path& file, int flip) {
  VideoFacts facts;
  cv::VideoCapture in(file.string(), cv::CAP_FFMPEG);
  if (!in.isOpened()) return facts;
  facts.fps = in.get(cv::CAP_PROP_FPS);
  cv::Mat m;
  while (in.read(m) && !m.empty()) {
    ++facts.frames;
    facts.size = m.size();
    // The mirroring must be undone before reading, because it reverses the blocks or moves the
    // band to the bottom.
    if (flip >= -1 && flip <= 1) cv::flip(m, m, flip);
    facts.numbers.push_back(ReadNumber(m));
  }
  return facts;
}

// Each number is compared with the last readable one, and repeats do not count: 3, 5, 4, -1, 6, 2
// gives 2.
int Backwards(const std::vector<int>& numbers) {
  int backwards = 0, last = -1;
  for (int n : numbers) {
    if (n < 0) continue;
    if (n < last) ++backwards;
    last = n;
  }
  return backwards;
}

std::set<std::string> Recordings(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  // With the error code a folder that cannot be opened gives an empty set instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".mp4" && name != "temp.mp4") names.insert(name);
  }
  return names;
}

}  // namespace framevideo
