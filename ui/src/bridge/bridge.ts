// The page bridge: every page gets it before its own scripts run. It carries the window's token
// (from the address's fragment) in a header on every call, and reads the window's event stream
// with fetch so that the token never appears in a request line.

import type { BackendEvent, PageBridge, PageFunction } from "../shared/bridge_types";
import { createPageStorage, type StorageChangeEvent } from "./page_storage";
import { createPluginApi } from "./plugin_api";
import { replyText } from "./reply_text";

const TOKEN_HEADER = "X-Window-Token";
const RECONNECT_DELAY_MS = 1000;
// The back end's event with another window's storage changes; the bridge takes it itself.
const STORAGE_CHANGED_EVENT = "storage-changed";

interface StreamMessage {
  type: "event" | "call";
  event?: string;
  payload?: unknown;
  function?: string;
  args?: unknown[];
}

(() => {
  const fragment = new URLSearchParams(window.location.hash.slice(1));
  const token = fragment.get("token") ?? "";

  const listeners = new Map<string, Set<(event: BackendEvent) => void>>();
  const pageFunctions = new Map<string, PageFunction>();
  // Calls that arrive before the page has named the function wait for it, in order.
  const waitingCalls = new Map<string, unknown[][]>();

  async function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    const response = await fetch(`/invoke/${encodeURIComponent(command)}`, {
      method: "POST",
      headers: { [TOKEN_HEADER]: token, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    const text = await replyText(response);
    let value: unknown = null;
    try {
      value = text === "" ? null : JSON.parse(text);
    } catch {
      value = text;
    }
    if (!response.ok) throw typeof value === "string" ? value : String(text);
    return value as T;
  }

  async function listen<T>(event: string, handler: (e: BackendEvent<T>) => void): Promise<() => void> {
    const set = listeners.get(event) ?? new Set();
    const wrapped = handler as (e: BackendEvent) => void;
    set.add(wrapped);
    listeners.set(event, set);
    return () => {
      set.delete(wrapped);
    };
  }

  function callPageFunction(name: string, args: unknown[]): void {
    const fn = pageFunctions.get(name);
    if (!fn) {
      const queue = waitingCalls.get(name) ?? [];
      queue.push(args);
      waitingCalls.set(name, queue);
      return;
    }
    try {
      (fn as (...a: unknown[]) => unknown)(...args);
    } catch (error) {
      console.error(`page function ${name} failed`, error);
    }
  }

  const storageLink = createPageStorage(invoke);

  function deliver(message: StreamMessage): void {
    if (message.type === "event" && message.event === STORAGE_CHANGED_EVENT) {
      storageLink.applyRemote(message.payload as StorageChangeEvent);
    } else if (message.type === "call" && typeof message.function === "string") {
      callPageFunction(message.function, Array.isArray(message.args) ? message.args : []);
    } else if (message.type === "event" && typeof message.event === "string") {
      const event: BackendEvent = { event: message.event, payload: message.payload ?? null };
      for (const handler of [...(listeners.get(message.event) ?? [])]) {
        try {
          handler(event);
        } catch (error) {
          console.error(`listener of ${message.event} failed`, error);
        }
      }
    }
  }

  // One server-sent message is "data:" lines ended by an empty line; ":" lines are comments.
  function handleBlock(block: string): void {
    const data = block
      .split("\n")
      .filter((line) => line.startsWith("data:"))
      .map((line) => line.slice(5).replace(/^ /, ""))
      .join("\n");
    if (data === "") return;
    try {
      deliver(JSON.parse(data) as StreamMessage);
    } catch (error) {
      console.error("unreadable event", error);
    }
  }

  async function readEvents(): Promise<void> {
    for (let attempt = 0; ; attempt++) {
      try {
        const response = await fetch("/events", { headers: { [TOKEN_HEADER]: token } });
        if (!response.ok || !response.body) {
          if (attempt === 0) storageLink.unreachable();
        } else {
          // The stream is registered: from now on no storage change can pass this window by.
          storageLink.streamOpened();
          const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
          let buffer = "";
          for (;;) {
            const { value, done } = await reader.read();
            if (done) break;
            buffer += value.replace(/\r\n/g, "\n");
            let end: number;
            while ((end = buffer.indexOf("\n\n")) >= 0) {
              handleBlock(buffer.slice(0, end));
              buffer = buffer.slice(end + 2);
            }
          }
        }
      } catch {
        // The back end is away for a moment (closing, or a reload): try again below.
        if (attempt === 0) storageLink.unreachable();
      }
      await new Promise((resolve) => setTimeout(resolve, RECONNECT_DELAY_MS));
    }
  }

  const bridge: PageBridge = {
    invoke,
    storage: storageLink.storage,
    ...createPluginApi(invoke, listen),
    listen,
    registerPageFunction(name: string, fn: PageFunction) {
      pageFunctions.set(name, fn);
      const queue = waitingCalls.get(name);
      if (queue) {
        waitingCalls.delete(name);
        for (const args of queue) callPageFunction(name, args);
      }
    },
  };
  Object.defineProperty(window, "marrowtindle", { value: Object.freeze(bridge) });
  void readEvents();
})();
