/*
 * Makes the process's scratch folder once, on demand, and generates the shared noisy frames afresh
 * on each call.
 */
#include "bench/BenchSupport.h"

#include "tests/support/FrameVideo.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace benchsupport {
namespace {

constexpr int kDetail = 8;  // sensor-like noise over the gradient

struct Scratch {
  std::filesystem::path root;
  Scratch() {
    // mkdtemp writes the final name over the X's, so it needs a writable string, and root is taken
    // afterwards.
    std::string templ = (std::filesystem::temp_directory_path() / "orvik-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root = templ;
  }
  ~Scratch() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(root, ec);
  }
};

}  // namespace

const std::filesystem::path& ScratchFolder() {
  static Scratch s;
  return s.root;
}

std::vector<cv::Mat> DistinctFrames(cv::Size size) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < kDistinctFrames; ++i) frames.push_back(framevideo::MakeFrame(i, size, kDetail));
  return frames;
}

}  // namespace benchsupport
