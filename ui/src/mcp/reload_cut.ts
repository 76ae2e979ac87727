// What a reload of the page cuts off: the person's calls still on their way (no answer will reach
// the new page), and the server's requests that waited in the inbox (the page refuses them as it
// goes). Both are kept in session storage, so that the page after the reload can say so.
import { kept_store, session_storage, Store } from '../lib/store';

export interface CallInFlight {
  id: number;
  /** "tools/call echo" */
  label: string;
  /** Its arguments as JSON, cut short. */
  args: string;
  started: number;
}

export interface RefusedOnUnload {
  method: string;
  /** The call it was asked under, when known. */
  origin: string | null;
}

export interface ReloadCut {
  calls: CallInFlight[];
  refused: RefusedOnUnload[];
}

const args_chars = 240;

function read_calls(raw: unknown): CallInFlight[] {
  if (!Array.isArray(raw)) return [];
  return raw.filter(
    (c): c is CallInFlight => typeof c === 'object' && c !== null && typeof c.label === 'string' && typeof c.args === 'string' && typeof c.started === 'number',
  );
}

function read_refused(raw: unknown): RefusedOnUnload[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((r) =>
    typeof r === 'object' && r !== null && typeof r.method === 'string'
      ? [{ method: r.method as string, origin: typeof r.origin === 'string' ? (r.origin as string) : null }]
      : [],
  );
}

const in_flight = kept_store<CallInFlight[]>(session_storage, 'vireon.in-flight', [], read_calls);
const refused = kept_store<RefusedOnUnload[]>(session_storage, 'vireon.refused-on-unload', [], read_refused);

/** What the reload before this page cut off; null when it cut off nothing, or once dismissed. */
export const reload_cut = new Store<ReloadCut | null>(
  in_flight.get().length > 0 || refused.get().length > 0 ? { calls: in_flight.get(), refused: refused.get() } : null,
);
in_flight.set([]);
refused.set([]);

/** A JSON text cut to `max` characters. */
export function brief_json(value: unknown, max = args_chars): string {
  let text: string;
  try {
    text = JSON.stringify(value) ?? '';
  } catch {
    text = String(value);
  }
  return text.length > max ? `${text.slice(0, max)}…` : text;
}

let seq = 0;

/** Notes a call of the person's as on its way; answers the function that notes its end. */
export function track_call(label: string, args: unknown): () => void {
  const id = ++seq;
  in_flight.update((list) => [...list, { id, label, args: brief_json(args), started: Date.now() }]);
  return () => in_flight.update((list) => list.filter((c) => c.id !== id));
}

/** Notes the server's requests that the page refused as it went away. */
export function note_refused_on_unload(list: RefusedOnUnload[]): void {
  if (list.length > 0) refused.set(list);
}
