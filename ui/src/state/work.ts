import { useEffect, useState } from 'preact/hooks';
import { kept_store, session_storage, Store } from '../lib/store';
import { target_key, target_of } from '../mcp/types';
import { session } from './session';

// What a person is doing on a screen (the tool picked, its arguments, the last result), kept per
// connection target while moving between screens and across a re-initialized session.
const work = new Map<string, Store<unknown>>();

// What a reload keeps of it: the picks and what was typed (never results, which can be large).
const kept_names = /^([a-z/]+\/list:(selected|filter)|tool:.+:(value|mode|raw|as-task)|prompt:.+:value|resource:uri|template:.+:vars)$/;
const kept_entry_chars = 20_000;
const kept_work = kept_store<Record<string, unknown>>(session_storage, 'vireon.work', {}, (raw) =>
  typeof raw === 'object' && raw !== null && !Array.isArray(raw) ? (raw as Record<string, unknown>) : {},
);
for (const [key, value] of Object.entries(kept_work.get())) work.set(key, new Store<unknown>(value));

/** Keeps the picks and typed arguments of every connection for the page after a reload. */
export function keep_work_for_reload(): void {
  const out: Record<string, unknown> = {};
  for (const [key, store] of work) {
    const name = key.slice(key.indexOf('#') + 1);
    const value = store.get();
    if (!kept_names.test(name) || value === null || value === undefined) continue;
    const text = JSON.stringify(value);
    if (text.length <= kept_entry_chars) out[key] = value;
  }
  kept_work.set(out);
}

function slot<T>(key: string, initial: () => T): Store<T> {
  let s = work.get(key) as Store<T> | undefined;
  if (!s) {
    s = new Store<T>(initial());
    work.set(key, s as Store<unknown>);
  }
  return s;
}

// The slots that belong to one session rather than to the connection (an error that names the
// session, say), with what each starts from: a new session starts them again.
const per_session = new Map<string, () => unknown>();
let was_connected = false;
session.state.subscribe((s) => {
  const connected = s.status === 'connected';
  if (connected && !was_connected) for (const [key, initial] of per_session) work.get(key)?.set(initial());
  was_connected = connected;
});

/** The key of the current connection's work; a screen without a connection files its work under ''. */
export function work_key(): string {
  return target_key(target_of(session.state.get()));
}

export interface WorkOptions {
  /** The value is the session's: each new session (a connect, a Re-initialize) starts it again. */
  per_session?: boolean;
}

/** Like useState, but the value belongs to the connection and outlives the screen. */
export function use_work<T>(name: string, initial: T | (() => T), options: WorkOptions = {}): [T, (v: T | ((old: T) => T)) => void] {
  const make = () => (typeof initial === 'function' ? (initial as () => T)() : initial);
  const [key, set_key] = useState(work_key);
  useEffect(() => session.state.subscribe(() => set_key(work_key())), []);
  const store = slot(`${key}#${name}`, make);
  if (options.per_session) per_session.set(`${key}#${name}`, make);
  const [value, set_value] = useState(store.get());
  useEffect(() => {
    set_value(store.get());
    return store.subscribe(set_value);
  }, [store]);
  const set = (v: T | ((old: T) => T)) => store.set(typeof v === 'function' ? (v as (old: T) => T)(store.get()) : v);
  return [store.get() === value ? value : store.get(), set];
}
