// A developer's afternoon with the application: a server that restarts, moving between screens,
// a reload in the middle of a recording, results looked at raw, forms that check before sending,
// the keyboard, both themes and a narrow window. Runs inside app.e2e.ts, on its browser and its
// program, against server-everything and the tests' own peer server.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { in_each_look, restart_test_ms, start_peer, type Running } from './harness';

export interface DailyWorld {
  base: string;
  page: () => Page;
  context: () => BrowserContext;
  everything_url: () => string;
  /** Stops server-everything and starts it again on the same port, until it answers: the sessions it knew are gone. */
  restart_everything: () => Promise<void>;
  /** A screenshot of the whole page, or (`full` false) of what the window shows. */
  shot: (name: string, full?: boolean) => Promise<void>;
  go: (label: string) => Promise<void>;
}

// A slow machine (CI has two cores) gets time; a fault still shows as the value last seen.
const poll = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 10_000 });

const screens = [
  'Connect',
  'Profiles',
  'Tools',
  'Prompts',
  'Resources',
  'Tasks',
  'Roots',
  'Logging',
  'Notifications',
  'Protocol',
  'Tests',
  'Run results',
  'Cloud',
  'Tunnel',
];

export function daily_suite(w: DailyWorld): void {
  describe('in daily use', () => {
    let peer: Running & { url: string };
    let page: Page;
    const dialogs: string[] = [];
    const ctrl_enter = async () => page.keyboard.press('Control+Enter');

    beforeAll(async () => {
      peer = await start_peer();
      page = w.page();
      if (!page.url().startsWith(w.base)) await page.goto(w.base);
      page.on('dialog', (d) => dialogs.push(d.type()));
      await w.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: w.base });
    });
    afterAll(async () => {
      await peer?.stop();
    });

    const connect_to = async (url: string) => {
      await w.go('Connect');
      await page.fill('#ad-hoc-url', url);
      // Enter in the URL field connects.
      await page.press('#ad-hoc-url', 'Enter');
      await poll(() => page.textContent('#server-info').catch(() => '')).toContain(url);
    };
    const pick_tool = async (name: string) => {
      await w.go('Tools');
      await page.click(`[data-tool="${name}"]`);
    };

    it(
      'names a session that a restarted server forgot, and Re-initialize keeps the screen as it was',
      async () => {
        await connect_to(w.everything_url());
        await pick_tool('echo');
        await page.fill('[name="arg.message"]', 'before the restart');
        await ctrl_enter();
        await poll(() => page.textContent('.tool-result').catch(() => '')).toContain('Echo: before the restart');

        await w.restart_everything();
        await page.fill('[name="arg.message"]', 'after the restart');
        await page.click('#call-tool');
        await page.waitForSelector('.lost', { timeout: 30_000 });
        expect(await page.textContent('.lost')).toContain(
          'The server no longer knows this session (HTTP 400: JSON-RPC error -32000: Bad Request: No valid session ID provided)',
        );
        expect(await page.textContent('#connection-pill')).toContain('disconnected: session lost');
        await w.shot('session-lost');

        await page.click('#reinitialize');
        await page.waitForSelector('#tool-panel');
        expect(await page.textContent('#tool-panel h3')).toContain('Echo Tool');
        // The error named the session that is gone; the new session starts without it.
        await poll(() => page.locator('#tool-panel .error').count()).toBe(0);
        expect(await page.inputValue('[name="arg.message"]')).toBe('after the restart');
        await page.click('#call-tool');
        await poll(() => page.textContent('.tool-result')).toContain('Echo: after the restart');
        expect(await page.textContent('#connection-pill')).toContain('everything');
      },
      restart_test_ms,
    );

    it("keeps the typed URL; Reconnect goes to the connection's own server; recent URLs outlive a reload", async () => {
      await connect_to(peer.url);
      // Connected without a profile: no profile's auth line.
      expect(await page.locator('#auth-line').count()).toBe(0);
      await w.go('Tools');
      await w.go('Connect');
      expect(await page.inputValue('#ad-hoc-url')).toBe(peer.url);
      // With the field emptied Connect would use the active profile; Reconnect still goes to the peer.
      await page.fill('#ad-hoc-url', '');
      expect(await page.textContent('#reconnect')).toContain(peer.url);
      await page.click('#reconnect');
      await page.waitForSelector('#server-info');
      await poll(() => page.textContent('#server-info')).toContain(peer.url);
      expect(await page.textContent('#server-name')).toContain('vireon-test-peer');

      await page.reload();
      const suggestions = await page.$$eval('#recent-urls option', (o) => o.map((x) => (x as HTMLOptionElement).value));
      expect(suggestions.slice(0, 2)).toEqual([peer.url, w.everything_url()]);
      // The page was connected before the reload: it offers to connect there again.
      await page.click('#reload-reconnect');
      await poll(() => page.textContent('#server-info').catch(() => '')).toContain(peer.url);
    });

    it('shows the _meta of a result and of its content, and a destructive hint', async () => {
      await pick_tool('with-meta');
      expect(await page.locator('[data-tool="with-meta"] .hint').allTextContents()).toEqual(['destructive']);
      await page.click('#call-tool');
      await page.waitForSelector('.tool-result');
      const metas = page.locator('.tool-result details.meta-view');
      expect(await metas.count()).toBe(2);
      for (const d of await metas.all()) await d.locator('summary').click();
      expect(await metas.nth(0).textContent()).toContain('"vireon.test/result": "kept"');
      expect(await metas.nth(1).textContent()).toContain('"vireon.test/block": 1');
    });

    it("keeps each screen's work for the connection, shows every answer raw, and sends with Ctrl+Enter", async () => {
      await connect_to(w.everything_url());
      await w.go('Resources');
      await page.fill('#resource-uri', 'demo://resource/static/document/architecture.md');
      await ctrl_enter();
      await poll(() => page.textContent('#resource-contents')).toContain('architecture.md');
      await w.go('Prompts');
      await page.click('[data-prompt="args-prompt"]');
      await page.fill('[id="arg.city"]', 'Paris');
      await ctrl_enter();
      await page.waitForSelector('#prompt-result');
      await pick_tool('echo');
      await page.fill('[name="arg.message"]', 'kept');
      await ctrl_enter();
      await page.waitForSelector('.tool-result');

      await w.go('Connect');
      const raw_cases = [
        { screen: 'Prompts', view: '#prompt-result-view', field: '[id="arg.city"]', value: 'Paris', raw: '"messages"' },
        {
          screen: 'Resources',
          view: '#resource-result-view',
          field: '#resource-uri',
          value: 'demo://resource/static/document/architecture.md',
          raw: '"contents"',
        },
        { screen: 'Tools', view: '#tool-result-view', field: '[name="arg.message"]', value: 'kept', raw: '"Echo: kept"' },
      ];
      for (const c of raw_cases) {
        await w.go(c.screen);
        await page.waitForSelector(c.view);
        expect(await page.inputValue(c.field)).toBe(c.value);
        await page.click(`${c.view} [data-raw-tab]`);
        expect(await page.textContent(`${c.view} pre.json`)).toContain(c.raw);
      }
      await w.shot('tools-raw');
      await page.click('#tool-result-view >> text=Copy JSON');
      await poll(() => page.evaluate(() => navigator.clipboard.readText())).toContain('"Echo: kept"');
    });

    it("shows a tool's title and hints, and the annotations of its content", async () => {
      await w.go('Tools');
      const echo = page.locator('[data-tool="echo"]');
      expect(await echo.textContent()).toContain('Echo Tool');
      expect(await echo.locator('.hint').allTextContents()).toContain('read-only');
      await pick_tool('get-annotated-message');
      await page.selectOption('[name="arg.messageType"]', 'error');
      await page.selectOption('[name="arg.includeImage"]', 'true');
      await page.click('#call-tool');
      await page.waitForSelector('.tool-result .content-image');
      const badges = await page.locator('.tool-result .annotation').allTextContents();
      expect(badges).toEqual(expect.arrayContaining(['priority 1', 'for user, assistant']));
      await w.shot('tools-annotations');
      // What the window shows here is the picture at the top of the README (docs/screenshot.png).
      await w.shot('readme', false);
    });

    it('checks a form before sending, drops each error once its field is right, and can send anyway', async () => {
      await pick_tool('get-resource-links');
      await page.fill('[name="arg.count"]', '11');
      await page.click('#call-tool');
      await poll(() => page.textContent('.field-error').catch(() => '')).toBe('count must be at most 10');
      await w.shot('tools-form-check');
      await page.fill('[name="arg.count"]', '3');
      await poll(() => page.locator('.field-error, #check-problems').count()).toBe(0);
      await page.fill('[name="arg.count"]', '11');
      await page.click('#call-tool');
      await page.click('#send-anyway');
      // The server's own check answers: an error result of the tool.
      await poll(() => page.textContent('.tool-result').catch(() => '')).toContain('isError: true');

      // A prompt refused by the server: one code, one message.
      await w.go('Prompts');
      await page.click('[data-prompt="args-prompt"]');
      await page.fill('[id="arg.city"]', '');
      await page.click('#get-prompt');
      await poll(() => page.textContent('#check-problems').catch(() => '')).toContain('city is required');
      await page.click('#send-anyway');
      await poll(() =>
        page
          .locator('#prompt-panel > .error')
          .textContent()
          .catch(() => ''),
      ).toMatch(/^JSON-RPC error -32602: Invalid arguments for prompt args-prompt/);
      expect(await page.textContent('#prompt-panel > .error')).not.toMatch(/MCP error/);
    });

    it('keeps members the schema does not name when raw JSON becomes the form', async () => {
      await pick_tool('echo');
      await page.click('#raw-json-tab');
      await page.fill('#raw-args', '{"message": "Bob", "unknown": {"extra": 1}}');
      await page.click('#form-tab');
      expect(await page.inputValue('[name="arg.message"]')).toBe('Bob');
      expect(JSON.parse(await page.inputValue('[name="arg.(extra)"]'))).toEqual({ unknown: { extra: 1 } });
      await page.click('#raw-json-tab');
      expect(JSON.parse(await page.inputValue('#raw-args'))).toEqual({ message: 'Bob', unknown: { extra: 1 } });
      // A member of the wrong kind cannot be shown: the form asks before leaving it out.
      await page.fill('#raw-args', '{"message": 5}');
      dialogs.length = 0;
      await page.click('#form-tab');
      expect(dialogs).toEqual(['confirm']);
      expect(await page.inputValue('[name="arg.message"]')).toBe('');
    });

    it('a reload during a recording keeps the steps and the protocol log, after a warning, and offers to connect again', async () => {
      await page.click('#record-toggle');
      await pick_tool('echo');
      await page.fill('[name="arg.message"]', 'recorded before the reload');
      await page.click('#call-tool');
      await poll(() => page.textContent('.tool-result')).toContain('recorded before the reload');
      dialogs.length = 0;
      await page.reload();
      expect(dialogs).toEqual(['beforeunload']);
      await page.waitForSelector('#reload-offer');
      // The sentence reads as one: its full stop follows the URL, not a gap of the row's layout.
      expect(await page.innerText('#reload-offer')).toContain(`Before the page was reloaded it was connected to ${w.everything_url()}.`);
      expect(await page.textContent('#record-toggle')).toContain('Recording (1)');
      await w.go('Protocol');
      await page.fill('#protocol-filter', 'recorded before the reload');
      await poll(() => page.locator('#protocol-table tr.proto').count()).toBe(2);
      await page.click('#reload-reconnect');
      await poll(() => page.textContent('#connection-pill')).toContain('everything');
      await w.go('Tests');
      expect(await page.locator('#recorded-steps li').count()).toBe(1);
      await page.click('#record-toggle-tests');
      await page.click('text=Discard');
    });

    it('saving a test asks before it replaces one of the same name, and checks for it without an error in the console', async () => {
      const console_errors: string[] = [];
      const on_console = (m: { type: () => string; text: () => string }) => void (m.type() === 'error' && console_errors.push(m.text()));
      page.on('console', on_console);
      const record_and_save = async (name: string) => {
        await page.click('#record-toggle');
        await pick_tool('echo');
        await page.fill('[name="arg.message"]', name);
        await page.click('#call-tool');
        await poll(() => page.textContent('.tool-result')).toContain(name);
        await page.click('#record-toggle');
        await w.go('Tests');
        await page.fill('#test-name', name);
        await page.click('#save-test');
        // Saved: the recorded steps are gone and the test is open.
        await poll(() => page.locator('#recorded-steps li').count()).toBe(0);
        await page.waitForSelector(`#test-editor >> text=${name}`);
      };
      try {
        dialogs.length = 0;
        await record_and_save('Saved Once');
        expect(dialogs).toEqual([]);
        await record_and_save('Saved Once');
        expect(dialogs).toEqual(['confirm']);
        expect(console_errors).toEqual([]);
        await page
          .locator('.test-row', { has: page.locator('[data-test="saved-once"]') })
          .locator('text=Delete')
          .click();
        await poll(() => page.locator('[data-test="saved-once"]').count()).toBe(0);
      } finally {
        page.off('console', on_console);
      }
    });

    it('a reload during a call refuses what waits in the inbox at once, names the call it cut off, and keeps the tool and its arguments', async () => {
      await connect_to(peer.url);
      await pick_tool('trigger-sampling-request');
      await page.fill('[name="arg.prompt"]', 'cut off by the reload');
      await page.click('#call-tool');
      await page.locator('#inbox article[data-method="sampling/createMessage"]').waitFor();
      await page.reload();
      // The server hears at once, rather than after its own time-out.
      await peer.wait_for(/sampling request refused: -32603 .*The person disconnected from the server before answering this request/);
      await page.waitForSelector('#reload-cut');
      const note = await page.textContent('#reload-cut');
      expect(note).toContain('The reload cut off a call');
      expect(note).toContain('tools/call trigger-sampling-request {"prompt":"cut off by the reload"');
      expect(note).toContain('sampling/createMessage (asked during tools/call trigger-sampling-request)');
      await w.shot('reload-cut');
      await page.click('#reload-reconnect');
      await poll(() => page.textContent('#connection-pill')).toContain('vireon-test-peer');
      await page.waitForSelector('#tool-panel');
      expect(await page.textContent('#tool-panel h3')).toContain('trigger-sampling-request');
      expect(await page.inputValue('[name="arg.prompt"]')).toBe('cut off by the reload');
      await page.click('#reload-cut-dismiss');
      expect(await page.locator('#reload-cut').count()).toBe(0);
    });

    it('protocol rows take the focus with Tab, open with Enter, and show the focus ring', async () => {
      await w.go('Protocol');
      await page.fill('#protocol-filter', 'tools/call');
      await page.focus('#protocol-filter');
      await page.keyboard.press('Tab');
      const focused = await page.evaluate(() => {
        const el = document.activeElement as HTMLElement;
        return { row: el.matches('tr.proto'), ring: getComputedStyle(el).outlineStyle, visible: el.matches(':focus-visible') };
      });
      expect(focused).toEqual({ row: true, ring: 'solid', visible: true });
      await page.keyboard.press('Enter');
      await page.waitForSelector('#protocol-table tr.proto-detail');
      await w.shot('protocol-keyboard');
      await page.fill('#protocol-filter', '');
    });

    it('follows the system theme until one is chosen, and keeps the choice', async () => {
      const background = () => page.evaluate(() => getComputedStyle(document.body.parentElement!).backgroundColor);
      await page.emulateMedia({ colorScheme: 'dark' });
      expect(await background()).toBe('rgb(17, 20, 24)');
      await page.click('#theme-toggle');
      expect(await page.textContent('#theme-toggle')).toMatch(/Theme: light$/);
      expect(await background()).toBe('rgb(245, 246, 248)');
      await page.reload();
      expect(await background()).toBe('rgb(245, 246, 248)');
      await page.click('#theme-toggle');
      await page.click('#theme-toggle');
      expect(await page.textContent('#theme-toggle')).toMatch(/Theme: system$/);
      await page.emulateMedia({ colorScheme: 'light' });
      expect(await background()).toBe('rgb(245, 246, 248)');
    });

    it('shows every screen in both themes, wide and at 760 px, without a page-wide scroll', async () => {
      await connect_to(w.everything_url());
      await pick_tool('echo');
      await page.fill('[name="arg.message"]', 'hello');
      await page.click('#call-tool');
      await page.waitForSelector('.tool-result');
      const looks = [
        { scheme: 'dark', width: 1400 },
        { scheme: 'light', width: 760 },
        { scheme: 'dark', width: 760 },
      ] as const;
      await in_each_look(page, looks, async (look) => {
        for (const label of screens) {
          if (look.width < 900) {
            // The sidebar is folded into the menu.
            expect(await page.isVisible('nav.sidebar')).toBe(false);
            await page.click('#menu-toggle');
            if (label === screens[0]) await w.shot(`${look.scheme}-${look.width}-menu`, false);
          }
          await w.go(label);
          await page.waitForSelector('.main .card');
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
          expect(overflow, `${label} at ${look.width} px`).toBeLessThanOrEqual(0);
          const name = `${look.scheme}-${look.width}-${label.toLowerCase().replace(/\s+/g, '-')}`;
          await w.shot(name, false);
          // The inbox beside (or, narrow, below) a screen, with what it answered earlier.
          if (label === 'Tools') {
            await page.click('#inbox-badge');
            await page.waitForSelector('#inbox');
            await w.shot(`${name}-inbox`);
            await page.click('#inbox-close');
          }
          // A replay's diff, where the earlier tests saved one (not when this suite runs alone).
          if (label === 'Tests' && look.width > 900 && (await page.locator('[data-test="echo-and-env"]').count()) > 0) {
            await page.click('[data-test="echo-and-env"]');
            await page.click('#run-test');
            await page.waitForSelector('#run-status');
            await w.shot(`${name}-run`);
          }
        }
      });
    });
  });
}
