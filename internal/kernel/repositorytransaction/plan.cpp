// Write plans, their journal form and identities, and transaction results.
#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "internal/kernel/admit/admit.h"
#include "internal/kernel/pathidentity/pathidentity.h"
#include "internal/kernel/repositorytransaction/internal.h"

namespace corvane::repositorytransaction {

// Turns plans and results into JSON and admits them back by recomputing what the JSON claims. The
// desired-state digest is part of planIdentityValue, whose own digest is the transaction id; the
// journal and public plan add a few keys to that value. Admission goes from snapshot to operation
// to journal, then validatePlanShape compares the operations with one another, and the two digests
// are compared last. A public plan is admitted by recasting it as a journal, and both public forms
// must re-encode to the text they came with. The sentences below belong to those forms, so
// rewording or reordering them makes earlier output inadmissible.
const std::vector<std::string> boundaryNonClaims = {
    "Public transaction plan re-admission proves canonical paths and byte identities, not executable payload "
    "bytes; re-admitted plans cannot be applied.",
    "Repository transactions do not establish semantic correctness, owner approval, Git cleanliness, merge "
    "authority, release authority, rollout, or production readiness.",
    "Repository transactions do not prove power-loss durability or protection from non-cooperative same-user "
    "writers.",
    "Repository transactions do not provide simultaneous multi-file visibility to arbitrary readers.",
};

namespace {

// Marks the inner error whose message is a transaction id. It is recognised by its address, not by
// its text.
constexpr errors::Sentinel kRecoveryIDCarrier{"recovery transaction id"};

json::Value nonClaimsValue() {
  json::List list;
  for (const std::string& s : boundaryNonClaims) list.emplace_back(s);
  return json::Value(std::move(list));
}

// The comparison is by position, so the same sentences in another order do not match. A null
// pointer, meaning the key is absent, is a mismatch too.
bool nonClaimsMatch(const json::Value* value) {
  if (value == nullptr || !value->IsList() || value->AsList().size() != boundaryNonClaims.size()) return false;
  for (size_t i = 0; i < boundaryNonClaims.size(); ++i) {
    const json::Value& item = value->AsList()[i];
    if (!item.IsString() || item.AsString() != boundaryNonClaims[i]) return false;
  }
  return true;
}

// A value that is not a string becomes empty text, which leaves the verdict on it to the path
// check in admitOperation.
std::string recordText(const json::Value& v) { return v.IsString() ? v.AsString() : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------
// Recovery-required errors

errors::Error RecoveryRequiredError(std::string_view transactionID) {
  // Builds two levels: the outer error has the identity callers test for, and its cause holds the
  // bare id as its message. RecoveryTransactionID can then read the id back without parsing any
  // text.
  return errors::Error::Wrap(ErrRecoveryRequired.name, errors::Error(std::string(transactionID), &kRecoveryIDCarrier),
                             &ErrRecoveryRequired);
}

// Searches from the outermost error inwards, so the id is found even after callers have wrapped
// the error again.
std::optional<std::string> RecoveryTransactionID(const errors::Error& error) {
  for (const errors::Error* e = &error; e != nullptr; e = e->cause()) {
    if (e->kind() == &ErrRecoveryRequired && e->cause() != nullptr && e->cause()->kind() == &kRecoveryIDCarrier) {
      // An empty id ends the search here; causes further in are not examined.
      if (e->cause()->message().empty()) return std::nullopt;
      return e->cause()->message();
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Snapshots and plan values

int schemaVersion(const Plan& plan) {
  // The version is derived from the operations and not stored in the plan. One target that ends up
  // missing is enough for version 2, even if its action is "unchanged" because the file was
  // missing before as well.
  for (const Operation& op : plan.Operations) {
    if (!op.After.Exists) return 2;
  }
  return 1;
}

// Members are initialised in the order the class declares them, so bytes_ is filled before sha256_
// is computed from it. Swapping the two declarations would hash bytes_ before it holds anything.
HashedContent::HashedContent(std::string bytes) : bytes_(std::move(bytes)), sha256_(bytesDigest(bytes_)) {}

// The initialiser is positional and follows the field order of Snapshot. Only the permission bits
// are kept, so a mode of 0100644 becomes 0644 and compares equal to a requested 0644.
Snapshot snapshotForContent(std::string_view bytes, uint32_t mode) {
  return Snapshot{static_cast<int64_t>(bytes.size()), true, mode & 0777, bytesDigest(bytes)};
}

// Equality is tested first, which makes two missing files "unchanged" rather than "delete". A
// change of mode alone is a "replace": the same bytes going from 0644 to 0755 give unequal
// snapshots that both exist.
std::string snapshotAction(const Snapshot& before, const Snapshot& after) {
  if (before == after) return "unchanged";
  if (!after.Exists) return "delete";
  if (before.Exists) return "replace";
  return "create";
}

json::Value snapshotValue(const Snapshot& s) {
  json::Object o;
  o["byteCount"] = integer(s.ByteCount);
  o["exists"] = s.Exists;
  // The mask limits the value to 0777, so the text is four digits and a terminator, which fits the
  // buffer. Mode 0644 is written as "0644" and the zero mode of a missing file as "0000".
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(s.Mode & 0777));
  o["mode"] = std::string(buf);
  o["sha256"] = textOrNull(s.SHA256);
  return json::Value(std::move(o));
}

json::Value operationValue(const Operation& op) {
  json::Object o;
  o["action"] = op.Action;
  o["after"] = snapshotValue(op.After);
  o["before"] = snapshotValue(op.Before);
  o["path"] = op.Path;
  return json::Value(std::move(o));
}

// Leaves out the before snapshots and the created directories. Two plans for the same root that
// reach the same final files from different starting points therefore share this identity, while
// their transaction ids differ.
json::Value desiredStateIdentityValue(const Plan& plan) {
  json::Object o;
  o["desiredStateKind"] = std::string(kDesiredStateKind);
  o["rootId"] = plan.RootID;
  o["schemaVersion"] = integer(schemaVersion(plan));
  json::List targets;
  for (const Operation& op : plan.Operations) {
    json::Object t;
    t["after"] = snapshotValue(op.After);
    t["path"] = op.Path;
    targets.emplace_back(std::move(t));
  }
  o["targets"] = json::Value(std::move(targets));
  return json::Value(std::move(o));
}

// This is the value the transaction id is the digest of, so it cannot contain that id. It does
// contain DesiredStateID, which must be set before the digest is taken. Adding, renaming or
// dropping a key here changes the ids and makes existing journals fail admission.
json::Value planIdentityValue(const Plan& plan) {
  json::Object o;
  o["createdDirectories"] = json::Value(admit::StringSliceToAny(plan.CreatedDirectories));
  o["desiredStateId"] = plan.DesiredStateID;
  json::List ops;
  for (const Operation& op : plan.Operations) ops.push_back(operationValue(op));
  o["operations"] = json::Value(std::move(ops));
  o["rootId"] = plan.RootID;
  o["schemaVersion"] = integer(schemaVersion(plan));
  return json::Value(std::move(o));
}

// The keys added here lie outside the transaction id. AdmitPlanOutput therefore has to check the
// kind and the non-claims itself, because the digest does not cover them.
json::Value Plan::JSONValue() const {
  json::Value v = planIdentityValue(*this);
  v.AsObject()["nonClaims"] = nonClaimsValue();
  v.AsObject()["transactionId"] = TransactionID;
  v.AsObject()["transactionKind"] = std::string(kPlanKind);
  return v;
}

std::optional<std::string> Plan::BeforeContent(size_t index) const {
  // The range test comes first, so the operation is not touched for a bad index. A file that did
  // not exist gives no value, which differs from an existing empty file.
  if (index >= Operations.size() || !Operations[index].Before.Exists) return std::nullopt;
  return PlanAccess::beforeContent(Operations[index]);
}

// Carries no non-claims: admitJournal refuses keys outside its list, and that key is not in it.
json::Value journalValue(const Plan& plan) {
  json::Value v = planIdentityValue(plan);
  v.AsObject()["journalKind"] = std::string(kJournalKind);
  v.AsObject()["transactionId"] = plan.TransactionID;
  return v;
}

// Returns positions instead of copies, in ascending order, so they follow the plan's own order and
// remain usable as indexes into Operations.
std::vector<size_t> changedOperationIndexes(const Plan& plan) {
  std::vector<size_t> out;
  for (size_t i = 0; i < plan.Operations.size(); ++i) {
    if (plan.Operations[i].Action != "unchanged") out.push_back(i);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Portable spellings and overlaps

void registerPortablePrefixes(std::map<std::string, std::string>& spellings, std::string_view path) {
  // The map goes from a portable key to the first spelling seen for it. If "Docs" and "docs" share
  // a key, then "Docs/a.md" followed by "docs/b.md" fails on the directory prefix, although the
  // two files differ.
  for (const pathidentity::Prefix& prefix : pathidentity::Prefixes(path)) {
    // An existing entry is left as it is. Meeting the same spelling again is fine, which lets
    // siblings share their parent directories.
    auto [it, inserted] = spellings.emplace(prefix.Key, prefix.Path);
    if (!inserted && it->second != prefix.Path) {
      errors::Fail("path prefix %q conflicts with portable spelling %q", {prefix.Path, it->second});
    }
  }
}

// One map serves the whole list, so a conflict is found between any two entries. An exact
// duplicate passes here; for operations the overlap test in validatePlanShape refuses it.
void validatePortablePathSet(const std::vector<std::string>& paths) {
  std::map<std::string, std::string> spellings;
  for (const std::string& p : paths) registerPortablePrefixes(spellings, p);
}

bool pathsOverlap(std::string_view left, std::string_view right) {
  try {
    return pathidentity::Overlaps(left, right);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    // A path that cannot be compared counts as overlapping, so callers refuse it instead of
    // letting it through.
    return true;
  }
}

// Makes a key that can be compared many times without processing the path again. No value means
// that no key could be made, which keysOverlap takes as an overlap.
std::optional<std::string> overlapKey(std::string_view path) {
  try {
    return pathidentity::Key(path);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    return std::nullopt;
  }
}

bool keysOverlap(const std::optional<std::string>& left, const std::optional<std::string>& right) {
  if (!left || !right) return true;
  // Containment is asked in both directions, so the order of the arguments does not matter: a file
  // conflicts with its own ancestor directory either way round.
  return *left == *right || pathidentity::WithinKey(*left, *right) || pathidentity::WithinKey(*right, *left);
}

const std::optional<std::string>& controlOverlapKey() {
  // Computed on the first call and kept for the life of the process. Were there no key,
  // keysOverlap would report an overlap for each operation and no plan would pass.
  static const std::optional<std::string> key = overlapKey(kControlDirectory);
  return key;
}

bool isLexicalDescendant(std::string_view candidate, std::string_view directory) {
  // The length test comes first because it makes the index in the last test valid. For the
  // directory "docs", "docs/a" qualifies, "docs2/a" fails since its character at index 4 is '2',
  // and "docs" itself is too short.
  return candidate.size() > directory.size() && candidate.starts_with(directory) && candidate[directory.size()] == '/';
}

// ---------------------------------------------------------------------------
// Journal admission

std::string boundedJournalBytes(const Plan& plan) {
  std::string bytes;
  try {
    bytes = marshalPretty(journalValue(plan));
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("encode repository transaction journal");
  }
  // The limit is inclusive: 262144 bytes pass and 262145 fail. The size is that of the indented
  // text, so the layout counts towards it.
  if (static_cast<int64_t>(bytes.size()) > MaximumJournalBytes) {
    errors::Fail("repository transaction journal exceeds the byte limit");
  }
  return bytes;
}

Snapshot admitSnapshot(const json::Value& raw, std::string_view context) {
  const std::string ctx(context);
  if (!raw.IsObject()) errors::Fail("%s must be an object", {ctx});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"byteCount", "exists", "mode", "sha256"}, ctx);
  Snapshot s;
  s.Exists = admit::Bool(admit::Member(o, "exists"), ctx + " exists");
  // Whatever made the number unacceptable, the caller gets the same message as for a number out of
  // range.
  try {
    s.ByteCount = admit::CanonicalInteger(admit::Member(o, "byteCount"), ctx);
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    errors::Fail("%s byteCount is invalid", {ctx});
  }
  // Zero is allowed because an existing file may be empty. The upper bound of 1048576 is itself
  // allowed.
  if (s.ByteCount < 0 || s.ByteCount > MaximumFileBytes) errors::Fail("%s byteCount is invalid", {ctx});
  s.Mode = parseMode(admit::Member(o, "mode"), ctx + " mode");
  const json::Value& digest = admit::Member(o, "sha256");
  // A null leaves the reference empty, and the two checks below decide whether that fits the
  // exists flag.
  if (!digest.IsNull()) s.SHA256 = admit::SHA256Ref(digest, ctx + " sha256");
  // An existing file needs a digest and a mode its owner can read: 0400 passes, 0200 does not. An
  // empty file also needs its digest, which tells it apart from a missing one.
  if (s.Exists && (s.SHA256.empty() || s.Mode == 0 || (s.Mode & 0400) == 0)) {
    errors::Fail("%s existing snapshot is incomplete", {ctx});
  }
  // A missing file has exactly one representation. The plain equality in snapshotAction depends on
  // this: a leftover mode on one side would turn two missing files into a "delete".
  if (!s.Exists && (!s.SHA256.empty() || s.Mode != 0 || s.ByteCount != 0)) {
    errors::Fail("%s missing snapshot must have zero metadata", {ctx});
  }
  return s;
}

// Fills the public fields only. The content and digest members stay empty, since the JSON holds no
// file bytes.
Operation admitOperation(const json::Value& raw, size_t index) {
  const int64_t i = static_cast<int64_t>(index);
  if (!raw.IsObject()) errors::Fail("repository transaction operation %d must be an object", {i});
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o, {"action", "after", "before", "path"},
                   errors::Format("repository transaction operation %d", {i}));
  Operation op;
  op.Path = admit::SafeRepoRelativePath(recordText(admit::Member(o, "path")),
                                        errors::Format("repository transaction operation %d path", {i}));
  if (pathsOverlap(op.Path, kControlDirectory))
    errors::Fail("repository transaction operation overlaps its control directory");
  const json::Value& action = admit::Member(o, "action");
  static const std::vector<std::string_view> actions = {"create", "replace", "delete", "unchanged"};
  if (!action.IsString() || std::find(actions.begin(), actions.end(), action.AsString()) == actions.end()) {
    errors::Fail("repository transaction operation %d action is invalid", {i});
  }
  op.Action = action.AsString();
  op.Before =
      admitSnapshot(admit::Member(o, "before"), errors::Format("repository transaction operation %d before", {i}));
  // Errors in the after snapshot are folded into one message, while those in the before snapshot
  // above reach the caller with their own text.
  try {
    op.After =
        admitSnapshot(admit::Member(o, "after"), errors::Format("repository transaction operation %d after", {i}));
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
    errors::Fail("repository transaction operation %d after snapshot is invalid", {i});
  }
  // The action is recomputed from the snapshots, so it cannot claim something else. For example,
  // "create" with a before snapshot that exists is refused, because the snapshots yield "replace"
  // or "unchanged".
  if (snapshotAction(op.Before, op.After) != op.Action) {
    errors::Fail("repository transaction operation %d action contradicts its snapshots", {i});
  }
  return op;
}

// Checks the rules that span several operations or directories. It takes the fields of each
// operation as already admitted and does not look at the ids.
void validatePlanShape(const Plan& plan) {
  if (plan.Operations.empty() || plan.Operations.size() > static_cast<size_t>(MaximumOperations)) {
    errors::Fail("repository transaction operation count is invalid");
  }
  int64_t total = 0;
  std::vector<std::optional<std::string>> keys;  // each path's key, made once
  for (size_t i = 0; i < plan.Operations.size(); ++i) {
    const Operation& op = plan.Operations[i];
    keys.push_back(overlapKey(op.Path));
    // Comparing with the earlier entries alone covers each pair once. At 32 operations that is at
    // most 496 comparisons.
    for (size_t j = 0; j < i; ++j) {
      if (keysOverlap(keys[i], keys[j])) {
        errors::Fail("repository transaction operation paths must be unique and non-overlapping");
      }
    }
    if (keysOverlap(keys[i], controlOverlapKey())) {
      errors::Fail("repository transaction operation overlaps its control directory");
    }
    // Both states count, also for unchanged files. Four replacements with 1048576 bytes on each
    // side add up to exactly 8388608 and pass; one byte more fails.
    total += op.Before.ByteCount + op.After.ByteCount;
    if (total > MaximumAggregateBytes) errors::Fail("repository transaction exceeds the aggregate byte limit");
  }
  std::vector<std::string> paths;
  for (const Operation& op : plan.Operations) paths.push_back(op.Path);
  // Directories join the same list, so a created directory cannot be spelled differently from the
  // matching parent in an operation's path.
  paths.insert(paths.end(), plan.CreatedDirectories.begin(), plan.CreatedDirectories.end());
  try {
    validatePortablePathSet(paths);
  } catch (const errors::Error& e) {
    throw errors::Error::Wrap("repository transaction paths have conflicting portable identities: %w", e);
  }
  for (const std::string& dir : plan.CreatedDirectories) {
    if (pathsOverlap(dir, kControlDirectory)) {
      errors::Fail("repository transaction created directory overlaps its control directory");
    }
    bool owns = false;
    for (const Operation& op : plan.Operations) {
      // Only a target that will exist justifies a new directory. A deleted or absent target below
      // it does not count.
      if (op.After.Exists && isLexicalDescendant(op.Path, dir)) owns = true;
    }
    if (!owns) errors::Fail("repository transaction created directory does not own a target");
  }
  for (const Operation& op : plan.Operations) {
    std::string parent = parentOf(op.Path);
    // A path without a parent sits directly in the root, so there is no directory chain to check.
    if (parent.empty()) continue;
    std::vector<pathidentity::Prefix> prefixes;
    try {
      prefixes = pathidentity::Prefixes(parent);
    } catch (const errors::Error& cause) {
      errors::PassEnvironmentFailure(cause);
      errors::Fail("repository transaction operation parent is invalid");
    }
    // Once one ancestor is to be created, those below it must be listed as well, as they cannot
    // exist yet. With created directories "a" and "a/b/c" and the target "a/b/c/x.md", "a" sets
    // the flag and the unlisted "a/b" then fails.
    bool createdAncestor = false;
    for (const pathidentity::Prefix& prefix : prefixes) {
      bool created = std::find(plan.CreatedDirectories.begin(), plan.CreatedDirectories.end(), prefix.Path) !=
                     plan.CreatedDirectories.end();
      if (created) {
        // A file that already exists proves that its parents exist, so none of them can be among
        // the directories to create.
        if (op.Before.Exists) errors::Fail("repository transaction created directory contradicts an existing target");
        createdAncestor = true;
      } else if (createdAncestor && op.After.Exists) {
        errors::Fail("repository transaction created directory chain is incomplete");
      }
    }
  }
}

Plan admitJournal(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("repository transaction journal must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(
      o,
      {"createdDirectories", "desiredStateId", "journalKind", "operations", "rootId", "schemaVersion", "transactionId"},
      "repository transaction journal");
  const json::Value& version = admit::Member(o, "schemaVersion");
  const json::Value& kind = admit::Member(o, "journalKind");
  // Either version is accepted at this point because the right one depends on the operations,
  // which are not read yet. The exact comparison follows after the loop.
  if (!(admit::JSONNumberEquals(version, 1) || admit::JSONNumberEquals(version, 2)) || !kind.IsString() ||
      kind.AsString() != kJournalKind) {
    errors::Fail("repository transaction journal identity is invalid");
  }
  Plan plan;
  plan.RootID = admit::SHA256Ref(admit::Member(o, "rootId"), "repository transaction rootId");
  plan.TransactionID = admit::SHA256Ref(admit::Member(o, "transactionId"), "repository transaction transactionId");
  plan.DesiredStateID = admit::SHA256Ref(admit::Member(o, "desiredStateId"), "repository transaction desiredStateId");
  plan.CreatedDirectories = admit::PreserveSortedPathArray(admit::Member(o, "createdDirectories"),
                                                           "repository transaction createdDirectories", true);
  for (const std::string& dir : plan.CreatedDirectories) {
    if (pathsOverlap(dir, kControlDirectory)) {
      errors::Fail("repository transaction created directory overlaps its control directory");
    }
  }
  const json::Value& ops = admit::Member(o, "operations");
  if (!ops.IsList() || ops.AsList().empty() || ops.AsList().size() > static_cast<size_t>(MaximumOperations)) {
    errors::Fail("repository transaction journal operation count is invalid");
  }
  for (size_t i = 0; i < ops.AsList().size(); ++i) {
    Operation op = admitOperation(ops.AsList()[i], i);
    // Strictly ascending order rules out duplicates as well. The comparison is by bytes, not by
    // path component: "a-b" sorts before "a/b" because '-' is 0x2d and '/' is 0x2f.
    if (i > 0 && !(plan.Operations.back().Path < op.Path)) {
      errors::Fail("repository transaction operations must be sorted and unique");
    }
    plan.Operations.push_back(std::move(op));
  }
  // A journal must claim the version its targets call for. Claiming 2 when all targets exist is
  // refused, just like claiming 1 when one is absent.
  if (!admit::JSONNumberEquals(version, schemaVersion(plan))) {
    errors::Fail("repository transaction journal schema does not match its target semantics");
  }
  validatePlanShape(plan);
  boundedJournalBytes(plan);  // only its size matters here
  // Checked before the transaction id because the desired-state id is an input to that digest. A
  // mismatch in the targets is thus reported as such.
  if (stableDigest(desiredStateIdentityValue(plan)) != plan.DesiredStateID) {
    errors::Fail("repository transaction desired-state identity does not match its targets");
  }
  // Stays empty if the digest fails below. Empty text cannot equal an admitted reference, so such
  // a failure ends in the mismatch error.
  std::string identity;
  try {
    identity = stableDigest(planIdentityValue(plan));
  } catch (const errors::Error& caught) {
    errors::PassEnvironmentFailure(caught);
  }
  if (identity != plan.TransactionID)
    errors::Fail("repository transaction journal identity does not match its content");
  // The plan has matching ids but no file bytes, and constructedTransactionID is left unset.
  return plan;
}

// ---------------------------------------------------------------------------
// Results

std::string_view StateText(ResultState state) {
  // The texts must stay distinct, because admitResultState finds a state again by comparing them.
  // They are also an output format, so changing one makes results written earlier inadmissible.
  switch (state) {
    case ResultState::applied:
      return "applied";
    case ResultState::alreadySatisfied:
      return "already_satisfied";
    case ResultState::rolledBack:
      return "rolled_back";
    case ResultState::recoveryRequired:
      return "recovery_required";
    case ResultState::cleanupRequired:
      return "cleanup_required";
    case ResultState::durabilityUnknown:
      return "durability_unknown";
  }
  return "recovery_required";  // not reached: every state is listed above
}

ResultState admitResultState(const json::Value& raw, std::initializer_list<ResultState> states,
                             std::string_view context) {
  // Views are enough here, since StateText returns string literals that outlive the call.
  std::vector<std::string_view> texts;
  texts.reserve(states.size());
  for (ResultState s : states) texts.push_back(StateText(s));
  const std::string word = admit::Enum(raw, texts, context);
  // The search result is used without an end test because the word was admitted from this same
  // list of texts. The two lists must therefore keep being built from the same states.
  return *std::find_if(states.begin(), states.end(), [&](ResultState s) { return StateText(s) == word; });
}

void validateResultRelation(const Result& r) {
  // A known count or a recorded recovery says something about a particular transaction, so neither
  // may appear without its id.
  if (r.TransactionID.empty() && (r.AppliedCountKnown || !r.RecoveredBy.empty())) {
    errors::Fail("repository transaction progress requires a transaction identity");
  }
  if (r.State == ResultState::applied) {
    // Applied means that at least one change was made and nothing failed. "resume" is a permitted
    // origin; "rollback" would contradict the state.
    if (!r.AppliedCountKnown || r.AppliedCount == 0 || r.TransactionID.empty() || !r.FailureClass.empty() ||
        r.RecoveredBy == "rollback") {
      errors::Fail("applied repository transaction result is inconsistent");
    }
  } else if (r.State == ResultState::rolledBack) {
    // A rollback leaves nothing applied and must have a cause on record: a recovery by "rollback",
    // a failure class, or both. With neither, the result would not explain why the changes were
    // undone.
    if (!r.AppliedCountKnown || r.AppliedCount != 0 || r.TransactionID.empty() || r.RecoveredBy == "resume" ||
        (r.RecoveredBy.empty() && r.FailureClass.empty())) {
      errors::Fail("rolled-back repository transaction result is inconsistent");
    }
  } else if (r.State == ResultState::alreadySatisfied) {
    // Nothing was changed, so the count is a known zero, and neither a failure nor a recovery may
    // be named.
    if (!r.AppliedCountKnown || r.AppliedCount != 0 || r.TransactionID.empty() || !r.FailureClass.empty() ||
        !r.RecoveredBy.empty()) {
      errors::Fail("already-satisfied repository transaction result is inconsistent");
    }
  } else if (r.State == ResultState::recoveryRequired) {
    // Only the failure class is demanded here. The id and the count may both be unknown in this
    // state.
    if (r.FailureClass.empty()) errors::Fail("non-terminal repository transaction result requires a failure class");
  } else if (r.State == ResultState::cleanupRequired || r.State == ResultState::durabilityUnknown) {
    if (r.FailureClass.empty() || r.TransactionID.empty()) {
      errors::Fail("cleanup-pending repository transaction result is inconsistent");
    }
  }
}

json::Value Result::JSONValue() const {
  json::Object o;
  // Null means the count is unknown, which is different from a known zero; validateResultRelation
  // relies on that difference.
  o["appliedCount"] = AppliedCountKnown ? integer(AppliedCount) : json::Value(nullptr);
  o["failureClass"] = textOrNull(FailureClass);
  o["nonClaims"] = nonClaimsValue();
  o["recoveredBy"] = textOrNull(RecoveredBy);
  // Fixed at 1, unlike the version of a plan, which depends on its targets.
  o["schemaVersion"] = integer(1);
  o["state"] = StateText(State);
  o["transactionId"] = textOrNull(TransactionID);
  return json::Value(std::move(o));
}

Result AdmitResultOutput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("repository transaction result must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(
      o, {"appliedCount", "failureClass", "nonClaims", "recoveredBy", "schemaVersion", "state", "transactionId"},
      "repository transaction result");
  if (!admit::JSONNumberEquals(admit::Member(o, "schemaVersion"), 1)) {
    errors::Fail("repository transaction result schemaVersion is invalid");
  }
  if (!nonClaimsMatch(raw.Find("nonClaims"))) errors::Fail("repository transaction result nonClaims are invalid");
  Result r;
  r.State =
      admitResultState(admit::Member(o, "state"),
                       {ResultState::applied, ResultState::alreadySatisfied, ResultState::rolledBack,
                        ResultState::recoveryRequired, ResultState::cleanupRequired, ResultState::durabilityUnknown},
                       "repository transaction result state");
  const json::Value& count = admit::Member(o, "appliedCount");
  if (!count.IsNull()) {
    // The negative start value makes a failed conversion fall into the range check below, so both
    // cases give the same error. Accepted counts run from 0 to 32.
    int64_t n = -1;
    try {
      n = admit::CanonicalInteger(count, "repository transaction result appliedCount");
    } catch (const errors::Error& caught) {
      errors::PassEnvironmentFailure(caught);
    }
    if (n < 0 || n > MaximumOperations) errors::Fail("repository transaction result appliedCount is invalid");
    r.AppliedCount = n;
    r.AppliedCountKnown = true;
  }
  const json::Value& failure = admit::Member(o, "failureClass");
  if (!failure.IsNull()) r.FailureClass = admit::NonEmptyText(failure, "repository transaction result failureClass");
  const json::Value& by = admit::Member(o, "recoveredBy");
  if (!by.IsNull())
    r.RecoveredBy = admit::Enum(by, {"resume", "rollback"}, "repository transaction result recoveredBy");
  const json::Value& id = admit::Member(o, "transactionId");
  if (!id.IsNull()) r.TransactionID = admit::SHA256Ref(id, "repository transaction result transactionId");
  // Runs once the fields are filled in, because its rules compare them with one another.
  validateResultRelation(r);
  std::string input;
  try {
    input = marshalPretty(raw);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("encode repository transaction result");
  }
  // Encoding the admitted result again catches whatever the field checks tolerate but JSONValue
  // would write differently. One result thus has one accepted form.
  if (input != marshalPretty(r.JSONValue())) errors::Fail("repository transaction result is not canonical");
  return r;
}

Plan AdmitPlanOutput(const json::Value& raw) {
  if (!raw.IsObject()) errors::Fail("repository transaction plan must be an object");
  const json::Object& o = raw.AsObject();
  admit::KnownKeys(o,
                   {"createdDirectories", "desiredStateId", "nonClaims", "operations", "rootId", "schemaVersion",
                    "transactionId", "transactionKind"},
                   "repository transaction plan");
  const json::Value& version = admit::Member(o, "schemaVersion");
  const json::Value& kind = admit::Member(o, "transactionKind");
  if (!(admit::JSONNumberEquals(version, 1) || admit::JSONNumberEquals(version, 2)) || !kind.IsString() ||
      kind.AsString() != kPlanKind) {
    errors::Fail("repository transaction plan identity is invalid");
  }
  if (!nonClaimsMatch(raw.Find("nonClaims"))) errors::Fail("repository transaction plan nonClaims are invalid");
  // Recasts the plan as a journal, so that both forms pass through the same checks. The six shared
  // keys are copied, the kind is replaced, and the non-claims, already checked above, are left
  // out.
  json::Object journal;
  for (std::string_view key :
       {"createdDirectories", "desiredStateId", "operations", "rootId", "schemaVersion", "transactionId"}) {
    // An absent key is not filled in, which leaves it to admitJournal to deal with. Errors from
    // there speak of the journal although the input was a plan.
    if (const json::Value* v = raw.Find(key)) journal[std::string(key)] = *v;
  }
  journal["journalKind"] = std::string(kJournalKind);
  Plan plan = admitJournal(json::Value(std::move(journal)));
  std::string input;
  try {
    input = marshalPretty(raw);
  } catch (const errors::Error& cause) {
    errors::PassEnvironmentFailure(cause);
    errors::Fail("encode repository transaction plan");
  }
  // The comparison covers the whole plan including the keys that were not passed to admitJournal,
  // so the accepted input is exactly what JSONValue writes for the returned plan.
  if (input != marshalPretty(plan.JSONValue())) errors::Fail("repository transaction plan is not canonical");
  return plan;
}

}  // namespace corvane::repositorytransaction
