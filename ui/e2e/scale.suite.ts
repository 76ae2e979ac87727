// A server with many things and long names, and a long session: 519 tools, names of 120
// characters without a space, and 2,000 calls of a 100 kB answer. Runs inside app.e2e.ts, on its
// browser and its program, against the test peer's crowd server (e2e/peer_server.mjs at /crowd).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { crowd_size, long_names } from './crowd_names.mjs';
import { in_each_look, start_peer, type Running } from './harness';

export interface ScaleWorld {
  base: string;
  page: () => Page;
  shot: (name: string, full?: boolean) => Promise<void>;
  go: (label: string) => Promise<void>;
}

const poll = <T>(read: () => Promise<T> | T) => expect.poll(read, { timeout: 10_000 });

/** What sticks out of its box: every card, inbox item and the top bar whose content is wider than it. */
function overflowing(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    if (document.documentElement.scrollWidth > window.innerWidth)
      out.push(`the page (${document.documentElement.scrollWidth} px in a ${window.innerWidth} px window)`);
    for (const el of document.querySelectorAll<HTMLElement>('.card, .inbox-item, .inbox-panel, .topbar, .pick, .field')) {
      if (el.scrollWidth > el.clientWidth + 1)
        out.push(`${el.className} ${(el.querySelector('h2, h3, strong, .field-name')?.textContent ?? '').slice(0, 40)}: ${el.scrollWidth} > ${el.clientWidth}`);
    }
    return out;
  });
}

/** Whether the element's top is inside the window, below the top bar. */
function in_view(page: Page, selector: string): Promise<boolean> {
  return page.$eval(selector, (el) => {
    const r = el.getBoundingClientRect();
    return r.top >= 40 && r.top < window.innerHeight - 40;
  });
}

