export const LOAN_DAYS = 14;

export interface Book {
  isbn: string;
  title: string;
  holder?: string;
  dueBack?: Date;
}

export class Shelf {
  private readonly books = new Map<string, Book>();

  add(book: Book): void {
    this.books.set(book.isbn, { ...book });
  }

  list(): Book[] {
    return [...this.books.values()].sort((a, b) => a.title.localeCompare(b.title));
  }

  lend(isbn: string, holder: string, today: Date): Book {
    const book = this.books.get(isbn);
    if (!book) throw new Error(`unknown book ${isbn}`);
    if (book.holder) throw new Error(`${book.title} is already on loan`);
    book.holder = holder;
    book.dueBack = new Date(today.getTime() + LOAN_DAYS * 24 * 60 * 60 * 1000);
    return { ...book };
  }

  giveBack(isbn: string): void {
    const book = this.books.get(isbn);
    if (!book) throw new Error(`unknown book ${isbn}`);
    delete book.holder;
    delete book.dueBack;
  }
}
