import { describe, expect, it } from 'vitest';
import {
  check_json,
  form_to_json,
  initial_value,
  schema_to_field,
  value_from_json,
  value_to_json,
  type Field,
  type FormValue,
  type JsonSchema,
} from './schema_form';

const text = (t: string): FormValue => ({ t: 'text', text: t });
const unset: FormValue = { t: 'unset' };
const obj = (members: Record<string, FormValue>): FormValue => ({ t: 'object', members });

// Reduces a field model to its shape, so that cases stay short.
function shape(f: Field): unknown {
  switch (f.kind) {
    case 'object':
      return Object.fromEntries(f.properties.map((p) => [p.required ? p.name + '*' : p.name, shape(p.field)]));
    case 'array':
      return [shape(f.items)];
    case 'union':
      return { union: f.options.map((o) => `${o.label}:${JSON.stringify(shape(o.field))}`) };
    case 'enum':
      return f.labels ? { enum: f.options, labels: f.labels } : { enum: f.options };
    default:
      return f.kind;
  }
}

describe('schema_to_field', () => {
  const cases: { name: string; schema: JsonSchema | undefined; shape: unknown }[] = [
    { name: 'missing schema is an empty object', schema: undefined, shape: {} },
    {
      name: 'scalars with required marks',
      schema: {
        type: 'object',
        properties: { s: { type: 'string' }, n: { type: 'number' }, i: { type: 'integer' }, b: { type: 'boolean' } },
        required: ['s', 'i'],
      },
      shape: { 's*': 'string', n: 'number', 'i*': 'integer', b: 'boolean' },
    },
    { name: 'enum wins over type', schema: { type: 'string', enum: ['a', 'b'] }, shape: { enum: ['a', 'b'] } },
    { name: 'const is an enum of one', schema: { const: 5 }, shape: { enum: [5] } },
    { name: 'array of objects', schema: { type: 'array', items: { type: 'object', properties: { x: { type: 'string' } } } }, shape: [{ x: 'string' }] },
    { name: 'array without items holds raw JSON', schema: { type: 'array' }, shape: ['json'] },
    { name: 'tuple arrays fall back to raw JSON', schema: { type: 'array', items: [{ type: 'string' }] }, shape: 'json' },
    {
      name: 'nested objects without an explicit type',
      schema: { properties: { a: { properties: { b: { type: 'boolean' } }, required: ['b'] } } },
      shape: { a: { 'b*': 'boolean' } },
    },
    {
      name: 'anyOf becomes a union labelled by title or type',
      schema: { anyOf: [{ type: 'string', title: 'Name' }, { type: 'integer' }] },
      shape: { union: ['Name:"string"', 'integer:"integer"'] },
    },
    {
      name: 'oneOf with const options',
      schema: { oneOf: [{ const: 'x' }, { type: 'null' }] },
      shape: { union: ['"x":{"enum":["x"]}', 'null:"null"'] },
    },
    {
      name: 'titled constants are one labelled choice',
      schema: { type: 'string', oneOf: [{ const: 'hero-1', title: 'Superman' }, { const: 'hero-2' }] },
      shape: { enum: ['hero-1', 'hero-2'], labels: ['Superman', '"hero-2"'] },
    },
    {
      name: 'enumNames label an enum of the same length only',
      schema: { type: 'object', properties: { a: { enum: ['p1', 'p2'], enumNames: ['Cats', 'Dogs'] }, b: { enum: ['x', 'y'], enumNames: ['X'] } } },
      shape: { a: { enum: ['p1', 'p2'], labels: ['Cats', 'Dogs'] }, b: { enum: ['x', 'y'] } },
    },
    {
      name: 'an array of titled constants is a multiple choice',
      schema: {
        type: 'array',
        items: {
          anyOf: [
            { const: 'fish-1', title: 'Tuna' },
            { const: 'fish-2', title: 'Salmon' },
          ],
        },
      },
      shape: [{ enum: ['fish-1', 'fish-2'], labels: ['Tuna', 'Salmon'] }],
    },
    { name: 'type list becomes a union', schema: { type: ['string', 'null'] }, shape: { union: ['string:"string"', 'null:"null"'] } },
    { name: 'type list of one', schema: { type: ['integer'] }, shape: 'integer' },
    {
      name: 'local $ref into $defs',
      schema: {
        type: 'object',
        properties: { p: { $ref: '#/$defs/point' } },
        $defs: { point: { type: 'object', properties: { x: { type: 'number' } }, required: ['x'] } },
      },
      shape: { p: { 'x*': 'number' } },
    },
    {
      name: 'recursive $ref stops at raw JSON',
      schema: { $defs: { node: { type: 'object', properties: { next: { $ref: '#/$defs/node' } } } }, $ref: '#/$defs/node' },
      shape: { next: 'json' },
    },
    { name: 'unknown $ref is raw JSON', schema: { $ref: 'https://example.com/s.json' }, shape: 'json' },
    {
      name: 'allOf of objects merges properties and required',
      schema: { allOf: [{ type: 'object', properties: { a: { type: 'string' } }, required: ['a'] }, { properties: { b: { type: 'number' } } }] },
      shape: { 'a*': 'string', b: 'number' },
    },
    { name: 'free-form map is raw JSON', schema: { type: 'object', additionalProperties: { type: 'string' } }, shape: 'json' },
    { name: 'true schema is raw JSON', schema: true, shape: 'json' },
    { name: 'schema without type is raw JSON', schema: { description: 'anything' }, shape: 'json' },
  ];
  it.each(cases)('$name', ({ schema, shape: expected }) => {
    expect(shape(schema_to_field(schema))).toEqual(expected);
  });

  it('keeps title, description and default', () => {
    const f = schema_to_field({ type: 'string', title: 'T', description: 'D', default: 'x' });
    expect(f).toMatchObject({ kind: 'string', title: 'T', description: 'D', has_default: true, default: 'x' });
  });
});

