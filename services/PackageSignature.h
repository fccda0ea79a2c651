#pragma once
// Only a package signed by the maker is ever started: an Ed25519 signature of the whole file,
// checked against a public key the build carries.

#include "platform/Wording.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace update {

// The key this build was made with (32 bytes as 64 hex digits), "" when it has none.
std::string BuildPublicKeyHex();

// Whether signature (64 raw bytes) is a valid signature of the file's contents under the
// public key (64 hex digits). When not, why says so for the user.
bool VerifyPackage(const std::filesystem::path& file, std::string_view signature, std::string_view publicKeyHex,
                   tell::Wording& why);

}  // namespace update
