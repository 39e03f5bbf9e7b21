// The dashboard password's stored form: libsodium's Argon2id text ("$argon2id$..."), salted, of
// the password exactly as typed (letter case counts, unlike staff passwords). Thread-safe.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <string>
#include <string_view>

namespace webhall {

// Empty when the hash could not be made (out of memory).
std::string HashDashboardPassword(std::string_view password);
// False for any stored value that is not such a hash.
bool VerifyDashboardPassword(const std::string& stored, std::string_view password);

}  // namespace webhall
