// This machine's address as the queue server names it in tickets: the first IPv4 address of the
// host name, dotted. Thread-safe.
#pragma once

#include <string>

// The address, or empty with `error` set to the network error text ("网络失败：" and the reason).
std::string FindLocalAddress(std::string& error);
