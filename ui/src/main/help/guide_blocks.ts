// The blocks of a guide body: headings with anchors, paragraphs, lists, tables, call-outs,
// preformatted text and rules. Blank lines separate blocks.

import { inlineText, parseInline, type Inline } from "./guide_inline";

export type Alignment = "left" | "right" | "center" | "none";
export type CalloutKind = "note" | "tip" | "important";

export interface ListItem {
  content: Inline[];
  list?: ListBlock;
}

export interface ListBlock {
  kind: "ul" | "ol";
  start: number;
  items: ListItem[];
}

export type Block =
  | { kind: "h2" | "h3"; content: Inline[]; id: string }
  | { kind: "p"; content: Inline[] }
  | { kind: "hr" }
  | { kind: "pre"; lines: string[] }
  | { kind: "callout"; callout: CalloutKind | null; blocks: Block[] }
  | { kind: "table"; header: Inline[][]; align: Alignment[]; rows: Inline[][][] }
  | ListBlock;

const HEADING = /^(#{1,6})\s+(.*)$/;
const RULE = /^(?:-{3,}|\*{3,})\s*$/;
const FENCE = /^```/;
const LIST_MARKER = /^(\s*)([-*+]|\d{1,3}[.)])\s+(.*)$/;
const SEPARATOR_CELL = /^:?-{2,}:?$/;
const CALLOUT_WORDS: readonly [string, CalloutKind][] = [
  ["Note", "note"],
  ["Tip", "tip"],
  ["Important", "important"],
];

export function headingAnchor(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-|-$/g, "") || "section";
}

// Cells of a table line, split at bars outside code; "\|" is a literal bar.
export function splitCells(line: string): string[] {
  const text = line.trim();
  const cells: string[] = [];
  let current = "";
  let inCode = false;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text[i];
    if (ch === "\\" && text[i + 1] === "|") {
      // Kept escaped: the inline parse writes it as a bar.
      current += "\\|";
      i += 1;
    } else if (ch === "`") {
      inCode = !inCode;
      current += ch;
    } else if (ch === "|" && !inCode) {
      cells.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  cells.push(current);
  if (text.startsWith("|")) cells.shift();
  if (text.endsWith("|") && !text.endsWith("\\|") && cells.length > 0) cells.pop();
  return cells.map((cell) => cell.trim());
}

function isSeparator(line: string | undefined): boolean {
  if (line === undefined || !line.includes("-")) return false;
  const cells = splitCells(line);
  return cells.length > 0 && cells.every((cell) => SEPARATOR_CELL.test(cell));
}

function alignmentOf(cell: string): Alignment {
  const left = cell.startsWith(":");
  const right = cell.endsWith(":");
  if (left && right) return "center";
  if (left) return "left";
  if (right) return "right";
  return "none";
}

function isBlankLine(line: string): boolean {
  return line.trim() === "";
}

function indentOf(line: string): number {
  return line.length - line.trimStart().length;
}

function startsBlock(lines: readonly string[], at: number): boolean {
  const line = lines[at];
  return (
    HEADING.test(line) ||
    RULE.test(line) ||
    FENCE.test(line) ||
    line.startsWith(">") ||
    (line.startsWith("|") && isSeparator(lines[at + 1])) ||
    LIST_MARKER.test(line)
  );
}

function markerKind(marker: string): "ul" | "ol" {
  return /\d/.test(marker[0]) ? "ol" : "ul";
}

interface RawItem {
  text: string;
  list?: ListBlock;
}

function parseList(lines: readonly string[], from: number): { list: ListBlock; next: number } {
  const first = LIST_MARKER.exec(lines[from])!;
  const indent = first[1].length;
  const kind = markerKind(first[2]);
  const start = kind === "ol" ? parseInt(first[2], 10) : 1;
  const items: RawItem[] = [];
  let i = from;
  while (i < lines.length) {
    const line = lines[i];
    if (isBlankLine(line)) {
      let ahead = i + 1;
      while (ahead < lines.length && isBlankLine(lines[ahead])) ahead += 1;
      const marker = ahead < lines.length ? LIST_MARKER.exec(lines[ahead]) : null;
      if (!marker || marker[1].length < indent) break;
      if (marker[1].length === indent && markerKind(marker[2]) !== kind) break;
      i = ahead;
      continue;
    }
    const marker = LIST_MARKER.exec(line);
    if (marker && marker[1].length === indent) {
      if (markerKind(marker[2]) !== kind) break;
      items.push({ text: marker[3].trim() });
      i += 1;
      continue;
    }
    const current = items[items.length - 1];
    if (marker && marker[1].length > indent) {
      const nested = parseList(lines, i);
      if (!current.list) current.list = nested.list;
      else current.list.items.push(...nested.list.items);
      i = nested.next;
      continue;
    }
    if (marker) break;
    if (indentOf(line) > indent || (indentOf(line) === 0 && !startsBlock(lines, i))) {
      current.text += " " + line.trim();
      i += 1;
      continue;
    }
    break;
  }
  return {
    list: { kind, start, items: items.map((item) => ({ content: parseInline(item.text), list: item.list })) },
    next: i,
  };
}

