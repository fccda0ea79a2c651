#include "services/PackageSignature.h"

#include <openssl/evp.h>

#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#ifndef ORVIK_UPDATE_PUBLIC_KEY
#define ORVIK_UPDATE_PUBLIC_KEY ""
#endif

namespace update {
namespace {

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

}  // namespace

std::string BuildPublicKeyHex() { return ORVIK_UPDATE_PUBLIC_KEY; }

bool VerifyPackage(const std::filesystem::path& file, std::string_view signature, std::string_view publicKeyHex,
                   std::string& why) {
  if (publicKeyHex.empty()) {
    why = "This build carries no key to check updates with, so it starts no downloaded package.";
    return false;
  }
  const auto key = FromHex(publicKeyHex);
  if (!key || key->size() != 32) {
    why = "The update key of this build is not a valid Ed25519 public key.";
    return false;
  }
  if (signature.size() != 64) {
    why = "The package's signature is missing or malformed.";
    return false;
  }
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  std::vector<unsigned char> data;
  if (in) {
    data.resize(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  if (!in) {
    why = "The downloaded package cannot be read.";
    return false;
  }
  if (data.empty()) {
    why = "The downloaded package is empty.";
    return false;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    why = "The package's signature cannot be checked.";
    return false;
  }
  const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size(), data.data(), data.size());
  if (ok != 1) {
    why = "The package's signature does not match: it was not made by the maker, or it was changed.";
    return false;
  }
  return true;
}

}  // namespace update
