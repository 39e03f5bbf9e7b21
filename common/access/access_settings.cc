/*
 * Reads the gateway's secret and the controller key's hash from a parameter file and rewrites that
 * file when one of them changes. Both writers take the same path: OtherLines gathers the lines of
 * the other types, the new line is put at the end, and WritePrivate replaces the whole content.
 * Gathering has to finish first, because opening the file in WritePrivate empties it.
 */
#include "common/access/access_settings.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/slash_writer.h"
#include "common/base/text_codec.h"

namespace qms::access {

namespace {

constexpr std::string_view kGateway = "Gateway";
constexpr std::string_view kController = "Controller";

// Every line of the file but those of `type`, each followed by CR LF.
std::string OtherLines(std::string_view file, std::string_view type) {
  std::string kept;
  ReadParamFile(file, [&](const std::string& t, const std::string& line) {
    if (t != type && !StripBlanks(line).empty()) kept += line + "\r\n";
  });
  return kept;
}

// Replaces the file with `text`, created or kept readable by its owner alone.
Outcome WritePrivate(std::string_view file, std::string_view text) {
  const std::string path = qms::MapPath(file);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // The mode given to open counts only when the file is created; fchmod narrows one that already
  // exists, before any byte is written to it.
  bool ok = fd >= 0 && fchmod(fd, 0600) == 0;
  if (ok) {
    const std::string bytes = qms::Utf8ToGbk(text);
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      // write may take only part of the bytes, or be interrupted by a signal before taking any;
      // both go round again from `done`.
      ok = n > 0 || (n < 0 && errno == EINTR);
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  }
  Outcome written = ok ? Outcome::Ok() : Outcome::Fail(path + ": " + std::strerror(errno));
  if (fd >= 0 && close(fd) != 0 && ok) written = Outcome::Fail(path + ": " + std::strerror(errno));
  return written;
}

// 32 random bytes are 256 bits; at 6 bits a character that makes 43 characters without padding.
// Empty when libsodium cannot start.
std::string NewSecret() {
  if (sodium_init() < 0) return {};
  std::array<unsigned char, 32> bits;
  randombytes_buf(bits.data(), bits.size());
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  std::string text(sodium_base64_ENCODED_LEN(bits.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bits.data(), bits.size(), variant);
  text.resize(text.size() - 1);  // the encoding's terminating zero
  return text;
}

}  // namespace

AccessSettings ReadAccessSettings(std::string_view file) {
  AccessSettings s;
  ReadParamFile(file, [&](const std::string& type, const std::string& line) {
    // With several lines of one type the last one decides, even when it lacks the field.
    if (type == kGateway) s.gateway_secret = GetParamText(line, "/Secret");
    if (type == kController) s.controller_key_hash = GetParamText(line, "/Key");
  });
  return s;
}

Outcome EnsureGatewaySecret(std::string_view file) {
  if (!ReadAccessSettings(file).gateway_secret.empty()) return Outcome::Ok();
  const std::string secret = NewSecret();
  if (secret.empty()) return Outcome::Fail("没有可用的随机数来源");
  // An old Gateway line without a secret is dropped here, not left beside the new one.
  return WritePrivate(file, OtherLines(file, kGateway) +
                                SlashWriter("/Data", kGateway).Field("/Secret", secret).Take() +
                                "\r\n");
}

Outcome WriteControllerKeyHash(std::string_view hash, std::string_view file) {
  std::string text = OtherLines(file, kController);
  if (!hash.empty()) text += SlashWriter("/Data", kController).Field("/Key", hash).Take() + "\r\n";
  return WritePrivate(file, text);
}

bool IsGatewaySecret(const AccessSettings& settings, std::string_view presented) {
  const std::string& secret = settings.gateway_secret;
  // sodium_memcmp reads the same number of bytes from both sides, so the lengths must be equal
  // before it runs.
  if (secret.empty() || presented.size() != secret.size()) return false;
  return sodium_memcmp(secret.data(), presented.data(), secret.size()) == 0;
}

}  // namespace qms::access
