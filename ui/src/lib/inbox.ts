import type { Answer } from '../logic/test_doc';
import { Store } from './store';

/** A request of the server's that waits for the person. */
export interface InboxItem {
  id: number;
  method: string;
  params: Record<string, unknown>;
  received: number;
  /** The request of ours that the server asked it under ("tools/call echo"), when known. */
  origin: string | null;
  /** The id of our task, when the server asked for it to run as a task. */
  task_id: string | null;
  /** The server's JSON-RPC id of the request. */
  request_id: string | number | null;
  /** The JSON-RPC id of the request of ours that it came under, when known. */
  under: string | null;
  /** The server's task it belongs to (its related task, or the task whose result it came with). */
  follows_task: string | null;
  /** Sends the answer; the item leaves the inbox. */
  answer: (a: Answer, outcome: string) => void;
  /** Ends the item without an answer of the person's (the server or the call gave up on it). */
  end: (outcome: string) => void;
}

/** A request that left the inbox, and how. */
export interface SettledItem {
  id: number;
  method: string;
  params: Record<string, unknown>;
  origin: string | null;
  received: number;
  settled: number;
  outcome: string;
  /** Ended without the person's answer: it could no longer be answered. */
  ended: boolean;
  /** For URL elicitations: when the server said the flow had finished. */
  completed_at?: number;
}

let seq = 0;
const kept_settled = 20;

export const inbox = new Store<InboxItem[]>([]);
export const inbox_settled = new Store<SettledItem[]>([]);
export const inbox_open = new Store<boolean>(false);
// Opened by a request's arrival rather than by the person: it closes again once emptied.
let opened_by_arrival = false;
inbox_open.subscribe(() => (opened_by_arrival = false));

export function inbox_add(item: Omit<InboxItem, 'id' | 'received'>): InboxItem {
  const full = { ...item, id: ++seq, received: Date.now() };
  if (!inbox_open.get()) {
    inbox_open.set(true);
    opened_by_arrival = true;
  }
  inbox.update((list) => [...list, full]);
  return full;
}

/** Takes an item out of the inbox (answered, or ended without an answer) and keeps a note of it. */
export function inbox_settle(id: number, outcome: string, ended = false): void {
  const item = inbox.get().find((i) => i.id === id);
  if (!item) return;
  inbox.update((list) => list.filter((i) => i.id !== id));
  const { method, params, origin, received } = item;
  inbox_settled.update((list) => [{ id, method, params, origin, received, settled: Date.now(), outcome, ended }, ...list].slice(0, kept_settled));
  if (inbox.get().length === 0 && opened_by_arrival) inbox_open.set(false);
}

/** notifications/elicitation/complete: marks the URL elicitation of that id. */
export function elicitation_completed(elicitation_id: string): boolean {
  let found = false;
  inbox_settled.update((list) =>
    list.map((s) => {
      if (s.params.elicitationId !== elicitation_id || s.completed_at !== undefined) return s;
      found = true;
      return { ...s, completed_at: Date.now() };
    }),
  );
  return found;
}
