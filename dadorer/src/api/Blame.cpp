// ScmFile::Blame: which revision brought each line of the tip, from the
// line differences between successive revisions (the same diff the stored
// deltas are made with).
#include <string_view>

#include "api/Boundary.h"
#include "dadorer/ScmException.h"
#include "dadorer/ScmFile.h"
#include "delta/LineDelta.h"
#include "delta/LineDiff.h"

using dadorer::api::Call;

std::vector<ScmBlameLine> ScmFile::Blame() {
  return Call(nullptr, [&] {
    std::vector<ScmRevisionInfo> revs = Revisions();
    std::vector<ScmBlameLine> out;
    if (revs.empty())
      return out;
    // The lines of the revision before, each with the index into `revs` of
    // the revision that brought it; carried forward one revision at a time.
    std::string older;
    std::vector<std::size_t> owner;
    for (std::size_t i = 0; i < revs.size(); ++i) {
      std::string content = RevisionContent(revs[i].number);
      if (!dadorer::delta::LooksLikeText(content))
        ThrowScmException(kScmErrInvalidArgument, "File \"" + EntityName() + "\" revision " +
                                                      std::to_string(revs[i].number) +
                                                      " is not text: it has no lines to name.");
      std::vector<std::string_view> oldLines = dadorer::delta::SplitLines(older);
      std::vector<std::string_view> newLines = dadorer::delta::SplitLines(content);
      std::vector<std::size_t> next(newLines.size(), i);
      if (i > 0) {
        dadorer::delta::LineDiffResult d = dadorer::delta::DiffLines(oldLines, newLines);
        // The kept lines of both sides pair up in order.
        std::size_t o = 0;
        for (std::size_t n = 0; n < newLines.size(); ++n) {
          if (d.added[n])
            continue;
          while (o < oldLines.size() && d.removed[o])
            ++o;
          if (o < oldLines.size())
            next[n] = owner[o++];
        }
      }
      owner = std::move(next);
      older = std::move(content);
    }
    std::vector<std::string_view> lines = dadorer::delta::SplitLines(older);
    out.reserve(lines.size());
    for (std::size_t n = 0; n < lines.size(); ++n) {
      std::string_view text = lines[n];
      if (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
      if (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
      const ScmRevisionInfo& r = revs[owner[n]];
      out.push_back(ScmBlameLine{std::string(text), r.number, r.author, r.date});
    }
    return out;
  });
}
