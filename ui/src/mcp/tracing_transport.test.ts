import { describe, expect, it } from 'vitest';
import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { ProtocolLog } from './protocol_log';
import { TracingTransport } from './tracing_transport';
import type { SessionTransport } from './types';

// A stand-in for the connection's transport: what is sent is kept; `deliver` is a message from the server.
function fake() {
  const sent: JSONRPCMessage[] = [];
  const inner = {
    onmessage: undefined as ((m: JSONRPCMessage) => void) | undefined,
    start: async () => undefined,
    send: async (m: JSONRPCMessage) => void sent.push(m),
    close: async () => undefined,
  };
  const log = new ProtocolLog();
  const t = new TracingTransport(inner as unknown as SessionTransport, log);
  return { t, sent, log, deliver: (m: unknown) => inner.onmessage?.(m as JSONRPCMessage) };
}

describe('answers to the server requests it cancelled', () => {
  const cases: { name: string; from_server: unknown[]; answer_id: number | string; sent: boolean }[] = [
    {
      name: 'request 0, cancelled: not sent',
      from_server: [
        { jsonrpc: '2.0', id: 0, method: 'sampling/createMessage' },
        { jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 0 } },
      ],
      answer_id: 0,
      sent: false,
    },
    {
      name: 'request "a", cancelled: not sent',
      from_server: [{ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 'a' } }],
      answer_id: 'a',
      sent: false,
    },
    { name: 'another request: sent', from_server: [{ jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 0 } }], answer_id: 1, sent: true },
    { name: 'not cancelled: sent', from_server: [{ jsonrpc: '2.0', id: 0, method: 'ping' }], answer_id: 0, sent: true },
    {
      name: 'a new request with a cancelled id: sent',
      from_server: [
        { jsonrpc: '2.0', method: 'notifications/cancelled', params: { requestId: 4 } },
        { jsonrpc: '2.0', id: 4, method: 'ping' },
      ],
      answer_id: 4,
      sent: true,
    },
  ];
  it.each(cases)('$name', async ({ from_server, answer_id, sent: expect_sent }) => {
    const { t, sent, log, deliver } = fake();
    await t.start();
    for (const m of from_server) deliver(m);
    await t.send({ jsonrpc: '2.0', id: answer_id, result: {} });
    expect(sent.length).toBe(expect_sent ? 1 : 0);
    if (!expect_sent)
      expect(log.entries.get().at(-1)?.message).toBe(`The answer to the server's request #${answer_id} is not sent: the server cancelled that request.`);
    // Only once: a later answer with that id goes out.
    await t.send({ jsonrpc: '2.0', id: answer_id, result: {} });
    expect(sent.length).toBe(expect_sent ? 2 : 1);
  });
});
