#pragma once
// The file of the disk ring, Temp.osv, as a plain descriptor: each record goes to the system
// in one positioned write (nothing is left in a user-space buffer), and the file is private to
// the user and never reached through a symbolic link.

#include <cstddef>
#include <cstdint>
#include <filesystem>

class BufferFile {
 public:
  BufferFile() = default;
  ~BufferFile() { Close(); }
  BufferFile(const BufferFile&) = delete;
  BufferFile& operator=(const BufferFile&) = delete;

  // Creates or empties path for writing, mode 0600; a missing parent folder is created 0700.
  // False (and the file untouched) when path is a symbolic link.
  bool OpenForWriting(const std::filesystem::path& path);
  bool OpenForReading(const std::filesystem::path& path);
  bool IsOpen() const { return fd >= 0; }
  void Close();

  // The whole of both parts at offset, or false.
  bool WriteAt(std::uint64_t offset, const void* first, std::size_t firstBytes, const void* second,
               std::size_t secondBytes);
  bool ReadAt(std::uint64_t offset, void* data, std::size_t bytes) const;

 private:
  int fd = -1;
};
