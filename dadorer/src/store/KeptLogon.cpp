#include "store/KeptLogon.h"

#include <gcrypt.h>

#include <cerrno>
#include <ctime>
#include <sstream>
#include <vector>

#include "dadorer/ScmException.h"
#include "fs/Fs.h"
#include "store/Password.h"
#include "text/Text.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dadorer::logon {

namespace {

constexpr std::size_t kSecretBytes = 32;
constexpr const char* kSecretFile = "secret";
constexpr const char* kLogonsFile = "logons";

std::string Hex(std::string_view s) {
  return text::HexOf(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

bool Unhex(std::string_view s, std::string& out) {
  return text::BytesOfHex(s, out);
}

std::string Hmac(std::string_view key, std::string_view data) {
  password::EnsureCrypto();
  gcry_md_hd_t h = nullptr;
  if (gcry_md_open(&h, GCRY_MD_SHA256, GCRY_MD_FLAG_HMAC) != 0)
    return {};
  if (gcry_md_setkey(h, key.data(), key.size()) != 0) {
    gcry_md_close(h);
    return {};
  }
  gcry_md_write(h, data.data(), data.size());
  std::string out(reinterpret_cast<const char*>(gcry_md_read(h, GCRY_MD_SHA256)), 32);
  gcry_md_close(h);
  return out;
}

bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::string LocatorKey(const std::string& locator) {
  return text::FoldKey(locator);
}
std::string UserKey(const std::string& user) {
  return text::FoldKey(text::Trim(user));
}

// Each field with its length first, so that no two bindings read alike.
std::string Message(const Binding& b, std::int64_t expiry) {
  std::string m = "corvid kept log-on 1";
  for (const std::string& f :
       {b.identity, LocatorKey(b.locator), UserKey(b.user), b.verifier, std::to_string(expiry)}) {
    m += '\n';
    m += std::to_string(f.size());
    m += ':';
    m += f;
  }
  return m;
}

struct Line {
  std::string identity, locatorKey, userKey, tag;
  std::int64_t expiry = 0;
};

// A file of rows of tab-separated fields (none when it cannot be read).
std::vector<std::vector<std::string>> ReadRows(const std::string& file) {
  std::vector<std::vector<std::string>> rows;
  std::string all;
  try {
    if (!fs::Exists(file))
      return rows;
    all = fs::ReadAll(file, 1 << 20);
  } catch (ScmException* e) {
    e->Release();
    return rows;
  }
  std::istringstream in(all);
  std::string row;
  while (std::getline(in, row)) {
    std::vector<std::string> f;
    std::size_t pos = 0;
    for (std::size_t tab; (tab = row.find('\t', pos)) != std::string::npos; pos = tab + 1)
      f.push_back(row.substr(pos, tab - pos));
    f.push_back(row.substr(pos));
    rows.push_back(std::move(f));
  }
  return rows;
}

// Writes `all` whole, readable by the user alone.
bool WritePrivate(const std::string& file, const std::string& all) {
  try {
    fs::WriteAtomic(file, all, false);
#ifndef _WIN32
    ::chmod(file.c_str(), 0600);
#endif
    return true;
  } catch (ScmException* e) {
    e->Release();
    return false;
  }
}

bool Number(const std::string& s, std::int64_t& out) {
  try {
    out = std::stoll(s);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<Line> ReadLines(const std::string& file) {
  std::vector<Line> out;
  for (const std::vector<std::string>& f : ReadRows(file)) {
    Line l;
    if (f.size() != 5 || !Unhex(f[0], l.identity) || !Unhex(f[1], l.locatorKey) ||
        !Unhex(f[2], l.userKey) || !Unhex(f[4], l.tag) || !Number(f[3], l.expiry))
      continue;  // damaged: dropped at the next write
    out.push_back(std::move(l));
  }
  return out;
}

bool WriteLines(const std::string& file, const std::vector<Line>& lines) {
  std::string all;
  for (const Line& l : lines)
    all += Hex(l.identity) + '\t' + Hex(l.locatorKey) + '\t' + Hex(l.userKey) + '\t' +
           std::to_string(l.expiry) + '\t' + Hex(l.tag) + '\n';
  return WritePrivate(file, all);
}

#ifndef _WIN32
// Whether `path` is of kind `type` (S_IFDIR, S_IFREG), this user's, and
// closed to everyone else (fixed when `fix` and only the bits are wrong).
bool Private(const std::string& path, mode_t type, mode_t mode, bool fix) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || (st.st_mode & S_IFMT) != type || st.st_uid != ::geteuid())
    return false;
  if ((st.st_mode & 077) == 0)
    return true;
  return fix && ::chmod(path.c_str(), mode) == 0;
}
#endif

}  // namespace

KeptLogons::KeptLogons(std::string stateFolder) : m_state(std::move(stateFolder)) {}

std::string KeptLogons::Folder() const {
  if (m_state.empty())
    return {};
#ifdef _WIN32
  return text::WithTrailingSeparator(m_state) + "logons\\";
#else
  return text::WithTrailingSeparator(m_state) + "logons/";
#endif
}

std::string KeptLogons::PrivateFolder(bool make) const {
  std::string folder = Folder();
  if (folder.empty())
    return {};
  try {
#ifndef _WIN32
    if (make) {
      fs::MakeDirs(m_state);
      if (::mkdir(text::WithoutTrailingSeparator(folder).c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    }
    // A folder that is not the user's own, or that others could list,
    // holds nothing to trust.
    if (!Private(text::WithoutTrailingSeparator(folder), S_IFDIR, 0700, make))
      return {};
#else
    // The user's profile folder is the user's alone.
    if (make)
      fs::MakeDirs(folder);
#endif
  } catch (ScmException* e) {
    e->Release();
    return {};
  }
  return folder;
}

std::string KeptLogons::Secret(bool make) const {
  std::string folder = PrivateFolder(make);
  if (folder.empty())
    return {};
  std::string file = folder + kSecretFile;
  try {
#ifndef _WIN32
    // A secret others could have read is made again (voiding what was
    // kept with it).
    if (fs::Exists(file) && !Private(file, S_IFREG, 0600, false)) {
      if (!make)
        return {};
      fs::RemoveFile(file);
    }
#endif
    if (fs::Exists(file)) {
      std::string s = fs::ReadAll(file, 1024);
      if (s.size() == kSecretBytes)
        return s;
      if (!make)
        return {};
    }
    if (!make)
      return {};
    password::EnsureCrypto();
    std::string s(kSecretBytes, '\0');
    gcry_randomize(s.data(), s.size(), GCRY_VERY_STRONG_RANDOM);
    fs::WriteAtomic(file, s, true);
#ifndef _WIN32
    ::chmod(file.c_str(), 0600);
#endif
    return s;
  } catch (ScmException* e) {
    e->Release();
    return {};
  }
}

bool KeptLogons::Keep(const Binding& b, std::int64_t seconds) {
  if (seconds <= 0 || b.identity.empty())
    return false;
  std::string secret = Secret(true);
  if (secret.empty())
    return false;
  std::int64_t now = text::NowSeconds();
  Line mine;
  mine.identity = b.identity;
  mine.locatorKey = LocatorKey(b.locator);
  mine.userKey = UserKey(b.user);
  mine.expiry = now + seconds;
  mine.tag = Hmac(secret, Message(b, mine.expiry));
  if (mine.tag.empty())
    return false;
  std::string file = Folder() + kLogonsFile;
  std::vector<Line> kept;
  for (Line& l : ReadLines(file))
    if (l.expiry > now && !(l.locatorKey == mine.locatorKey && l.userKey == mine.userKey))
      kept.push_back(std::move(l));
  kept.push_back(std::move(mine));
  return WriteLines(file, kept);
}

bool KeptLogons::Holds(const Binding& b) const {
  if (b.identity.empty())
    return false;
  std::string secret = Secret(false);
  if (secret.empty())
    return false;
  std::int64_t now = text::NowSeconds();
  std::string locatorKey = LocatorKey(b.locator), userKey = UserKey(b.user);
  for (const Line& l : ReadLines(Folder() + kLogonsFile)) {
    if (l.locatorKey != locatorKey || l.userKey != userKey || l.identity != b.identity)
      continue;
    if (l.expiry <= now)
      return false;
    return SameBytes(l.tag, Hmac(secret, Message(b, l.expiry)));
  }
  return false;
}

bool KeptLogons::Forget(const std::string& locator, const std::string& user) {
  std::string folder = Folder();
  if (folder.empty())
    return false;
  std::string file = folder + kLogonsFile;
  std::string locatorKey = LocatorKey(locator), userKey = UserKey(user);
  std::int64_t now = text::NowSeconds();
  bool found = false;
  std::vector<Line> kept;
  for (Line& l : ReadLines(file)) {
    if (l.locatorKey == locatorKey && l.userKey == userKey) {
      found = found || l.expiry > now;
      continue;
    }
    if (l.expiry > now)
      kept.push_back(std::move(l));
  }
  if (found || !kept.empty() || fs::Exists(file))
    WriteLines(file, kept);
  return found;
}

namespace {
constexpr const char* kTicketsFile = "tickets";

// Ticket lines: server, project and user (folded, hex), expiry, id, secret
// (hex).
struct TicketLine {
  std::string server, project, user, id, secret;
  std::int64_t expires = 0;
};

std::vector<TicketLine> ReadTickets(const std::string& file) {
  std::vector<TicketLine> out;
  for (const std::vector<std::string>& f : ReadRows(file)) {
    TicketLine t;
    if (f.size() != 6 || !Unhex(f[0], t.server) || !Unhex(f[1], t.project) ||
        !Unhex(f[2], t.user) || !Unhex(f[5], t.secret) || f[4].empty() || f[4].size() > 64 ||
        !Number(f[3], t.expires))
      continue;
    t.id = f[4];
    out.push_back(std::move(t));
  }
  return out;
}

bool WriteTickets(const std::string& file, const std::vector<TicketLine>& lines) {
  std::string all;
  for (const TicketLine& t : lines)
    all += Hex(t.server) + '\t' + Hex(t.project) + '\t' + Hex(t.user) + '\t' +
           std::to_string(t.expires) + '\t' + t.id + '\t' + Hex(t.secret) + '\n';
  return WritePrivate(file, all);
}

bool Names(const TicketLine& t, const std::string& server, const std::string& project,
           const std::string& user) {
  return t.server == text::FoldKey(server) && t.project == text::FoldKey(project) &&
         t.user == UserKey(user);
}
}  // namespace

bool KeptLogons::KeepTicket(const std::string& server, const std::string& project,
                            const std::string& user, const std::string& id,
                            const std::string& secret, std::int64_t expires) {
  std::string folder = PrivateFolder(true);
  if (folder.empty() || id.empty() || id.find_first_of("\t\n") != std::string::npos)
    return false;
  std::int64_t now = text::NowSeconds();
  std::vector<TicketLine> kept;
  for (TicketLine& t : ReadTickets(folder + kTicketsFile))
    if (t.expires > now && !Names(t, server, project, user))
      kept.push_back(std::move(t));
  kept.push_back(
      {text::FoldKey(server), text::FoldKey(project), UserKey(user), id, secret, expires});
  return WriteTickets(folder + kTicketsFile, kept);
}

bool KeptLogons::FindTicket(const std::string& server, const std::string& project,
                            const std::string& user, std::string& id, std::string& secret) const {
  std::string folder = PrivateFolder(false);
  if (folder.empty())
    return false;
  std::int64_t now = text::NowSeconds();
  for (TicketLine& t : ReadTickets(folder + kTicketsFile))
    if (Names(t, server, project, user) && t.expires > now) {
      id = t.id;
      secret = std::move(t.secret);
      return true;
    }
  return false;
}

std::string KeptLogons::ForgetTicket(const std::string& server, const std::string& project,
                                     const std::string& user) {
  std::string folder = PrivateFolder(false);
  if (folder.empty())
    return {};
  std::string id;
  std::vector<TicketLine> kept;
  std::vector<TicketLine> all = ReadTickets(folder + kTicketsFile);
  for (TicketLine& t : all) {
    if (Names(t, server, project, user))
      id = t.id;
    else
      kept.push_back(std::move(t));
  }
  if (kept.size() != all.size())
    WriteTickets(folder + kTicketsFile, kept);
  return id;
}

}  // namespace dadorer::logon
