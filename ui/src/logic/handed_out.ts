// Values a server hands out anew with every request, by design: a URL elicitation's elicitationId,
// and the query of its URL (a state token, say). A replay compares what stays the same (the URL's
// scheme, host and path) and reads the new values as the recorded ones wherever the step's answer
// repeats them, so that a replay against the same server passes.
import type { Diff } from './compare';

/** One value handed out during a replayed step: what it is now and what it was when recorded. */
export interface HandedOut {
  what: 'elicitation id' | 'URL';
  now: string;
  recorded: string;
}

/** The part of a URL that a replay compares: scheme, host and path; null for text that is no URL. */
export function url_place(text: string): string | null {
  try {
    const u = new URL(text);
    return `${u.protocol}//${u.host}${u.pathname}`;
  } catch {
    return null;
  }
}

export const url_changed_note =
  "The URL's scheme, host or path changed (its query and fragment are not compared: a server may put a new token there on every request).";

type Obj = Record<string, unknown>;

/**
 * Adjusts the comparison of a URL elicitation's params (`diff`, from comparing them whole): a URL
 * at the same place is no difference; at another place the difference says why it counts. Answers
 * the adjusted differences and the values handed out anew.
 */
export function url_elicitation_diff(recorded: Obj, now: Obj, diff: Diff[]): { diff: Diff[]; handed_out: HandedOut[] } {
  const handed_out: HandedOut[] = [];
  if (recorded.mode !== 'url' || now.mode !== 'url') return { diff, handed_out };
  const [id_was, id_now] = [recorded.elicitationId, now.elicitationId];
  if (typeof id_was === 'string' && typeof id_now === 'string' && id_was !== id_now && id_now !== '')
    handed_out.push({ what: 'elicitation id', now: id_now, recorded: id_was });
  const [url_was, url_now] = [recorded.url, now.url];
  if (typeof url_was !== 'string' || typeof url_now !== 'string' || url_was === url_now) return { diff, handed_out };
  const place = url_place(url_now);
  if (place !== null && place === url_place(url_was)) {
    handed_out.push({ what: 'URL', now: url_now, recorded: url_was });
    return { diff: diff.filter((d) => d.path !== '/url'), handed_out };
  }
  return { diff: diff.map((d) => (d.path === '/url' ? { ...d, note: url_changed_note } : d)), handed_out };
}

/** `value` with every handed-out value in its texts replaced by the recorded one. */
export function as_recorded<T>(value: T, handed_out: HandedOut[]): T {
  // Longer values first, so that a URL holding an id is replaced whole.
  const pairs = handed_out.filter((h) => h.now !== '').sort((a, b) => b.now.length - a.now.length);
  if (pairs.length === 0) return value;
  const walk = (v: unknown): unknown => {
    if (typeof v === 'string') return pairs.reduce((s, h) => s.split(h.now).join(h.recorded), v);
    if (Array.isArray(v)) return v.map(walk);
    if (typeof v === 'object' && v !== null) return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, walk(x)]));
    return v;
  };
  return walk(value) as T;
}
