import { beforeAll, describe, expect, it } from 'vitest';
// The answers this client writes (answers.ts), stored by the tests store and replayed
// (logic/answer_order.ts), go out as a live answer would.
import { in_live_order } from '../logic/answer_order';
import { schema_to_field, type FormValue } from '../logic/schema_form';
import { ServerRequestScript } from '../logic/server_requests';
import type { Answer } from '../logic/test_doc';
import { elicitation_accept, elicitation_answer, roots_result, sampling_rejection, sampling_reply, unservable } from './answers';
import { load_sdk } from './sdk_loader';

beforeAll(async () => {
  await load_sdk();
});

/** What the tests store gives back: every object's members sorted by their keys. */
function as_stored(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(as_stored);
  if (typeof v === 'object' && v !== null) {
    return Object.fromEntries(
      Object.keys(v)
        .sort()
        .map((k) => [k, as_stored((v as Record<string, unknown>)[k])]),
    );
  }
  return v;
}

// The schema's properties are not in alphabetical order, as with server-everything's form.
const requested = {
  type: 'object',
  properties: {
    name: { type: 'string' },
    check: { type: 'boolean' },
    firstLine: { type: 'string' },
    integer: { type: 'integer' },
    legacyTitledEnum: { type: 'string', enum: ['pet-1', 'pet-2'] },
  },
  required: ['name'],
};
const text = (t: string): FormValue => ({ t: 'text', text: t });
const built = (b: { ok: true; result: Record<string, unknown> } | { ok: false; errors: string[] }): Answer => {
  if (!b.ok) throw new Error(b.errors.join('; '));
  return { result: b.result };
};
const lookup_tool = {
  name: 'lookup',
  inputSchema: { type: 'object', properties: { query: { type: 'string' }, limit: { type: 'number' }, as: { type: 'string' } } },
};

describe('a recorded answer goes out with the members of a live one, in their order', () => {
  // Each live answer is what the page sends for the request; replay gets it back sorted.
  const cases: { name: string; method: string; params: Record<string, unknown>; live: () => Answer }[] = [
    {
      name: 'a form elicitation accepted: content in the order of the requested schema',
      method: 'elicitation/create',
      params: { message: 'Who?', requestedSchema: requested },
      live: () =>
        built(
          elicitation_accept(schema_to_field(requested), {
            t: 'object',
            members: {
              name: text('Zed'),
              check: { t: 'bool', value: true },
              firstLine: text('It was'),
              integer: text('7'),
              legacyTitledEnum: { t: 'choice', index: 1 },
            },
          }),
        ),
    },
    {
      name: 'a form elicitation declined',
      method: 'elicitation/create',
      params: { message: 'Who?', requestedSchema: requested },
      live: () => ({ result: elicitation_answer('decline') }),
    },
    {
      name: 'a URL elicitation accepted',
      method: 'elicitation/create',
      params: { mode: 'url', url: 'https://x.example/a', elicitationId: 'e1', message: 'Open' },
      live: () => ({ result: elicitation_answer('accept') }),
    },
    {
      name: 'a sampling reply written in the form',
      method: 'sampling/createMessage',
      params: { messages: [], maxTokens: 10 },
      live: () => built(sampling_reply({ role: 'assistant', text: 'Why did the server cross the road?', model: 'joke-1', stop_reason: 'endTurn' })),
    },
    {
      name: "a sampling reply that uses a tool: each block as the protocol lists its members, the input as the tool's schema",
      method: 'sampling/createMessage',
      params: { messages: [], maxTokens: 10, tools: [lookup_tool] },
      live: () => ({
        result: {
          role: 'assistant',
          content: [
            { type: 'text', text: 'Looking it up' },
            { type: 'tool_use', id: 'call-1', name: 'lookup', input: { query: 'tides', limit: 3, as: 'list' } },
          ],
          model: 'm',
          stopReason: 'toolUse',
        },
      }),
    },
    {
      name: 'the roots list',
      method: 'roots/list',
      params: {},
      live: () => ({
        result: roots_result([
          { uri: 'file:///work/project', name: 'Project' },
          { uri: 'file:///tmp', name: '' },
        ]),
      }),
    },
    {
      name: 'a rejected sampling request',
      method: 'sampling/createMessage',
      params: { messages: [], maxTokens: 1 },
      live: () => ({ error: sampling_rejection('not today') }),
    },
    { name: 'a method that is not served', method: 'custom/x', params: {}, live: () => ({ error: unservable('custom/x') }) },
  ];
  it.each(cases)('$name', ({ method, params, live }) => {
    const sent = live();
    const stored = as_stored(sent) as Answer;
    expect(JSON.stringify(in_live_order(method, params, stored))).toBe(JSON.stringify(sent));
    // A replay's script sends the same text as the live answer.
    const script = new ServerRequestScript([{ method, params: as_stored(params) as Record<string, unknown>, answer: stored }], []);
    expect(JSON.stringify(script.answer(method, params))).toBe(JSON.stringify(sent));
  });

  it('members the page does not write keep their place after the known ones', () => {
    const stored: Answer = { result: { _meta: { a: 1 }, action: 'accept', content: { extra: 1, name: 'Zed' }, zz: true } };
    expect(JSON.stringify(in_live_order('elicitation/create', { requestedSchema: requested }, stored))).toBe(
      '{"result":{"action":"accept","content":{"name":"Zed","extra":1},"_meta":{"a":1},"zz":true}}',
    );
  });

  it("the order comes from the request the server sends now, not from the recorded one's", () => {
    const now = { requestedSchema: { type: 'object', properties: { b: {}, a: {} } } };
    expect(JSON.stringify(in_live_order('elicitation/create', now, { result: { action: 'accept', content: { a: 1, b: 2 } } }))).toBe(
      '{"result":{"action":"accept","content":{"b":2,"a":1}}}',
    );
  });
});
