import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { kept_store, session_storage } from '../lib/store';

export type Direction = 'out' | 'in';
export type MessageKind = 'request' | 'response' | 'error' | 'notification' | 'transport';

export interface ProtocolEntry {
  seq: number;
  time: number;
  dir: Direction;
  kind: MessageKind;
  method?: string;
  id?: string | number;
  duration_ms?: number;
  message: unknown;
}

const max_entries = 5000;
// What a reload keeps: the newest entries, up to about this many characters, each cut to the second figure.
const kept_chars = 1_500_000;
const kept_message_chars = 20_000;

/** The newest entries that fit the budget of session storage; an entry too large keeps its start as text. */
export function entries_to_keep(entries: ProtocolEntry[], budget = kept_chars, per_message = kept_message_chars): ProtocolEntry[] {
  const out: ProtocolEntry[] = [];
  let used = 0;
  for (let i = entries.length - 1; i >= 0; i--) {
    const e = entries[i];
    const text = typeof e.message === 'string' ? e.message : JSON.stringify(e.message);
    const kept = text.length > per_message ? { ...e, message: `(cut to ${per_message} of ${text.length} characters when the page reloaded) ${text.slice(0, per_message)}` } : e;
    used += Math.min(text.length, per_message) + 120;
    if (used > budget) break;
    out.push(kept);
  }
  return out.reverse();
}

function read_entries(raw: unknown): ProtocolEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter((e): e is ProtocolEntry => typeof e === 'object' && e !== null && typeof (e as ProtocolEntry).seq === 'number' && typeof (e as ProtocolEntry).time === 'number');
}

// Every JSON-RPC message that went out or came in, newest last.
export class ProtocolLog {
  /** Kept in session storage, so that a reload does not lose what was seen. */
  readonly entries = kept_store<ProtocolEntry[]>(session_storage, 'vireon.protocol', [], read_entries, { debounce_ms: 400, shape: (l) => entries_to_keep(l) });
  private seq_ = this.entries.get().reduce((m, e) => Math.max(m, e.seq), 0);
  private readonly pending_ = new Map<string, { method: string; time: number }>();

  private push(entry: Omit<ProtocolEntry, 'seq'>): void {
    const next = [...this.entries.get(), { ...entry, seq: ++this.seq_ }];
    this.entries.set(next.length > max_entries ? next.slice(next.length - max_entries) : next);
  }

  record(dir: Direction, message: JSONRPCMessage): void {
    const time = Date.now();
    const m = message as { id?: string | number; method?: string; error?: unknown };
    const has_id = m.id !== undefined && m.id !== null;
    if (typeof m.method === 'string') {
      if (has_id) {
        this.pending_.set(`${dir}:${String(m.id)}`, { method: m.method, time });
        this.push({ time, dir, kind: 'request', method: m.method, id: m.id, message });
      } else {
        this.push({ time, dir, kind: 'notification', method: m.method, message });
      }
      return;
    }
    // An answer travels the other way from its request.
    const key = `${dir === 'in' ? 'out' : 'in'}:${String(m.id)}`;
    const request = has_id ? this.pending_.get(key) : undefined;
    if (request) this.pending_.delete(key);
    this.push({
      time,
      dir,
      kind: m.error !== undefined ? 'error' : 'response',
      method: request?.method,
      id: m.id,
      duration_ms: request ? time - request.time : undefined,
      message,
    });
  }

  transport_event(text: string): void {
    this.push({ time: Date.now(), dir: 'in', kind: 'transport', message: text });
  }

  clear(): void {
    this.entries.set([]);
  }
}

/** Every word of the filter must occur; `dir:in`, `dir:out` and `kind:...` pick by direction and kind. */
export function entry_matches(entry: ProtocolEntry, filter: string): boolean {
  const f = filter.trim().toLowerCase();
  if (f === '') return true;
  const hay = `dir:${entry.dir} kind:${entry.kind} ${entry.method ?? ''} ${JSON.stringify(entry.message)}`.toLowerCase();
  return f.split(/\s+/).every((word) => hay.includes(word));
}