// A call-out's kind comes from its first paragraph: "Note:", "Tip:" or "Important:", plain or bold.
function takeCalloutKind(blocks: Block[]): CalloutKind | null {
  const first = blocks[0];
  if (!first || first.kind !== "p") return null;
  const content = first.content;
  const head = content[0];
  for (const [word, kind] of CALLOUT_WORDS) {
    if (head?.kind === "text" && head.text.startsWith(word + ":")) {
      const rest = head.text.slice(word.length + 1).trimStart();
      content.splice(0, 1, ...(rest ? [{ kind: "text" as const, text: rest }] : []));
    } else if (head?.kind === "strong" && (inlineText(head.children) === word || inlineText(head.children) === word + ":")) {
      content.splice(0, 1);
      const next = content[0];
      if (inlineText(head.children) === word) {
        if (next?.kind !== "text" || !next.text.startsWith(":")) {
          content.unshift(head);
          continue;
        }
        next.text = next.text.slice(1);
      }
      if (next?.kind === "text") {
        next.text = next.text.trimStart();
        if (next.text === "") content.splice(0, 1);
      }
    } else {
      continue;
    }
    if (content.length === 0) blocks.shift();
    return kind;
  }
  return null;
}

export function parseBlocks(lines: readonly string[]): Block[] {
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i];
    if (isBlankLine(line)) {
      i += 1;
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      const text = heading[2].replace(/(?:^|\s+)#+\s*$/, "").trim();
      const content = parseInline(text);
      blocks.push({ kind: heading[1].length <= 2 ? "h2" : "h3", content, id: headingAnchor(inlineText(content)) });
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ kind: "hr" });
      i += 1;
      continue;
    }
    if (FENCE.test(line)) {
      let end = i + 1;
      while (end < lines.length && !FENCE.test(lines[end])) end += 1;
      blocks.push({ kind: "pre", lines: lines.slice(i + 1, end) });
      i = end + 1;
      continue;
    }
    if (line.startsWith(">")) {
      const inner: string[] = [];
      while (i < lines.length && lines[i].startsWith(">")) {
        inner.push(lines[i].replace(/^> ?/, ""));
        i += 1;
      }
      const content = parseBlocks(inner);
      const callout = takeCalloutKind(content);
      blocks.push({ kind: "callout", callout, blocks: content });
      continue;
    }
    if (line.startsWith("|") && isSeparator(lines[i + 1])) {
      const header = splitCells(line);
      const align = splitCells(lines[i + 1]).map(alignmentOf);
      while (align.length < header.length) align.push("none");
      align.length = header.length;
      const rows: Inline[][][] = [];
      i += 2;
      while (i < lines.length && lines[i].startsWith("|")) {
        const cells = splitCells(lines[i]).slice(0, header.length);
        while (cells.length < header.length) cells.push("");
        rows.push(cells.map(parseInline));
        i += 1;
      }
      blocks.push({ kind: "table", header: header.map(parseInline), align, rows });
      continue;
    }
    if (LIST_MARKER.test(line)) {
      const { list, next } = parseList(lines, i);
      blocks.push(list);
      i = next;
      continue;
    }
    const paragraph = [line.trim()];
    i += 1;
    while (i < lines.length && !isBlankLine(lines[i]) && !startsBlock(lines, i)) {
      paragraph.push(lines[i].trim());
      i += 1;
    }
    blocks.push({ kind: "p", content: parseInline(paragraph.join(" ")) });
  }
  return blocks;
}

function listText(list: ListBlock): string[] {
  const pieces: string[] = [];
  for (const item of list.items) {
    pieces.push(inlineText(item.content));
    if (item.list) pieces.push(...listText(item.list));
  }
  return pieces;
}

function blockPieces(block: Block): string[] {
  switch (block.kind) {
    case "h2":
    case "h3":
    case "p":
      return [inlineText(block.content)];
    case "ul":
    case "ol":
      return listText(block);
    case "table":
      return [block.header.map(inlineText).join(" "), ...block.rows.map((row) => row.map(inlineText).join(" "))];
    case "callout":
      return block.blocks.flatMap(blockPieces);
    case "pre":
      return block.lines;
    case "hr":
      return [];
  }
}

export function blocksText(blocks: readonly Block[]): string {
  return blocks.flatMap(blockPieces).join("\n");
}
