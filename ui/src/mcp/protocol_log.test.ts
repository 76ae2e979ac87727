import { describe, expect, it, vi } from 'vitest';
import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { ProtocolLog, entry_matches } from './protocol_log';

describe('ProtocolLog', () => {
  it('pairs each answer with its request, in either direction, and times it', () => {
    vi.useFakeTimers();
    const log = new ProtocolLog();
    const at = (ms: number, dir: 'in' | 'out', m: unknown) => {
      vi.setSystemTime(ms);
      log.record(dir, m as JSONRPCMessage);
    };
    at(1000, 'out', { jsonrpc: '2.0', id: 1, method: 'tools/call', params: {} });
    at(1010, 'in', { jsonrpc: '2.0', method: 'notifications/progress', params: { progress: 1 } });
    at(1020, 'in', { jsonrpc: '2.0', id: 1, method: 'ping' }); // the server's own request, same id
    at(1030, 'out', { jsonrpc: '2.0', id: 1, result: {} }); // our answer to its ping
    at(1250, 'in', { jsonrpc: '2.0', id: 1, result: { content: [] } });
    at(1300, 'in', { jsonrpc: '2.0', id: 9, error: { code: -32601, message: 'nope' } });
    vi.useRealTimers();
    const rows = log.entries.get().map((e) => [e.dir, e.kind, e.method, e.duration_ms]);
    expect(rows).toEqual([
      ['out', 'request', 'tools/call', undefined],
      ['in', 'notification', 'notifications/progress', undefined],
      ['in', 'request', 'ping', undefined],
      ['out', 'response', 'ping', 10],
      ['in', 'response', 'tools/call', 250],
      ['in', 'error', undefined, undefined],
    ]);
    log.clear();
    expect(log.entries.get()).toEqual([]);
  });

  const entry = { seq: 1, time: 0, dir: 'out' as const, kind: 'request' as const, method: 'tools/call', id: 3, message: { params: { name: 'Echo' } } };
  const filters: [string, boolean][] = [
    ['', true],
    ['tools/call', true],
    ['TOOLS/CALL echo', true],
    ['dir:out', true],
    ['dir:in', false],
    ['kind:request', true],
    ['kind:notification', false],
    ['tools/call missing-word', false],
  ];
  it.each(filters)('filter %j matches: %s', (filter, matches) => {
    expect(entry_matches(entry, filter)).toBe(matches);
  });
});
