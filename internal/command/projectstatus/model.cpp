// The inspection snapshot: its consistency rules and its content-addressed id.
#include <algorithm>

#include "internal/command/projectstatus/internal.h"
#include "internal/kernel/admit/admit.h"
#include "internal/kernel/digest/digest.h"

namespace corvane::projectstatus {

// These texts enter the value that snapshotID hashes, so changing one changes the id of every
// snapshot that carries it.
std::string_view manifestStateText(ManifestState s) {
  switch (s) {
    case ManifestState::absent:
      return "absent";
    case ManifestState::invalid:
      return "invalid";
    case ManifestState::admitted:
      return "admitted";
  }
  // Reached only for a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new state is left out.
  return "";
}

std::string_view childStateText(ChildState s) {
  switch (s) {
    case ChildState::admitted:
      return "admitted";
    case ChildState::digest_mismatch:
      return "digest_mismatch";
    case ChildState::invalid:
      return "invalid";
    case ChildState::missing:
      return "missing";
  }
  return "";
}

std::string_view closureStateText(ClosureState s) {
  switch (s) {
    case ClosureState::not_evaluated:
      return "not_evaluated";
    case ClosureState::admitted:
      return "admitted";
    case ClosureState::invalid:
      return "invalid";
  }
  return "";
}

namespace {

// The two helpers wrap a plain string for the JSON admitters and use them purely as checks: the
// admitted value is dropped, and a bad one throws with the context in its message.
void digestRef(const std::string& text, std::string_view context) { admit::SHA256Ref(json::Value(text), context); }
void ruleID(const std::string& text, std::string_view context) { admit::RuleID(json::Value(text), context); }

// The observations that only a clean transaction with an admitted manifest may carry.
bool laterObservationsEmpty(const inspectionSnapshot& s) {
  return s.ProjectID.empty() && s.Children.empty() && s.Closure == ClosureState::not_evaluated;
}

// Checks that a child's state and its two digests tell the same story. The kind and the expected
// digest must be well formed in every state; what the observed digest may be depends on the state.
void validateChild(const childObservation& child) {
  ruleID(child.ArtifactKind, "project status child artifact kind");
  digestRef(child.ExpectedDigest, "project status child expected digest");
  switch (child.State) {
    case ChildState::invalid:
      // An invalid child may lack an observed digest. If it has one, it must equal the expected
      // digest, because differing bytes should have been classed as a mismatch first.
      if (!child.ObservedDigest.empty()) {
        digestRef(child.ObservedDigest, "project status invalid child digest");
        if (child.ObservedDigest != child.ExpectedDigest) {
          errors::Fail("project status invalid child bypassed digest currentness");
        }
      }
      return;
    case ChildState::missing:
      if (!child.ObservedDigest.empty()) errors::Fail("project status missing child has an observed digest");
      return;
    case ChildState::admitted:
      // Equality is enough here: the expected digest has already passed digestRef, so an empty or
      // malformed observed digest cannot be equal to it.
      if (child.ObservedDigest != child.ExpectedDigest) {
        errors::Fail("project status admitted child digest does not match its route");
      }
      return;
    case ChildState::digest_mismatch:
      // The form is checked before the comparison, since an empty observed digest would otherwise
      // count as different and pass.
      digestRef(child.ObservedDigest, "project status child observed digest");
      if (child.ObservedDigest == child.ExpectedDigest)
        errors::Fail("project status mismatched child digests are equal");
      return;
  }
  // Every case above returns, so only a value outside the enumeration gets here.
  errors::Fail("project status child state is invalid");
}

}  // namespace

json::Value inspectionSnapshot::identityValue() const {
  json::List children;
  // The children keep their vector order in the list, so the same children in another order give
  // another snapshot id.
  for (const childObservation& c : Children) {
    json::Object o;
    o["artifactKind"] = c.ArtifactKind;
    o["expectedDigest"] = c.ExpectedDigest;
    o["observedDigest"] = textOrNull(c.ObservedDigest);
    o["state"] = std::string(childStateText(c.State));
    children.push_back(json::Value(std::move(o)));
  }
  json::Object manifest;
  manifest["contentDigest"] = textOrNull(Manifest.ContentDigest);
  manifest["manifestId"] = textOrNull(Manifest.ManifestID);
  manifest["state"] = std::string(manifestStateText(Manifest.State));
  json::Object project;
  // An unknown project leaves the key out, while the manifest and transaction ids are written as
  // null when empty. Both forms are part of the hashed value and cannot be swapped without
  // changing ids.
  if (!ProjectID.empty()) project["projectId"] = ProjectID;
  project["state"] = ProjectID.empty() ? "unknown" : "admitted";
  json::Object transaction;
  transaction["epoch"] = Transaction.Epoch;
  transaction["state"] = std::string(repositorytransaction::StateText(Transaction.State));
  transaction["transactionId"] = textOrNull(Transaction.TransactionID);
  json::Object o;
  o["children"] = json::Value(std::move(children));
  o["closureState"] = std::string(closureStateText(Closure));
  o["manifest"] = json::Value(std::move(manifest));
  o["project"] = json::Value(std::move(project));
  o["schemaVersion"] = json::Value::Number("1");
  o["transaction"] = json::Value(std::move(transaction));
  return json::Value(std::move(o));
}

// Checks in the order of the inspection: transaction, manifest, then children and closure. Each
// stage that stopped the inspection returns early, after making sure that nothing from a later
// stage was recorded.
void validateSnapshot(const inspectionSnapshot& s) {
  digestRef(s.Transaction.Epoch, "project status transaction epoch");
  switch (s.Transaction.State) {
    case TransactionState::clean:
    case TransactionState::invalid:
      if (!s.Transaction.TransactionID.empty()) {
        errors::Fail("project status transaction identity is invalid for its state");
      }
      break;
    // Only a recoverable transaction must name itself; the clean and invalid states above must
    // not.
    case TransactionState::recoverable:
      digestRef(s.Transaction.TransactionID, "project status recoverable transaction");
      break;
    default:
      errors::Fail("project status transaction state is invalid");
  }
  if (s.Transaction.State != TransactionState::clean) {
    if (s.Manifest.State != ManifestState::absent || !laterObservationsEmpty(s)) {
      errors::Fail("project status transaction-first snapshot contains later observations");
    }
    return;
  }
  switch (s.Manifest.State) {
    case ManifestState::absent:
      if (!s.Manifest.ContentDigest.empty() || !s.Manifest.ManifestID.empty() || !laterObservationsEmpty(s)) {
        errors::Fail("project status absent manifest observation is inconsistent");
      }
      return;
    case ManifestState::invalid:
      // The digest is optional for an invalid manifest. It is empty when the file itself was
      // invalid, and present when its bytes were read but not admitted.
      if (!s.Manifest.ContentDigest.empty())
        digestRef(s.Manifest.ContentDigest, "project status invalid manifest digest");
      if (!s.Manifest.ManifestID.empty() || !laterObservationsEmpty(s)) {
        errors::Fail("project status invalid manifest observation is inconsistent");
      }
      return;
    case ManifestState::admitted:
      break;
    default:
      errors::Fail("project status manifest state is invalid");
  }
  // From here on the transaction is clean and the manifest admitted, so both manifest digests and
  // the project id are required.
  digestRef(s.Manifest.ContentDigest, "project status manifest content digest");
  digestRef(s.Manifest.ManifestID, "project status manifest identity");
  ruleID(s.ProjectID, "project status project identity");
  if (s.Children.size() < 3) errors::Fail("project status admitted manifest must observe every routed child");
  for (const childObservation& child : s.Children) validateChild(child);
  const bool allAdmitted = std::all_of(s.Children.begin(), s.Children.end(),
                                       [](const childObservation& c) { return c.State == ChildState::admitted; });
  // The closure is evaluated exactly when every child is admitted. Children that are admitted,
  // admitted and missing require not_evaluated; three admitted ones require admitted or invalid.
  // An invalid closure is a legal observation, not a broken snapshot.
  if (allAdmitted) {
    if (s.Closure == ClosureState::not_evaluated) errors::Fail("project status closure state was not evaluated");
  } else if (s.Closure != ClosureState::not_evaluated) {
    errors::Fail("project status closure was evaluated before child admission completed");
  }
}

// Equal observations give equal ids. The loaded project is left out of the value, and the snapshot
// is not validated here.
std::string snapshotID(const inspectionSnapshot& snapshot) {
  return digest::StableJSONSHA256Ref(snapshot.identityValue());
}

}  // namespace corvane::projectstatus
