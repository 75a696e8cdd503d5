// Requests to the session's JSON API and the classification of their failures.
// Every request carries the session capability; a 403 or 409 locks the page,
// after which nothing more is sent.
import { parseExactJSON } from "./workspace-json.js";

const CAPABILITY_HEADER = "X-Tessal-Browser-Capability";

export const OPTIONAL_VIEWS = new Set(["coverage", "diff", "graph"]);

// A failed request: `kind` names its class, `message` is what the page shows,
// `locks` says whether the page stops sending, `action` is "retry", "reload"
// or "" (none).
export class RequestFailure extends Error {
  constructor({ kind, message, status, locks = false, action = "" }) {
    super(message);
    this.kind = kind;
    this.status = status;
    this.locks = locks;
    this.action = action;
  }
}

// The failure class of an HTTP status (0 for a network failure) for a request
// of `view` (a view name, or "" for any other request).
export function classifyFailure(status, view = "") {
  if (status === 400) {
    return new RequestFailure({
      kind: "correction",
      status,
      message: "The query could not be accepted. Check its fields and submit again.",
    });
  }
  if (status === 403) {
    return new RequestFailure({ kind: "denied", status, locks: true, message: "Access to this workspace was denied." });
  }
  if (status === 409) {
    return new RequestFailure({
      kind: "stale",
      status,
      locks: true,
      action: "reload",
      message: "The workspace snapshot has changed.",
    });
  }
  if (status === 0 || status === 429 || (status >= 500 && status <= 599)) {
    return new RequestFailure({
      kind: "retryable",
      status,
      action: "retry",
      message: "The workspace could not be reached. Try this request again.",
    });
  }
  if (status === 404 && OPTIONAL_VIEWS.has(view)) {
    return new RequestFailure({ kind: "optional-unavailable", status, message: "This workspace view is unavailable." });
  }
  return new RequestFailure({ kind: "unavailable", status, message: "The admitted workspace is unavailable." });
}

export function identityMismatch() {
  return new RequestFailure({ kind: "identity", status: 200, message: "Workspace view response identity mismatch" });
}

export function isAbort(error) {
  return error !== null && typeof error === "object" && error.name === "AbortError";
}

// The API client of one page. `onLock(failure)` runs once, when a failure
// locks the page.
export function createClient({ capability, onLock }) {
  let locked = null;
  let counter = 0;

  function lockWith(failure) {
    if (locked) return;
    locked = failure;
    onLock(failure);
  }

  async function send(path, init, view) {
    if (locked) throw locked;
    let response;
    try {
      response = await fetch(path, {
        ...init,
        cache: "no-store",
        credentials: "omit",
        redirect: "error",
        headers: { ...init.headers, [CAPABILITY_HEADER]: capability },
      });
    } catch (error) {
      if (isAbort(error)) throw error;
      throw classifyFailure(0, view);
    }
    const text = await response.text();
    if (!response.ok) {
      const failure = classifyFailure(response.status, view);
      if (failure.locks) lockWith(failure);
      throw failure;
    }
    let value;
    try {
      value = parseExactJSON(text);
    } catch {
      throw classifyFailure(-1, view);
    }
    return { value, text };
  }

  return {
    get locked() {
      return locked !== null;
    },
    // The next request id of a prefix: the counter grows by one per request.
    nextRequestId(prefix) {
      counter += 1;
      return `${prefix}.${counter.toString(36)}`;
    },
    manifest(signal) {
      return send("/api/v1/manifest", { method: "GET", signal }, "");
    },
    // Posts a data request and checks that the answer echoes its identity.
    async post(path, { requestId, snapshotId, query }, { signal, view = "" } = {}) {
      const body = { requestId, snapshotId };
      if (query !== undefined) body.query = query;
      const answer = await send(
        path,
        { method: "POST", signal, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) },
        view,
      );
      const value = answer.value;
      if (value === null || typeof value !== "object" || value.requestId !== requestId || value.snapshotId !== snapshotId) {
        throw identityMismatch();
      }
      return answer;
    },
    // Posts the handoff body as it is; the answer is the packet.
    handoff(body, signal) {
      return send(
        "/api/v1/handoff",
        { method: "POST", signal, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) },
        "",
      );
    },
  };
}
