import { useEffect, useState } from 'preact/hooks';

// A value that screens can watch; set() replaces it and tells every watcher.
export class Store<T> {
  private value_: T;
  private readonly watchers_ = new Set<(v: T) => void>();

  constructor(initial: T) {
    this.value_ = initial;
  }

  get(): T {
    return this.value_;
  }

  set(next: T): void {
    this.value_ = next;
    for (const w of [...this.watchers_]) w(next);
  }

  update(change: (v: T) => T): void {
    this.set(change(this.value_));
  }

  subscribe(watcher: (v: T) => void): () => void {
    this.watchers_.add(watcher);
    return () => this.watchers_.delete(watcher);
  }
}

export function use_store<T>(store: Store<T>): T {
  const [value, set_value] = useState(store.get());
  useEffect(() => {
    set_value(store.get());
    return store.subscribe(set_value);
  }, [store]);
  return value;
}

/** How a kept store writes: at most once per `debounce_ms`, and `shape` makes what is written (a bounded copy, say). */
export interface KeptOptions<T> {
  debounce_ms?: number;
  shape?: (v: T) => unknown;
}

/** The browser's storages, where the page has them (unit tests run without). */
export const local_storage: Storage | undefined = typeof localStorage === 'undefined' ? undefined : localStorage;
export const session_storage: Storage | undefined = typeof sessionStorage === 'undefined' ? undefined : sessionStorage;

/**
 * A store whose value is kept in `storage` under `key` and read back on the next load; `read`
 * turns whatever was stored into a value (a missing or broken entry gives `initial`). This is the
 * one place where the page writes to local or session storage.
 */
export function kept_store<T>(storage: Storage | undefined, key: string, initial: T, read: (raw: unknown) => T, options: KeptOptions<T> = {}): Store<T> {
  let value = initial;
  try {
    const raw = storage?.getItem(key);
    if (raw !== null && raw !== undefined) value = read(JSON.parse(raw));
  } catch {
    value = initial;
  }
  const store = new Store<T>(value);
  const write = () => {
    try {
      const v = store.get();
      storage?.setItem(key, JSON.stringify(options.shape ? options.shape(v) : v));
    } catch {
      // storage full or refused: the value still holds for this page
    }
  };
  let timer: ReturnType<typeof setTimeout> | undefined;
  store.subscribe(() => {
    if (!options.debounce_ms) return write();
    if (timer === undefined) timer = setTimeout(() => ((timer = undefined), write()), options.debounce_ms);
  });
  if (options.debounce_ms) pending_writes.add(() => timer !== undefined && (clearTimeout(timer), (timer = undefined), write()));
  return store;
}

// The delayed writes of kept stores; none is lost when the page goes away.
const pending_writes = new Set<() => void>();

/** Writes what every kept store still holds back (the page is going away, say). */
export function flush_kept_stores(): void {
  for (const w of pending_writes) w();
}

if (typeof addEventListener === 'function') addEventListener('pagehide', flush_kept_stores);
