import { createServer } from "node:http";
import { Shelf } from "./shelf.js";

const shelf = new Shelf();

createServer((req, res) => {
  const [, books, isbn, action] = (req.url ?? "/").split("/");
  try {
    if (req.method === "GET" && books === "books" && !isbn) {
      res.end(JSON.stringify(shelf.list()));
    } else if (req.method === "POST" && books === "books" && action === "loan") {
      res.end(JSON.stringify(shelf.lend(isbn, req.headers["x-user"]?.toString() ?? "anonymous", new Date())));
    } else if (req.method === "POST" && books === "books" && action === "return") {
      shelf.giveBack(isbn);
      res.end("{}");
    } else {
      res.statusCode = 404;
      res.end();
    }
  } catch (e) {
    res.statusCode = 409;
    res.end(JSON.stringify({ error: (e as Error).message }));
  }
}).listen(8080);
