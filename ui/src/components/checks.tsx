import { check_json, form_to_json, type Field, type FieldError, type FormValue } from '../logic/schema_form';

/** What a form or its raw JSON would send, and what its schema says is wrong with it. */
export interface Arguments {
  /** Undefined when the raw JSON does not parse (nothing can be sent). */
  value?: unknown;
  errors: FieldError[];
  /** The raw JSON does not parse. */
  parse_error?: string;
}

export function arguments_of(field: Field, mode: 'form' | 'json', value: FormValue, raw: string): Arguments {
  if (mode === 'form') return form_to_json(field, value);
  try {
    const parsed = JSON.parse(raw) as unknown;
    return { value: parsed, errors: check_json(field, parsed) };
  } catch (e) {
    return { errors: [], parse_error: `The arguments are not valid JSON: ${(e as Error).message}` };
  }
}

/**
 * What the schema finds wrong before sending, with a way to send anyway: testing how a server
 * answers arguments its own schema refuses is part of the job. Shown while the check finds
 * something; each error goes as soon as its field is right.
 */
export function CheckProblems({ errors, on_send_anyway, busy }: { errors: FieldError[]; on_send_anyway: () => void; busy?: boolean }) {
  if (errors.length === 0) return null;
  return (
    <div class="check-problems" role="alert" id="check-problems">
      <ul class="error form-errors">
        {errors.map((e) => (
          <li>{e.message}</li>
        ))}
      </ul>
      <button type="button" class="small" id="send-anyway" disabled={busy} onClick={on_send_anyway}>
        Send anyway
      </button>
      <span class="muted"> to see how the server's own checks answer</span>
    </div>
  );
}
