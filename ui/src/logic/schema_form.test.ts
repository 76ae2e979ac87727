import { describe, expect, it } from 'vitest';
import { initial_value, schema_to_field, value_from_json, value_to_json, type Field, type FormValue, type JsonSchema } from './schema_form';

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
      schema: { type: 'array', items: { anyOf: [{ const: 'fish-1', title: 'Tuna' }, { const: 'fish-2', title: 'Salmon' }] } },
      shape: [{ enum: ['fish-1', 'fish-2'], labels: ['Tuna', 'Salmon'] }],
    },
    { name: 'type list becomes a union', schema: { type: ['string', 'null'] }, shape: { union: ['string:"string"', 'null:"null"'] } },
    { name: 'type list of one', schema: { type: ['integer'] }, shape: 'integer' },
    {
      name: 'local $ref into $defs',
      schema: { type: 'object', properties: { p: { $ref: '#/$defs/point' } }, $defs: { point: { type: 'object', properties: { x: { type: 'number' } }, required: ['x'] } } },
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
    { name: 'error inside an array item', schema: { type: 'array', items: { type: 'integer' } }, value: { t: 'list', items: [text('1'), text('x')] }, result: ['value[1] must be a number'] },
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
