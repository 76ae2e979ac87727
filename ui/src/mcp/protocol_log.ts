import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { Store } from '../lib/store';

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

// Every JSON-RPC message that went out or came in, newest last.
export class ProtocolLog {
  readonly entries = new Store<ProtocolEntry[]>([]);
  private seq_ = 0;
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
