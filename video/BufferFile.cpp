/*
 * Holds one descriptor, and both opens close the previous one first. Reads and writes carry their
 * own offset and loop until the whole request is done, because the system may transfer less than
 * asked.
 */
#include "video/BufferFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

bool BufferFile::OpenForWriting(const std::filesystem::path& path) {
  Close();
  auto folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
      // Folders further up get the default mode; only the last one is made private. A failure here
      // shows up as the open below failing.
      std::filesystem::create_directories(folder.parent_path(), ec);
      ::mkdir(folder.c_str(), 0700);
    }
  }
  fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A file that existed keeps its old mode through open().
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd >= 0;
}

bool BufferFile::OpenForReading(const std::filesystem::path& path) {
  Close();
  fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  return fd >= 0;
}

void BufferFile::Close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// On false, some of the bytes may already be in the file.
bool BufferFile::WriteAt(std::uint64_t offset, const void* first, std::size_t firstBytes,
                         const void* second, std::size_t secondBytes) {
  if (fd < 0) return false;
  iovec parts[2] = {{const_cast<void*>(first), firstBytes}, {const_cast<void*>(second), secondBytes}};
  int count = 2;
  iovec* next = parts;
  auto at = static_cast<off_t>(offset);
  while (count > 0) {
    ssize_t written = ::pwritev(fd, next, count, at);
    if (written < 0) {
      // A signal interrupted the call before anything was written, so the same request is
      // repeated.
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;
    at += written;
    auto left = static_cast<std::size_t>(written);
    // Drops the parts written in full, then trims the one cut short. With parts of 16 and 100
    // bytes and 40 written, the first goes, left is 24, and the second resumes at byte 24 with 76
    // to go.
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return true;
}

// On false, data may be partly filled.
bool BufferFile::ReadAt(std::uint64_t offset, void* data, std::size_t bytes) const {
  if (fd < 0) return false;
  auto* at = static_cast<char*>(data);
  auto position = static_cast<off_t>(offset);
  while (bytes > 0) {
    ssize_t got = ::pread(fd, at, bytes, position);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;  // past the end of the file
    at += got;
    position += got;
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}
