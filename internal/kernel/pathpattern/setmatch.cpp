// The calls of a pattern set over one path (FirstMatch, AllMatches) and over
// a batch of paths (MatchedByAny): the buckets a path reaches, their
// candidates gathered in order, and each tested in full once per text.
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/kernel/pathpattern/internal.h"
#include "internal/kernel/pathpattern/keys.h"
#include "internal/kernel/pathpattern/pathpattern.h"
#include "internal/kernel/pathpattern/setindex.h"

namespace corvane::pathpattern {

namespace {

// Whether a path holds a newline (answered by the loop: the keys hold for paths
// without one; memchr reads some eight bytes in the time of one), and the
// bytes it holds.
bool holdsNewline(std::string_view path, internal::Budget& budget) {
  budget.Charge(internal::setWork::lookup + path.size() / 8);
  return path.find('\n') != std::string_view::npos;
}

// Returns the answer of a candidate's full test, charged for reading the glob,
// on a path the set's call has found to hold no newline. The budget is
// settled by the set's call, once its tests are done.
bool testedInFull(const Pattern& pattern, std::string_view path, internal::Budget& budget,
                  uint64_t testWork = internal::setWork::test) {
  budget.Charge(testWork);
  return internal::SetIndex::CompiledOf(pattern).MatchWithoutNewline(path, budget);
}

// Returns the bytes a path holds: four bytes a unit, as the loop keeps its
// words in registers.
internal::ByteSet bytesOfPath(std::string_view path, internal::Budget& budget) {
  budget.Charge(1 + path.size() / 4);
  internal::ByteSet bytes;
  bytes.Add(path);
  return bytes;
}

}  // namespace

PatternSet::PatternSet(std::vector<Pattern> patterns)
    : patterns_(std::move(patterns)), index_(std::make_shared<const internal::SetIndex>(patterns_)) {}

size_t PatternSet::FirstMatch(std::string_view path) const {
  internal::Budget& budget = internal::ThreadBudget();
  if (!index_ || holdsNewline(path, budget)) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      budget.Charge(internal::setWork::candidate);
      if (patterns_[i].MatchAdmitted(path)) return i;
    }
    return npos;
  }
  size_t best = npos;
  std::vector<uint32_t> candidates;
  bool ascending = true;  // as one bucket's members are: no sort needed
  // A repeated text is never the first match: its lowest index is tested
  // before it, with the same answer.
  index_->ForEachBucket(path, budget, [&](uint32_t bucket) {
    const std::span<const uint32_t> members = index_->Members(bucket);
    if (index_->sure[bucket]) {
      best = std::min<size_t>(best, members.front());
      return;
    }
    const auto distinct = static_cast<std::ptrdiff_t>(index_->distinct[bucket]);
    budget.Charge(internal::setWork::candidate * static_cast<uint64_t>(distinct));
    ascending = ascending && (candidates.empty() || candidates.back() < members.front());
    candidates.insert(candidates.end(), members.begin(), members.begin() + distinct);
  });
  if (!ascending) {
    budget.Charge(internal::setWork::sorting(candidates.size()));
    std::sort(candidates.begin(), candidates.end());
  }
  budget.Settle();
  const internal::ByteSet pathBytes = bytesOfPath(path, budget);
  // Each bucket is reached once and each pattern sits in one, so no candidate
  // repeats.
  for (size_t i = 0; i < candidates.size() && candidates[i] < best; ++i) {
    budget.Charge(internal::setWork::candidate);
    if (!index_->bytes[candidates[i]].Within(pathBytes)) continue;
    if (testedInFull(patterns_[candidates[i]], path, budget)) {
      best = candidates[i];
      break;
    }
  }
  budget.Settle();
  return best;
}

void PatternSet::AllMatches(std::string_view path, std::vector<size_t>& out) const {
  internal::Budget& budget = internal::ThreadBudget();
  if (!index_ || holdsNewline(path, budget)) {
    for (size_t i = 0; i < patterns_.size(); ++i) {
      budget.Charge(internal::setWork::candidate);
      if (patterns_[i].MatchAdmitted(path)) out.push_back(i);
    }
    return;
  }
  std::vector<std::pair<uint32_t, bool>> candidates;  // index, matches without a test
  bool ascending = true;
  index_->ForEachBucket(path, budget, [&](uint32_t bucket) {
    const std::span<const uint32_t> members = index_->Members(bucket);
    budget.Charge(internal::setWork::candidate * members.size());
    ascending = ascending && (candidates.empty() || candidates.back().first < members.front());
    const auto from = static_cast<std::ptrdiff_t>(candidates.size());
    for (uint32_t i : members) candidates.emplace_back(i, index_->sure[bucket] != 0);
    // The bucket's distinct texts, then its repeated ones: merged into one
    // ascending run.
    std::inplace_merge(candidates.begin() + from, candidates.begin() + from + index_->distinct[bucket],
                       candidates.end());
  });
  if (!ascending) {
    budget.Charge(internal::setWork::sorting(candidates.size()));
    std::sort(candidates.begin(), candidates.end());
  }
  budget.Settle();
  const internal::ByteSet pathBytes = bytesOfPath(path, budget);
  const size_t firstOut = out.size();
  for (const auto& [pattern, sure] : candidates) {
    budget.Charge(internal::setWork::candidate);
    const uint32_t first = index_->firstOfText[pattern];
    bool hit = sure;
    if (!hit && first != pattern) {
      // A repeated text sits in the bucket of its first index, answered above.
      budget.Charge(internal::setWork::lookup);
      hit = std::binary_search(out.begin() + static_cast<std::ptrdiff_t>(firstOut), out.end(), size_t{first});
    } else if (!hit) {
      hit = index_->bytes[pattern].Within(pathBytes) && testedInFull(patterns_[pattern], path, budget);
    }
    if (hit) out.push_back(pattern);
  }
  budget.Settle();
}

