// Starts what the browser tests drive: a real MCP server, the Vireon executable
// and a headless Chromium. Everything listens on loopback only.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium, type BrowserContext, type Page } from 'playwright-core';

const ui_dir = path.resolve(import.meta.dirname, '..');

// Deadlines that a busy two-core machine meets: a server starts (or, restarted, answers again)
// within `start_ms`; a test that restarts a server has `restart_test_ms` in all.
export const start_ms = 60_000;
export const restart_test_ms = 180_000;

export interface Running {
  proc: ChildProcess;
  output: () => string;
  /** Waits until the output so far matches. */
  wait_for: (pattern: RegExp, timeout_ms?: number) => Promise<RegExpMatchArray>;
  stop: () => Promise<void>;
}

function run(cmd: string, args: string[], env: NodeJS.ProcessEnv, ready: RegExp, what: string): Promise<Running & { match: RegExpMatchArray }> {
  return new Promise((resolve, reject) => {
    const proc = spawn(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let done = false;
    const timer = setTimeout(() => finish(new Error(`${what} did not start within ${start_ms / 1000} s:\n${out}`)), start_ms);
    const stop = () =>
      new Promise<void>((r) => {
        if (proc.exitCode !== null || proc.signalCode !== null) return r();
        proc.once('exit', () => r());
        proc.kill('SIGINT');
        setTimeout(() => proc.kill('SIGKILL'), 5000).unref();
      });
    const finish = (err: Error | null, match?: RegExpMatchArray) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      if (err) {
        void stop();
        reject(err);
      } else resolve({ proc, match: match!, output: () => out, wait_for, stop });
    };
    const waiters = new Set<() => void>();
    const wait_for = (pattern: RegExp, timeout_ms = 10_000) =>
      new Promise<RegExpMatchArray>((res, rej) => {
        const check = () => {
          const m = out.match(pattern);
          if (!m) return;
          waiters.delete(check);
          clearTimeout(t);
          res(m);
        };
        const t = setTimeout(() => {
          waiters.delete(check);
          rej(new Error(`${what} never printed ${pattern}:\n${out}`));
        }, timeout_ms);
        waiters.add(check);
        check();
      });
    const on_data = (chunk: Buffer) => {
      out += chunk.toString();
      for (const w of [...waiters]) w();
      const m = out.match(ready);
      if (m) finish(null, m);
    };
    proc.stdout.on('data', on_data);
    proc.stderr.on('data', on_data);
    proc.on('exit', (code) => finish(new Error(`${what} exited with ${code}:\n${out}`)));
    proc.on('error', (e) => finish(e));
  });
}

/**
 * server-everything over Streamable HTTP on a loopback port of its own, or on `port` (a restart of
 * the same server: the sessions it knew are gone); `mark` shows up in its environment.
 */
export async function start_everything(mark: string, port?: number): Promise<Running & { url: string }> {
  const entry = path.join(ui_dir, 'node_modules/@modelcontextprotocol/server-everything/dist/index.js');
  const env = { PATH: '/usr/bin:/bin', HOME: os.tmpdir(), VIREON_MARK: mark, ...(port !== undefined ? { PORT: String(port) } : {}) };
  // The tunnel tests' preload puts the server on 127.0.0.1 and a free port, and prints it; the
  // other one keeps the port it is given.
  const preload = port !== undefined ? path.join(ui_dir, 'e2e/listen_on_loopback.mjs') : path.resolve(ui_dir, '../tests/tunnel/js/loopback_listen.mjs');
  const ready = port !== undefined ? /listening on 127\.0\.0\.1:(\d+)/ : /listening at http:\/\/127\.0\.0\.1:(\d+)/;
  const r = await run(process.execPath, ['--import', preload, entry, 'streamableHttp'], env, ready, 'server-everything');
  return { ...r, url: `http://127.0.0.1:${r.match[1]}/mcp` };
}

/** The browser tests' own small MCP server (e2e/peer_server.mjs) on a loopback port of its own. */
export async function start_peer(): Promise<Running & { url: string }> {
  const entry = path.join(ui_dir, 'e2e/peer_server.mjs');
  const r = await run(
    process.execPath,
    [entry],
    { PATH: '/usr/bin:/bin', HOME: os.tmpdir() },
    /listening at (http:\/\/127\.0\.0\.1:\d+\/mcp)/,
    'the test peer',
  );
  return { ...r, url: r.match[1] };
}

/**
 * Waits until a server answers HTTP at `url` (with any status): a restarted server is really
 * back, not only listening. Fails after `deadline_ms`.
 */
export async function wait_until_serving(url: string, deadline_ms = start_ms): Promise<void> {
  const end = Date.now() + deadline_ms;
  let last: unknown;
  for (;;) {
    try {
      await fetch(url, { method: 'GET', signal: AbortSignal.timeout(5000) });
      return;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`${url} did not answer within ${deadline_ms / 1000} s`, { cause: last });
    await new Promise((r) => setTimeout(r, 100));
  }
}

function free_port(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as net.AddressInfo).port;
      s.close(() => resolve(port));
    });
  });
}

/**
 * The SDK's own example server with OAuth: an authorization server (dynamic client registration,
 * authorization code with PKCE, approving at once) and an MCP server that wants its tokens.
 */
