export interface Book { title: string }
export function shelve(b: Book) {}
