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