export async function start_oauth_server(): Promise<Running & { url: string }> {
  const [mcp_port, auth_port] = [await free_port(), await free_port()];
  const entry = path.join(ui_dir, 'node_modules/@modelcontextprotocol/sdk/dist/esm/examples/server/simpleStreamableHttp.js');
  const env = { PATH: '/usr/bin:/bin', HOME: os.tmpdir(), MCP_PORT: String(mcp_port), MCP_AUTH_PORT: String(auth_port) };
  const preload = path.join(ui_dir, 'e2e/listen_on_loopback.mjs');
  const r = await run(process.execPath, ['--import', preload, entry, '--oauth'], env, /MCP Streamable HTTP Server listening/, 'the OAuth example server');
  return { ...r, url: `http://localhost:${mcp_port}/mcp` };
}

/** The stand-in cloud service; it prints each login's one-time code. */
export async function start_cloud(binary: string): Promise<Running & { url: string; tokens: string[] }> {
  const r = await run(
    binary,
    ['--port', '0', '--projects', 'one'],
    { PATH: '/usr/bin:/bin' },
    /vireon stand-in cloud on (\S+)\ntunnel token: \S+\n/,
    'the stand-in cloud',
  );
  const tokens = [...r.match[0].matchAll(/tunnel token: (\S+)/g)].map((m) => m[1]);
  return { ...r, url: r.match[1], tokens };
}

/** The stand-in relay on free loopback ports, accepting the given tunnel tokens. */
export async function start_relay(binary: string, tokens: string[]): Promise<Running & { url: string; public_port: number }> {
  const args = tokens.flatMap((t) => ['--token', t]);
  const r = await run(
    binary,
    args,
    { PATH: '/usr/bin:/bin', NO_COLOR: '1' },
    /vireon stand-in relay on (\S+)\npublic URLs: http:\/\/<subdomain>\.localhost:(\d+)\n/,
    'the stand-in relay',
  );
  return { ...r, url: r.match[1], public_port: Number(r.match[2]) };
}

export interface VireonOptions {
  env?: Record<string, string>;
  args?: string[];
  /** The HOME of an earlier run, to keep its workspace and sign-in; a fresh one when not given. */
  home?: string;
}

/** The Vireon executable (or a test build of it) with a browser launcher that does nothing. */
export async function start_vireon(binary: string, options: VireonOptions = {}): Promise<Running & { home: string }> {
  let home = options.home;
  if (home === undefined) {
    home = fs.mkdtempSync(path.join(os.tmpdir(), 'vireon-ui-home-'));
    const bin = path.join(home, 'bin');
    fs.mkdirSync(bin);
    for (const name of ['xdg-open', 'open']) fs.writeFileSync(path.join(bin, name), '#!/bin/sh\nexit 0\n', { mode: 0o755 });
  }
  const env = { PATH: `${path.join(home, 'bin')}:${process.env.PATH}`, HOME: home, NO_COLOR: '1', ...options.env };
  const r = await run(binary, options.args ?? [], env, /Vireon listening on http:\/\/localhost:7777/, path.basename(binary));
  return { ...r, home };
}

export interface RpcAnswer {
  status: number;
  headers: http.IncomingHttpHeaders;
  /** The JSON-RPC messages of the answer: the JSON body, or the data of each event. */
  messages: unknown[];
}

/**
 * POSTs one JSON-RPC message to a public tunnel URL such as http://alpha.localhost:PORT. Node does
 * not resolve *.localhost, so the request goes to the loopback address with the URL's Host.
 */
export function post_public(public_url: string, message: unknown, headers: Record<string, string> = {}): Promise<RpcAnswer> {
  const url = new URL(public_url);
  const body = JSON.stringify(message);
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port: Number(url.port),
        path: url.pathname + url.search,
        method: 'POST',
        headers: {
          host: url.host,
          'content-type': 'application/json',
          accept: 'application/json, text/event-stream',
          'content-length': Buffer.byteLength(body),
          ...headers,
        },
        timeout: 15_000,
      },
      (res) => {
        let text = '';
        res.setEncoding('utf8');
        res.on('data', (c: string) => (text += c));
        res.on('end', () => {
          const sse = (res.headers['content-type'] ?? '').startsWith('text/event-stream');
          const lines = sse
            ? text
                .split('\n')
                .filter((l) => l.startsWith('data:'))
                .map((l) => l.slice(5).trim())
            : text.trim() === ''
              ? []
              : [text];
          try {
            resolve({ status: res.statusCode ?? 0, headers: res.headers, messages: lines.map((l) => JSON.parse(l) as unknown) });
          } catch (e) {
            reject(new Error(`answer of ${public_url} is not JSON-RPC: ${text}`, { cause: e }));
          }
        });
        res.on('error', reject);
      },
    );
    req.on('timeout', () => req.destroy(new Error(`no answer from ${public_url}`)));
    req.on('error', reject);
    req.end(body);
  });
}

export async function open_browser(): Promise<{ context: BrowserContext; page: Page; close: () => Promise<void> }> {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vireon-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1400, height: 900 },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  return {
    context,
    page,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function screenshot_dir(): string {
  const dir = process.env.VIREON_SCREENSHOTS ?? path.join(os.tmpdir(), 'vireon-ui-screenshots');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

export interface Look {
  scheme: 'light' | 'dark';
  width: number;
}

/** Runs `body` in each look (colour scheme and window width), then puts the page back to light at 1400 px. */
export async function in_each_look(page: Page, looks: readonly Look[], body: (look: Look) => Promise<void>): Promise<void> {
  try {
    for (const look of looks) {
      await page.emulateMedia({ colorScheme: look.scheme });
      await page.setViewportSize({ width: look.width, height: 900 });
      await body(look);
    }
  } finally {
    await page.emulateMedia({ colorScheme: 'light' });
    await page.setViewportSize({ width: 1400, height: 900 });
  }
}