describe('value_to_json', () => {
  const echo: JsonSchema = { type: 'object', properties: { message: { type: 'string' } }, required: ['message'] };
  const numbers: JsonSchema = {
    type: 'object',
    properties: { a: { type: 'number' }, n: { type: 'integer', minimum: 1, maximum: 10 } },
    required: ['a'],
  };
  const nested: JsonSchema = {
    type: 'object',
    properties: {
      opt: { type: 'object', properties: { x: { type: 'string' }, y: { type: 'integer' } }, required: ['y'] },
      tags: { type: 'array', items: { type: 'string' } },
      flag: { type: 'boolean' },
      kind: { enum: ['a', 'b'] },
      raw: { description: 'anything' },
      either: { anyOf: [{ type: 'string' }, { type: 'number' }] },
    },
  };
  const cases: { name: string; schema: JsonSchema; value: FormValue; result: unknown }[] = [
    { name: 'string given', schema: echo, value: obj({ message: text('hi') }), result: { message: 'hi' } },
    { name: 'required string missing', schema: echo, value: obj({ message: text('') }), result: ['message is required'] },
    { name: 'number parsed', schema: numbers, value: obj({ a: text(' 2.5 '), n: text('') }), result: { a: 2.5 } },
    { name: 'not a number', schema: numbers, value: obj({ a: text('x') }), result: ['a must be a number'] },
    { name: 'integer with a fraction', schema: numbers, value: obj({ a: text('1'), n: text('1.5') }), result: ['n must be an integer'] },
    { name: 'integer under its minimum', schema: numbers, value: obj({ a: text('1'), n: text('0') }), result: ['n must be at least 1'] },
    { name: 'integer over its maximum', schema: numbers, value: obj({ a: text('1'), n: text('11') }), result: ['n must be at most 10'] },
    { name: 'empty optional object is left out', schema: nested, value: obj({ opt: obj({ x: text(''), y: text('') }) }), result: {} },
    {
      name: 'partly filled optional object needs its required members',
      schema: nested,
      value: obj({ opt: obj({ x: text('a'), y: text('') }) }),
      result: ['opt.y is required'],
    },
    {
      name: 'arrays, booleans, enums, raw JSON and unions',
      schema: nested,
      value: obj({
        tags: { t: 'list', items: [text('a'), text('')] },
        flag: { t: 'bool', value: false },
        kind: { t: 'choice', index: 1 },
        raw: text('{"k": [1]}'),
        either: { t: 'union', index: 1, value: text('3') },
      }),
      result: { tags: ['a', ''], flag: false, kind: 'b', raw: { k: [1] }, either: 3 },
    },
    { name: 'bad raw JSON', schema: nested, value: obj({ raw: text('{') }), result: ['raw: invalid JSON'] },
    {
      name: 'error inside an array item',
      schema: { type: 'array', items: { type: 'integer' } },
      value: { t: 'list', items: [text('1'), text('x')] },
      result: ['value[1] must be a number'],
    },
    { name: 'unchosen optional union is left out', schema: nested, value: obj({ either: unset }), result: {} },
    { name: 'empty optional array is left out', schema: nested, value: obj({ tags: { t: 'list', items: [] } }), result: {} },
    {
      name: 'array item count limits',
      schema: { type: 'object', properties: { l: { type: 'array', items: { type: 'string' }, minItems: 2 } }, required: ['l'] },
      value: obj({ l: { t: 'list', items: [text('a')] } }),
      result: ['l needs at least 2 items'],
    },
  ];
  it.each(cases)('$name', ({ schema, value, result }) => {
    const out = value_to_json(schema_to_field(schema), value);
    if (Array.isArray(result)) {
      expect(out.ok).toBe(false);
      const messages = out.ok ? [] : out.errors.map((e) => e.message);
      expect(messages).toHaveLength(result.length);
      result.forEach((r, i) => expect(messages[i]).toContain(r));
    } else {
      expect(out).toEqual({ ok: true, value: result });
    }
  });
});

