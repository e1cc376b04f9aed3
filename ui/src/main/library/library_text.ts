// How the Library shows a text: where a preview starts and which parts the query marks.

const PREVIEW_LEAD = 40;
const PREVIEW_BEFORE = 30;
const SPECIAL = /[.*+?^${}()|[\]\\]/g;
const BLANKS = /\s+/;

// Where the row's preview begins: 30 characters before the query's first match when that match
// lies more than 40 characters in, else 0.
export function previewStart(text: string, query: string): number {
  const needle = query.trim().toLowerCase();
  if (needle === "") return 0;
  const at = text.toLowerCase().indexOf(needle);
  return at > PREVIEW_LEAD ? at - PREVIEW_BEFORE : 0;
}

export interface TextPart {
  text: string;
  marked: boolean;
}

let lastQuery = "";
let lastPattern: RegExp | null = null;

function queryPattern(query: string): RegExp | null {
  if (query === lastQuery) return lastPattern;
  const words = query.split(BLANKS).filter((word) => word !== "");
  lastQuery = query;
  lastPattern = words.length === 0 ? null : new RegExp(`(${words.map((word) => word.replace(SPECIAL, "\\$&")).join("|")})`, "gi");
  return lastPattern;
}

// The text cut into parts, every case-insensitive occurrence of one of the query's words marked.
export function markedParts(text: string, query: string): TextPart[] {
  const pattern = queryPattern(query);
  if (!pattern) return [{ text, marked: false }];
  const parts: TextPart[] = [];
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    const at = match.index ?? 0;
    if (at > last) parts.push({ text: text.slice(last, at), marked: false });
    parts.push({ text: match[0], marked: true });
    last = at + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), marked: false });
  return parts;
}
