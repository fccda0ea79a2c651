/*
 * Decides whether a downloaded file may be started by checking a detached Ed25519 signature over
 * its whole contents. VerifyPackage tests the cheap things first, the key text and then the
 * signature's length, and only then maps the file and calls OpenSSL. The first failed step fills
 * why and ends the check; on success why stays as it was. No state is kept between calls.
 */
#include "services/PackageSignature.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#ifndef ORVIK_UPDATE_PUBLIC_KEY
#define ORVIK_UPDATE_PUBLIC_KEY ""
#endif

namespace update {
namespace {

// Two digits make one byte, high digit first: "a3" gives 10 * 16 + 3 = 163. An odd length or a
// character that is not a hex digit rejects the whole text; empty text gives an empty vector, not
// a failure.
std::optional<std::vector<unsigned char>> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<unsigned char>(hi * 16 + lo));
  }
  return out;
}

// A regular file mapped read-only in one piece. The check hashes the page cache the download
// has just filled where it lies, instead of first copying 50 MB into a buffer of its own.
struct MappedFile {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  bool empty = false;

  explicit MappedFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      empty = info.st_size == 0;
      // mmap refuses a length of 0, so an empty file is only flagged and data stays null;
      // VerifyPackage can then tell it from an unreadable one.
      if (!empty) {
        void* at = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (at != MAP_FAILED) {
          data = static_cast<const unsigned char*>(at);
          size = static_cast<std::size_t>(info.st_size);
        }
      }
    }
    ::close(fd);
  }
  ~MappedFile() {
    if (data) ::munmap(const_cast<unsigned char*>(data), size);
  }
  // A copy would unmap the same pages a second time in its destructor.
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
};

}  // namespace

std::string BuildPublicKeyHex() { return ORVIK_UPDATE_PUBLIC_KEY; }

bool VerifyPackage(const std::filesystem::path& file, std::string_view signature, std::string_view publicKeyHex,
                   tell::Wording& why) {
  auto refuse = [&why](const char* key, const char* english) {
    why = {{"messages", "update", key}, english, {}};
    return false;
  };
  if (publicKeyHex.empty()) {
    return refuse("nokey", "This build carries no key to check updates with, so it starts no downloaded package.");
  }
  const auto key = FromHex(publicKeyHex);
  if (!key || key->size() != 32) {
    return refuse("badkey", "The update key of this build is not a valid Ed25519 public key.");
  }
  if (signature.size() != 64) {
    return refuse("nosignature", "The package's signature is missing or malformed.");
  }
  const MappedFile package(file);
  if (!package.data) {
    return package.empty ? refuse("emptypackage", "The downloaded package is empty.")
                         : refuse("unreadable", "The downloaded package cannot be read.");
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Ed25519 fixes its own hash, so the digest argument stays null. OpenSSL takes the message for
  // it in a single call, which is why the file is mapped in one piece.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return refuse("notchecked", "The package's signature cannot be checked.");
  }
  const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), package.data, package.size);
  // Only 1 means a match: 0 is a mismatch and a negative value an error, so a plain truth test
  // would accept errors.
  if (ok != 1) {
    return refuse("mismatch",
                  "The package's signature does not match: it was not made by the maker, or it was changed.");
  }
  return true;
}

}  // namespace update