std::vector<bool> PatternSet::MatchedByAny(const std::vector<std::string>& paths) const {
  internal::Budget& budget = internal::ThreadBudget();
  std::vector<bool> matched(patterns_.size(), false);
  if (!index_) return matched;
  // Buckets shrink as their texts match: a matched text is not tested again.
  // Only distinct texts are live (a repeated one has the answer of its first
  // index, copied at the end). The live members sit in one array, each
  // bucket's at its own offset, so that the copy costs two allocations
  // whatever the buckets.
  const size_t bucketCount = index_->BucketCount();
  std::vector<size_t> liveBegin(bucketCount);
  std::vector<uint32_t> liveSize(bucketCount);
  std::vector<uint32_t> live;
  {
    size_t total = 0;
    for (size_t b = 0; b < bucketCount; ++b) total += index_->distinct[b];
    live.reserve(total);
    for (uint32_t b = 0; b < bucketCount; ++b) {
      liveBegin[b] = live.size();
      liveSize[b] = index_->distinct[b];
      const auto members = index_->Members(b);
      live.insert(live.end(), members.begin(), members.begin() + index_->distinct[b]);
    }
  }
  // A visit of a bucket by a path: its live members not yet matched are tested
  // against the path, and those that match leave the bucket.
  auto visit = [&](uint32_t bucket, size_t p, const internal::ByteSet& pathBytes, uint64_t testWork) {
    uint32_t* members = live.data() + liveBegin[bucket];
    const uint32_t size = liveSize[bucket];
    budget.Charge(2 * internal::setWork::candidate * size);
    uint32_t kept = 0;
    for (uint32_t m = 0; m < size; ++m) {
      const uint32_t i = members[m];
      if (matched[i]) continue;
      if (index_->sure[bucket] ||
          (index_->bytes[i].Within(pathBytes) && testedInFull(patterns_[i], paths[p], budget, testWork))) {
        matched[i] = true;
        continue;
      }
      members[kept++] = i;
    }
    liveSize[bucket] = kept;
  };
  // The visits of a batch of paths are gathered first and made bucket by
  // bucket, each bucket's in the order of its paths: a bucket's globs are then
  // read once for all the paths of the batch that reach it, rather than once
  // for each path (a set of thousands of globs does not stay in the cache
  // between paths). A glob is tested on the same paths in the same order as
  // path by path, so the tests, the answers and the work are the same. Each
  // bucket's visits are a list through `visits`, from its first to its last.
  struct Visit {
    uint32_t path;  // in the batch
    uint32_t next;
  };
  constexpr uint32_t none = internal::SetIndex::none;
  constexpr size_t batchPaths = 4096, batchVisits = size_t(1) << 18;
  std::vector<uint32_t> firstVisit(bucketCount, none), lastVisit(bucketCount, none);
  std::vector<uint32_t> reached;  // the buckets visited in the batch, in the order first reached
  std::vector<Visit> visits;
  std::vector<internal::ByteSet> batchBytes;
  size_t batchStart = 0;
  auto runBatch = [&] {
    for (uint32_t bucket : reached) {
      // A warm bucket's globs are read from memory on its first visit only.
      uint64_t testWork = internal::setWork::test;
      for (uint32_t v = firstVisit[bucket]; v != none; v = visits[v].next) {
        visit(bucket, batchStart + visits[v].path, batchBytes[visits[v].path], testWork);
        if (index_->warm[bucket] != 0) testWork = internal::setWork::warmTest;
      }
      firstVisit[bucket] = lastVisit[bucket] = none;
    }
    budget.Settle();
    reached.clear();
    visits.clear();
    batchBytes.clear();
  };
  for (size_t p = 0; p < paths.size(); ++p) {
    const std::string& path = paths[p];
    if (holdsNewline(path, budget)) {
      runBatch();
      for (size_t i = 0; i < patterns_.size(); ++i) {
        budget.Charge(internal::setWork::candidate);
        matched[i] = matched[i] || patterns_[i].MatchAdmitted(path);
      }
      batchStart = p + 1;
      continue;
    }
    const auto inBatch = static_cast<uint32_t>(p - batchStart);
    batchBytes.push_back(bytesOfPath(path, budget));
    index_->ForEachBucket(path, budget, [&](uint32_t bucket) {
      const auto at = static_cast<uint32_t>(visits.size());
      visits.push_back({inBatch, none});
      if (firstVisit[bucket] == none) {
        firstVisit[bucket] = at;
        reached.push_back(bucket);
      } else {
        visits[lastVisit[bucket]].next = at;
      }
      lastVisit[bucket] = at;
    });
    if (batchBytes.size() == batchPaths || visits.size() >= batchVisits) {
      runBatch();
      batchStart = p + 1;
    }
  }
  runBatch();
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (!matched[i] && index_->firstOfText[i] != i) matched[i] = matched[index_->firstOfText[i]];
  }
  return matched;
}

}  // namespace corvane::pathpattern
