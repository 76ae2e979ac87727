import { useEffect, useRef, useState } from 'preact/hooks';
import { describe_error } from '../mcp/errors';

export interface Completion {
  values: string[];
  total?: number;
  hasMore?: boolean;
}

/** Asks the server for the values that complete `value` (completion/complete). */
export type Completer = (value: string) => Promise<Completion>;

export const completion_delay_ms = 250;

/**
 * A text input that offers the server's completions as the person types: asked for a moment
 * after the last key (and on focus), shown as a list that the arrow keys, Enter and Escape work.
 */
export function CompletionInput({
  id,
  name,
  value,
  on_change,
  complete,
  placeholder,
  label,
}: {
  id: string;
  name?: string;
  value: string;
  on_change: (v: string) => void;
  complete?: Completer;
  placeholder?: string;
  label?: string;
}) {
  const [values, set_values] = useState<string[]>([]);
  const [open, set_open] = useState(false);
  const [active, set_active] = useState(-1);
  const [more, set_more] = useState<string | null>(null);
  const [error, set_error] = useState<string | null>(null);
  const asked = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const ask = (v: string, delay: number) => {
    if (!complete) return;
    clearTimeout(timer.current);
    const n = ++asked.current;
    timer.current = setTimeout(() => {
      complete(v).then(
        (r) => {
          if (n !== asked.current) return;
          set_values(r.values);
          set_active(-1);
          // A single suggestion that is already what the field holds offers nothing.
          set_open(r.values.length > 0 && !(r.values.length === 1 && r.values[0] === v));
          set_error(null);
          const total = typeof r.total === 'number' ? r.total : null;
          set_more(r.hasMore || (total !== null && total > r.values.length) ? `${r.values.length} of ${total ?? 'more'}` : null);
        },
        (e: unknown) => {
          if (n !== asked.current) return;
          set_open(false);
          set_error(`Completions failed: ${describe_error(e)}`);
        },
      );
    }, delay);
  };
  const pick = (v: string) => {
    asked.current++;
    clearTimeout(timer.current);
    on_change(v);
    set_open(false);
  };
  const list_id = `${id}-suggestions`;

  return (
    <div class="completion">
      <input
        id={id}
        name={name ?? id}
        type="text"
        value={value}
        placeholder={placeholder}
        aria-label={label}
        autoComplete="off"
        role={complete ? 'combobox' : undefined}
        aria-autocomplete={complete ? 'list' : undefined}
        aria-expanded={complete ? open : undefined}
        aria-controls={complete ? list_id : undefined}
        aria-activedescendant={open && active >= 0 ? `${list_id}-${active}` : undefined}
        onInput={(e) => {
          const v = (e.target as HTMLInputElement).value;
          on_change(v);
          ask(v, completion_delay_ms);
        }}
        onFocus={() => ask(value, 0)}
        onBlur={() => set_open(false)}
        onKeyDown={(e) => {
          if (!complete) return;
          if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
            e.preventDefault();
            if (!open) {
              if (values.length > 0) set_open(true);
              return;
            }
            const step = e.key === 'ArrowDown' ? 1 : -1;
            set_active((a) => Math.min(values.length - 1, Math.max(0, a + step)));
          } else if (e.key === 'Enter' && open && active >= 0) {
            e.preventDefault();
            pick(values[active]);
          } else if (e.key === 'Escape' && open) {
            e.preventDefault();
            set_open(false);
          }
        }}
      />
      {open ? (
        <ul class="suggestions" id={list_id} role="listbox">
          {values.map((v, i) => (
            <li
              id={`${list_id}-${i}`}
              role="option"
              aria-selected={i === active}
              class={i === active ? 'on' : ''}
              onMouseDown={(e) => {
                // Before the input's blur closes the list.
                e.preventDefault();
                pick(v);
              }}
            >
              {v}
            </li>
          ))}
          {more ? <li class="muted more">{more}</li> : null}
        </ul>
      ) : null}
      {error ? <div class="muted completion-error">{error}</div> : null}
    </div>
  );
}
