// This machine's address as the queue server names it in tickets: the first IPv4 address of the
// host name, dotted. Thread-safe.
#pragma once

#include <string>

#include "common/base/outcome.h"

// The address, or why there is none: the network error text ("网络失败：" and the reason).
qms::Result<std::string> FindLocalAddress();
