import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { copy_text } from '../lib/clipboard';
import { format_time, pretty } from '../lib/format';
import type { ListState, ServerList } from '../state/lists';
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

export function CopyButton({ text, label = 'Copy', id }: { text: () => string; label?: string; id?: string }) {
  const [done, set_done] = useState(false);
  return (
    <button
      type="button"
      id={id}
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

export function Section({
  title,
  actions,
  children,
  class: extra,
}: {
  title: string;
  actions?: ComponentChildren;
  children: ComponentChildren;
  class?: string;
}) {
  return (
    <section class={extra ? `card ${extra}` : 'card'}>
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

/** Runs an async action: busy while it runs, and its error as text when it fails. */
export async function run_action(set_busy: (b: boolean) => void, set_error: (e: string | null) => void, action: () => Promise<void>): Promise<void> {
  set_busy(true);
  set_error(null);
  try {
    await action();
  } catch (e) {
    set_error(describe_error(e));
  } finally {
    set_busy(false);
  }
}

/** Runs an async action, keeping its busy flag and error text for the screen. */
export function use_action(): [boolean, string | null, (run: () => Promise<void>) => Promise<void>, (e: string | null) => void] {
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<string | null>(null);
  return [busy, error, (action) => run_action(set_busy, set_error, action), set_error];
}

/** A delete button that asks first. */
export function DeleteButton({
  question,
  disabled,
  on_delete,
  label = 'Delete',
}: {
  question: string;
  disabled?: boolean;
  on_delete: () => void;
  label?: string;
}) {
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

/**
 * An answer as the page draws it, with its raw JSON one click away and a button that copies it;
 * `kind` names it for the tabs ("result", "contents", "prompt").
 */
export function RawSwitch({ value, id, children }: { value: unknown; id: string; children: ComponentChildren }) {
  const [raw, set_raw] = useState(false);
  return (
    <div class="raw-switch" id={id}>
      <div class="raw-bar" role="tablist">
        <button type="button" role="tab" aria-selected={!raw} class={raw ? 'tab' : 'tab on'} onClick={() => set_raw(false)}>
          Rendered
        </button>
        <button type="button" role="tab" aria-selected={raw} class={raw ? 'tab on' : 'tab'} data-raw-tab onClick={() => set_raw(true)}>
          Raw JSON
        </button>
        <span class="spacer" />
        <CopyButton label="Copy JSON" text={() => pretty(value)} />
      </div>
      {raw ? <JsonBlock value={value} /> : children}
    </div>
  );
}

/**
 * For the panel of an item just picked from a list: brings the panel's top into view when the
 * page is scrolled away from it (a long list, a long answer), so the form is where the person looks.
 */
export function use_into_view<T extends HTMLElement>(key: unknown): preact.RefObject<T | null> {
  const ref = useRef<T>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const top = el.getBoundingClientRect().top;
    if (top < 48 || top > window.innerHeight - 80) el.scrollIntoView({ block: 'start' });
  }, [key]);
  return ref;
}

/** Runs `action` on Ctrl+Enter (⌘+Enter on macOS) anywhere inside the element that gets this handler. */
export function on_ctrl_enter(action: () => void): (e: KeyboardEvent) => void {
  return (e) => {
    if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !e.isComposing) {
      e.preventDefault();
      action();
    }
  };
}

/** The name of the send shortcut on this machine. */
export const send_shortcut = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform) ? '⌘+Enter' : 'Ctrl+Enter';
