// The session against a server of the SDK in the same process, over the SDK's in-memory
// transport: who answers what the server asks under a request of ours, and what a recording keeps.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { InMemoryTransport } from '@modelcontextprotocol/sdk/inMemory.js';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import {
  CallToolRequestSchema,
  CreateMessageResultSchema,
  ErrorCode,
  ListRootsResultSchema,
  McpError,
  ResultSchema,
  type CallToolResult,
} from '@modelcontextprotocol/sdk/types.js';
import { inbox, inbox_settled } from '../lib/inbox';
import { roots, roots_asked } from '../lib/roots';
import { ServerRequestScript } from '../logic/server_requests';
import type { Answer } from '../logic/test_doc';
import { load_sdk } from './sdk_loader';
import { McpSession } from './session';
import type { TransportFactory } from './types';

beforeAll(async () => {
  await load_sdk();
});

const text = (t: string): CallToolResult => ({ content: [{ type: 'text', text: t }] });
const sampling_params = (prompt: string) => ({ messages: [{ role: 'user' as const, content: { type: 'text' as const, text: prompt } }], maxTokens: 10 });
const reply: Answer = { result: { role: 'assistant', content: { type: 'text', text: 'the reply' }, model: 'a-model' } };

// A test server: each tool asks the client something under the call and says what it got; what
// the client refused is also kept in `refused`, for when the call's own answer cannot arrive.
function test_server(server_abort: AbortController, refused: string[]): Server {
  const server = new Server({ name: 'in-process', version: '1' }, { capabilities: { tools: {} } });
  server.setRequestHandler(CallToolRequestSchema, async (r, extra) => {
    const args = (r.params.arguments ?? {}) as { prompt?: string };
    try {
      switch (r.params.name) {
        case 'ask-sampling': {
          const got = await extra.sendRequest({ method: 'sampling/createMessage', params: sampling_params(args.prompt ?? '') }, CreateMessageResultSchema, {
            signal: server_abort.signal,
          });
          return text(`sampled: ${JSON.stringify(got.content)}`);
        }
        case 'ask-roots':
          return text(`roots: ${JSON.stringify((await extra.sendRequest({ method: 'roots/list' }, ListRootsResultSchema)).roots)}`);
        case 'ask-unknown':
          await extra.sendRequest({ method: 'vireon/unknown' } as never, ResultSchema);
          return text('answered');
        case 'refuse':
          // A JSON-RPC error with this code and message exactly (McpError would put its prefix on the message).
          throw Object.assign(new Error('no such thing'), { code: ErrorCode.InvalidParams });
        case 'never':
          return await new Promise<CallToolResult>(() => undefined);
      }
    } catch (e) {
      // What the client answered with an error (the SDK puts "MCP error <code>: " before its message).
      if (e instanceof McpError) {
        refused.push(`${e.code}: ${e.message.replace(/^MCP error -?\d+: /, '')}`);
        return text(`refused ${refused.at(-1)}`);
      }
      throw e;
    }
    throw new McpError(ErrorCode.InvalidParams, `unknown tool ${r.params.name}`);
  });
  return server;
}

// Each connection gets a server of its own. As over HTTP, where a server request comes on the
// answer stream of the request it belongs to, the server's side says which request it is under.
function in_process(make: () => Server): TransportFactory {
  return async (_target, hooks) => {
    const [client_side, server_side] = InMemoryTransport.createLinkedPair();
    const send = server_side.send.bind(server_side);
    server_side.send = (message, options) => {
      const m = message as { id?: unknown; method?: unknown };
      if (typeof m.method === 'string' && m.id !== undefined && options?.relatedRequestId !== undefined)
        hooks.asked_under(String(m.id), String(options.relatedRequestId));
      return send(message, options);
    };
    await make().connect(server_side);
    return client_side;
  };
}

let server_abort: AbortController;
let refused: string[];
let session: McpSession;

beforeEach(async () => {
  inbox.set([]);
  inbox_settled.set([]);
  roots.set([{ uri: 'file:///work', name: 'work' }]);
  roots_asked.set([]);
  server_abort = new AbortController();
  refused = [];
  session = new McpSession(in_process(() => test_server(server_abort, refused)));
  await session.connect({ server_url: 'memory://test' });
  expect(session.state.get()).toMatchObject({ status: 'connected', info: { name: 'in-process' } });
});

afterEach(async () => {
  await session.disconnect();
});

const call = (name: string, args: Record<string, unknown> = {}, options = {}) => session.request('tools/call', { name, arguments: args }, options);
const waiting = async () => {
  await vi.waitFor(() => expect(inbox.get()).toHaveLength(1));
  return inbox.get()[0];
};
const result_text = (r: Record<string, unknown>) => (r as CallToolResult).content.map((c) => (c.type === 'text' ? c.text : '')).join('');

