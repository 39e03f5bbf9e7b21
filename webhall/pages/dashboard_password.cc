/*
 * Makes and checks the stored form of the dashboard password with libsodium; both functions call
 * sodium_init first, which may be repeated and is negative only on failure.
 */
#include "webhall/pages/dashboard_password.h"

#include <sodium.h>

namespace webhall {

std::string HashDashboardPassword(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  if (sodium_init() < 0 ||
      crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return {};
  }
  return out;
}

bool VerifyDashboardPassword(const std::string& stored, std::string_view password) {
  // The size must leave room for the terminating zero within crypto_pwhash_STRBYTES.
  if (stored.rfind("$argon2", 0) != 0 || stored.size() >= crypto_pwhash_STRBYTES) return false;
  return sodium_init() >= 0 &&
         crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

}  // namespace webhall
