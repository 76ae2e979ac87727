import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { copy_text } from '../lib/clipboard';
import { format_time, pretty } from '../lib/format';
import type { ListState, ServerList } from '../lib/lists';
import { describe_error } from '../mcp/errors';

export function ErrorText({ error }: { error: string | null | undefined }) {
  if (!error) return null;
  return (
    <div class="error" role="alert">
      {error}
    </div>
  );
}

/** What the person still has to fix before a form can be sent. */
export function FormErrors({ errors }: { errors: string[] }) {
  if (errors.length === 0) return null;
  return (
    <ul class="error form-errors">
      {errors.map((e) => (
        <li>{e}</li>
      ))}
    </ul>
  );
}

export function JsonBlock({ value, max_height }: { value: unknown; max_height?: number }) {
  return (
    <pre class="json" style={max_height ? { maxHeight: `${max_height}px` } : undefined}>
      {typeof value === 'string' ? value : pretty(value)}
    </pre>
  );
}

export function CopyButton({ text, label = 'Copy' }: { text: () => string; label?: string }) {
  const [done, set_done] = useState(false);
  return (
    <button
      type="button"
      class="small"
      onClick={async () => {
        await copy_text(text());
        set_done(true);
        setTimeout(() => set_done(false), 1200);
      }}
    >
      {done ? 'Copied' : label}
    </button>
  );
}

export function Section({ title, actions, children }: { title: string; actions?: ComponentChildren; children: ComponentChildren }) {
  return (
    <section class="card">
      <header class="card-head">
        <h2>{title}</h2>
        {actions ? <div class="actions">{actions}</div> : null}
      </header>
      {children}
    </section>
  );
}

export function Empty({ children }: { children: ComponentChildren }) {
  return <p class="muted">{children}</p>;
}

/** Runs an async action, keeping its busy flag and error text for the screen. */
export function use_action(): [boolean, string | null, (run: () => Promise<void>) => Promise<void>, (e: string | null) => void] {
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  const run = async (action: () => Promise<void>) => {
    set_busy(true);
    set_error(null);
    try {
      await action();
    } catch (e) {
      set_error(describe_error(e));
    } finally {
      set_busy(false);
    }
  };
  return [busy, error, run, set_error];
}

/** A delete button that asks first. */
export function DeleteButton({ question, disabled, on_delete, label = 'Delete' }: { question: string; disabled?: boolean; on_delete: () => void; label?: string }) {
  return (
    <button
      type="button"
      class="small danger"
      disabled={disabled}
      onClick={() => {
        if (confirm(question)) on_delete();
      }}
    >
      {label}
    </button>
  );
}

/** Loads one of the server's lists again (the request is recorded like any other). */
export function RefreshList<T>({ list, state }: { list: ServerList<T>; state: ListState<T> }) {
  return (
    <button type="button" class="small" disabled={state.busy} onClick={() => void list.load(false, true)}>
      Refresh
    </button>
  );
}

export function ListChanged<T>({ state }: { state: ListState<T> }) {
  if (state.changed_at === null) return null;
  return (
    <p class="changed-note" role="status">
      The server said this list changed at {format_time(state.changed_at)}
      {state.reloaded_at !== null && state.reloaded_at >= state.changed_at ? '; it was loaded again.' : '; loading it again…'}
    </p>
  );
}

/** "Load more" for a list with a next page. */
export function LoadMore<T>({ list, state }: { list: ServerList<T>; state: ListState<T> }) {
  if (!state.cursor) return null;
  return (
    <button type="button" class="small" disabled={state.busy} onClick={() => void list.load(true, true)}>
      Load more
    </button>
  );
}
