// Administration: users, breaking a stale lock, the audit log.
#include <iostream>

#include "Commands.h"
#include "SystemText.h"
#include "Errors.h"
#include "Output.h"
#include "Password.h"

namespace corvid {

namespace {

// Gives passwd and admin a user that is not null; an unknown name ends the command through Fail
// before anything is changed.
ScmUser* NamedUser(Session& s, const std::string& name) {
  ScmUser* u = s.Project().FindUser(name);
  if (!u)
    Fail("the project has no user named " + name);
  return u;
}

// Takes the new password from an option and a variable of their own, apart from --password-file
// and CORVID_PASSWORD. An administrator can so supply the logon password and another user's new
// one in the same run.
std::string NewPassword(Context& ctx, const std::string& user) {
  return ObtainPassword(ctx.args.Value("new-password-file"), "CORVID_NEW_PASSWORD",
                        "New password for " + user + ": ", true);
}

int Users(Context& ctx) {
  Session s(ctx);
  const auto& pos = ctx.args.Positional();
  std::string action = pos.empty() ? "list" : pos[0];
  auto needs = [&](std::size_t n) {
    if (pos.size() != n)
      throw UsageError("users " + action +
                       (n == 2 ? " takes a user name" : " takes a user name and on|off"));
  };
  if (action == "list") {
    needs(pos.empty() ? 0 : 1);
    std::vector<ScmUser*> users = s.Project().Users();
    if (ctx.Json()) {
      JsonWriter j;
      j.BeginArray();
      for (ScmUser* u : users)
        j.BeginObject()
            .Key("name")
            .String(u->EntityName())
            .Key("administrator")
            .Bool(u->IsAdministrator())
            .Key("force_password_change")
            .Bool(u->ForcePasswordChange())
            .Key("mail")
            .String(u->MailName())
            .EndObject();
      j.EndArray();
      ctx.out << j.Text() << "\n";
      return kExitOk;
    }
    for (ScmUser* u : users)
      ctx.out << Printable(u->EntityName()) << (u->IsAdministrator() ? "  administrator" : "")
              << "\n";
    return kExitOk;
  }
  if (action == "add") {
    needs(2);
    WipedPassword password(NewPassword(ctx, pos[1]));
    ScmUser* added = s.Project().AddUser(s.Quiet(), s.User(), pos[1], password.Value(),
                                         ctx.args.Has("administrator") ? 1 : 0, 0, 0);
    if (added)
      added->WipePassword();
    ctx.out << "added user " << pos[1] << (ctx.args.Has("administrator") ? " (administrator)" : "")
            << "\n";
    return kExitOk;
  }
  if (action == "passwd") {
    needs(2);
    ScmUser* u = NamedUser(s, pos[1]);
    WipedPassword password(NewPassword(ctx, u->EntityName()));
    u->SetPassword(s.Quiet(), s.User(), password.Value());
    u->WipePassword();
    ctx.out << "set the password of " << u->EntityName() << "\n";
    return kExitOk;
  }
  if (action == "admin") {
    needs(3);
    if (pos[2] != "on" && pos[2] != "off")
      throw UsageError("users admin takes on or off");
    ScmUser* u = NamedUser(s, pos[1]);
    u->SetAdministrator(s.Quiet(), s.User(), pos[2] == "on" ? 1 : 0);
    ctx.out << u->EntityName() << (u->IsAdministrator() ? " is" : " is not")
            << " an administrator\n";
    return kExitOk;
  }
  throw UsageError("users takes list, add, passwd or admin");
}

int BreakLock(Context& ctx) {
  Session s(ctx);
  if (ctx.args.Positional().empty())
    throw UsageError("break-lock takes the files whose lock to break");
  auto reason = ctx.args.Value("reason");
  if (!reason || reason->find_first_not_of(" \t") == std::string::npos)
    throw UsageError("break-lock needs --reason TEXT for the audit log");
  if (s.Project().UseSecurity() && !s.User()->IsAdministrator())
    Refuse("only an administrator may break another user's lock");
  // A file named by itself must be locked; a folder takes the locked files
  // under it.
  std::vector<std::pair<ScmFile*, std::string>> held;
  for (const std::string& p : ctx.args.Positional()) {
    std::error_code ec;
    bool folder = fs::is_directory(PathOf(p), ec);
    for (ScmFile* f : s.FilesFor({p})) {
      std::string holder = f->LockHolderName();
      if (!holder.empty())
        held.emplace_back(f, holder);
      else if (!folder)
        Refuse(ShownFile(f) + " is not locked; no lock was broken");
    }
  }
  if (held.empty())
    Refuse("no file there is locked");
  // All or none on a local project, like the other commands on several files.
  {
    ScmChangeSet set(&s.Project(), s.Quiet());
    for (auto& [f, holder] : held)
      f->BreakLock(s.Quiet(), s.User(), 0, *reason);
    set.Commit();
  }
  for (auto& [f, holder] : held)
    ctx.out << "broke " << Printable(holder) << "'s lock of " << ShownFile(f) << "\n";
  return kExitOk;
}

int Audit(Context& ctx) {
  Session s(ctx);
  std::size_t max = 0;
  if (auto n = ctx.args.Value("max-count")) {
    try {
      max = static_cast<std::size_t>(std::stoul(*n));
    } catch (...) {
      throw UsageError("-n takes a number");
    }
  }
  if (!s.Project().AuditLogOn() && !ctx.Json())
    ctx.err << "corvid audit: the project keeps no audit log now\n";
  std::vector<ScmAuditEntry> entries = s.Project().AuditLog(max);
  if (ctx.Json()) {
    JsonWriter j;
    j.BeginArray();
    for (const ScmAuditEntry& e : entries)
      j.BeginObject()
          .Key("serial")
          .Number(e.serial)
          .Key("date")
          .String(FormatIsoDate(e.date))
          .Key("user")
          .String(e.user)
          .Key("action")
          .String(e.action)
          .Key("entity")
          .String(e.entity)
          .Key("detail")
          .String(e.detail)
          .EndObject();
    j.EndArray();
    ctx.out << j.Text() << "\n";
    return kExitOk;
  }
  for (const ScmAuditEntry& e : entries) {
    ctx.out << FormatDate(e.date) << "  " << Printable(e.user) << "  " << Printable(e.action)
            << "  " << Printable(e.entity);
    if (!e.detail.empty())
      ctx.out << "  (" << Printable(e.detail) << ")";
    ctx.out << "\n";
  }
  return kExitOk;
}

}  // namespace

// Each entry holds the name, summary, usage, details, options and function, in that order. The
// option names must match the strings the functions pass to Has and Value, because a name that
// differs just reads as not given. The summary has no full stop, since PrintCommandHelp adds one.
std::vector<Command> AdminCommands() {
  return {
      {"users",
       "List users, add one, set a password, set the administrator flag",
       "corvid users [list [--json] | add NAME [--administrator] | passwd NAME | admin NAME "
       "on|off]",
       "  list                the members (--json: [{name, administrator,\n"
       "                      force_password_change, mail}])\n"
       "  add NAME            a new member; --administrator makes them one\n"
       "  passwd NAME         set a password (your own, or anyone's as an administrator)\n"
       "  admin NAME on|off   grant or take the administrator flag\n"
       "The new password comes from --new-password-file FILE, CORVID_NEW_PASSWORD or a\n"
       "prompt (asked twice). With security on, only administrators change users.\n",
       {{"administrator", 0, false, false}, {"new-password-file", 0, true, false}},
       Users},
      {"break-lock",
       "Release another user's lock (administrators)",
       "corvid break-lock --reason TEXT FILE|FOLDER...",
       "For a stale lock of a user who is away: an administrator releases the lock of\n"
       "each FILE (or of the locked files under FOLDER), whoever holds it, all in one\n"
       "change set. The reason and the holder go to the audit log, which records them\n"
       "even when the project keeps no log otherwise. A named file that is not locked\n"
       "is refused (exit 1), as is a user who is no administrator.\n"
       "  --reason TEXT       why, for the audit log\n",
       {{"reason", 0, true, false}},
       BreakLock},
      {"audit",
       "Show the audit log",
       "corvid audit [-n COUNT] [--json]",
       "The project's audit log, oldest first (the newest COUNT with -n).\n"
       "  --json              [{serial, date, user, action, entity, detail}]\n",
       {{"max-count", 'n', true, false}},
       Audit},
  };
}

}  // namespace corvid
