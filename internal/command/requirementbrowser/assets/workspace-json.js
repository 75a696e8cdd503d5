// JSON parsing that keeps every number exact. A number that is a safe integer
// written as itself becomes a JavaScript number; any other number (a fraction,
// an exponent, -0, an integer beyond 2^53) stays its raw JSON text where the
// browser offers raw JSON values, and the parse fails where it does not.

const rawJSONSupported = typeof JSON.rawJSON === "function" && typeof JSON.isRawJSON === "function";

export class ExactJSONError extends Error {}

export function parseExactJSON(text) {
  return JSON.parse(text, function revive(key, value, context) {
    if (typeof value !== "number") return value;
    const source = context && typeof context.source === "string" ? context.source : null;
    if (source === null) throw new ExactJSONError("this browser cannot read JSON numbers exactly");
    if (Number.isSafeInteger(value) && String(value) === source) return value;
    if (!rawJSONSupported) throw new ExactJSONError(`JSON number ${source} cannot be read exactly`);
    return JSON.rawJSON(source);
  });
}

// True for a number kept as raw JSON text.
export function isRawNumber(value) {
  return rawJSONSupported && value !== null && typeof value === "object" && JSON.isRawJSON(value);
}

// The text of a value as shown on the page: raw numbers as they were written.
export function displayValue(value) {
  if (value === null || value === undefined) return "";
  if (isRawNumber(value)) return value.rawJSON;
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

// An integer count of an answer: a number, or 0 for anything else.
export function count(value) {
  return typeof value === "number" && Number.isSafeInteger(value) ? value : 0;
}
