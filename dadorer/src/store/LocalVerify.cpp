// The consistency check of a local project (VerifyProject): SQLite's own
// checks, then the store's rules, each broken rule one line of the report.
// It only reads: a project that passes is one whose every revision can be
// rebuilt and checked out, whose tips and locks are whole and whose audit
// entries are complete; a damaged record is named, never repaired.
#include "store/LocalRepositoryImpl.h"

#include <stdexcept>

#include "store/Verify.h"
#include "text/SafeNames.h"
#include "text/Text.h"

namespace dadorer::local {

void LocalRepository::VerifyInto(VerifyReport& report) {
  auto problem = [&](const std::string& s) {
    report.ok = false;
    report.problems.push_back(s);
  };
  {
    sql::Stmt st(*m_db, "PRAGMA integrity_check");
    while (st.Step()) {
      std::string line = st.Text(0);
      if (line != "ok")
        problem("integrity_check: " + line);
    }
  }
  {
    sql::Stmt st(*m_db, "PRAGMA foreign_key_check");
    if (st.Step())
      problem("a record refers to a missing record (table " + st.Text(0) + ")");
  }
  sql::ReadTx rtx(*m_db);
  {
    sql::Stmt st(*m_db, "SELECT count(*) FROM subprojects WHERE parent_id IS NULL");
    st.Step();
    if (st.Int(0) != 1)
      problem("the project has " + std::to_string(st.Int(0)) + " root subprojects");
  }
  {
    sql::Stmt st(*m_db, "SELECT serial FROM audit WHERE user = '' OR action = '' OR time <= 0");
    if (st.Step())
      problem("audit entry " + std::to_string(st.Int(0)) + " is incomplete");
  }
  {
    // Every revision names a set that exists; every label names revisions
    // that are stored.
    sql::Stmt st(*m_db,
                 "SELECT r.number, f.name FROM revisions r JOIN files f ON f.id = r.file_id "
                 "WHERE r.set_number IS NULL OR NOT EXISTS "
                 "(SELECT 1 FROM change_sets c WHERE c.number = r.set_number) LIMIT 1");
    if (st.Step())
      problem("file " + st.Text(1) + ", revision " + std::to_string(st.Int(0)) +
              " names no change set");
  }
  {
    sql::Stmt st(*m_db,
                 "SELECT l.name, f.name, lf.number FROM label_files lf "
                 "JOIN labels l ON l.id = lf.label_id JOIN files f ON f.id = lf.file_id "
                 "WHERE NOT EXISTS (SELECT 1 FROM revisions r WHERE r.file_id = lf.file_id "
                 "AND r.number = lf.number) LIMIT 1");
    if (st.Step())
      problem("label " + st.Text(0) + " names revision " + std::to_string(st.Int(2)) + " of file " +
              st.Text(1) + ", which is not stored");
  }
  // Every name and folder a check-out would refuse to write, so that a
  // project that passes here is one its members can check out.
  {
    sql::Stmt st(*m_db, "SELECT name, working_dir FROM subprojects");
    while (st.Step()) {
      std::string why = workspace::WhyNotAWorkingFolderAnywhere(st.Text(1));
      if (!why.empty())
        problem("subproject \"" + workspace::ShownName(st.Text(0)) + "\": its working folder \"" +
                workspace::ShownName(st.Text(1)) + "\" cannot be used: " + why);
    }
  }
  sql::Stmt files(*m_db, "SELECT id FROM files");
  while (files.Step()) {
    std::int64_t id = files.Int(0);
    try {
      FileRow f = LoadFile(id);
      std::string why = workspace::WhyNotAFileName(f.rec.name);
      if (!why.empty())
        problem("file " + std::to_string(id) + " is named \"" + workspace::ShownName(f.rec.name) +
                "\", which cannot be a working file: " + why);
      why = f.rec.workFolder.empty() ? std::string()
                                     : workspace::WhyNotAWorkingFolderAnywhere(f.rec.workFolder);
      if (!why.empty())
        problem("file \"" + workspace::ShownName(f.rec.name) + "\": its working folder \"" +
                workspace::ShownName(f.rec.workFolder) + "\" cannot be used: " + why);
      auto rows = LoadRevRows(id);
      if (rows.empty()) {
        problem("file " + f.rec.name + " has no revision");
        continue;
      }
      const RevRow& tip = rows.back();
      if (tip.rec.number != f.rec.tipNumber || tip.rec.hash != f.rec.tipHash ||
          tip.rec.size != f.rec.tipSize)
        problem("file " + f.rec.name + ": its tip does not match its newest revision");
      if (f.rec.lock.userId && f.rec.lock.userName.empty())
        problem("file " + f.rec.name + " is locked by a user who does not exist");
      std::unordered_map<std::int64_t, std::string> memo;
      // Every revision is rebuilt, each on its own, so that a damaged
      // record is named with the revisions rebuilt through it.
      for (const RevRow& r : rows) {
        const std::string which =
            "file " + f.rec.name + ", revision " + std::to_string(r.rec.number);
        if (!r.inlined && !WithinPack(f, r))
          problem(which + " lies beyond its pack");
        try {
          Content(f, rows, r, memo);  // checks the hash
        } catch (ScmException* e) {
          problem(which + ": " + e->ErrorString());
          e->Release();
        }
      }
    } catch (ScmException* e) {
      problem("file " + std::to_string(id) + ": " + e->ErrorString());
      e->Release();
    }
  }
}

}  // namespace dadorer::local

namespace dadorer {

VerifyReport VerifyProject(const std::string& projectFilePath) {
  VerifyReport report;
  try {
    auto repo = OpenLocalRepository(projectFilePath);
    static_cast<local::LocalRepository*>(repo.get())->VerifyInto(report);
  } catch (ScmException* e) {
    report.ok = false;
    report.problems.push_back(e->ErrorString());
    e->Release();
  } catch (const std::exception& e) {
    report.ok = false;
    report.problems.push_back(e.what());
  }
  return report;
}

}  // namespace dadorer
