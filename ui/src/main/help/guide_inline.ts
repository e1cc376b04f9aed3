// Inline content of a guide: text, strong, emphasis, code, key caps and the live dictation
// shortcut (written <kbd>{hotkey}</kbd>: the keys the user has set, drawn when shown). The parse gives nodes,
// never markup, so that a guide cannot write into the page.

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "strong"; children: Inline[] }
  | { kind: "em"; children: Inline[] }
  | { kind: "code"; text: string }
  | { kind: "kbd"; text: string }
  | { kind: "hotkey" };

const ESCAPABLE = new Set(["\\", "`", "*", "_", "<", ">", "|", "[", "]", "#", "!", "-"]);
const WORD_CHAR = /[\p{L}\p{N}]/u;
const KBD_OPEN = /^<kbd>/i;
const KBD_CLOSE = /<\/kbd>/i;
const TAG = /<[^>]*>/g;
const SPECIAL = /[\\`*_<]/g;
const LIVE_HOTKEY = "{hotkey}";
// What the live shortcut reads as in plain text (the search index, headings).
export const HOTKEY_TEXT = "dictation shortcut";

function isWordChar(ch: string | undefined): boolean {
  return ch !== undefined && WORD_CHAR.test(ch);
}

function isBlank(ch: string | undefined): boolean {
  return ch === undefined || /\s/.test(ch);
}

// Where a single delimiter closes: not doubled, and for "_" not inside a word.
function closingSingle(text: string, from: number, mark: string): number {
  for (let at = from; at < text.length; at += 1) {
    if (text[at] === "\\") {
      at += 1;
      continue;
    }
    if (text[at] !== mark) continue;
    if (text[at + 1] === mark) {
      at += 1;
      continue;
    }
    if (mark === "_" && isWordChar(text[at + 1])) continue;
    return at;
  }
  return -1;
}

function closingPair(text: string, from: number, pair: string): number {
  for (let at = from; at < text.length - 1; at += 1) {
    if (text[at] === "\\") {
      at += 1;
      continue;
    }
    if (text.startsWith(pair, at)) return at;
  }
  return -1;
}

export function parseInline(text: string): Inline[] {
  const nodes: Inline[] = [];
  let plain = "";
  const flush = () => {
    if (plain !== "") nodes.push({ kind: "text", text: plain });
    plain = "";
  };
  let i = 0;
  while (i < text.length) {
    // Runs of ordinary characters are taken whole.
    SPECIAL.lastIndex = i;
    const special = SPECIAL.exec(text);
    const next = special ? special.index : text.length;
    if (next > i) {
      plain += text.slice(i, next);
      i = next;
      continue;
    }
    const ch = text[i];
    if (ch === "\\" && ESCAPABLE.has(text[i + 1])) {
      plain += text[i + 1];
      i += 2;
      continue;
    }
    if (ch === "`") {
      const end = text.indexOf("`", i + 1);
      if (end > i) {
        flush();
        nodes.push({ kind: "code", text: text.slice(i + 1, end) });
        i = end + 1;
        continue;
      }
    }
    if (ch === "<" && KBD_OPEN.test(text.slice(i, i + 5))) {
      const rest = text.slice(i + 5);
      const close = KBD_CLOSE.exec(rest);
      if (close) {
        flush();
        const keys = rest.slice(0, close.index).replace(TAG, "");
        nodes.push(keys === LIVE_HOTKEY ? { kind: "hotkey" } : { kind: "kbd", text: keys });
        i += 5 + close.index + close[0].length;
        continue;
      }
    }
    if ((ch === "*" || ch === "_") && text[i + 1] === ch && !isBlank(text[i + 2])) {
      const end = closingPair(text, i + 2, ch + ch);
      if (end > i + 2) {
        flush();
        nodes.push({ kind: "strong", children: parseInline(text.slice(i + 2, end)) });
        i = end + 2;
        continue;
      }
    }
    if ((ch === "*" || ch === "_") && text[i + 1] !== ch && !isBlank(text[i + 1]) && !(ch === "_" && isWordChar(text[i - 1]))) {
      const end = closingSingle(text, i + 1, ch);
      if (end > i + 1) {
        flush();
        nodes.push({ kind: "em", children: parseInline(text.slice(i + 1, end)) });
        i = end + 1;
        continue;
      }
    }
    plain += ch;
    i += 1;
  }
  flush();
  return nodes;
}

export function inlineText(nodes: readonly Inline[]): string {
  let text = "";
  for (const node of nodes) {
    text += node.kind === "strong" || node.kind === "em" ? inlineText(node.children) : node.kind === "hotkey" ? HOTKEY_TEXT : node.text;
  }
  return text;
}
