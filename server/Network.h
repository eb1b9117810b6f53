// Which network a client's address belongs to, for the limits that count
// per network as well as per address: one site or one provider's customer
// usually holds a whole IPv4 /24 or IPv6 /64, and can pick any address in it.
#pragma once

#include <string>

namespace corvid::server {

// "192.0.2.0/24" for "192.0.2.17", "2001:db8:1:2::/64" for any address of
// that /64 (an IPv4-mapped IPv6 address counts as its IPv4 address). A text
// that is no numeric address (a pipe's name) is its own network.
std::string NetworkOf(const std::string& address);

}  // namespace corvid::server
