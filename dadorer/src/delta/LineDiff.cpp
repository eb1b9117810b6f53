#include "LineDiff.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace dadorer::delta {

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

namespace {

// Myers' middle-snake search over two sequences of line numbers. Diagonal k
// holds the points with x - y == k; vf[k] is the furthest x a forward path
// of the current cost reaches on k, vb[k] the smallest x of a backward path.
class Myers {
 public:
  Myers(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
        std::vector<char>& changedA, std::vector<char>& changedB)
      : a_(a), b_(b), changedA_(changedA), changedB_(changedB) {
    std::size_t diagonals = a.size() + b.size() + 3;
    vf_.assign(diagonals, 0);
    vb_.assign(diagonals, 0);
    offset_ = static_cast<std::ptrdiff_t>(b.size()) + 1;
    // Past this cost a split is taken at the furthest point reached rather
    // than at the true middle snake: the script stays valid, and a file
    // rewritten from end to end costs O(N sqrt N) instead of O(N^2).
    std::size_t root = 1;
    while (root * root < diagonals)
      root <<= 1;
    maxCost_ = static_cast<std::ptrdiff_t>(std::max<std::size_t>(256, root));
  }

  void Run() {
    // An explicit stack of ranges: the heuristic splits of a long, heavily
    // changed file could nest deep enough to exhaust a thread's stack.
    std::vector<Range> work;
    work.push_back(
        {0, static_cast<std::ptrdiff_t>(a_.size()), 0, static_cast<std::ptrdiff_t>(b_.size())});
    while (!work.empty()) {
      Range r = work.back();
      work.pop_back();
      while (r.alo < r.ahi && r.blo < r.bhi && a_[r.alo] == b_[r.blo])
        ++r.alo, ++r.blo;
      while (r.alo < r.ahi && r.blo < r.bhi && a_[r.ahi - 1] == b_[r.bhi - 1])
        --r.ahi, --r.bhi;
      if (r.alo == r.ahi) {
        for (auto j = r.blo; j < r.bhi; ++j)
          changedB_[j] = 1;
        continue;
      }
      if (r.blo == r.bhi) {
        for (auto i = r.alo; i < r.ahi; ++i)
          changedA_[i] = 1;
        continue;
      }
      auto [x, y] = Split(r);
      bool inside = x >= r.alo && x <= r.ahi && y >= r.blo && y <= r.bhi &&
                    !(x == r.alo && y == r.blo) && !(x == r.ahi && y == r.bhi);
      if (!inside) {
        // Cannot happen with a correct search; replacing the range whole
        // still gives a valid script.
        for (auto i = r.alo; i < r.ahi; ++i)
          changedA_[i] = 1;
        for (auto j = r.blo; j < r.bhi; ++j)
          changedB_[j] = 1;
        continue;
      }
      work.push_back({x, r.ahi, y, r.bhi});
      work.push_back({r.alo, x, r.blo, y});
    }
  }

 private:
  struct Range {
    std::ptrdiff_t alo, ahi, blo, bhi;
  };

  std::ptrdiff_t& F(std::ptrdiff_t k) { return vf_[k + offset_]; }
  std::ptrdiff_t& B(std::ptrdiff_t k) { return vb_[k + offset_]; }

  // A point through which an edit script of (near) minimal cost passes;
  // the range has a difference at both ends, so the cost is at least 1.
  std::pair<std::ptrdiff_t, std::ptrdiff_t> Split(const Range& r) {
    const std::ptrdiff_t kmin = r.alo - r.bhi, kmax = r.ahi - r.blo;
    const std::ptrdiff_t fmid = r.alo - r.blo, bmid = r.ahi - r.bhi;
    const bool odd = ((fmid - bmid) & 1) != 0;
    std::ptrdiff_t fmin = fmid, fmax = fmid, bmin = bmid, bmax = bmid;
    F(fmid) = r.alo;
    B(bmid) = r.ahi;
    for (std::ptrdiff_t d = 1;; ++d) {
      if (fmin > kmin)
        F(--fmin - 1) = -1;
      else
        ++fmin;
      if (fmax < kmax)
        F(++fmax + 1) = -1;
      else
        --fmax;
      for (std::ptrdiff_t k = fmax; k >= fmin; k -= 2) {
        std::ptrdiff_t x = F(k - 1) >= F(k + 1) ? F(k - 1) + 1 : F(k + 1);
        std::ptrdiff_t y = x - k;
        while (x < r.ahi && y < r.bhi && a_[x] == b_[y])
          ++x, ++y;
        F(k) = x;
        if (odd && bmin <= k && k <= bmax && B(k) <= x)
          return {x, y};
      }
      if (bmin > kmin)
        B(--bmin - 1) = PTRDIFF_MAX;
      else
        ++bmin;
      if (bmax < kmax)
        B(++bmax + 1) = PTRDIFF_MAX;
      else
        --bmax;
      for (std::ptrdiff_t k = bmax; k >= bmin; k -= 2) {
        std::ptrdiff_t x = B(k - 1) < B(k + 1) ? B(k - 1) : B(k + 1) - 1;
        std::ptrdiff_t y = x - k;
        while (x > r.alo && y > r.blo && a_[x - 1] == b_[y - 1])
          --x, --y;
        B(k) = x;
        if (!odd && fmin <= k && k <= fmax && x <= F(k))
          return {x, y};
      }
      if (d >= maxCost_)
        return FurthestPoint(r, fmin, fmax, bmin, bmax);
    }
  }

