#include "Network.h"

#include <cstdio>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

namespace corvid::server {

std::string NetworkOf(const std::string& address) {
  unsigned char b[16];
  char text[64];
  if (inet_pton(AF_INET, address.c_str(), b) == 1) {
    std::snprintf(text, sizeof text, "%u.%u.%u.0/24", b[0], b[1], b[2]);
    return text;
  }
  if (inet_pton(AF_INET6, address.c_str(), b) != 1)
    return address;
  static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  bool mapped = true;
  for (int i = 0; i < 12; ++i)
    mapped = mapped && b[i] == kMapped[i];
  if (mapped) {
    std::snprintf(text, sizeof text, "%u.%u.%u.0/24", b[12], b[13], b[14]);
    return text;
  }
  std::snprintf(text, sizeof text, "%x:%x:%x:%x::/64", b[0] << 8 | b[1], b[2] << 8 | b[3],
                b[4] << 8 | b[5], b[6] << 8 | b[7]);
  return text;
}

}  // namespace corvid::server
