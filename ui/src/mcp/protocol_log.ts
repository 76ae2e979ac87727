import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { kept_store, session_storage, Store } from '../lib/store';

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
  /** The length of the message as JSON text. */
  size?: number;
  /** The start of that text, for a one-line view. */
  preview?: string;
}

/** What the log keeps: at most this many entries, holding at most this many characters of message text. */
export const log_limits = { entries: 5000, chars: 50_000_000 };
const preview_chars = 300;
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
    // Size and preview are measured again when read back.
    const { size: _size, preview: _preview, ...plain } = e;
    const kept =
      text.length > per_message
        ? { ...plain, message: `(cut to ${per_message} of ${text.length} characters when the page reloaded) ${text.slice(0, per_message)}` }
        : plain;
    used += Math.min(text.length, per_message) + 120;
    if (used > budget) break;
    out.push(kept);
  }
  return out.reverse();
}

function read_entries(raw: unknown): ProtocolEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (e): e is ProtocolEntry =>
      typeof e === 'object' && e !== null && typeof (e as ProtocolEntry).seq === 'number' && typeof (e as ProtocolEntry).time === 'number',
  );
}

/**
 * The start of a long text as a text of its own. (A slice of a string can keep the whole string
 * alive, which here is the message written out in full: a second copy of every large message.)
 */
export function text_start(text: string, max: number): string {
  return text.length > max ? (JSON.parse(JSON.stringify(`${text.slice(0, max)}…`)) as string) : text;
}

/** The entry with its size and preview, measured once. */
function measured(e: ProtocolEntry): ProtocolEntry {
  if (e.size !== undefined && e.preview !== undefined) return e;
  const text = typeof e.message === 'string' ? e.message : (JSON.stringify(e.message) ?? '');
  return { ...e, size: text.length, preview: text_start(text, preview_chars) };
}

// Every JSON-RPC message that went out or came in, newest last: the newest that fit the limits.
// The log holds the very message objects that the client got, so a large result is in memory
// once, shared by the log and the screen that shows it.
export class ProtocolLog {
  /** Kept in session storage, so that a reload does not lose what was seen. */
  readonly entries = kept_store<ProtocolEntry[]>(session_storage, 'vireon.protocol', [], (raw) => read_entries(raw).map(measured), {
    debounce_ms: 400,
    shape: (l) => entries_to_keep(l),
  });
  /** How many older entries were dropped to stay within the limits. */
  readonly dropped = new Store<number>(0);
  private seq_ = this.entries.get().reduce((m, e) => Math.max(m, e.seq), 0);
  private chars_ = this.entries.get().reduce((n, e) => n + (e.size ?? 0), 0);
  private readonly pending_ = new Map<string, { method: string; time: number }>();

  constructor(private readonly limits_ = log_limits) {}

  private push(entry: Omit<ProtocolEntry, 'seq'>): void {
    const added = measured({ ...entry, seq: ++this.seq_ });
    const list = [...this.entries.get(), added];
    this.chars_ += added.size ?? 0;
    let drop = 0;
    while (drop < list.length - 1 && (list.length - drop > this.limits_.entries || this.chars_ > this.limits_.chars)) this.chars_ -= list[drop++].size ?? 0;
    if (drop > 0) this.dropped.update((n) => n + drop);
    this.entries.set(drop > 0 ? list.slice(drop) : list);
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
    this.chars_ = 0;
    this.dropped.set(0);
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
