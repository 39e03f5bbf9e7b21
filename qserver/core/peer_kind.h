// The six kinds of peer the server serves, one port each: what the core addresses a message to
// when it sends to every peer of a kind.
#pragma once

#include <array>

enum class PeerKind { kConsole, kCaller, kPlayer, kOutside, kPrinter, kHardware };

// In the order the listeners are opened.
inline constexpr std::array<PeerKind, 6> kAllPeerKinds = {PeerKind::kConsole, PeerKind::kCaller,
                                                          PeerKind::kPlayer,  PeerKind::kOutside,
                                                          PeerKind::kPrinter, PeerKind::kHardware};
