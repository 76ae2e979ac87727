// Turns a JSON Schema (a tool's input schema) into a form model, holds what
// the user typed as form values, and turns those back into JSON arguments.
// Anything the form cannot express becomes a raw JSON field.

export type JsonSchema = boolean | Record<string, unknown>;

interface FieldBase {
  title?: string;
  description?: string;
  has_default: boolean;
  default?: unknown;
}

export interface Property {
  name: string;
  required: boolean;
  field: Field;
}

export interface UnionOption {
  label: string;
  field: Field;
}

export type Field =
  | (FieldBase & { kind: 'string'; format?: string; min_length?: number; max_length?: number; pattern?: string })
  | (FieldBase & {
      kind: 'number' | 'integer';
      minimum?: number;
      maximum?: number;
      exclusive_minimum?: number;
      exclusive_maximum?: number;
      multiple_of?: number;
    })
  | (FieldBase & { kind: 'boolean' })
  | (FieldBase & { kind: 'enum'; options: unknown[]; labels?: string[] })
  | (FieldBase & { kind: 'null' })
  | (FieldBase & { kind: 'array'; items: Field; min_items?: number; max_items?: number; unique_items?: boolean })
  | (FieldBase & { kind: 'object'; properties: Property[] })
  | (FieldBase & { kind: 'union'; options: UnionOption[] })
  | (FieldBase & { kind: 'json' });

export type FormValue =
  | { t: 'unset' }
  | { t: 'text'; text: string }
  | { t: 'bool'; value: boolean }
  | { t: 'choice'; index: number }
  | { t: 'list'; items: FormValue[] }
  /** `extra`: members that the schema does not name, as JSON text of an object; they are sent as they are. */
  | { t: 'object'; members: Record<string, FormValue>; extra?: string }
  | { t: 'union'; index: number; value: FormValue };

export interface FieldError {
  path: string;
  message: string;
}

const max_depth = 24;

type Obj = Record<string, unknown>;

