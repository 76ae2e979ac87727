import { beforeAll, describe, expect, it } from 'vitest';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { StreamableHTTPError } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { describe_error, is_lost_session, rpc_error_text, then_sentence, type HttpFailure } from './errors';
import { load_sdk } from './sdk_loader';

// What the SDK makes (its errors, its schemas) is known once it has loaded, as on the page.
beforeAll(async () => {
  await load_sdk();
});

const failure = (status: number, body: string, headers: Record<string, string> = {}): HttpFailure => ({ status, body, headers: new Headers(headers) });
const post_error = (status: number, body: string) => new StreamableHTTPError(status, `Error POSTing to endpoint: ${body}`);

describe('describe_error', () => {
  const cases: { name: string; error: unknown; failure?: HttpFailure; text: string }[] = [
    { name: 'JSON-RPC error', error: new McpError(-32601, 'Method not found'), text: 'JSON-RPC error -32601: Method not found' },
    {
      name: 'a prefix doubled by the server and the SDK',
      error: new McpError(-32602, 'MCP error -32602: Invalid arguments for tool echo'),
      text: 'JSON-RPC error -32602: Invalid arguments for tool echo',
    },
    {
      name: 'time-out',
      error: new McpError(-32001, 'Request timed out', { timeout: 1500 }),
      text: 'The request timed out: no answer or progress within 1.5 s (the request time-out of the Connect screen; each progress notification starts it again)',
    },
    // The SDK reports a cancel as RequestTimeout with the abort reason as its message.
    { name: 'cancelled by the user', error: new McpError(-32001, 'Error: Cancelled by the user.'), text: 'Cancelled by the user.' },
    { name: 'cancelled for another reason', error: new McpError(-32001, 'the page went away'), text: 'The request was cancelled: the page went away' },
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
    {
      name: 'a body of another answer is not used',
      error: post_error(500, 'boom'),
      failure: failure(404, 'other'),
      text: 'HTTP 500: Error POSTing to endpoint: boom',
    },
    { name: 'an empty body', error: post_error(401, ''), failure: failure(401, ''), text: 'HTTP 401: Error POSTing to endpoint: ' },
    {
      name: "a 401 with the server's error_description",
      error: post_error(401, 'x'),
      failure: failure(401, '{"error":"invalid_token","error_description":"The token expired at 12:00"}'),
      text: 'HTTP 401: The token expired at 12:00',
    },
    {
      name: 'a 401 with error_description in WWW-Authenticate',
      error: post_error(401, 'x'),
      failure: failure(401, '', { 'www-authenticate': 'Bearer error="invalid_token", error_description="Missing \\"Bearer\\" token"' }),
      text: 'HTTP 401: Missing "Bearer" token',
    },
    {
      name: 'a 401 without a description keeps the error',
      error: post_error(401, 'x'),
      failure: failure(401, '{"error":"invalid_token"}'),
      text: 'HTTP 401: invalid_token',
    },
    { name: 'local server gone', error: new TypeError('Failed to fetch'), text: "Vireon's local server cannot be reached (Failed to fetch)" },
    { name: 'unexpected content type', error: new StreamableHTTPError(-1, 'Unexpected content type: text/html'), text: 'Unexpected content type: text/html' },
    { name: 'a plain value', error: 'Cancelled', text: 'Cancelled' },
  ];
  it.each(cases)('$name', ({ error, failure: f, text }) => {
    expect(describe_error(error, f)).toBe(text);
  });
});

describe('rpc_error_text', () => {
  const cases: [number, string, string][] = [
    [-32602, 'Invalid params', 'JSON-RPC error -32602: Invalid params'],
    [-32602, 'MCP error -32602: MCP error -32602: Invalid params', 'JSON-RPC error -32602: Invalid params'],
    [-32000, 'JSON-RPC error -32000: Bad Request', 'JSON-RPC error -32000: Bad Request'],
    [-32603, 'MCP error: not a prefix without a code', 'JSON-RPC error -32603: MCP error: not a prefix without a code'],
  ];
  it.each(cases)('%i %s', (code, message, text) => expect(rpc_error_text(code, message)).toBe(text));
});

describe('is_lost_session', () => {
  const no_session = '{"jsonrpc":"2.0","error":{"code":-32000,"message":"Bad Request: No valid session ID provided"},"id":null}';
  const cases: { name: string; error: unknown; failure?: HttpFailure; lost: boolean }[] = [
    { name: '404 to a session id', error: post_error(404, ''), failure: failure(404, 'Session not found'), lost: true },
    { name: '400 that names the session id', error: post_error(400, ''), failure: failure(400, no_session), lost: true },
    { name: '400 about something else', error: post_error(400, ''), failure: failure(400, '{"error":"url must be http:// or https://"}'), lost: false },
    { name: '400 of another answer', error: post_error(400, ''), failure: failure(502, no_session), lost: false },
    { name: 'a JSON-RPC error is no lost session', error: new McpError(-32000, 'Session expired'), failure: failure(400, no_session), lost: false },
  ];
  it.each(cases)('$name', ({ error, failure: f, lost }) => expect(is_lost_session(error, f)).toBe(lost));
});

describe('then_sentence', () => {
  const hint = 'This server wants authorization.';
  const cases: [string, string, string][] = [
    ['HTTP 401: need Bearer sekrit', hint, 'HTTP 401: need Bearer sekrit. This server wants authorization.'],
    ['HTTP 401: Unauthorized.', hint, 'HTTP 401: Unauthorized. This server wants authorization.'],
    ['Who are you?', hint, 'Who are you? This server wants authorization.'],
    ['HTTP 401: (see "the docs.")', hint, 'HTTP 401: (see "the docs.") This server wants authorization.'],
    ['HTTP 401: cut short…', hint, 'HTTP 401: cut short… This server wants authorization.'],
    ['HTTP 401: trailing space ', hint, 'HTTP 401: trailing space. This server wants authorization.'],
    ['HTTP 401: no hint', '', 'HTTP 401: no hint'],
    ['', hint, hint],
  ];
  it.each(cases)('%j then %j', (text, next, joined) => expect(then_sentence(text, next)).toBe(joined));
});
