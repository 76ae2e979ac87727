// Reads along an event-stream answer without holding it up: every chunk goes on
// to the SDK as it arrives, and the JSON-RPC messages in it are reported. That
// is how the session learns which of its requests a server request arrived
// under (a server asks for sampling, elicitation or roots on the answer stream
// of the request that needs them).

/** Splits event-stream text into events and hands back the JSON of their data. */
export class EventStreamScanner {
  private pending_ = '';
  private data_: string[] = [];

  /** Feeds more text; answers the parsed data of every event that ended in it. */
  push(text: string): unknown[] {
    this.pending_ += text;
    const out: unknown[] = [];
    for (;;) {
      const m = /\r\n|\n|\r/.exec(this.pending_);
      // A lone \r at the very end may be the first half of \r\n: wait for more.
      if (!m || (m[0] === '\r' && m.index === this.pending_.length - 1)) break;
      const line = this.pending_.slice(0, m.index);
      this.pending_ = this.pending_.slice(m.index + m[0].length);
      this.line(line, out);
    }
    return out;
  }

  private line(line: string, out: unknown[]): void {
    if (line === '') {
      if (this.data_.length > 0) {
        try {
          out.push(JSON.parse(this.data_.join('\n')));
        } catch {
          // not JSON: the SDK reports it; nothing to learn here
        }
      }
      this.data_ = [];
      return;
    }
    if (line.startsWith(':')) return;
    const colon = line.indexOf(':');
    const name = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (name === 'data') this.data_.push(value);
  }
}

/** A copy of `body` that reports each message in it while passing every chunk through unchanged. */
export function tap_event_stream(body: ReadableStream<Uint8Array>, on_message: (message: unknown) => void): ReadableStream<Uint8Array> {
  const decoder = new TextDecoder();
  const scanner = new EventStreamScanner();
  return body.pipeThrough(
    new TransformStream<Uint8Array, Uint8Array>({
      transform(chunk, controller) {
        controller.enqueue(chunk);
        for (const m of scanner.push(decoder.decode(chunk, { stream: true }))) on_message(m);
      },
      flush() {
        // An event cut off by the end of the stream is not an event.
        for (const m of scanner.push(decoder.decode())) on_message(m);
      },
    }),
  );
}
