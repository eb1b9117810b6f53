#include "ServerTrust.h"

#include <ostream>

#include "Errors.h"
#include "Password.h"

namespace corvid {

ServerTrust::ServerTrust(std::string knownFile, std::optional<std::string> trust,
                         std::string namedBy, std::ostream& err)
    : m_known(std::move(knownFile)),
      m_trust(std::move(trust)),
      m_namedBy(std::move(namedBy)),
      m_err(err) {
  if (m_trust && m_trust->rfind("SHA256:", 0) != 0)
    throw UsageError(
        "--trust takes a key's fingerprint as \"corvid-server admin show-key\" "
        "prints it (SHA256:...), not " +
        *m_trust);
  ScmSetServerTrust(this);
}

ServerTrust::~ServerTrust() {
  ScmSetServerTrust(nullptr);
}

ScmServerConnection ServerTrust::Record(const ScmServerConnection& parsed) const {
  ScmServerConnection record = parsed;
  m_known.Apply(record);
  // The key given with --trust is the one to expect, whatever was pinned:
  // it is how the user accepts a server's new key.
  if (m_trust)
    record.SetServerKeyFingerprint(std::string());
  return record;
}

bool ServerTrust::TrustNewServer(const ScmServerConnection& server, const std::string& fingerprint,
                                 std::string& refusal) {
  const std::string name = server.ServerDescription();
  if (m_trust) {
    if (*m_trust == fingerprint)
      return true;
    refusal = "its signing key is " + fingerprint + ", not " + *m_trust +
              " as given with --trust. It may not be the real server: nothing was sent to it.";
    return false;
  }
  if (!m_namedBy.empty()) {
    // Only the working folder names this server: the user says yes on a
    // terminal, or it is refused.
    std::string question = "The server " + name + ", named by " + m_namedBy +
                           ", is not known yet. Its key's fingerprint is\n  " + fingerprint +
                           "\nCompare it with what \"corvid-server admin show-key\" prints on "
                           "the server.\nTrust this server? [y/N] ";
    if (std::optional<std::string> answer = PromptLine(question, true)) {
      if (*answer == "y" || *answer == "Y" || *answer == "yes" || *answer == "Yes")
        return true;
      refusal = "it was not trusted; nothing was sent to it.";
      return false;
    }
    refusal = "it is named by " + m_namedBy +
              " in the working folder, and it is not a server you have trusted (its key is " +
              fingerprint + "). Nothing was sent to it. If you trust it, run corvid once with " +
              "--server " + name + " or with --trust " + fingerprint + ".";
    return false;
  }
  // Named by the user on the command line (or in the environment): trusted
  // on first use, its fingerprint shown.
  m_err << "corvid: trusting the server " << name << " on first use; its key is " << fingerprint
        << " (kept in " << m_known.File() << ")\n";
  return true;
}

std::string ServerTrust::HowToAcceptKey(const ScmServerConnection&,
                                        const std::string& fingerprint) {
  return "run corvid once with --trust " + fingerprint;
}

void ServerTrust::Pinned(const ScmServerConnection& server) {
  m_known.Keep(server);
}

}  // namespace corvid
