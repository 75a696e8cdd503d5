export const version = "1";
export const extra = 2;