  // The forward or backward point that got furthest from its corner.
  std::pair<std::ptrdiff_t, std::ptrdiff_t> FurthestPoint(const Range& r, std::ptrdiff_t fmin,
                                                          std::ptrdiff_t fmax, std::ptrdiff_t bmin,
                                                          std::ptrdiff_t bmax) {
    std::ptrdiff_t bestF = -1, fx = 0, fy = 0;
    for (std::ptrdiff_t k = fmax; k >= fmin; k -= 2) {
      std::ptrdiff_t x = std::min(F(k), r.ahi), y = x - k;
      if (y < r.blo || y > r.bhi)
        continue;
      std::ptrdiff_t gain = (x - r.alo) + (y - r.blo);
      if (gain > bestF && !(x == r.ahi && y == r.bhi))
        bestF = gain, fx = x, fy = y;
    }
    std::ptrdiff_t bestB = -1, bx = 0, by = 0;
    for (std::ptrdiff_t k = bmax; k >= bmin; k -= 2) {
      std::ptrdiff_t x = std::max(B(k), r.alo), y = x - k;
      if (y < r.blo || y > r.bhi)
        continue;
      std::ptrdiff_t gain = (r.ahi - x) + (r.bhi - y);
      if (gain > bestB && !(x == r.alo && y == r.blo))
        bestB = gain, bx = x, by = y;
    }
    if (bestF < 0 && bestB < 0)
      return {r.alo, r.blo};  // caller replaces the range
    return bestF >= bestB ? std::pair{fx, fy} : std::pair{bx, by};
  }

  const std::vector<std::uint32_t>& a_;
  const std::vector<std::uint32_t>& b_;
  std::vector<char>& changedA_;
  std::vector<char>& changedB_;
  std::vector<std::ptrdiff_t> vf_, vb_;
  std::ptrdiff_t offset_ = 0;
  std::ptrdiff_t maxCost_ = 256;
};

}  // namespace

LineDiffResult DiffLines(const std::vector<std::string_view>& oldLines,
                         const std::vector<std::string_view>& newLines) {
  LineDiffResult result;
  result.removed.assign(oldLines.size(), 0);
  result.added.assign(newLines.size(), 0);

  // Number the distinct lines once, so the search compares integers.
  std::unordered_map<std::string_view, std::uint32_t> ids;
  ids.reserve(oldLines.size() + newLines.size());
  std::vector<std::uint32_t> idOld(oldLines.size()), idNew(newLines.size());
  std::vector<std::uint32_t> inOld, inNew;  // occurrences per id on each side
  auto number = [&](std::string_view line) {
    auto [it, fresh] = ids.try_emplace(line, static_cast<std::uint32_t>(ids.size()));
    if (fresh) {
      inOld.push_back(0);
      inNew.push_back(0);
    }
    return it->second;
  };
  for (std::size_t i = 0; i < oldLines.size(); ++i)
    ++inOld[idOld[i] = number(oldLines[i])];
  for (std::size_t j = 0; j < newLines.size(); ++j)
    ++inNew[idNew[j] = number(newLines[j])];

  // A line that appears on one side only can never be kept: mark it now and
  // leave it out of the search. This changes no result and makes a file
  // rewritten with new lines cost linear time.
  std::vector<std::uint32_t> a, b;
  std::vector<std::size_t> mapA, mapB;
  for (std::size_t i = 0; i < idOld.size(); ++i) {
    if (inNew[idOld[i]] == 0) {
      result.removed[i] = 1;
    } else {
      a.push_back(idOld[i]);
      mapA.push_back(i);
    }
  }
  for (std::size_t j = 0; j < idNew.size(); ++j) {
    if (inOld[idNew[j]] == 0) {
      result.added[j] = 1;
    } else {
      b.push_back(idNew[j]);
      mapB.push_back(j);
    }
  }

  std::vector<char> changedA(a.size(), 0), changedB(b.size(), 0);
  Myers(a, b, changedA, changedB).Run();
  for (std::size_t i = 0; i < a.size(); ++i)
    if (changedA[i])
      result.removed[mapA[i]] = 1;
  for (std::size_t j = 0; j < b.size(); ++j)
    if (changedB[j])
      result.added[mapB[j]] = 1;
  return result;
}

}  // namespace dadorer::delta