describe('initial values and round trips', () => {
  const schema: JsonSchema = {
    type: 'object',
    properties: {
      duration: { type: 'number', default: 10 },
      steps: { type: 'integer', default: 5 },
      mode: { enum: ['fast', 'slow'], default: 'slow' },
      on: { type: 'boolean' },
      must: { type: 'boolean' },
      tags: { type: 'array', items: { type: 'string' }, default: ['x'] },
      pick: { anyOf: [{ type: 'string' }, { type: 'object', properties: { k: { type: 'number' } } }] },
    },
    required: ['must', 'pick'],
  };
  const field = schema_to_field(schema);

  it('starts from the defaults, a false box for required flags and the first union option', () => {
    const v = initial_value(field);
    expect(v).toEqual(
      obj({
        duration: text('10'),
        steps: text('5'),
        mode: { t: 'choice', index: 1 },
        on: unset,
        must: { t: 'bool', value: false },
        tags: { t: 'list', items: [text('x')] },
        pick: { t: 'union', index: 0, value: unset },
      }),
    );
    expect(value_to_json(field, v)).toEqual({ ok: false, errors: [{ path: 'pick', message: 'pick is required' }] });
  });

  const round_trips: { name: string; json: unknown }[] = [
    { name: 'union picks the object option', json: { must: true, pick: { k: 2 } } },
    { name: 'every kind filled', json: { duration: 1.5, steps: 2, mode: 'fast', on: true, must: false, tags: ['a', 'b'], pick: 'p' } },
  ];
  it.each(round_trips)('$name', ({ json }) => {
    expect(value_to_json(field, value_from_json(field, json))).toEqual({ ok: true, value: json });
  });

  it('a value of the wrong kind leaves the field unset', () => {
    expect(value_from_json(schema_to_field({ type: 'number' }), 'ten')).toEqual(unset);
    expect(value_from_json(schema_to_field({ enum: [1, 2] }), 3)).toEqual(unset);
  });
});

