export { type Book, shelve } from "./shelve";
export const version = "1";