export function scale_suite(w: ScaleWorld): void {
  describe('with many things and long names', () => {
    let peer: Running & { url: string };
    let page: Page;
    let crowd_url: string;

    beforeAll(async () => {
      peer = await start_peer();
      crowd_url = peer.url.replace(/\/mcp$/, '/crowd');
      page = w.page();
      if (!page.url().startsWith(w.base)) await page.goto(w.base);
    });
    afterAll(async () => {
      await peer?.stop();
    });

    // A new session with the server at `url` (also when the page is connected there already).
    const connect_to = async (url: string) => {
      await w.go('Connect');
      const before = (await page.$('#session-id')) ? await page.textContent('#session-id') : null;
      await page.fill('#ad-hoc-url', url);
      await page.press('#ad-hoc-url', 'Enter');
      await poll(() => page.textContent('#server-info').catch(() => '')).toContain(url);
      await poll(() => page.textContent('#session-id').catch(() => null)).not.toBe(before);
    };

    it('long lists scroll in their own panel; the item picked, the top bar and the inbox stay in view', async () => {
      await connect_to(crowd_url);
      await w.go('Tools');
      await page.waitForSelector(`[data-tool="crowd-tool-${crowd_size}"]`);
      expect(await page.locator('#tool-list li').count()).toBe(crowd_size);
      // The page is not as tall as the list: the list scrolls in its panel.
      expect(await page.evaluate(() => document.documentElement.scrollHeight)).toBeLessThan(1.5 * 900);
      await page.click(`[data-tool="crowd-tool-${crowd_size}"]`);
      expect(await page.textContent('#tool-panel h3')).toContain(`crowd-tool-${crowd_size}`);
      expect(await in_view(page, '#tool-panel h3')).toBe(true);

      // A form of 40 fields makes the page tall; scrolled to its end, the top bar and the list are still in view.
      await page.click('[data-tool="forty-fields"]');
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      expect(await page.evaluate(() => window.scrollY)).toBeGreaterThan(500);
      expect(await page.$eval('#inbox-badge', (el) => el.getBoundingClientRect().top)).toBeGreaterThanOrEqual(0);
      expect(await page.$eval('#inbox-badge', (el) => el.getBoundingClientRect().bottom)).toBeLessThanOrEqual(48);
      expect(await page.$eval('#tool-list', (el) => el.getBoundingClientRect().top)).toBeGreaterThanOrEqual(48);
      await w.shot('long-list-scrolled', false);
      // Picking another tool from down there brings its panel into view.
      await page.click(`[data-tool="crowd-tool-${crowd_size - 1}"]`);
      await poll(() => in_view(page, '#tool-panel h3')).toBe(true);

      // A request that arrives meanwhile is seen: the badge is in view, and the inbox beside the screen.
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.click(`[data-tool="${long_names.tool}"]`);
      await page.click('#call-tool');
      await page.waitForSelector('#inbox article[data-method="elicitation/create"]');
      await page.click('[data-tool="forty-fields"]');
      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      expect(await page.textContent('#inbox-badge .count')).toBe('1');
      expect(await page.$eval('#inbox', (el) => el.getBoundingClientRect().top)).toBeLessThan(200);
      await w.shot('long-list-inbox', false);
      await page.locator('#inbox article[data-method="elicitation/create"] [name="decline"]').click();
      await page.evaluate(() => window.scrollTo(0, 0));
    });

    it('long names wrap or end in an ellipsis, with the whole name on hover, on every screen, light and dark, wide and at 760 px', async () => {
      const looks = [
        { scheme: 'light', width: 1400 },
        { scheme: 'dark', width: 760 },
      ] as const;
      await in_each_look(page, looks, async (look) => {
        const name = (screen: string) => `long-names-${look.scheme}-${look.width}-${screen}`;
        const go = async (label: string) => {
          if (look.width < 900) await page.click('#menu-toggle');
          await w.go(label);
        };

        await go('Tools');
        await page.click(`[data-tool="${long_names.tool}"]`);
        expect(await page.getAttribute(`[data-tool="${long_names.tool}"] .tool-name`, 'title')).toBe(`${long_names.tool_title} (${long_names.tool})`);
        expect(await page.textContent('#tool-panel h3')).toContain(long_names.tool);
        expect(await page.textContent('#tool-panel .field-label')).toContain(long_names.field_title);
        await page.click('#call-tool');
        const item = page.locator('#inbox article[data-method="elicitation/create"]');
        await item.waitFor();
        expect(await item.textContent()).toContain(`tools/call ${long_names.tool}`);
        expect(await overflowing(page)).toEqual([]);
        await w.shot(name('tools'), false);
        await item.locator('[name="decline"]').click();
        await item.waitFor({ state: 'detached' });
        if ((await page.locator('#inbox').count()) > 0) await page.click('#inbox-close');

        await go('Prompts');
        await page.click(`[data-prompt="${long_names.prompt}"]`);
        expect(await page.getAttribute(`[data-prompt="${long_names.prompt}"] strong`, 'title')).toBe(long_names.prompt);
        expect(await page.textContent('#prompt-panel .field-label')).toContain(long_names.argument);
        expect(await overflowing(page)).toEqual([]);
        await w.shot(name('prompts'), false);

        await go('Resources');
        await page.waitForSelector('#resource-list button.pick');
        await page.locator('#resource-list button.pick').first().click();
        await page.waitForSelector('#resource-contents .resource-contents');
        expect(await page.textContent('#template-list')).toContain(long_names.template);
        expect(await overflowing(page)).toEqual([]);
        await w.shot(name('resources'), false);
      });
    });

    it('saved tests and run results with long names stay in their columns', async () => {
      // A test and a run of it, stored as the page stores them, with a display name of 120 characters.
      const test_name = long_names.long('A_saved_test_whose_name_goes_on');
      const put = (path: string, body: unknown) =>
        fetch(`${w.base}${path}`, { method: 'PUT', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
      expect(
        (
          await put('/api/vireon/tests/long-named-test', {
            name: test_name,
            description: long_names.long('A_description'),
            createdAt: new Date().toISOString(),
            volatile: [],
            steps: [],
          })
        ).status,
      ).toBe(200);
      const run = {
        id: 'run-long-name',
        testId: 'long-named-test',
        testName: test_name,
        startedAt: Date.now(),
        finishedAt: Date.now(),
        durationMs: 1,
        status: 'passed',
        runType: 'single',
        summary: { passed: 0, failed: 0, total: 0 },
        runGroupId: null,
        profileName: long_names.long('A_profile'),
        env: null,
        filter: null,
        steps: [],
      };
      expect((await put('/api/vireon/run-results/run-long-name', run)).status).toBe(200);
      try {
        for (const width of [1400, 760]) {
          await page.setViewportSize({ width, height: 900 });
          if (width < 900) await page.click('#menu-toggle');
          await w.go('Tests');
          await page.waitForSelector('[data-test="long-named-test"]');
          expect(await page.getAttribute('[data-test="long-named-test"] strong', 'title')).toBe(test_name);
          await page.click('[data-test="long-named-test"]');
          await page.waitForSelector('#test-editor');
          expect(await overflowing(page)).toEqual([]);
          await w.shot(`long-names-${width}-tests`, false);
          if (width < 900) await page.click('#menu-toggle');
          await w.go('Run results');
          await page.waitForSelector('tr[data-run="run-long-name"]');
          expect(await page.getAttribute('tr[data-run="run-long-name"] td.ellipsis', 'title')).toBe(test_name);
          expect(await overflowing(page)).toEqual([]);
          await w.shot(`long-names-${width}-runs`, false);
        }
      } finally {
        await page.setViewportSize({ width: 1400, height: 900 });
        await fetch(`${w.base}/api/vireon/tests/long-named-test`, { method: 'DELETE' });
        await fetch(`${w.base}/api/vireon/run-results/run-long-name`, { method: 'DELETE' });
      }
    });

    it('keeps the JavaScript heap under 150 MB through 2,000 calls of a 100 kB answer, dropping the oldest messages', async () => {
      const calls = 2000;
      await connect_to(crowd_url);
      await w.go('Tools');
      await page.click('[data-tool="big-result"]');
      await page.fill('[name="arg.size"]', '100000');
      // One call after another, as the Call button makes them: each waits for its answer on the page
      // (the server numbers its answers: "call 17: xxx…").
      const took = await page.evaluate(async (n) => {
        const t0 = performance.now();
        const head = () => /call (\d+): x/.exec(document.querySelector('#tool-panel .tool-result .content-text')?.textContent?.slice(0, 40) ?? '')?.[1] ?? null;
        const button = () => document.querySelector<HTMLButtonElement>('#call-tool');
        for (let i = 1; i <= n; i++) {
          const was = head();
          button()?.click();
          await new Promise<void>((resolve, reject) => {
            const answered = () => head() !== null && head() !== was && button()?.disabled === false;
            const done = () => {
              watch.disconnect();
              clearTimeout(timer);
              resolve();
            };
            const watch = new MutationObserver(() => answered() && done());
            const timer = setTimeout(
              () => (watch.disconnect(), reject(new Error(`call ${i} of ${n} got no answer within 30 s (last answer: call ${was})`))),
              30_000,
            );
            watch.observe(document.getElementById('tool-panel')!, { subtree: true, childList: true, characterData: true, attributes: true });
            if (answered()) done();
          });
        }
        return performance.now() - t0;
      }, calls);
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('HeapProfiler.collectGarbage');
      const heap = (await cdp.send('Runtime.getHeapUsage')) as { usedSize: number; totalSize: number };
      await cdp.detach();
      console.log(
        `${calls} calls of a 100 kB answer in ${(took / 1000).toFixed(1)} s; JavaScript heap afterwards ${(heap.usedSize / 1e6).toFixed(1)} MB used of ${(heap.totalSize / 1e6).toFixed(1)} MB`,
      );
      expect(heap.usedSize).toBeLessThan(150e6);
      // The protocol panel says what it let go.
      await w.go('Protocol');
      expect(await page.textContent('#protocol-dropped')).toMatch(/^[\d,]+ older messages were dropped: the page keeps the newest 50 MB of message text/);
      await w.shot('protocol-dropped', false);
      await page.click('#protocol-clear');
    }, 600_000);
  });
}
