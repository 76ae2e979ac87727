import { initial_value, type Field, type FieldError, type FormValue } from '../logic/schema_form';

// Renders the form model of a schema; every change hands back a new value.

/** Renders a string member of the form itself (prompt arguments use it for their completions). */
export type StringInput = (p: { path: string; name: string; text: string; set: (text: string) => void }) => preact.JSX.Element;

interface Props {
  field: Field;
  value: FormValue;
  on_change: (v: FormValue) => void;
  label: string;
  required: boolean;
  path: string;
  string_input?: StringInput;
  /** What is wrong, by the id of the field at fault. */
  errors?: Map<string, string[]>;
}

function Label({ label, required, field, path }: { label: string; required: boolean; field: Field; path: string }) {
  return (
    <label class="field-label" for={path}>
      <span class="field-name">{label}</span>
      {field.title && field.title !== label ? <span class="field-title">{field.title}</span> : null}
      {required ? (
        <span class="required" title="required">
          *
        </span>
      ) : null}
      <span class="field-kind">{field.kind === 'json' ? 'JSON' : field.kind}</span>
    </label>
  );
}

function placeholder_of(field: Field): string | undefined {
  if (field.has_default) return `default: ${JSON.stringify(field.default)}`;
  if (field.kind === 'string' && field.format) return field.format;
  return undefined;
}

function option_text(field: Extract<Field, { kind: 'enum' }>, index: number, option: unknown): string {
  const label = field.labels?.[index];
  if (label !== undefined) return label;
  return typeof option === 'string' ? option : JSON.stringify(option);
}

// A list of choices among constants: one box per constant, in the schema's order.
function ChoiceSet({
  field,
  items,
  on_change,
  path,
}: {
  field: Extract<Field, { kind: 'enum' }>;
  items: FormValue[];
  on_change: (v: FormValue) => void;
  path: string;
}) {
  const chosen = new Set(items.flatMap((v) => (v.t === 'choice' ? [v.index] : [])));
  return (
    <div class="choice-set" id={path} role="group">
      {field.options.map((o, i) => (
        <label class="choice">
          <input
            type="checkbox"
            name={`${path}[]`}
            value={String(i)}
            checked={chosen.has(i)}
            onChange={(e) => {
              const next = new Set(chosen);
              if ((e.target as HTMLInputElement).checked) next.add(i);
              else next.delete(i);
              on_change({ t: 'list', items: [...next].sort((a, b) => a - b).map((index) => ({ t: 'choice', index })) });
            }}
          />{' '}
          {option_text(field, i, o)}
        </label>
      ))}
    </div>
  );
}

