// Stored form of staff passwords (work_password): a salted Argon2id hash of the password with
// its ASCII letters folded to lower case, in libsodium's self-describing text form
// "$argon2id$v=19$m=...,t=...,p=...$salt$hash" (interactive limits). A stored value that begins
// with "$argon2" is a hash; anything else is a plain password from before, compared directly
// without regard to ASCII letter case, in constant time.
//
// Functions are thread-safe. No password is ever logged or put into an error text.
#pragma once

#include <string>
#include <string_view>

namespace qms::db {

// The stored form of a password; empty only when the hash could not be made (out of memory).
std::string HashPassword(std::string_view password);

bool IsPasswordHash(std::string_view stored);

// Whether `password` matches the stored value. With plain_exact_case a plain stored value must
// equal the password letter for letter (the device word of the keypad login); a hash always
// compares without regard to case.
bool VerifyPassword(std::string_view stored, std::string_view password,
                    bool plain_exact_case = false);

// Passwords of the browser administration's accounts: the same Argon2id text form of the password
// exactly as typed (letter case counts); a stored value that is not such a hash matches nothing.
std::string HashExactPassword(std::string_view password);
bool VerifyExactPassword(std::string_view stored, std::string_view password);

}  // namespace qms::db
