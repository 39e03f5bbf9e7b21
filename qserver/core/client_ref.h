// ClientRef: how a command names a client — by its id when it gives one, else by its card, else by
// its hardware number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ClientRef {
  std::optional<int32_t> id;
  std::string card;
  std::string hard_no;
};