function Input({ field, value, on_change, path, required, label, string_input, errors }: Props) {
  switch (field.kind) {
    case 'string':
    case 'number':
    case 'integer':
      if (field.kind === 'string' && string_input)
        return string_input({ path, name: label, text: value.t === 'text' ? value.text : '', set: (text) => on_change({ t: 'text', text }) });
      return (
        <input
          id={path}
          name={path}
          type="text"
          inputMode={field.kind === 'string' ? undefined : 'decimal'}
          value={value.t === 'text' ? value.text : ''}
          placeholder={placeholder_of(field)}
          onInput={(e) => on_change({ t: 'text', text: (e.target as HTMLInputElement).value })}
        />
      );
    case 'json':
      return (
        <textarea
          id={path}
          name={path}
          class="code"
          rows={3}
          value={value.t === 'text' ? value.text : ''}
          placeholder={placeholder_of(field) ?? 'JSON value'}
          onInput={(e) => on_change({ t: 'text', text: (e.target as HTMLTextAreaElement).value })}
        />
      );
    case 'boolean':
      if (required)
        return (
          <input
            id={path}
            name={path}
            type="checkbox"
            checked={value.t === 'bool' && value.value}
            onChange={(e) => on_change({ t: 'bool', value: (e.target as HTMLInputElement).checked })}
          />
        );
      return (
        <select
          id={path}
          name={path}
          value={value.t === 'bool' ? String(value.value) : ''}
          onChange={(e) => {
            const v = (e.target as HTMLSelectElement).value;
            on_change(v === '' ? { t: 'unset' } : { t: 'bool', value: v === 'true' });
          }}
        >
          <option value="">(not set)</option>
          <option value="true">true</option>
          <option value="false">false</option>
        </select>
      );
    case 'null':
      return (
        <input
          id={path}
          name={path}
          type="checkbox"
          checked={value.t === 'bool' && value.value}
          title="send null"
          onChange={(e) => on_change((e.target as HTMLInputElement).checked ? { t: 'bool', value: true } : { t: 'unset' })}
        />
      );
    case 'enum':
      return (
        <select
          id={path}
          name={path}
          value={value.t === 'choice' ? String(value.index) : ''}
          onChange={(e) => {
            const v = (e.target as HTMLSelectElement).value;
            on_change(v === '' ? { t: 'unset' } : { t: 'choice', index: Number(v) });
          }}
        >
          <option value="">(not set)</option>
          {field.options.map((o, i) => (
            <option value={String(i)}>{option_text(field, i, o)}</option>
          ))}
        </select>
      );
    case 'array': {
      const items = value.t === 'list' ? value.items : [];
      if (field.items.kind === 'enum') return <ChoiceSet field={field.items} items={items} on_change={on_change} path={path} />;
      return (
        <div class="nested">
          {items.map((item, i) => (
            <div class="array-item">
              <FieldView
                errors={errors}
                field={field.items}
                value={item}
                label={`${i + 1}`}
                required
                path={`${path}[${i}]`}
                on_change={(v) => on_change({ t: 'list', items: items.map((old, j) => (j === i ? v : old)) })}
              />
              <button type="button" class="small ghost" title="remove item" onClick={() => on_change({ t: 'list', items: items.filter((_, j) => j !== i) })}>
                ✕
              </button>
            </div>
          ))}
          <button type="button" class="small" onClick={() => on_change({ t: 'list', items: [...items, initial_value(field.items, true)] })}>
            + Add item
          </button>
        </div>
      );
    }
    case 'object': {
      const members = value.t === 'object' ? value.members : {};
      const extra = value.t === 'object' ? value.extra : undefined;
      const set_extra = (text: string | undefined) => on_change({ t: 'object', members, ...(text === undefined ? {} : { extra: text }) });
      const extra_view =
        extra !== undefined ? (
          <div class="field field-extra">
            <label class="field-label" for={`${path}.(extra)`}>
              <span class="field-name">members not in the schema</span>
              <span class="field-kind">JSON object, sent as it is</span>
              <button type="button" class="small ghost" title="leave these members out" onClick={() => set_extra(undefined)}>
                ✕
              </button>
            </label>
            <textarea
              id={`${path}.(extra)`}
              name={`${path}.(extra)`}
              class="code"
              rows={3}
              value={extra}
              onInput={(e) => set_extra((e.target as HTMLTextAreaElement).value)}
            />
            <FieldProblems errors={errors} path={`${path}.(extra)`} />
          </div>
        ) : null;
      if (field.properties.length === 0) return extra_view ?? <span class="muted">no members</span>;
      return (
        <div class="nested">
          {field.properties.map((p) => (
            <FieldView
              errors={errors}
              string_input={path.includes('.') || path.includes('[') ? undefined : string_input}
              field={p.field}
              value={members[p.name] ?? { t: 'unset' }}
              label={p.name}
              required={p.required}
              path={path === '' ? p.name : `${path}.${p.name}`}
              on_change={(v) => on_change({ t: 'object', members: { ...members, [p.name]: v }, ...(extra === undefined ? {} : { extra }) })}
            />
          ))}
          {extra_view}
        </div>
      );
    }
    case 'union': {
      const index = value.t === 'union' ? value.index : -1;
      return (
        <div class="nested">
          <select
            id={path}
            name={path}
            value={String(index)}
            onChange={(e) => {
              const i = Number((e.target as HTMLSelectElement).value);
              on_change(i < 0 ? { t: 'unset' } : { t: 'union', index: i, value: initial_value(field.options[i].field, true) });
            }}
          >
            {required ? null : <option value="-1">(not set)</option>}
            {field.options.map((o, i) => (
              <option value={String(i)}>{o.label}</option>
            ))}
          </select>
          {value.t === 'union' && field.options[index] ? (
            <FieldView
              errors={errors}
              field={field.options[index].field}
              value={value.value}
              label={field.options[index].label}
              required
              path={`${path}#${index}`}
              on_change={(v) => on_change({ t: 'union', index, value: v })}
            />
          ) : null}
        </div>
      );
    }
  }
}

function FieldProblems({ errors, path }: { errors?: Map<string, string[]>; path: string }) {
  const mine = errors?.get(path);
  if (!mine || mine.length === 0) return null;
  return (
    <div class="field-error" role="alert">
      {mine.join('; ')}
    </div>
  );
}

export function FieldView(props: Props) {
  const { field, label, required, path, errors } = props;
  const bad = (errors?.get(path)?.length ?? 0) > 0;
  return (
    <div class={`field field-${field.kind}${bad ? ' invalid' : ''}`}>
      <Label label={label} required={required} field={field} path={path} />
      {field.description ? <div class="field-help">{field.description}</div> : null}
      <Input {...props} />
      <FieldProblems errors={errors} path={path} />
    </div>
  );
}

/** Files each error under the id of its field in a form named under `prefix`. */
export function errors_by_field(errors: FieldError[], prefix: string, root_label = 'arguments'): Map<string, string[]> {
  const out = new Map<string, string[]>();
  for (const e of errors) {
    const id = e.path === '' ? root_label : e.path.startsWith('value[') ? `${root_label}${e.path.slice(5)}` : `${prefix}.${e.path}`;
    out.set(id, [...(out.get(id) ?? []), e.message]);
  }
  return out;
}

/** The form of a whole tool input: its members, without a label for the root object. */
const root_path = 'arg';

/**
 * The form of a whole input (a tool's arguments, an elicitation's content, a prompt's arguments):
 * its members, without a label for the root object.
 */
export function SchemaForm({
  field,
  value,
  on_change,
  empty = 'This tool takes no arguments.',
  string_input,
  prefix = root_path,
  errors,
}: {
  field: Field;
  value: FormValue;
  on_change: (v: FormValue) => void;
  empty?: string;
  string_input?: StringInput;
  /** Fields are named <prefix>.<member>. */
  prefix?: string;
  /** What is wrong with the value, shown beside each field at fault. */
  errors?: FieldError[];
}) {
  const by_field = errors ? errors_by_field(errors, prefix) : undefined;
  const extra = value.t === 'object' && value.extra !== undefined;
  if (field.kind === 'object' && field.properties.length === 0 && !extra) return <p class="muted">{empty}</p>;
  if (field.kind !== 'object')
    return <FieldView field={field} value={value} on_change={on_change} label="arguments" required path="arguments" errors={by_field} />;
  return <Input field={field} value={value} on_change={on_change} label="" required path={prefix} string_input={string_input} errors={by_field} />;
}