// Each limit once for a value that breaks it and once for one that keeps it; the same check
// serves the form and raw JSON, so the cases run through check_json and, for a form, through
// form_to_json of the value shown in the form.
describe('limits checked before sending', () => {
  const cases: { schema: JsonSchema; bad: unknown; good: unknown; message: string }[] = [
    { schema: { type: 'string', minLength: 3 }, bad: 'ab', good: 'abc', message: 'at least 3 characters' },
    { schema: { type: 'string', maxLength: 2 }, bad: 'abc', good: '😀😀', message: 'at most 2 characters' },
    { schema: { type: 'string', pattern: '^[a-z]+$' }, bad: 'Ab', good: 'ab', message: 'must match the pattern ^[a-z]+$' },
    { schema: { type: 'string', format: 'date-time' }, bad: '2025-02-30T10:00:00Z', good: '2025-01-31T23:59:59.5+01:00', message: 'format date-time' },
    { schema: { type: 'string', format: 'date' }, bad: '2025-13-01', good: '2024-02-29', message: 'format date' },
    { schema: { type: 'string', format: 'time' }, bad: '24:00:00Z', good: '12:30:00Z', message: 'format time' },
    { schema: { type: 'string', format: 'email' }, bad: 'bob@', good: 'bob@example.com', message: 'an e-mail address' },
    { schema: { type: 'string', format: 'uri' }, bad: '/relative/path', good: 'urn:isbn:0451450523', message: 'an absolute URI' },
    { schema: { type: 'number', minimum: 1 }, bad: 0.5, good: 1, message: 'at least 1' },
    { schema: { type: 'number', maximum: 1 }, bad: 1.5, good: 1, message: 'at most 1' },
    { schema: { type: 'number', exclusiveMinimum: 0 }, bad: 0, good: 0.1, message: 'greater than 0' },
    { schema: { type: 'number', exclusiveMaximum: 10 }, bad: 10, good: 9.9, message: 'less than 10' },
    { schema: { type: 'number', maximum: 10, exclusiveMaximum: true }, bad: 10, good: 9, message: 'less than 10' },
    { schema: { type: 'number', multipleOf: 0.1 }, bad: 0.25, good: 0.3, message: 'multiple of 0.1' },
    { schema: { type: 'integer' }, bad: 1.5, good: 2, message: 'must be an integer' },
    { schema: { type: 'array', items: { type: 'string' }, minItems: 2 }, bad: ['a'], good: ['a', 'b'], message: 'at least 2 items' },
    { schema: { type: 'array', items: { type: 'string' }, maxItems: 1 }, bad: ['a', 'b'], good: ['a'], message: 'at most 1 items' },
    { schema: { type: 'array', items: { type: 'integer' }, uniqueItems: true }, bad: [1, 2, 1], good: [1, 2], message: 'items 1 and 3 are equal' },
    { schema: { const: 'fixed' }, bad: 'other', good: 'fixed', message: 'must be "fixed"' },
    { schema: { enum: ['a', 'b'] }, bad: 'c', good: 'b', message: 'must be one of "a", "b"' },
  ];
  it.each(cases)('$message', ({ schema, bad, good, message }) => {
    const field = schema_to_field(schema);
    const bad_errors = check_json(field, bad).map((e) => e.message);
    expect(bad_errors).toHaveLength(1);
    expect(bad_errors[0]).toContain(message);
    expect(check_json(field, good)).toEqual([]);
    // A value the form can show is checked the same way when it is sent from the form.
    const shown = value_from_json(field, bad);
    if (shown.t !== 'unset') expect(form_to_json(field, shown).errors.map((e) => e.message)).toEqual(bad_errors);
    expect(form_to_json(field, value_from_json(field, good)).errors).toEqual([]);
  });

  it('names the member at fault and checks kinds and required members in raw JSON', () => {
    const field = schema_to_field({
      type: 'object',
      properties: { user: { type: 'object', properties: { name: { type: 'string', minLength: 2 } }, required: ['name'] }, n: { type: 'number' } },
      required: ['user'],
    });
    expect(check_json(field, { user: { name: 'B' }, n: 'x' })).toEqual([
      { path: 'user.name', message: 'user.name must be at least 2 characters long' },
      { path: 'n', message: 'n must be a number' },
    ]);
    expect(check_json(field, { n: 1 })).toEqual([{ path: 'user', message: 'user is required' }]);
    expect(check_json(field, [])).toEqual([{ path: '', message: 'value must be an object' }]);
  });

  it('sends anyway what the form holds: a missing member left out, an unreadable number as its text', () => {
    const field = schema_to_field({ type: 'object', properties: { a: { type: 'string' }, n: { type: 'integer', minimum: 5 } }, required: ['a'] });
    const r = form_to_json(field, obj({ a: text(''), n: text('abc') }));
    expect(r.value).toEqual({ n: 'abc' });
    expect(r.errors.map((e) => e.message)).toEqual(['a is required', 'n must be a number']);
    expect(form_to_json(field, obj({ a: text('x'), n: text('3') }))).toEqual({
      value: { a: 'x', n: 3 },
      errors: [{ path: 'n', message: 'n must be at least 5' }],
    });
  });
});

describe('members the schema does not name', () => {
  const field = schema_to_field({ type: 'object', properties: { user: { type: 'object', properties: { name: { type: 'string' } } } } });

  it('are kept from raw JSON to the form and back', () => {
    const json = { user: { name: 'Bob', extra: 1 }, unknown: 5 };
    const v = value_from_json(field, json);
    expect(v).toMatchObject({ t: 'object', extra: '{\n  "unknown": 5\n}', members: { user: { t: 'object', extra: '{\n  "extra": 1\n}' } } });
    expect(value_to_json(field, v)).toEqual({ ok: true, value: json });
  });

  it('must be a JSON object, and a named member wins over one of the same name', () => {
    expect(form_to_json(field, { t: 'object', members: {}, extra: '[1]' }).errors[0].message).toContain('must be a JSON object');
    expect(form_to_json(field, { t: 'object', members: {}, extra: '{' }).errors[0].message).toContain('invalid JSON');
    const v: FormValue = { t: 'object', members: { user: obj({ name: text('A') }) }, extra: '{"user": 1, "z": true}' };
    expect(value_to_json(field, v)).toEqual({ ok: true, value: { user: { name: 'A' }, z: true } });
  });
});
