import { beforeAll, describe, expect, it } from 'vitest';
import { schema_to_field, type FormValue } from '../logic/schema_form';
import {
  elicitation_accept,
  elicitation_answer,
  root_problems,
  roots_result,
  sampling_rejection,
  sampling_reply,
  sampling_reply_from_json,
  unservable,
} from './answers';
import { load_sdk } from './sdk_loader';

// What the SDK makes (its errors, its schemas) is known once it has loaded, as on the page.
beforeAll(async () => {
  await load_sdk();
});

const text = (t: string): FormValue => ({ t: 'text', text: t });

describe('sampling replies', () => {
  const drafts: { name: string; draft: Parameters<typeof sampling_reply>[0]; built: ReturnType<typeof sampling_reply> }[] = [
    {
      name: 'a text reply',
      draft: { role: 'assistant', text: 'Hello', model: ' by-hand ', stop_reason: 'endTurn' },
      built: { ok: true, result: { role: 'assistant', content: { type: 'text', text: 'Hello' }, model: 'by-hand', stopReason: 'endTurn' } },
    },
    {
      name: 'no stop reason is left out',
      draft: { role: 'user', text: '', model: 'm', stop_reason: '  ' },
      built: { ok: true, result: { role: 'user', content: { type: 'text', text: '' }, model: 'm' } },
    },
    {
      name: 'the model name is required',
      draft: { role: 'assistant', text: 'x', model: ' ', stop_reason: '' },
      built: { ok: false, errors: ['Name the model that the reply claims to come from.'] },
    },
  ];
  it.each(drafts)('$name', ({ draft, built }) => {
    expect(sampling_reply(draft)).toEqual(built);
  });

  const tool_use = { role: 'assistant', model: 'm', stopReason: 'toolUse', content: [{ type: 'tool_use', id: 'c1', name: 'lookup', input: { q: 'x' } }] };
  const jsons: { name: string; text: string; with_tools: boolean; ok: boolean; error?: RegExp }[] = [
    { name: 'a reply as JSON', text: JSON.stringify({ role: 'assistant', model: 'm', content: { type: 'text', text: 'hi' } }), with_tools: false, ok: true },
    { name: 'not JSON', text: '{role:', with_tools: false, ok: false, error: /not valid JSON/ },
    {
      name: 'without a model',
      text: JSON.stringify({ role: 'assistant', content: { type: 'text', text: 'hi' } }),
      with_tools: false,
      ok: false,
      error: /model/,
    },
    { name: 'tool use when the request offered tools', text: JSON.stringify(tool_use), with_tools: true, ok: true },
    { name: 'tool use when it offered none', text: JSON.stringify(tool_use), with_tools: false, ok: false, error: /content/ },
  ];
  it.each(jsons)('JSON: $name', ({ text: t, with_tools, ok, error }) => {
    const b = sampling_reply_from_json(t, with_tools);
    expect(b.ok).toBe(ok);
    if (!b.ok) expect(b.errors.join('\n')).toMatch(error!);
    else expect(b.result).toEqual(JSON.parse(t));
  });

  it('rejecting is error -1, with the reason when one is given', () => {
    expect(sampling_rejection()).toEqual({ code: -1, message: 'User rejected sampling request' });
    expect(sampling_rejection(' not now ')).toEqual({ code: -1, message: 'User rejected sampling request: not now' });
  });
});

describe('elicitation answers', () => {
  // The kinds of field the protocol allows in a requested schema.
  const field = schema_to_field({
    type: 'object',
    properties: {
      name: { type: 'string', title: 'Name' },
      age: { type: 'integer', minimum: 1 },
      agree: { type: 'boolean' },
      hero: {
        type: 'string',
        oneOf: [
          { const: 'hero-1', title: 'Superman' },
          { const: 'hero-2', title: 'Batman' },
        ],
      },
      fish: {
        type: 'array',
        items: {
          anyOf: [
            { const: 'fish-1', title: 'Tuna' },
            { const: 'fish-2', title: 'Trout' },
          ],
        },
      },
    },
    required: ['name'],
  });
  const members = (m: Record<string, FormValue>): FormValue => ({ t: 'object', members: m });
  const cases: { name: string; value: FormValue; built: ReturnType<typeof elicitation_accept> }[] = [
    {
      name: 'the form content, typed as the schema says',
      value: members({
        name: text('Ada'),
        age: text('36'),
        agree: { t: 'bool', value: true },
        hero: { t: 'choice', index: 1 },
        fish: {
          t: 'list',
          items: [
            { t: 'choice', index: 0 },
            { t: 'choice', index: 1 },
          ],
        },
      }),
      built: { ok: true, result: { action: 'accept', content: { name: 'Ada', age: 36, agree: true, hero: 'hero-2', fish: ['fish-1', 'fish-2'] } } },
    },
    { name: 'only what was filled in', value: members({ name: text('Ada') }), built: { ok: true, result: { action: 'accept', content: { name: 'Ada' } } } },
    { name: 'a required field left empty', value: members({ age: text('3') }), built: { ok: false, errors: ['name is required'] } },
    { name: "the form's own checks", value: members({ name: text('Ada'), age: text('0') }), built: { ok: false, errors: ['age must be at least 1'] } },
  ];
  it.each(cases)('accept: $name', ({ value, built }) => {
    expect(elicitation_accept(field, value)).toEqual(built);
  });

  it('content the protocol does not allow (a nested object) is refused before it is sent', () => {
    const nested = schema_to_field({ type: 'object', properties: { a: { type: 'object', properties: { b: { type: 'string' } } } } });
    const b = elicitation_accept(nested, members({ a: members({ b: text('x') }) }));
    expect(b.ok).toBe(false);
  });

  it('decline, cancel and a URL accept carry no content', () => {
    expect(['accept', 'decline', 'cancel'].map((a) => elicitation_answer(a as 'accept'))).toEqual([
      { action: 'accept' },
      { action: 'decline' },
      { action: 'cancel' },
    ]);
  });
});

describe('roots', () => {
  const list = [
    { uri: ' file:///home/me/project ', name: ' Project ' },
    { uri: 'https://example.com/repo', name: 'web' },
    { uri: 'file:///tmp', name: '' },
    { uri: 'file:///home/me/project', name: 'again' },
  ];
  it('only file:// URIs, each once, are offered; names are trimmed and left out when empty', () => {
    expect(root_problems(list).map((p) => p.index)).toEqual([1, 3]);
    expect(roots_result(list)).toEqual({ roots: [{ uri: 'file:///home/me/project', name: 'Project' }, { uri: 'file:///tmp' }] });
    expect(roots_result([])).toEqual({ roots: [] });
  });
});

describe('requests the client does not serve', () => {
  it('are refused as method not found, naming the method and what is served', () => {
    const e = unservable('resources/list');
    expect(e.code).toBe(-32601);
    expect(e.message).toContain('"resources/list"');
    expect(e.message).toContain('sampling/createMessage');
  });
});
