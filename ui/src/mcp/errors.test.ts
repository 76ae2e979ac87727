import { beforeAll, describe, expect, it } from 'vitest';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { StreamableHTTPError } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { describe_error, type HttpFailure } from './errors';
import { load_sdk } from './sdk_loader';

// What the SDK makes (its errors, its schemas) is known once it has loaded, as on the page.
beforeAll(async () => {
  await load_sdk();
});

const failure = (status: number, body: string): HttpFailure => ({ status, body, headers: new Headers() });
const post_error = (status: number, body: string) => new StreamableHTTPError(status, `Error POSTing to endpoint: ${body}`);

describe('describe_error', () => {
  const cases: { name: string; error: unknown; failure?: HttpFailure; text: string }[] = [
    { name: 'JSON-RPC error', error: new McpError(-32601, 'Method not found'), text: 'JSON-RPC error -32601: Method not found' },
    { name: 'time-out', error: new McpError(-32001, 'Request timed out', { timeout: 1500 }), text: 'The request timed out: no answer or progress within 1.5 s' },
    { name: 'total time-out', error: new McpError(-32001, 'Maximum total timeout exceeded'), text: 'The request timed out: Maximum total timeout exceeded' },
    {
      name: "the proxy's own error text",
      error: post_error(502, '{"error":"upstream request failed: Connection refused"}'),
      failure: failure(502, '{"error":"upstream request failed: Connection refused"}'),
      text: 'HTTP 502: upstream request failed: Connection refused',
    },
    {
      name: 'a JSON-RPC error body from the server',
      error: post_error(400, 'x'),
      failure: failure(400, '{"jsonrpc":"2.0","error":{"code":-32000,"message":"Bad Request: No valid session ID provided"},"id":null}'),
      text: 'HTTP 400: JSON-RPC error -32000: Bad Request: No valid session ID provided',
    },
    {
      name: 'an HTML error page is read as text',
      error: post_error(404, 'x'),
      failure: failure(404, '<!DOCTYPE html><html><head><title>Error</title></head><body><pre>Cannot POST /nope</pre></body></html>'),
      text: 'HTTP 404: Cannot POST /nope',
    },
    { name: 'no body kept: the SDK text', error: post_error(500, 'boom'), text: 'HTTP 500: Error POSTing to endpoint: boom' },
    { name: 'a body of another answer is not used', error: post_error(500, 'boom'), failure: failure(404, 'other'), text: 'HTTP 500: Error POSTing to endpoint: boom' },
    { name: 'an empty body', error: post_error(401, ''), failure: failure(401, ''), text: 'HTTP 401: Error POSTing to endpoint: ' },
    { name: 'local server gone', error: new TypeError('Failed to fetch'), text: "Vireon's local server cannot be reached (Failed to fetch)" },
    { name: 'unexpected content type', error: new StreamableHTTPError(-1, 'Unexpected content type: text/html'), text: 'Unexpected content type: text/html' },
    { name: 'a plain value', error: 'Cancelled', text: 'Cancelled' },
  ];
  it.each(cases)('$name', ({ error, failure: f, text }) => {
    expect(describe_error(error, f)).toBe(text);
  });
});
