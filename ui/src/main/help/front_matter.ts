// The front-matter dialect of a guide file: "name: value" lines, bracketed or dashed lists,
// numbers, booleans and quoted or bare texts.

export type FrontMatterValue = string | number | boolean | string[];

export type FrontMatter = Map<string, FrontMatterValue>;

const FIELD_LINE = /^([A-Za-z_][A-Za-z0-9_-]*)\s*:\s*(.*)$/;
const LIST_ITEM_LINE = /^(?:\s+-\s*|-\s+)(.*)$/;
const NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/;

function unquote(raw: string): string {
  const text = raw.trim();
  if (text.length >= 2 && text.startsWith('"') && text.endsWith('"')) {
    return text.slice(1, -1).replace(/\\(["\\])/g, "$1");
  }
  if (text.length >= 2 && text.startsWith("'") && text.endsWith("'")) {
    return text.slice(1, -1).replace(/''/g, "'");
  }
  return text;
}

// Splits a bracketed list at commas that stand outside quotes.
function listItems(inner: string): string[] {
  const items: string[] = [];
  let current = "";
  let quote: string | null = null;
  for (let i = 0; i < inner.length; i += 1) {
    const ch = inner[i];
    if (quote) {
      current += ch;
      if (quote === '"' && ch === "\\" && i + 1 < inner.length) {
        current += inner[i + 1];
        i += 1;
      } else if (ch === quote) {
        quote = null;
      }
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      current += ch;
    } else if (ch === ",") {
      items.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  items.push(current);
  return items.map(unquote).filter((item) => item !== "");
}

export function parseValue(raw: string): FrontMatterValue {
  const text = raw.trim();
  if (text.startsWith("[") && text.endsWith("]")) return listItems(text.slice(1, -1));
  if (NUMBER.test(text)) return Number(text);
  if (text === "true") return true;
  if (text === "false") return false;
  return unquote(text);
}

export type FrontMatterResult = { ok: true; fields: FrontMatter } | { ok: false; error: string };

export function parseFrontMatter(source: string): FrontMatterResult {
  const fields: FrontMatter = new Map();
  let openList: string[] | null = null;
  for (const line of source.split("\n")) {
    const trimmed = line.trim();
    if (trimmed === "" || trimmed.startsWith("#")) continue;
    const field = FIELD_LINE.exec(line.trimStart());
    if (field && !LIST_ITEM_LINE.test(line)) {
      const value = field[2].trim();
      if (value === "") {
        openList = [];
        fields.set(field[1], openList);
      } else {
        openList = null;
        fields.set(field[1], parseValue(value));
      }
      continue;
    }
    const item = LIST_ITEM_LINE.exec(line);
    if (item && openList) {
      const value = unquote(item[1]);
      if (value !== "") openList.push(value);
      continue;
    }
    return { ok: false, error: `cannot read front matter line: ${trimmed}` };
  }
  return { ok: true, fields };
}
