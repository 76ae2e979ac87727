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

/**
 * A store whose value is kept in `storage` under `key` and read back on the next load; `read`
 * turns whatever was stored into a value (a missing or broken entry gives `initial`).
 */
export function kept_store<T>(storage: Storage | undefined, key: string, initial: T, read: (raw: unknown) => T): Store<T> {
  let value = initial;
  try {
    const raw = storage?.getItem(key);
    if (raw !== null && raw !== undefined) value = read(JSON.parse(raw));
  } catch {
    value = initial;
  }
  const store = new Store<T>(value);
  store.subscribe((v) => {
    try {
      storage?.setItem(key, JSON.stringify(v));
    } catch {
      // storage full or refused: the value still holds for this page
    }
  });
  return store;
}
