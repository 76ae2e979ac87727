import { describe, expect, it } from 'vitest';
import type { FetchLike } from '@modelcontextprotocol/sdk/shared/transport.js';
import type { ProfileAuth } from '../api/workspace';
import type { HttpFailure } from './errors';
import { capture_failure, chain, post_only, set_profile_headers, tap_server_requests, with_headers } from './proxy_fetch';

// The proxy's stand-in: it keeps each request it gets and gives the answer `answer` makes.
function proxy(answer: () => Response = () => new Response('{}', { headers: { 'content-type': 'application/json' } })) {
  const got: { url: string; init?: RequestInit }[] = [];
  const next: FetchLike = async (url, init) => {
    got.push({ url: String(url), init });
    return answer();
  };
  return { got, next };
}

const post = (body: unknown): RequestInit => ({ method: 'POST', body: JSON.stringify(body) });
const event_stream =
  (...messages: unknown[]) =>
  () =>
    new Response(messages.map((m) => `event: message\ndata: ${JSON.stringify(m)}\n\n`).join(''), { headers: { 'content-type': 'text/event-stream' } });

describe('the fetch through the proxy, layer by layer', () => {
  it('only POST goes on; anything else is answered 405 here, and said', async () => {
    const { got, next } = proxy();
    const refused: string[] = [];
    const f = post_only((m) => refused.push(m))(next);
    for (const method of [undefined, 'get', 'DELETE']) expect((await f('http://x/mcp', method ? { method } : undefined)).status).toBe(405);
    expect((await f('http://x/mcp', post({}))).status).toBe(200);
    expect(refused).toEqual(['GET', 'GET', 'DELETE']);
    expect(got).toHaveLength(1);
  });

  const auth_cases: { name: string; auth?: ProfileAuth; token?: string; headers: Record<string, string> }[] = [
    { name: 'no profile', headers: {} },
    { name: 'a bearer token', auth: { method: 'bearer', token: 'sekrit' }, headers: { authorization: 'Bearer sekrit' } },
    { name: 'an empty bearer token sends none', auth: { method: 'bearer', token: '' }, headers: {} },
    {
      name: 'custom headers',
      auth: { method: 'custom', headers: { 'x-api-key': 'k', authorization: 'Basic a' } },
      headers: { 'x-api-key': 'k', authorization: 'Basic a' },
    },
    { name: 'OAuth, signed in', auth: { method: 'oauth' }, token: 'access', headers: { authorization: 'Bearer access' } },
    { name: 'OAuth, not yet signed in', auth: { method: 'oauth' }, headers: {} },
    { name: 'a token of a profile that does not use OAuth is not sent', auth: { method: 'none' }, token: 'access', headers: {} },
  ];
  it.each(auth_cases)("the profile's headers: $name", async ({ auth, token, headers }) => {
    const { got, next } = proxy();
    const target = { server_url: 'http://x/mcp', profile: auth ? { id: 'p', name: 'p', server_url: 'http://x/mcp', auth } : undefined };
    await with_headers((h) => set_profile_headers(h, target, token))(next)('http://x/mcp', { ...post({}), headers: { 'content-type': 'application/json' } });
    expect(Object.fromEntries(new Headers(got[0].init?.headers))).toEqual({ 'content-type': 'application/json', ...headers });
  });

  it('a failed answer is kept with its body, which the SDK can still read', async () => {
    const failures: HttpFailure[] = [];
    const { next } = proxy(() => new Response('{"error":"no such session"}', { status: 404, headers: { 'www-authenticate': 'x' } }));
    const res = await capture_failure((f) => failures.push(f))(next)('http://x/mcp', post({}));
    expect(failures.map((f) => [f.status, f.body, f.headers.get('www-authenticate')])).toEqual([[404, '{"error":"no such session"}', 'x']]);
    expect(await res.text()).toBe('{"error":"no such session"}');
    await capture_failure((f) => failures.push(f))(proxy().next)('http://x/mcp', post({}));
    expect(failures).toHaveLength(1);
  });

  const tap_cases: { name: string; body: unknown; answer: () => Response; asked: [string, string][] }[] = [
    {
      name: 'the requests the server makes on the answer stream of ours',
      body: { jsonrpc: '2.0', id: 7, method: 'tools/call' },
      answer: event_stream(
        { jsonrpc: '2.0', id: 0, method: 'sampling/createMessage' },
        { jsonrpc: '2.0', method: 'notifications/progress' },
        { jsonrpc: '2.0', id: 'e', method: 'elicitation/create' },
        { jsonrpc: '2.0', id: 7, result: {} },
      ),
      asked: [
        ['0', '7'],
        ['e', '7'],
      ],
    },
    {
      name: 'a JSON answer carries none',
      body: { jsonrpc: '2.0', id: 7, method: 'tools/call' },
      answer: () => Response.json({ jsonrpc: '2.0', id: 7, result: {} }),
      asked: [],
    },
    {
      name: 'a stream after a notification belongs to no request of ours',
      body: { jsonrpc: '2.0', method: 'notifications/initialized' },
      answer: event_stream({ jsonrpc: '2.0', id: 1, method: 'ping' }),
      asked: [],
    },
    {
      name: 'a failed answer is not read',
      body: { jsonrpc: '2.0', id: 7, method: 'tools/call' },
      answer: () => new Response('data: {"id":1,"method":"ping"}\n\n', { status: 500, headers: { 'content-type': 'text/event-stream' } }),
      asked: [],
    },
  ];
  it.each(tap_cases)('the stream tap: $name', async ({ body, answer, asked }) => {
    const seen: [string, string][] = [];
    const res = await tap_server_requests((id, under) => seen.push([id, under]))(proxy(answer).next)('http://x/mcp', post(body));
    const passed = await res.text();
    expect(passed).toBe(await answer().text());
    expect(seen).toEqual(asked);
  });

  it('in a chain, the first layer sees the request first', async () => {
    const order: string[] = [];
    const layer =
      (name: string) =>
      (next: FetchLike): FetchLike =>
      async (url, init) => {
        order.push(`${name} in`);
        const res = await next(url, init);
        order.push(`${name} out`);
        return res;
      };
    await chain(layer('a'), layer('b'))(proxy().next)('http://x/mcp', post({}));
    expect(order).toEqual(['a in', 'b in', 'b out', 'a out']);
  });
});
