import { describe, expect, it } from 'vitest';
import { EventStreamScanner, tap_event_stream } from './stream_tap';

describe('EventStreamScanner', () => {
  const cases: { name: string; chunks: string[]; messages: unknown[] }[] = [
    { name: 'one event', chunks: ['event: message\ndata: {"id":1}\n\n'], messages: [{ id: 1 }] },
    { name: 'split anywhere, even inside a CRLF', chunks: ['da', 'ta: {"id":', '2}\r', '\n\r\n', 'data:{"id":3}\n', '\n'], messages: [{ id: 2 }, { id: 3 }] },
    { name: 'lone CR ends lines (one at the end waits for what follows)', chunks: ['data: {"a":\rdata: 1}\r\r', ': next\n'], messages: [{ a: 1 }] },
    { name: 'several data lines are one JSON text', chunks: ['data: {"x":\ndata: [1,2]}\n\n'], messages: [{ x: [1, 2] }] },
    { name: 'comments, ids, priming events and keep-alives carry nothing', chunks: [': ping\n\nid: 7\ndata:\n\nid: 8\nretry: 100\n\n'], messages: [] },
    { name: 'data that is not JSON is skipped', chunks: ['data: hello\n\ndata: {"ok":true}\n\n'], messages: [{ ok: true }] },
    { name: 'an unfinished event is held back', chunks: ['data: {"id":4}\n'], messages: [] },
  ];
  it.each(cases)('$name', ({ chunks, messages }) => {
    const s = new EventStreamScanner();
    expect(chunks.flatMap((c) => s.push(c))).toEqual(messages);
  });
});

describe('tap_event_stream', () => {
  it('passes every byte through and reports the messages, multi-byte characters split across chunks included', async () => {
    const bytes = new TextEncoder().encode('data: {"text":"größe"}\n\ndata: {"id":5}\n\n');
    const chunks = [bytes.slice(0, 17), bytes.slice(17, 40), bytes.slice(40)];
    const seen: unknown[] = [];
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        for (const ch of chunks) c.enqueue(ch);
        c.close();
      },
    });
    const out = await new Response(tap_event_stream(body, (m) => seen.push(m))).arrayBuffer();
    expect(new Uint8Array(out)).toEqual(bytes);
    expect(seen).toEqual([{ text: 'größe' }, { id: 5 }]);
  });
});
