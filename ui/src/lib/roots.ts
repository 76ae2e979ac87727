import { kept_store, Store } from './store';

/** A root the page offers to servers. */
export interface RootEntry {
  uri: string;
  name: string;
}

function read_roots(raw: unknown): RootEntry[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((r) =>
    typeof r === 'object' && r !== null && typeof (r as RootEntry).uri === 'string'
      ? [{ uri: (r as RootEntry).uri, name: typeof (r as RootEntry).name === 'string' ? (r as RootEntry).name : '' }]
      : [],
  );
}

/** The roots this browser offers to servers, kept in its local storage. */
export const roots = kept_store<RootEntry[]>(globalThis.localStorage, 'vireon.roots', [], read_roots);

/** When the server asked for the roots (roots/list), newest last, and under which request of ours. */
export const roots_asked = new Store<{ time: number; origin: string | null }[]>([]);
