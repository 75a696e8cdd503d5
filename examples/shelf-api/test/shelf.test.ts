import { test } from "node:test";
import assert from "node:assert/strict";
import { LOAN_DAYS, Shelf } from "../src/shelf.js";

test("a loan is due back after the loan period", () => {
  const shelf = new Shelf();
  shelf.add({ isbn: "978-0", title: "Refactoring" });
  const today = new Date("2026-03-02T09:00:00Z");
  const loan = shelf.lend("978-0", "ana", today);
  assert.equal(loan.dueBack?.getTime(), today.getTime() + LOAN_DAYS * 86_400_000);
});

test("a book on loan cannot be lent again", () => {
  const shelf = new Shelf();
  shelf.add({ isbn: "978-1", title: "Domain Modeling" });
  shelf.lend("978-1", "ana", new Date());
  assert.throws(() => shelf.lend("978-1", "ben", new Date()), /already on loan/);
});
