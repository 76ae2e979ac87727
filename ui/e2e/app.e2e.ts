// What a developer does in the browser, against the real executable and a real MCP server.
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { client_suite } from './client.suite';
import { daily_suite } from './daily.suite';
import { scale_suite } from './scale.suite';
import {
  open_browser,
  post_public,
  restart_test_ms,
  screenshot_dir,
  start_cloud,
  start_everything,
  start_oauth_server,
  start_relay,
  start_vireon,
  wait_until_serving,
  type Running,
} from './harness';

// VIREON_BASE_URL points the tests at a program that is already running instead.
const base = process.env.VIREON_BASE_URL ?? 'http://localhost:7777';
let vireon: (Running & { home: string }) | undefined;
let everything: Running & { url: string };
let cloud: (Running & { url: string; tokens: string[] }) | undefined;
// The stand-in cloud service's executable; the sign-in tests need it.
const cloud_binary = process.env.VIREON_CLOUD_STANDIN;
// The stand-in relay and the test build of the program that takes the relay's address from its
// command line; the tunnel test needs both, and a program that it started itself.
const relay_binary = process.env.VIREON_RELAY_STANDIN;
const local_relay_binary = process.env.VIREON_LOCAL_RELAY_BINARY;
let relay: (Running & { url: string; public_port: number }) | undefined;
let browser: Awaited<ReturnType<typeof open_browser>>;
let page: Page;
const page_errors: string[] = [];

async function shot(name: string, full = true): Promise<void> {
  // The top bar, the sidebar and the lists stay in view as the page scrolls: a picture of the whole
  // page shows them where they are at the top.
  if (full) await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(screenshot_dir(), `${name}.png`), fullPage: full });
}

async function go(label: string): Promise<void> {
  await page.click(`nav.sidebar >> text="${label}"`);
}

async function connect(): Promise<void> {
  await go('Connect');
  await page.fill('#ad-hoc-url', '');
  await page.click('#connect');
  await page.waitForSelector('#server-info');
}

async function sign_in(email: string): Promise<void> {
  await go('Cloud');
  await page.waitForSelector('#cloud-email');
  await page.fill('#cloud-email', email);
  await page.click('#send-code');
  await page.waitForSelector('#cloud-code');
  const code = (await cloud!.wait_for(new RegExp(`login code for ${email.replace(/\./g, '\\.')}: (\\S+)`)))[1];
  await page.fill('#cloud-code', code);
  await page.click('#verify-code');
  await page.waitForSelector('#signed-in');
}

beforeAll(async () => {
  const binary = process.env.VIREON_BINARY;
  if (!binary && !process.env.VIREON_BASE_URL) throw new Error('VIREON_BINARY must name the mcp-vireon executable');
  everything = await start_everything('first');
  if (cloud_binary) cloud = await start_cloud(cloud_binary);
  if (binary && !process.env.VIREON_BASE_URL) vireon = await start_vireon(binary, { env: cloud ? { MCP_VIREON_CLOUD_URL: cloud.url } : {} });
  browser = await open_browser();
  page = browser.page;
  page.on('pageerror', (e) => page_errors.push(e.message));
  page.on('dialog', (d) => void d.accept());
});

// What the page showed when a test failed, for the person reading the failure.
afterEach(async (ctx) => {
  if (ctx.task.result?.state === 'fail' && page) await shot(`failed-${ctx.task.name.replace(/[^a-z0-9]+/gi, '-')}`).catch(() => undefined);
});

afterAll(async () => {
  await browser?.close();
  await vireon?.stop();
  await everything?.stop();
  await relay?.stop();
  await cloud?.stop();
});

