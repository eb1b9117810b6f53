#include "store/TipRevisions.h"

#include "store/Sqlite.h"

namespace dadorer::tips {

std::vector<RevisionRecord> ReadTipRevisions(sql::Db& db, std::int64_t subprojectId) {
  // The tip is the row of the file's tip number: the (file_id, number) key
  // finds it without reading the rest of the history.
  sql::Stmt st(db,
               "SELECT r.id, f.id, r.number, r.author, r.time, r.comment, r.label, r.permanent, "
               "r.omega, r.size, r.hash, ifnull(r.set_number, 0) FROM files f "
               "JOIN revisions r ON r.file_id = f.id AND r.number = f.tip_number "
               "WHERE f.subproject_id = ? AND f.removed = 0");
  st.Bind(1, subprojectId);
  std::vector<RevisionRecord> out;
  while (st.Step()) {
    RevisionRecord r;
    r.id = st.Int(0);
    r.fileId = st.Int(1);
    r.number = static_cast<int>(st.Int(2));
    r.author = st.Text(3);
    r.time = st.Int(4);
    r.comment = st.Text(5);
    r.label = st.Text(6);
    r.permanent = st.Int(7) != 0;
    r.omega = st.Int(8) != 0;
    r.size = static_cast<std::uint64_t>(st.Int(9));
    r.hash = st.Text(10);
    r.setNumber = st.Int(11);
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<RevisionRecord> ReadTipRevisionsPerFile(Repository& repo, std::int64_t subprojectId) {
  std::vector<RevisionRecord> out;
  for (const FileRecord& file : repo.ReadFiles(subprojectId)) {
    std::vector<RevisionRecord> revisions = repo.ReadRevisions(file.id);
    if (!revisions.empty())
      out.push_back(std::move(revisions.back()));
  }
  return out;
}

}  // namespace dadorer::tips

namespace dadorer {

std::vector<RevisionRecord> Repository::ReadTipRevisions(std::int64_t subprojectId) {
  return tips::ReadTipRevisionsPerFile(*this, subprojectId);
}

}  // namespace dadorer
