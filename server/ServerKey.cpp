#include "ServerKey.h"

#include <fstream>
#include <stdexcept>

#include "dadorer/ScmException.h"
#include "fs/Fs.h"

namespace corvid::server {
namespace stdfs = std::filesystem;
using namespace dadorer::remote;

namespace {

// "CVSK", a format byte, the secret, the public key.
constexpr char kMagic[] = "CVSK";
constexpr std::size_t kFileSize = 4 + 1 + 32 + 32;

bool Readable(const stdfs::path& file, std::string& data) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  data.assign(kFileSize + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<std::size_t>(in.gcount()));
  return true;
}

// Written to a new file that only the owner may read, then moved into place
// in one step: a server killed half way leaves no half key.
void Save(const stdfs::path& file, const std::string& data) {
  try {
    dadorer::fs::WriteAtomic(file.string(), data, true, true);
  } catch (ScmException* e) {
    std::string text = e->ErrorString();
    e->Release();
    throw std::runtime_error("cannot write the server key: " + text);
  }
}

}  // namespace

stdfs::path ServerKey::FileOf(const stdfs::path& root) {
  return root / "server.key";
}

ServerKey::~ServerKey() {
  Wipe(pair_.secret);
}

ServerKey ServerKey::Load(const stdfs::path& root) {
  stdfs::path file = FileOf(root);
  std::string data;
  if (!Readable(file, data))
    throw std::runtime_error("the server has no key yet (" + file.string() +
                             "): it makes one when it first starts");
  if (data.size() != kFileSize || data.compare(0, 4, kMagic) != 0 || data[4] != 1)
    throw std::runtime_error("the server key " + file.string() +
                             " is damaged; restore it from a backup (clients have pinned it)");
  ServerKey key;
  key.pair_.secret = data.substr(5, 32);
  key.pair_.publicKey = data.substr(37, 32);
  Wipe(data);
  // The two halves must belong together, or every signature would fail.
  std::string probe = RandomBytes(16);
  if (!Ed25519Verify(key.pair_.publicKey, probe, key.Sign(probe)))
    throw std::runtime_error("the server key " + file.string() +
                             " is damaged; restore it from a backup (clients have pinned it)");
  return key;
}

ServerKey ServerKey::LoadOrCreate(const stdfs::path& root) {
  std::error_code ec;
  if (stdfs::exists(FileOf(root), ec))
    return Load(root);
  stdfs::create_directories(root, ec);
  Ed25519KeyPair pair = Ed25519Generate();
  std::string data = std::string(kMagic, 4) + '\x01' + pair.secret + pair.publicKey;
  Wipe(pair.secret);
  Save(FileOf(root), data);
  Wipe(data);
  return Load(root);
}

}  // namespace corvid::server