function is_obj(v: unknown): v is Obj {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function str(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}

function num(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isFinite(v) ? v : undefined;
}

function resolve_pointer(root: unknown, ref: string): unknown {
  if (ref === '#') return root;
  if (!ref.startsWith('#/')) return undefined;
  let node: unknown = root;
  for (const raw of ref.slice(2).split('/')) {
    const key = decodeURIComponent(raw).replace(/~1/g, '/').replace(/~0/g, '~');
    if (Array.isArray(node)) node = node[Number(key)];
    else if (is_obj(node)) node = node[key];
    else return undefined;
  }
  return node;
}

function base_of(schema: Obj): FieldBase {
  const base: FieldBase = { has_default: Object.hasOwn(schema, 'default') };
  const title = str(schema.title);
  const description = str(schema.description);
  if (title !== undefined) base.title = title;
  if (description !== undefined) base.description = description;
  if (base.has_default) base.default = schema.default;
  return base;
}

function option_label(schema: JsonSchema, field: Field, index: number): string {
  if (is_obj(schema) && typeof schema.title === 'string') return schema.title;
  if (field.kind === 'enum' && field.options.length === 1) return JSON.stringify(field.options[0]);
  if (field.kind === 'json') return `option ${index + 1}`;
  return field.kind;
}

function build(schema: JsonSchema, root: unknown, depth: number, seen: string[]): Field {
  if (!is_obj(schema) || depth > max_depth) return { kind: 'json', has_default: false };
  if (typeof schema.$ref === 'string') {
    const ref = schema.$ref;
    const target = resolve_pointer(root, ref);
    if (seen.includes(ref) || target === undefined) return { kind: 'json', ...base_of(schema) };
    const { $ref: _ignored, ...rest } = schema;
    void _ignored;
    const merged = is_obj(target) ? { ...target, ...rest } : target;
    return build(merged as JsonSchema, root, depth + 1, [...seen, ref]);
  }
  const base = base_of(schema);
  if (Array.isArray(schema.enum)) {
    const names = schema.enumNames;
    const labelled = Array.isArray(names) && names.length === schema.enum.length && names.every((n) => typeof n === 'string');
    return labelled ? { kind: 'enum', options: schema.enum, labels: names as string[], ...base } : { kind: 'enum', options: schema.enum, ...base };
  }
  if (Object.hasOwn(schema, 'const')) return { kind: 'enum', options: [schema.const], ...base };

  const alternatives = Array.isArray(schema.anyOf) ? schema.anyOf : Array.isArray(schema.oneOf) ? schema.oneOf : null;
  // A choice among constants, each with its title ("titled enum"), is a plain choice.
  if (alternatives && alternatives.length > 0 && alternatives.every((a) => is_obj(a) && Object.hasOwn(a, 'const'))) {
    const consts = alternatives as Obj[];
    return {
      kind: 'enum',
      options: consts.map((a) => a.const),
      labels: consts.map((a) => (typeof a.title === 'string' ? a.title : JSON.stringify(a.const))),
      ...base,
    };
  }
  if (alternatives) {
    const { anyOf: _a, oneOf: _o, ...outer } = schema;
    void _a;
    void _o;
    const options = (alternatives as JsonSchema[]).map((alt, i) => {
      const merged = is_obj(alt) ? { ...outer, title: undefined, description: undefined, default: undefined, ...alt } : alt;
      const clean = is_obj(merged) ? strip_undefined(merged) : merged;
      const field = build(clean, root, depth + 1, seen);
      return { label: option_label(alt, field, i), field };
    });
    return { kind: 'union', options, ...base };
  }

  if (Array.isArray(schema.allOf)) {
    const parts = schema.allOf as JsonSchema[];
    const { allOf: _all, ...outer } = schema;
    void _all;
    if (parts.every(is_obj)) {
      const merged: Obj = { ...outer };
      const properties: Obj = is_obj(outer.properties) ? { ...outer.properties } : {};
      const required: unknown[] = Array.isArray(outer.required) ? [...outer.required] : [];
      for (const part of parts as Obj[]) {
        const resolved = typeof part.$ref === 'string' ? resolve_pointer(root, part.$ref) : part;
        if (!is_obj(resolved)) return { kind: 'json', ...base };
        for (const [k, v] of Object.entries(resolved)) {
          if (k === 'properties' && is_obj(v)) Object.assign(properties, v);
          else if (k === 'required' && Array.isArray(v)) required.push(...v);
          else if (!Object.hasOwn(merged, k)) merged[k] = v;
        }
      }
      if (Object.keys(properties).length > 0) merged.properties = properties;
      if (required.length > 0) merged.required = required;
      return build(merged, root, depth + 1, seen);
    }
    return { kind: 'json', ...base };
  }

  if (Array.isArray(schema.type)) {
    const types = schema.type.filter((t): t is string => typeof t === 'string');
    if (types.length === 1) return build({ ...schema, type: types[0] }, root, depth + 1, seen);
    const options = types.map((t) => {
      const field = build({ ...schema, type: t, title: undefined, description: undefined, default: undefined }, root, depth + 1, seen);
      return { label: t, field };
    });
    return { kind: 'union', options, ...base };
  }

  const type = str(schema.type) ?? (is_obj(schema.properties) ? 'object' : undefined);
  switch (type) {
    case 'string': {
      const f: Field = { kind: 'string', ...base };
      const format = str(schema.format);
      if (format !== undefined) f.format = format;
      if (num(schema.minLength) !== undefined) f.min_length = num(schema.minLength);
      if (num(schema.maxLength) !== undefined) f.max_length = num(schema.maxLength);
      if (str(schema.pattern) !== undefined) f.pattern = str(schema.pattern);
      return f;
    }
    case 'number':
    case 'integer': {
      const f: Field = { kind: type, ...base };
      const min = num(schema.minimum);
      const max = num(schema.maximum);
      // Draft 4 writes an exclusive bound as a flag beside the bound; later drafts as a number.
      if (schema.exclusiveMinimum === true && min !== undefined) f.exclusive_minimum = min;
      else if (min !== undefined) f.minimum = min;
      if (schema.exclusiveMaximum === true && max !== undefined) f.exclusive_maximum = max;
      else if (max !== undefined) f.maximum = max;
      if (num(schema.exclusiveMinimum) !== undefined) f.exclusive_minimum = num(schema.exclusiveMinimum);
      if (num(schema.exclusiveMaximum) !== undefined) f.exclusive_maximum = num(schema.exclusiveMaximum);
      const step = num(schema.multipleOf);
      if (step !== undefined && step > 0) f.multiple_of = step;
      return f;
    }
    case 'boolean':
      return { kind: 'boolean', ...base };
    case 'null':
      return { kind: 'null', ...base };
    case 'array': {
      if (Array.isArray(schema.items) || schema.prefixItems !== undefined) return { kind: 'json', ...base };
      const items = schema.items === undefined ? ({ kind: 'json', has_default: false } as Field) : build(schema.items as JsonSchema, root, depth + 1, seen);
      const f: Field = { kind: 'array', items, ...base };
      if (num(schema.minItems) !== undefined) f.min_items = num(schema.minItems);
      if (num(schema.maxItems) !== undefined) f.max_items = num(schema.maxItems);
      if (schema.uniqueItems === true) f.unique_items = true;
      return f;
    }
    case 'object': {
      const props = is_obj(schema.properties) ? schema.properties : {};
      const required = new Set(Array.isArray(schema.required) ? schema.required.filter((r) => typeof r === 'string') : []);
      if (Object.keys(props).length === 0 && schema.additionalProperties !== undefined && schema.additionalProperties !== false) {
        return { kind: 'json', ...base };
      }
      const properties = Object.entries(props).map(([name, sub]) => ({
        name,
        required: required.has(name),
        field: build(sub as JsonSchema, root, depth + 1, seen),
      }));
      return { kind: 'object', properties, ...base };
    }
    default:
      return { kind: 'json', ...base };
  }
}

function strip_undefined(o: Obj): Obj {
  const out: Obj = {};
  for (const [k, v] of Object.entries(o)) if (v !== undefined) out[k] = v;
  return out;
}

/** The form model of a schema; `$ref`s are resolved against the schema itself. */
export function schema_to_field(schema: JsonSchema | undefined): Field {
  return build(schema ?? { type: 'object' }, schema, 0, []);
}

function type_matches(field: Field, value: unknown): boolean {
  switch (field.kind) {
    case 'string':
      return typeof value === 'string';
    case 'number':
      return typeof value === 'number';
    case 'integer':
      return typeof value === 'number' && Number.isInteger(value);
    case 'boolean':
      return typeof value === 'boolean';
    case 'null':
      return value === null;
    case 'enum':
      return field.options.some((o) => json_equal(o, value));
    case 'array':
      return Array.isArray(value);
    case 'object':
      return is_obj(value);
    case 'union':
      return field.options.some((o) => type_matches(o.field, value));
    case 'json':
      return true;
  }
}

function json_equal(a: unknown, b: unknown): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

/** Form value that shows a JSON value; a value of the wrong kind leaves the field unset. */
export function value_from_json(field: Field, value: unknown): FormValue {
  if (value === undefined) return { t: 'unset' };
  switch (field.kind) {
    case 'string':
      return typeof value === 'string' ? { t: 'text', text: value } : { t: 'unset' };
    case 'number':
    case 'integer':
      return typeof value === 'number' ? { t: 'text', text: String(value) } : { t: 'unset' };
    case 'boolean':
      return typeof value === 'boolean' ? { t: 'bool', value } : { t: 'unset' };
    case 'null':
      return value === null ? { t: 'bool', value: true } : { t: 'unset' };
    case 'enum': {
      const index = field.options.findIndex((o) => json_equal(o, value));
      return index >= 0 ? { t: 'choice', index } : { t: 'unset' };
    }
    case 'array':
      return Array.isArray(value) ? { t: 'list', items: value.map((v) => value_from_json(field.items, v)) } : { t: 'unset' };
    case 'object': {
      if (!is_obj(value)) return { t: 'unset' };
      const members: Record<string, FormValue> = {};
      for (const p of field.properties) members[p.name] = value_from_json(p.field, value[p.name]);
      const named = new Set(field.properties.map((p) => p.name));
      const others = Object.fromEntries(Object.entries(value).filter(([k]) => !named.has(k)));
      return Object.keys(others).length > 0 ? { t: 'object', members, extra: JSON.stringify(others, null, 2) } : { t: 'object', members };
    }
    case 'union': {
      const index = field.options.findIndex((o) => type_matches(o.field, value));
      return index >= 0 ? { t: 'union', index, value: value_from_json(field.options[index].field, value) } : { t: 'unset' };
    }
    case 'json':
      return { t: 'text', text: JSON.stringify(value, null, 2) };
  }
}

/** The value a new form starts with: the schema's defaults, a false box for a required flag, else empty. */
export function initial_value(field: Field, required = true): FormValue {
  if (field.has_default) {
    const v = value_from_json(field, field.default);
    if (v.t !== 'unset') return v;
  }
  switch (field.kind) {
    case 'object': {
      const members: Record<string, FormValue> = {};
      for (const p of field.properties) members[p.name] = initial_value(p.field, p.required);
      return { t: 'object', members };
    }
    case 'array':
      return { t: 'list', items: [] };
    case 'boolean':
      return required ? { t: 'bool', value: false } : { t: 'unset' };
    case 'null':
      return required ? { t: 'bool', value: true } : { t: 'unset' };
    case 'union':
      return required && field.options.length > 0 ? { t: 'union', index: 0, value: initial_value(field.options[0].field, true) } : { t: 'unset' };
    default:
      return { t: 'unset' };
  }
}

const formats: Record<string, { test: (s: string) => boolean; what: string }> = {
  'date-time': {
    test: (s) => /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$/.test(s) && valid_date(s.slice(0, 10)) && valid_time(s.slice(11)),
    what: 'a date and time such as 2025-01-31T12:00:00Z',
  },
  date: { test: (s) => /^\d{4}-\d{2}-\d{2}$/.test(s) && valid_date(s), what: 'a date such as 2025-01-31' },
  time: { test: (s) => valid_time(s), what: 'a time such as 12:00:00Z or 12:00:00+01:00' },
  email: { test: (s) => /^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(s), what: 'an e-mail address' },
  uri: { test: (s) => /^[A-Za-z][A-Za-z0-9+.-]*:[^\s]*$/.test(s), what: 'an absolute URI such as https://example.com/x' },
};

function valid_date(s: string): boolean {
  const [y, m, d] = s.split('-').map(Number);
  const date = new Date(Date.UTC(y, m - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === m - 1 && date.getUTCDate() === d;
}

function valid_time(s: string): boolean {
  const m = s.match(/^(\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-](\d{2}):(\d{2}))$/);
  if (!m) return false;
  const [h, min, sec] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return h < 24 && min < 60 && sec <= 60 && (m[6] === undefined || (Number(m[6]) < 24 && Number(m[7]) < 60));
}

function shown(v: unknown): string {
  return typeof v === 'string' ? `"${v}"` : JSON.stringify(v);
}

/** What a value of the right kind breaks of its field's limits (lengths, pattern, format, bounds, items). */
function limits(field: Field, value: unknown, path: string): FieldError[] {
  const label = path === '' ? 'value' : path;
  const e = (message: string): FieldError => ({ path, message: `${label} ${message}` });
  const out: FieldError[] = [];
  if (field.kind === 'string' && typeof value === 'string') {
    const length = [...value].length;
    if (field.min_length !== undefined && length < field.min_length) out.push(e(`must be at least ${field.min_length} characters long`));
    if (field.max_length !== undefined && length > field.max_length) out.push(e(`must be at most ${field.max_length} characters long`));
    if (field.pattern !== undefined) {
      try {
        if (!new RegExp(field.pattern, 'u').test(value)) out.push(e(`must match the pattern ${field.pattern}`));
      } catch {
        // a pattern this browser cannot read is the server's to check
      }
    }
    const format = field.format !== undefined ? formats[field.format] : undefined;
    if (format && !format.test(value)) out.push(e(`must be ${format.what} (format ${field.format})`));
  }
  if ((field.kind === 'number' || field.kind === 'integer') && typeof value === 'number') {
    if (field.minimum !== undefined && value < field.minimum) out.push(e(`must be at least ${field.minimum}`));
    if (field.maximum !== undefined && value > field.maximum) out.push(e(`must be at most ${field.maximum}`));
    if (field.exclusive_minimum !== undefined && value <= field.exclusive_minimum) out.push(e(`must be greater than ${field.exclusive_minimum}`));
    if (field.exclusive_maximum !== undefined && value >= field.exclusive_maximum) out.push(e(`must be less than ${field.exclusive_maximum}`));
    if (field.multiple_of !== undefined) {
      const q = value / field.multiple_of;
      if (Math.abs(q - Math.round(q)) > 1e-9 * Math.max(1, Math.abs(q))) out.push(e(`must be a multiple of ${field.multiple_of}`));
    }
  }
  if (field.kind === 'array' && Array.isArray(value)) {
    if (field.min_items !== undefined && value.length < field.min_items) out.push(e(`needs at least ${field.min_items} items`));
    if (field.max_items !== undefined && value.length > field.max_items) out.push(e(`takes at most ${field.max_items} items`));
    if (field.unique_items) {
      const seen = new Map<string, number>();
      for (const [i, item] of value.entries()) {
        const key = JSON.stringify(item);
        const first = seen.get(key);
        if (first !== undefined) {
          out.push(e(`must not repeat an item (items ${first + 1} and ${i + 1} are equal)`));
          break;
        }
        seen.set(key, i);
      }
    }
  }
  return out;
}

/**
 * What a JSON value (typed as raw JSON, say) breaks of its schema: kinds, required members,
 * constants and choices, and the limits. Members the schema does not name are not an error.
 */
export function check_json(field: Field, value: unknown, path = ''): FieldError[] {
  const label = path === '' ? 'value' : path;
  const e = (message: string): FieldError[] => [{ path, message: `${label} ${message}` }];
  switch (field.kind) {
    case 'json':
      return [];
    case 'enum':
      if (field.options.some((o) => json_equal(o, value))) return [];
      return field.options.length === 1 ? e(`must be ${shown(field.options[0])}`) : e(`must be one of ${field.options.map(shown).join(', ')}`);
    case 'union': {
      const tried = field.options.map((o) => check_json(o.field, value, path));
      return tried.some((t) => t.length === 0) ? [] : e(`matches none of its options (${field.options.map((o) => o.label).join(', ')})`);
    }
    case 'object': {
      if (!is_obj(value)) return e('must be an object');
      const out: FieldError[] = [];
      for (const p of field.properties) {
        const sub = child_path(path, p.name);
        if (value[p.name] === undefined) {
          if (p.required) out.push({ path: sub, message: `${sub} is required` });
        } else out.push(...check_json(p.field, value[p.name], sub));
      }
      return out;
    }
    case 'array':
      if (!Array.isArray(value)) return e('must be an array');
      return [...value.flatMap((item, i) => check_json(field.items, item, `${label}[${i}]`)), ...limits(field, value, path)];
    default:
      if (!type_matches(field, value))
        return e(
          field.kind === 'integer' && typeof value === 'number' ? 'must be an integer' : `must be ${field.kind === 'null' ? 'null' : `a ${field.kind}`}`,
        );
      return limits(field, value, path);
  }
}

function child_path(path: string, name: string): string {
  return path === '' ? name : `${path}.${name}`;
}

// The value the form stands for, as far as it can be built, and what is wrong with it.
interface Built {
  value?: unknown;
  errors: FieldError[];
}

function with_limits(field: Field, value: unknown, path: string): Built {
  return { value, errors: limits(field, value, path) };
}

function text_of(v: FormValue): string | undefined {
  return v.t === 'text' ? v.text : undefined;
}

// An empty text stands for a missing string, except for an array item the user added.
function convert(field: Field, v: FormValue, required: boolean, path: string, item = false): Built {
  const label = path === '' ? 'value' : path;
  const missing = (): Built => (required ? { errors: [{ path, message: `${label} is required` }] } : { errors: [] });
  switch (field.kind) {
    case 'string': {
      const text = text_of(v);
      if (text === undefined || (text === '' && !item)) return missing();
      return with_limits(field, text, path);
    }
    case 'number':
    case 'integer': {
      const text = text_of(v)?.trim();
      if (text === undefined || text === '') return missing();
      const n = Number(text);
      // Sent anyway, what was typed goes as text: the server's own check is then what is tested.
      if (!Number.isFinite(n)) return { value: text, errors: [{ path, message: `${label} must be a number` }] };
      if (field.kind === 'integer' && !Number.isInteger(n))
        return { value: n, errors: [{ path, message: `${label} must be an integer` }, ...limits(field, n, path)] };
      return with_limits(field, n, path);
    }
    case 'boolean':
      return v.t === 'bool' ? { value: v.value, errors: [] } : missing();
    case 'null':
      return v.t === 'bool' && v.value ? { value: null, errors: [] } : missing();
    case 'enum':
      return v.t === 'choice' && v.index >= 0 && v.index < field.options.length ? { value: field.options[v.index], errors: [] } : missing();
    case 'json': {
      const text = text_of(v)?.trim();
      if (text === undefined || text === '') return missing();
      try {
        return { value: JSON.parse(text), errors: [] };
      } catch (e) {
        return { value: text, errors: [{ path, message: `${label}: invalid JSON (${(e as Error).message})` }] };
      }
    }
    case 'array': {
      if (v.t !== 'list') return missing();
      if (v.items.length === 0 && !required) return { errors: [] };
      const out: unknown[] = [];
      const errors: FieldError[] = [];
      v.items.forEach((entry, i) => {
        const item_path = `${path === '' ? 'value' : path}[${i}]`;
        const b = convert(field.items, entry, true, item_path, true);
        errors.push(...b.errors);
        out.push(b.value);
      });
      errors.push(...limits(field, out, path));
      return { value: out.filter((x) => x !== undefined), errors };
    }
    case 'object': {
      const members = v.t === 'object' ? v.members : {};
      const out: Record<string, unknown> = {};
      const errors: FieldError[] = [];
      let any = false;
      const extra = v.t === 'object' ? (v.extra ?? '').trim() : '';
      if (extra !== '') {
        let parsed: unknown;
        try {
          parsed = JSON.parse(extra);
        } catch (e) {
          errors.push({
            path: child_path(path, '(extra)'),
            message: `${label === 'value' ? 'the' : label} members not in the schema: invalid JSON (${(e as Error).message})`,
          });
        }
        if (parsed !== undefined && !is_obj(parsed))
          errors.push({ path: child_path(path, '(extra)'), message: `${label === 'value' ? 'the' : label} members not in the schema must be a JSON object` });
        else if (is_obj(parsed) && Object.keys(parsed).length > 0) {
          Object.assign(out, parsed);
          any = true;
        }
      }
      for (const p of field.properties) {
        const b = convert(p.field, members[p.name] ?? { t: 'unset' }, p.required, child_path(path, p.name));
        if (b.value !== undefined) {
          out[p.name] = b.value;
          any = true;
        } else delete out[p.name];
        errors.push(...b.errors);
      }
      if (!required && !any) return { errors: [] };
      return { value: out, errors };
    }
    case 'union': {
      if (v.t !== 'union' || v.index < 0 || v.index >= field.options.length) return missing();
      return convert(field.options[v.index].field, v.value, true, path, item);
    }
  }
}

/** The JSON the form stands for, or the list of what the user still has to fix. */
export function value_to_json(field: Field, value: FormValue, required = true): { ok: true; value: unknown } | { ok: false; errors: FieldError[] } {
  const b = convert(field, value, required, '');
  if (b.errors.length > 0) return { ok: false, errors: b.errors };
  return { ok: true, value: b.value };
}

/**
 * The JSON the form stands for as far as it goes (what a "send anyway" sends: a missing member
 * is left out, a number that does not parse goes as its text), with what is wrong with it.
 */
export function form_to_json(field: Field, value: FormValue, required = true): { value: unknown; errors: FieldError[] } {
  const b = convert(field, value, required, '');
  return { value: b.value, errors: b.errors };
}
