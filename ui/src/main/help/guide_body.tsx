// A guide body drawn from its blocks: every text becomes a text node, never markup.

import { createContext, type JSX } from "preact";
import { useContext } from "preact/hooks";
import { KeyCaps } from "../../shared/components";
import { hotkeyLabels } from "../../shared/format";
import { DEFAULT_HOTKEY } from "../../shared/settings";
import type { Block, ListBlock } from "./guide_blocks";
import type { Inline } from "./guide_inline";

// The dictation shortcut the user has set, for the guides that name it.
export const LiveHotkey = createContext<string>(DEFAULT_HOTKEY);

function HotkeyCaps() {
  return <KeyCaps labels={hotkeyLabels(useContext(LiveHotkey))} />;
}

const CALLOUT_LABELS = { note: "Note", tip: "Tip", important: "Important" } as const;

export function InlineContent({ nodes }: { nodes: readonly Inline[] }) {
  return (
    <>
      {nodes.map((node, index) => {
        switch (node.kind) {
          case "text":
            return node.text;
          case "strong":
            return <strong key={index}><InlineContent nodes={node.children} /></strong>;
          case "em":
            return <em key={index}><InlineContent nodes={node.children} /></em>;
          case "code":
            return <code key={index}>{node.text}</code>;
          case "kbd":
            return <kbd key={index} class="mt-keycap">{node.text}</kbd>;
          case "hotkey":
            return <HotkeyCaps key={index} />;
        }
      })}
    </>
  );
}

function ListView({ list }: { list: ListBlock }) {
  const items = list.items.map((item, index) => (
    <li key={index}>
      <InlineContent nodes={item.content} />
      {item.list ? <ListView list={item.list} /> : null}
    </li>
  ));
  return list.kind === "ol" ? <ol start={list.start}>{items}</ol> : <ul>{items}</ul>;
}

function BlockView({ block }: { block: Block }): JSX.Element {
  switch (block.kind) {
    case "h2":
      return <h2 id={`h-${block.id}`}><InlineContent nodes={block.content} /></h2>;
    case "h3":
      return <h3 id={`h-${block.id}`}><InlineContent nodes={block.content} /></h3>;
    case "p":
      return <p><InlineContent nodes={block.content} /></p>;
    case "hr":
      return <hr />;
    case "pre":
      return <pre>{block.lines.join("\n")}</pre>;
    case "ul":
    case "ol":
      return <ListView list={block} />;
    case "callout":
      return (
        <aside class={`help-callout ${block.callout ?? "quote"}`}>
          {block.callout ? <strong class="help-callout-label">{CALLOUT_LABELS[block.callout]}</strong> : null}
          <GuideBlocks blocks={block.blocks} />
        </aside>
      );
    case "table": {
      const style = (column: number) => (block.align[column] === "none" ? undefined : { textAlign: block.align[column] });
      return (
        <table class="help-table">
          <thead>
            <tr>{block.header.map((cell, column) => <th key={column} style={style(column)}><InlineContent nodes={cell} /></th>)}</tr>
          </thead>
          <tbody>
            {block.rows.map((row, index) => (
              <tr key={index}>{row.map((cell, column) => <td key={column} style={style(column)}><InlineContent nodes={cell} /></td>)}</tr>
            ))}
          </tbody>
        </table>
      );
    }
  }
}

export function GuideBlocks({ blocks }: { blocks: readonly Block[] }) {
  return <>{blocks.map((block, index) => <BlockView key={index} block={block} />)}</>;
}
