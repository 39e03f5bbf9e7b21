/*
 * Makes Argon2id texts from passwords and checks typed passwords against stored values. The
 * case-insensitive pair folds its input and then goes through the exact-case pair, so hashing
 * lives in one place. In VerifyPassword the stored value's prefix alone picks between hash
 * verification and direct comparison. The only shared state is the one-time libsodium
 * initialization.
 */
#include "common/db/password.h"

#include <sodium.h>

namespace qms::db {
namespace {

bool SodiumReady() {
  // Initialized once even when threads arrive together; sodium_init returns 1 if the library was
  // already set up, hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string FoldCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Other bytes pass unchanged: UTF-8 "ÄB1" becomes "Äb1".
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Equality of two texts in time that depends on neither their contents nor their lengths: their
// BLAKE2b digests are compared with a constant-time compare.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  unsigned char da[crypto_generichash_BYTES];
  unsigned char db[crypto_generichash_BYTES];
  crypto_generichash(da, sizeof da, reinterpret_cast<const unsigned char*>(a.data()), a.size(),
                     nullptr, 0);
  crypto_generichash(db, sizeof db, reinterpret_cast<const unsigned char*>(b.data()), b.size(),
                     nullptr, 0);
  return sodium_memcmp(da, db, sizeof da) == 0;
}

}  // namespace

std::string HashExactPassword(std::string_view password) {
  if (!SodiumReady()) return {};
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    return {};
  }
  return out;
}

bool VerifyExactPassword(std::string_view stored, std::string_view password) {
  // crypto_pwhash_STRBYTES counts the terminator, so a stored text that long cannot have come from
  // HashExactPassword.
  if (!IsPasswordHash(stored) || stored.size() >= crypto_pwhash_STRBYTES || !SodiumReady()) {
    return false;
  }
  const std::string hash(stored);  // the verifier wants a terminated text
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string HashPassword(std::string_view password) {
  return HashExactPassword(FoldCase(password));
}

bool IsPasswordHash(std::string_view stored) {
  return stored.starts_with("$argon2");
}

bool VerifyPassword(std::string_view stored, std::string_view password, bool plain_exact_case) {
  if (!IsPasswordHash(stored)) {
    return plain_exact_case ? ConstantTimeEqual(stored, password)
                            : ConstantTimeEqual(FoldCase(stored), FoldCase(password));
  }
  // Must fold exactly as HashPassword does, or hashes already stored stop matching.
  return VerifyExactPassword(stored, FoldCase(password));
}

}  // namespace qms::db
