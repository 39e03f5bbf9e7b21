// The hall's access settings: the parameter file "Lib\access.ini" below the program directory,
// shared by the queue server and the hall's own gateway (webhall), which run as one user and
// share the program directory. The file is written readable and writable by its owner alone.
//
//   /Data Gateway/Secret <43 URL-safe characters>
//       The gateway's secret. The server writes a new random one at its start when the file has
//       none; webhall presents it in its controller login, and the server then treats that
//       console as the hall's own gateway (the only peer told the tickets' tokens).
//   /Data Controller/Key <Argon2id hash>
//       Optional. When present, a console's "Controller_login" must carry the key in P1 (the
//       gateway's secret also passes). Set with "qserver --set-controller-key", never in the clear.
//
// Lines of other types are kept as they are when the file is rewritten. The ports' address rules
// are not secrets and live in a settings file of their own.
#pragma once

#include <string>
#include <string_view>

#include "common/base/outcome.h"

namespace qms::access {

inline constexpr std::string_view kAccessFile = "Lib\\access.ini";

struct AccessSettings {
  std::string gateway_secret;       // empty: no gateway is recognised
  std::string controller_key_hash;  // empty: consoles log in without a key
};

// A missing file gives empty settings.
AccessSettings ReadAccessSettings(std::string_view file = kAccessFile);

// Makes sure the file holds a gateway secret, writing a new random one when it has none; fails
// when it cannot be written.
Outcome EnsureGatewaySecret(std::string_view file = kAccessFile);

// Stores a controller key's hash in place of any earlier one; an empty hash removes the key.
Outcome WriteControllerKeyHash(std::string_view hash, std::string_view file = kAccessFile);

// Compares a presented secret with the gateway's in time independent of where they differ; an
// empty secret matches nothing.
bool IsGatewaySecret(const AccessSettings& settings, std::string_view presented);

}  // namespace qms::access