describe('the web application', () => {
  it('renders its first screen quickly and uses no outside resources', async () => {
    const outside: string[] = [];
    page.on('request', (r) => {
      if (!r.url().startsWith(base) && !r.url().startsWith('data:')) outside.push(r.url());
    });
    // The first visit also starts the browser's own machinery; later ones are what a user waits
    // for. The best of up to ten reloads keeps a busy machine's scheduling (a parallel build, the
    // other tests) out of the figure; an idle machine gets there on the first.
    await page.goto(base);
    await page.waitForSelector('#connect');
    const paints: number[] = [];
    for (let i = 0; i < 10 && !(paints.length >= 3 && Math.min(...paints) < 300); i++) {
      await page.reload();
      await page.waitForSelector('#connect');
      paints.push(await page.evaluate(() => performance.getEntriesByName('first-contentful-paint')[0]?.startTime ?? 0));
    }
    const paint = Math.min(...paints);
    console.log(`first contentful paint after ${paints.map((p) => p.toFixed(0)).join(', ')} ms`);
    expect(paint).toBeGreaterThan(0);
    expect(paint).toBeLessThan(300);
    expect(outside).toEqual([]);
  });

  it('refuses to delete the last profile with the server message', async () => {
    await go('Profiles');
    await page.waitForSelector('tr[data-profile="default"]');
    expect(await page.locator('#profiles-table tbody tr').count()).toBe(1);
    await page.click('tr[data-profile="default"] >> text=Delete');
    await expect.poll(() => page.textContent('.error')).toContain('cannot delete the last profile');
  });

  it('creates, edits, activates and deletes profiles', async () => {
    await page.click('#new-profile');
    await page.fill('#profile-name', '  everything  ');
    await page.fill('#profile-url', 'http://127.0.0.1:1/mcp');
    await page.click('#profile-save');
    await page.waitForSelector('tr[data-profile="everything"]');

    await page.click('tr[data-profile="everything"] >> text=Edit');
    await page.fill('#profile-url', everything.url);
    await page.selectOption('#profile-auth', 'custom');
    await page.click('text=+ Add header');
    await page.fill('[aria-label="header name"]', 'x-vireon-test');
    await page.fill('[aria-label="header value"]', 'yes');
    await page.click('#profile-save');
    await expect.poll(() => page.textContent('tr[data-profile="everything"]')).toContain(everything.url);
    expect(await page.textContent('tr[data-profile="everything"]')).toContain('x-vireon-test');

    await page.click('#new-profile');
    await page.fill('#profile-name', 'scratch');
    await page.click('#profile-save');
    await page.waitForSelector('tr[data-profile="scratch"]');
    await page.click('tr[data-profile="scratch"] >> text=Delete');
    await page.waitForSelector('tr[data-profile="scratch"]', { state: 'detached' });

    await page.click('tr[data-profile="everything"] >> text=Activate');
    await page.waitForSelector('tr[data-profile="everything"] .badge');
    // A row's buttons stand apart, as buttons do everywhere else.
    const gaps = await page.$$eval('#profiles-table .row-actions', (cells) =>
      cells.flatMap((cell) => {
        const boxes = [...cell.querySelectorAll('button')].map((b) => b.getBoundingClientRect());
        return boxes.slice(1).map((b, i) => Math.round(b.left - boxes[i].right));
      }),
    );
    expect(gaps.length).toBeGreaterThan(0);
    expect(gaps.filter((g) => g < 4)).toEqual([]);
    await shot('profiles');
  });

  it('shows the proxy error text when the server cannot be reached', async () => {
    await go('Connect');
    await page.fill('#ad-hoc-url', 'http://127.0.0.1:1/mcp');
    await page.click('#connect');
    await expect.poll(() => page.textContent('#connect-error')).toContain('upstream request failed');
    await page.fill('#ad-hoc-url', 'ftp://example.invalid/');
    await page.click('#connect');
    await expect.poll(() => page.textContent('#connect-error')).toContain('url must be http:// or https://');
    await shot('connect-error');
  });

  it('connects through the active profile and shows what the server said', async () => {
    await connect();
    expect(await page.textContent('#server-name')).toContain('mcp-servers/everything');
    expect(await page.textContent('#protocol-version')).toMatch(/^\d{4}-\d{2}-\d{2}$/);
    expect((await page.textContent('#session-id'))?.length).toBeGreaterThan(8);
    expect(await page.textContent('#connection-pill')).toContain('everything');
    await shot('connect');
  });

  it('lists tools and calls echo through the generated form', async () => {
    await go('Tools');
    await page.click('[data-tool="echo"]');
    await page.click('#call-tool');
    await expect.poll(() => page.textContent('.form-errors')).toContain('message is required');
    await page.fill('[name="arg.message"]', 'hello from the form');
    await page.click('#call-tool');
    await page.waitForSelector('.tool-result');
    expect(await page.textContent('.tool-result')).toContain('Echo: hello from the form');
    await shot('tools');
  });

  it('shows progress of a long-running operation and its result', async () => {
    await page.click('[data-tool="trigger-long-running-operation"]');
    await page.fill('[name="arg.duration"]', '2');
    await page.fill('[name="arg.steps"]', '4');
    await page.click('#call-tool');
    await page.waitForSelector('#progress', { timeout: 10_000 });
    expect(await page.textContent('#progress')).toMatch(/\d+ \/ 4/);
    await shot('tools-progress');
    await page.waitForSelector('.tool-result', { timeout: 20_000 });
    expect(await page.textContent('.tool-result')).toContain('Long running operation completed');
  });

  it('times a call out unless progress keeps it alive', async () => {
    await go('Connect');
    await page.fill('#timeout', '2');
    await go('Tools');
    await page.click('[data-tool="trigger-long-running-operation"]');
    // A progress notification every half second keeps a two-second time-out from firing (also on a busy machine).
    await page.fill('[name="arg.duration"]', '3');
    await page.fill('[name="arg.steps"]', '6');
    await page.click('#call-tool');
    await page.waitForSelector('.tool-result', { timeout: 20_000 });
    // The first progress after three seconds comes too late.
    await page.fill('[name="arg.steps"]', '1');
    await page.click('#call-tool');
    await expect
      .poll(() => page.textContent('#tool-panel .error'), { timeout: 10_000 })
      .toBe('The request timed out: no answer or progress within 2 s (the request time-out of the Connect screen; each progress notification starts it again)');
    await go('Connect');
    await page.fill('#timeout', '60');
    await go('Tools');
    await page.click('[data-tool="trigger-long-running-operation"]');
  });

  it('cancels a call with notifications/cancelled', async () => {
    await page.fill('[name="arg.duration"]', '20');
    await page.fill('[name="arg.steps"]', '20');
    await page.click('#call-tool');
    await page.waitForSelector('#progress', { timeout: 10_000 });
    await page.click('#cancel-call');
    // A cancel is not a time-out.
    await expect.poll(() => page.textContent('#tool-panel .error')).toBe('Cancelled by the user.');
  });

  it('shows images, structured content checked against the output schema, resource links and embedded resources', async () => {
    await page.click('[data-tool="get-tiny-image"]');
    await page.click('#call-tool');
    await page.waitForSelector('.content-image img');
    expect(await page.$eval('.content-image img', (img) => (img as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);

    await page.click('[data-tool="get-structured-content"]');
    await page.selectOption('[name="arg.location"]', { label: 'Chicago' });
    await page.click('#call-tool');
    await expect.poll(() => page.textContent('.content-structured')).toContain('matches the output schema');

    await page.click('[data-tool="get-resource-links"]');
    await page.click('#call-tool');
    await page.waitForSelector('.content-link');
    expect(await page.locator('.content-link').count()).toBeGreaterThan(0);
    // A link's URI and its MIME type stand apart, as words do.
    const link = page.locator('.content-link', { has: page.locator('code + .badge, code ~ .badge') }).first();
    const [uri, mime] = [await link.locator('code').first().textContent(), await link.locator('.badge').last().textContent()];
    expect(await link.innerText()).toContain(`${uri} ${mime}`);

    await page.click('[data-tool="get-resource-reference"]');
    await page.selectOption('[name="arg.resourceType"]', { index: 2 });
    await page.fill('[name="arg.resourceId"]', '2');
    await page.click('#call-tool');
    await page.waitForSelector('.content-resource .binary');
    expect(await page.textContent('.content-resource')).toContain('bytes');
    await shot('tools-content');
  });

  it('reads a resource', async () => {
    await go('Resources');
    await page.waitForSelector('#resource-list button.pick');
    await page.locator('#resource-list button.pick').first().click();
    await page.waitForSelector('#resource-contents .resource-contents');
    expect(await page.textContent('#resource-contents')).toContain('demo://resource');
    // A template with its argument, read as binary.
    const blob = page.locator('#template-list li', { hasText: 'blob' });
    await blob.locator('input').fill('3');
    await blob.locator('text=Read').click();
    await expect.poll(() => page.textContent('#resource-contents')).toContain('demo://resource/dynamic/blob/3');
    expect(await page.textContent('#resource-contents')).toContain('bytes');
    // Subscribing is a request of its own; the server accepts it.
    await page.locator('#resource-list .resource-row').first().locator('text=Subscribe').click();
    await page.waitForSelector('#resource-list .resource-row >> text=Unsubscribe');
    await shot('resources');
  });

  it('sets the log level', async () => {
    await go('Logging');
    await page.selectOption('#log-level', 'debug');
    await page.click('#set-log-level');
    await page.waitForSelector('#log-level-set');
    await shot('logging');
  });

  it('shows every message in the protocol panel, filtered', async () => {
    await go('Protocol');
    await page.waitForSelector('#protocol-table tbody tr');
    await page.fill('#protocol-filter', 'logging/setLevel');
    const rows = page.locator('#protocol-table tbody tr.proto');
    await expect.poll(() => rows.count()).toBe(2);
    expect(await rows.first().textContent()).toContain('received');
    expect(await rows.last().textContent()).toContain('sent');
    await page.fill('#protocol-filter', 'kind:notification notifications/cancelled cancelled by the user');
    await expect.poll(() => rows.count()).toBe(1);
    await page.fill('#protocol-filter', '');
    await shot('protocol');
  });

  it('records a test, saves it and replays it: a pass', async () => {
    await page.click('#record-toggle');
    await go('Tools');
    await page.click('[data-tool="echo"]');
    await page.fill('[name="arg.message"]', 'recorded');
    await page.click('#call-tool');
    await page.waitForSelector('.tool-result');
    await page.click('[data-tool="get-env"]');
    await page.click('#call-tool');
    await expect.poll(() => page.textContent('.tool-result')).toContain('VIREON_MARK');
    await go('Tests');
    expect(await page.locator('#recorded-steps li').count()).toBe(2);
    await page.fill('#test-name', 'Echo And Env');
    await page.fill('#test-description', 'echo, then the server environment');
    await shot('tests-recording');
    await page.click('#save-test');
    await page.waitForSelector('#test-editor');
    expect(await page.textContent('#tests-list')).toContain('Echo And Env');
    await page.click('#run-test');
    await expect.poll(() => page.textContent('#run-status')).toBe('passed');
  });

  it(
    'replays against a server whose answer changed: a fail with a diff',
    async () => {
      await everything.stop();
      everything = await start_everything('second');
      await wait_until_serving(everything.url);
      await go('Profiles');
      await page.click('tr[data-profile="everything"] >> text=Edit');
      await page.fill('#profile-url', everything.url);
      await page.click('#profile-save');
      await expect.poll(() => page.textContent('tr[data-profile="everything"]')).toContain(everything.url);
      await connect();
      await go('Tests');
      await page.click('[data-test="echo-and-env"]');
      await page.waitForSelector('#test-editor');
      await page.click('#run-test');
      await expect.poll(() => page.textContent('#run-status')).toBe('failed');
      const diff = await page.textContent('#run-view');
      expect(diff).toContain('/result/content/0/text');
      expect(diff).toContain('second');
      // A path that needs more than one line breaks after a slash, never inside a name.
      const before_breaks = await page.$eval('#run-view .diff td:first-child code', (code) => {
        const chars: { char: string; top: number }[] = [];
        const walker = document.createTreeWalker(code, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          const text = node.textContent ?? '';
          for (let i = 0; i < text.length; i++) {
            const range = document.createRange();
            range.setStart(node, i);
            range.setEnd(node, i + 1);
            chars.push({ char: text[i], top: Math.round(range.getBoundingClientRect().top) });
          }
        }
        return chars.flatMap((c, i) => (i > 0 && c.top > chars[i - 1].top ? [chars[i - 1].char] : []));
      });
      expect(before_breaks.filter((c) => c !== '/')).toEqual([]);
      await shot('tests-diff');
    },
    restart_test_ms,
  );

  it('lists both runs in the run results, filtered by the test', async () => {
    await go('Run results');
    await page.selectOption('#runs-test', 'echo-and-env');
    const rows = page.locator('#runs-table tbody tr');
    await expect.poll(() => rows.count()).toBe(2);
    expect(await rows.nth(0).textContent()).toContain('failed');
    expect(await rows.nth(1).textContent()).toContain('passed');
    await rows.nth(0).locator('text=Open').click();
    await page.waitForSelector('#run-view');
    expect(await page.textContent('#run-view')).toContain('/result/content/0/text');
    await shot('runs');
  });

  it('runs every saved test as one group; a run result can be deleted', async () => {
    await go('Tests');
    await page.click('#run-all');
    await page.waitForSelector('.group-results li');
    expect(await page.locator('.group-results li').count()).toBe(1);
    await go('Run results');
    await page.selectOption('#runs-test', 'echo-and-env');
    const rows = page.locator('#runs-table tbody tr');
    await expect.poll(() => rows.count()).toBe(3);
    expect(await rows.nth(0).textContent()).toContain('all');
    await rows.nth(2).locator('text=Delete').click();
    await expect.poll(() => rows.count()).toBe(2);
  });

  client_suite({ base, page: () => page, everything_url: () => everything.url, shot, go });

  daily_suite({
    base,
    page: () => page,
    context: () => browser.context,
    everything_url: () => everything.url,
    restart_everything: async () => {
      const port = Number(new URL(everything.url).port);
      await everything.stop();
      everything = await start_everything('second', port);
      await wait_until_serving(everything.url);
    },
    shot,
    go,
  });

  scale_suite({ base, page: () => page, shot, go });

  it('signs in to an OAuth-protected server from the browser', async () => {
    const oauth = await start_oauth_server();
    try {
      // Without a profile: the server's own reason, and the way to give it what it wants.
      await go('Connect');
      await page.fill('#ad-hoc-url', oauth.url);
      await page.click('#connect');
      await expect.poll(() => page.textContent('#connect-error').catch(() => '')).toContain('HTTP 401: Missing Authorization header');
      expect(await page.textContent('#connect-error')).toContain(
        'Missing Authorization header. This server wants authorization: create a profile with a bearer token or OAuth',
      );
      await page.fill('#ad-hoc-url', '');
      await go('Profiles');
      await page.click('#new-profile');
      await page.fill('#profile-name', 'oauth demo');
      await page.fill('#profile-url', oauth.url);
      await page.selectOption('#profile-auth', 'oauth');
      await page.click('#profile-save');
      await page.click('tr[data-profile="oauth demo"] >> text=Activate');
      await page.waitForSelector('tr[data-profile="oauth demo"] .badge');
      await go('Connect');
      await page.click('#connect');
      // The earlier connection's details go first; only then is a #server-info the new server's.
      await page.waitForSelector('#server-info', { state: 'detached' });
      // Discovery, registration, the authorization server's redirect back to /oauth/callback, the
      // token exchange and the new connection all happen without a click.
      await page.waitForSelector('#server-info', { timeout: 30_000 });
      expect(new URL(page.url()).pathname).toBe('/');
      const stored = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.endsWith('.tokens')));
      expect(stored).toHaveLength(1);
      expect(await page.textContent('.main')).toContain('signed in (tokens kept in this browser)');
      await shot('oauth-connected');
      await go('Tools');
      await page.waitForSelector('[data-tool="greet"]');
    } finally {
      await oauth.stop();
    }
  });

  it.runIf(cloud_binary)('signs in to the cloud account with an e-mail code and signs out', async () => {
    await go('Cloud');
    await page.waitForSelector('#cloud-email');
    await page.fill('#cloud-email', 'dev@example.com');
    await page.click('#send-code');
    await page.waitForSelector('#cloud-code');
    const code = (await cloud!.wait_for(/login code for dev@example\.com: (\S+)/))[1];
    await page.fill('#cloud-code', code + 'x');
    await page.click('#verify-code');
    await page.waitForSelector('.error');
    expect((await page.textContent('.error'))?.trim()).not.toBe('');
    await page.fill('#cloud-code', code);
    await page.click('#verify-code');
    await page.waitForSelector('#signed-in');
    expect(await page.textContent('#signed-in')).toContain('dev@example.com');
    await shot('cloud');
    await go('Tunnel');
    await page.waitForSelector('#endpoints');
    await shot('tunnel');
    await go('Cloud');
    await page.click('#sign-out');
    await page.waitForSelector('#cloud-email');
  });

  it.runIf(cloud_binary && relay_binary && local_relay_binary && !process.env.VIREON_BASE_URL)(
    'opens a tunnel from the tunnel page and answers MCP requests at its public URL',
    async () => {
      // The same program and workspace, now with the stand-in relay as its relay endpoint.
      relay = await start_relay(relay_binary!, cloud!.tokens);
      await vireon!.stop();
      vireon = await start_vireon(local_relay_binary!, { home: vireon!.home, env: { MCP_VIREON_CLOUD_URL: cloud!.url }, args: ['--relay-url', relay.url] });
      await page.goto(base);
      await go('Profiles');
      await page.click('tr[data-profile="everything"] >> text=Activate');
      await page.waitForSelector('tr[data-profile="everything"] .badge');

      // Signed out, the page says so instead of offering endpoints.
      await go('Tunnel');
      await expect.poll(() => page.textContent('.main')).toContain('sign in required');
      await sign_in('tunnel@example.com');

      await go('Tunnel');
      await page.waitForSelector('#endpoints li');
      expect(await page.textContent('#endpoints')).toContain('Alpha endpoint');
      // The active profile's server is the default; a URL the program refuses shows its message.
      expect(await page.inputValue('#tunnel-mcp-url')).toBe(everything.url);
      await page.fill('#tunnel-mcp-url', 'ftp://127.0.0.1/mcp');
      await page.click('#start-tunnel');
      await expect.poll(() => page.textContent('.main')).toContain('MCP server URL must start with http:// or https:// (got `ftp://127.0.0.1/mcp`)');
      await page.fill('#tunnel-mcp-url', everything.url);
      await page.fill('#tunnel-subdomain', 'alpha');
      await page.click('#start-tunnel');
      await page.waitForSelector('#tunnel-url', { timeout: 20_000 });
      const public_url = `http://alpha.localhost:${relay.public_port}`;
      expect(await page.textContent('#tunnel-url')).toBe(public_url);
      expect(await page.textContent('#tunnel-info')).toContain('requested subdomain "alpha"');
      expect(await page.locator('.main .error').count()).toBe(0);

      // An MCP client at the public URL: initialize, then a tool call in the session it opened.
      const init = await post_public(public_url, {
        jsonrpc: '2.0',
        id: 1,
        method: 'initialize',
        params: { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'tunnel-test', version: '1' } },
      });
      expect(init.status).toBe(200);
      expect(init.messages).toMatchObject([{ id: 1, result: { serverInfo: { name: 'mcp-servers/everything' } } }]);
      const session = init.headers['mcp-session-id'];
      expect(typeof session).toBe('string');
      const session_headers = { 'mcp-session-id': session as string, 'mcp-protocol-version': '2025-06-18' };
      expect((await post_public(public_url, { jsonrpc: '2.0', method: 'notifications/initialized' }, session_headers)).status).toBe(202);
      const echo = await post_public(
        public_url,
        { jsonrpc: '2.0', id: 2, method: 'tools/call', params: { name: 'echo', arguments: { message: 'through the tunnel' } } },
        session_headers,
      );
      expect(echo.messages).toMatchObject([{ id: 2, result: { content: [{ type: 'text', text: 'Echo: through the tunnel' }] } }]);

      // What the page shows is the program's tunnel status, also after a reload.
      const status = (await (await fetch(`${base}/api/tunnel/status`)).json()) as { active: boolean; info: { url: string; started_at: string } };
      expect(status).toMatchObject({ active: true, info: { url: public_url, subdomain: 'alpha' } });
      await page.reload();
      await go('Tunnel');
      await page.waitForSelector('#tunnel-url');
      expect(await page.textContent('#tunnel-url')).toBe(public_url);
      expect(await page.textContent('#tunnel-info')).toContain(status.info.started_at);
      await page.waitForSelector('#endpoints li');
      await shot('tunnel-active');
      await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
      await page.click('#tunnel-info >> text=Copy');
      await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe(public_url);
    },
    restart_test_ms,
  );

  it('threw no script errors', () => {
    expect(page_errors).toEqual([]);
  });
});
