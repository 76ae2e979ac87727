import { describe, expect, it, vi } from 'vitest';
import type { JSONRPCMessage } from '@modelcontextprotocol/sdk/types.js';
import { ProtocolLog, entries_to_keep, entry_matches, type ProtocolEntry } from './protocol_log';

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

describe('entries_to_keep', () => {
  const entry = (seq: number, message: unknown): ProtocolEntry => ({ seq, time: seq, dir: 'in', kind: 'response', message });
  it('keeps the newest entries that fit, in order, and cuts a message too large to keep', () => {
    const list = [entry(1, 'a'.repeat(200)), entry(2, 'b'.repeat(200)), entry(3, { big: 'c'.repeat(500) })];
    // Each entry counts its text (cut to 100) and 120 for the rest of it.
    const kept = entries_to_keep(list, 500, 100);
    expect(kept.map((e) => e.seq)).toEqual([2, 3]);
    expect(kept[0].message).toBe(`(cut to 100 of 200 characters when the page reloaded) ${'b'.repeat(100)}`);
    expect(String(kept[1].message)).toMatch(/^\(cut to 100 of 510 characters when the page reloaded\) \{"big":"c/);
    expect(entries_to_keep(list, 10_000, 1000)).toEqual(list);
  });
});

describe('the limits of the log', () => {
  const message = (id: number, chars: number) => ({ jsonrpc: '2.0', id, result: { text: 'x'.repeat(chars) } }) as unknown as JSONRPCMessage;
  const size = (chars: number) => JSON.stringify(message(1, chars)).length;
  const cases: { name: string; limits: { entries: number; chars: number }; sizes: number[]; kept: number[]; dropped: number }[] = [
    { name: 'within both limits everything is kept', limits: { entries: 10, chars: 10 * size(100) }, sizes: [100, 100, 100], kept: [1, 2, 3], dropped: 0 },
    { name: 'the oldest go once the text is over its limit', limits: { entries: 10, chars: 2 * size(100) }, sizes: [100, 100, 100], kept: [2, 3], dropped: 1 },
    {
      name: 'one large message drops as many older ones as it must',
      limits: { entries: 10, chars: size(500) + size(100) },
      sizes: [100, 100, 100, 500],
      kept: [3, 4],
      dropped: 2,
    },
    { name: 'a message larger than the limit is still kept, alone', limits: { entries: 10, chars: size(100) }, sizes: [100, 5000], kept: [2], dropped: 1 },
    { name: 'the oldest go once there are too many', limits: { entries: 2, chars: 1e9 }, sizes: [1, 1, 1, 1], kept: [3, 4], dropped: 2 },
  ];
  it.each(cases)('$name', ({ limits, sizes, kept, dropped }) => {
    const log = new ProtocolLog(limits);
    sizes.forEach((chars, i) => log.record('in', message(i + 1, chars)));
    expect(log.entries.get().map((e) => e.id)).toEqual(kept);
    expect(log.dropped.get()).toBe(dropped);
    expect(log.entries.get().every((e) => (e.preview?.length ?? 0) <= 301)).toBe(true);
    log.clear();
    expect(log.dropped.get()).toBe(0);
    log.record('in', message(9, sizes[0]));
    expect(log.entries.get().map((e) => e.id)).toEqual([9]);
  });

  it('holds the message object that the client got, not a copy', () => {
    const log = new ProtocolLog();
    const m = message(1, 10);
    log.record('in', m);
    expect(log.entries.get()[0].message).toBe(m);
  });
});