describe('what the server asks under a request of ours', () => {
  it('waits in the inbox, named by the call it came under, and the answer given reaches the tool', async () => {
    const answered = call('ask-sampling', { prompt: 'hello' });
    const item = await waiting();
    expect(item).toMatchObject({ method: 'sampling/createMessage', origin: 'tools/call ask-sampling', params: sampling_params('hello'), task_id: null });
    expect(item.under).not.toBeNull();
    item.answer(reply, 'answered');
    expect(result_text(await answered)).toBe('sampled: {"type":"text","text":"the reply"}');
    expect(inbox_settled.get()[0]).toMatchObject({ method: 'sampling/createMessage', outcome: 'answered', ended: false });
  });

  it("is answered by a replayed test's script, with the inbox left alone", async () => {
    const script = new ServerRequestScript([{ method: 'sampling/createMessage', params: sampling_params('hello'), answer: reply }], []);
    const r = await session.request('tools/call', { name: 'ask-sampling', arguments: { prompt: 'hello' } }, { record: false, script });
    expect(result_text(r)).toBe('sampled: {"type":"text","text":"the reply"}');
    expect(script.outcomes().map((o) => o.status)).toEqual(['matched']);
    expect(inbox_settled.get()).toEqual([]);
  });

  it('roots/list is answered from the roots kept, noting the call it came under', async () => {
    expect(result_text(await call('ask-roots'))).toBe('roots: [{"uri":"file:///work","name":"work"}]');
    expect(roots_asked.get().map((a) => a.origin)).toEqual(['tools/call ask-roots']);
  });

  it('a method this client does not serve is refused, saying what it serves', async () => {
    expect(result_text(await call('ask-unknown'))).toMatch(/^refused -32601: .*Vireon does not serve "vireon\/unknown"/);
  });

  it('the server cancels its request (id 0): the item ends with its reason, and no answer goes out', async () => {
    const answered = call('ask-sampling', { prompt: 'hello' });
    const item = await waiting();
    expect(item.request_id).toBe(0);
    server_abort.abort('too slow');
    await vi.waitFor(() => expect(inbox.get()).toEqual([]));
    expect(inbox_settled.get()[0]).toMatchObject({ outcome: 'cancelled by the server: too slow', ended: true });
    expect(result_text(await answered)).toMatch(/^refused/);
    expect(
      session.protocol.entries.get().some((e) => e.message === "The answer to the server's request #0 is not sent: the server cancelled that request."),
    ).toBe(true);
  });

  it('the person cancels the call: what the server asked under it ends with it', async () => {
    const abort = new AbortController();
    const answered = call('ask-sampling', { prompt: 'hello' }, { signal: abort.signal });
    await waiting();
    abort.abort(new Error('Cancelled by the user.'));
    await expect(answered).rejects.toThrow('Cancelled by the user.');
    await vi.waitFor(() => expect(inbox_settled.get()[0]).toMatchObject({ outcome: 'ended: the call was cancelled', ended: true }));
  });

  const refusals = [
    {
      name: 'the page goes away',
      leave: async () => expect(session.refuse_on_unload()).toEqual([{ method: 'sampling/createMessage', origin: 'tools/call ask-sampling' }]),
      outcome: 'refused: the page was reloaded or closed',
      ended: true,
    },
    { name: 'the person disconnects', leave: () => session.disconnect(), outcome: 'refused: the page disconnected', ended: false },
  ];
  it.each(refusals)('$name: what waits is refused with the error that says so', async ({ leave, outcome, ended }) => {
    void call('ask-sampling', { prompt: 'hello' }).catch(() => undefined);
    await waiting();
    await leave();
    expect(inbox_settled.get()[0]).toMatchObject({ outcome, ended });
    await vi.waitFor(() => expect(refused).toEqual(['-32603: The person disconnected from the server before answering this request.']));
  });
});

describe('a recording', () => {
  const reply_step = {
    method: 'tools/call',
    params: { name: 'ask-sampling', arguments: { prompt: 'hello' } },
    expected: { result: text('sampled: {"type":"text","text":"the reply"}') },
    serverRequests: [{ method: 'sampling/createMessage', params: sampling_params('hello'), answer: reply }],
  };
  const cases: { name: string; recording: boolean; run: () => Promise<unknown>; steps: unknown[] }[] = [
    {
      name: "keeps a call with what the server asked under it and the person's answer",
      recording: true,
      run: async () => {
        const answered = call('ask-sampling', { prompt: 'hello' });
        (await waiting()).answer(reply, 'answered');
        await answered;
      },
      steps: [reply_step],
    },
    {
      name: 'keeps a JSON-RPC error as the expected answer',
      recording: true,
      run: () => call('refuse').catch(() => undefined),
      steps: [{ method: 'tools/call', params: { name: 'refuse', arguments: {} }, expected: { error: { code: -32602, message: 'no such thing' } } }],
    },
    {
      name: 'keeps no time-out: it is no answer of the server',
      recording: true,
      run: () => call('never', {}, { timeout_ms: 50 }).catch(() => undefined),
      steps: [],
    },
    {
      name: 'keeps no request that is not the person’s own',
      recording: true,
      run: () => session.request('tools/call', { name: 'ask-roots', arguments: {} }, { record: false }),
      steps: [],
    },
    { name: 'keeps nothing while it is off', recording: false, run: () => call('ask-roots'), steps: [] },
  ];
  it.each(cases)('$name', async ({ recording, run, steps }) => {
    session.recorded.set([]);
    session.recording.set(recording);
    await run();
    expect(session.recorded.get()).toEqual(steps);
  });
});
