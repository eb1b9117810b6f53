// The build passes the Windows tests Unix paths (of sources, programs and
// folders); Wine shows the Unix root as drive Z:.
#pragma once

#include <string>

namespace winetest {

// `p` as a Windows program under Wine names it; a path that is not a Unix
// absolute path is given back as it is.
inline std::string WindowsPathOf(std::string p) {
  if (p.empty() || p[0] != '/')
    return p;
  p = "Z:" + p;
  for (char& c : p)
    if (c == '/')
      c = '\\';
  return p;
}

}  // namespace winetest
