// The application as an MCP client that serves the server's requests: sampling, elicitation and
// roots from the inbox and the Roots page, prompts with completions, ping, tasks, notifications,
// and saved tests that answer the server's requests themselves. Runs inside app.e2e.ts, on its
// browser and its program, against server-everything and the tests' own peer server.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { start_peer, type Running } from './harness';

export interface World {
  base: string;
  page: () => Page;
  /** The URL of the running server-everything. */
  everything_url: () => string;
  shot: (name: string) => Promise<void>;
  go: (label: string) => Promise<void>;
}

export function client_suite(w: World): void {
  describe('as a complete MCP client', () => {
    let peer: Running & { url: string };
    let page: Page;
    // What reached the proxy with another method than POST: nothing may.
    const not_post: string[] = [];

    beforeAll(async () => {
      peer = await start_peer();
      page = w.page();
      // Run alone (vitest -t), the suite opens the application itself.
      if (!page.url().startsWith(w.base)) await page.goto(w.base);
      page.on('request', (r) => {
        if (new URL(r.url()).pathname === '/api/mcp-proxy' && r.method() !== 'POST') not_post.push(`${r.method()} ${r.url()}`);
        if (new URL(r.url()).pathname === '/api/tunnel/events') not_post.push(`${r.method()} ${r.url()}`);
      });
    });
    afterAll(async () => {
      await peer?.stop();
    });

    const inbox_item = (method: string) => page.locator(`#inbox article[data-method="${method}"]`);
    const call_tool = async (name: string, args: Record<string, string> = {}) => {
      await w.go('Tools');
      await page.click(`[data-tool="${name}"]`);
      for (const [k, v] of Object.entries(args)) await page.fill(`#tool-panel [name="arg.${k}"]`, v);
      await page.click('#call-tool');
    };
    const connect_to = async (url: string) => {
      await w.go('Connect');
      await page.fill('#ad-hoc-url', url);
      await page.click('#connect');
      await expect.poll(() => page.textContent('#server-info').catch(() => '')).toContain(url);
    };

    it('declares sampling, elicitation, roots and tasks: the tools that need them are listed; ping answers', async () => {
      await connect_to(w.everything_url());
      expect(await page.textContent('#server-info ~ .two')).toContain('"listChanged": true');
      await page.click('#ping');
      await expect.poll(() => page.textContent('#ping-result')).toMatch(/^pong after \d+ ms$/);
      await w.shot('connect-client');
      await w.go('Tools');
      for (const name of [
        'trigger-sampling-request',
        'trigger-sampling-request-async',
        'trigger-elicitation-request',
        'trigger-elicitation-request-async',
        'trigger-url-elicitation',
        'get-roots-list',
      ]) {
        await page.waitForSelector(`[data-tool="${name}"]`);
      }
      expect(await page.textContent('[data-tool="simulate-research-query"]')).toContain('task required');
      // The SDK's GET for the server's own stream is answered on the page, and the protocol panel says why.
      await w.go('Protocol');
      await page.fill('#protocol-filter', 'kind:transport GET is not sent');
      await expect.poll(() => page.locator('#protocol-table tbody tr.proto').count()).toBeGreaterThan(0);
      await page.fill('#protocol-filter', '');
    });

    it('answers a sampling request from the inbox, and the tool goes on with the reply', async () => {
      await call_tool('trigger-sampling-request', { prompt: 'tell me a joke' });
      const item = inbox_item('sampling/createMessage');
      await item.waitFor();
      expect(await page.textContent('#inbox-badge .count')).toBe('1');
      expect(await item.textContent()).toContain('Resource trigger-sampling-request context: tell me a joke');
      expect(await item.textContent()).toContain('You are a helpful test server.');
      expect(await item.textContent()).toContain('tools/call trigger-sampling-request');
      await item.locator('[name="sampling-text"]').fill('Why did the server cross the road?');
      await item.locator('[name="sampling-model"]').fill('joke-model-1');
      await w.shot('inbox-sampling');
      await item.locator('[name="send-reply"]').click();
      await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain('Why did the server cross the road?');
      expect(await page.textContent('#tool-panel .tool-result')).toContain('joke-model-1');
      expect(await page.textContent('#inbox-badge .count')).toBe('0');
      // Opened by the request, the inbox closes once emptied; opened by hand, it shows what was answered.
      await page.waitForSelector('#inbox', { state: 'detached' });
      await page.click('#inbox-badge');
      expect(await page.textContent('#inbox-settled')).toContain('sampling/createMessage replied');
      await page.click('#inbox-close');
    });

    it('a rejected sampling request reaches the tool as error -1', async () => {
      await page.click('#call-tool');
      const item = inbox_item('sampling/createMessage');
      await item.waitFor();
      // A reply without a model name is not sent: the person is told instead.
      await item.locator('[name="sampling-model"]').fill('');
      await item.locator('[name="send-reply"]').click();
      await expect.poll(() => item.textContent()).toContain('Name the model');
      await item.locator('[name="reject-reason"]').fill('not today');
      await item.locator('[name="reject"]').click();
      await expect.poll(() => page.textContent('#tool-panel')).toContain('User rejected sampling request: not today');
    });

    it('a sampling request asked for as a task is answered as a task of the client', async () => {
      await call_tool('trigger-sampling-request-async', { prompt: 'slowly' });
      const item = inbox_item('sampling/createMessage');
      await item.waitFor();
      expect(await item.textContent()).toContain('as a task');
      await item.locator('[name="sampling-text"]').fill('answered later');
      await item.locator('[name="send-reply"]').click();
      // The server polls the client's task (tasks/get, then tasks/result) and reports what it got.
      await expect.poll(() => page.textContent('#tool-panel .tool-result'), { timeout: 15_000 }).toContain('[COMPLETED]');
      expect(await page.textContent('#tool-panel .tool-result')).toContain('answered later');
    });

    it('a form elicitation is accepted with the content typed as its schema says, and declined', async () => {
      await call_tool('trigger-elicitation-request');
      const item = inbox_item('elicitation/create');
      await item.waitFor();
      expect(await item.textContent()).toContain('Please provide inputs for the following fields:');
      // The form's checks apply: name is required.
      await item.locator('[name="accept"]').click();
      await expect.poll(() => item.textContent()).toContain('name is required');
      await item.locator('[name$=".name"]').fill('Ada Lovelace');
      await item.locator('[name$=".integer"]').fill('7');
      await item.locator('[name$=".titledSingleSelectEnum"]').selectOption({ label: 'Wonder Woman' });
      await item.locator('label.choice', { hasText: 'Piano' }).locator('input').check();
      await w.shot('inbox-elicitation');
      await item.locator('[name="accept"]').click();
      await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain('User provided the requested information');
      const text = await page.textContent('#tool-panel .tool-result');
      expect(text).toContain('Name: Ada Lovelace');
      expect(text).toContain('Favorite Integer: 7');
      expect(text).toContain('"titledSingleSelectEnum": "hero-3"');
      expect(text).toMatch(/"untitledMultipleSelectEnum": \[\s*"Guitar",\s*"Piano"\s*\]/);

      await page.click('#call-tool');
      await inbox_item('elicitation/create').waitFor();
      await inbox_item('elicitation/create').locator('[name="decline"]').click();
      await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain('User declined to provide the requested information');
    });

    it('a URL elicitation shows the site plainly, opens nothing by itself, and is declined', async () => {
      await call_tool('trigger-url-elicitation', { url: 'https://consent.example.com/approve?x=1', message: 'Approve the demo' });
      const item = inbox_item('elicitation/create');
      await item.waitFor();
      expect(await item.locator('.url-host').textContent()).toBe('consent.example.com');
      expect(await item.locator('.url-full').textContent()).toBe('https://consent.example.com/approve?x=1');
      expect(await item.textContent()).toContain('Approve the demo');
      expect(browser_pages(page)).toBe(1);
      await w.shot('inbox-url-elicitation');
      await item.locator('[name="decline"]').click();
      await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain('User declined to open the URL');
      expect(browser_pages(page)).toBe(1);
    });

    it('gets all four prompts, with completions offered as the arguments are typed', async () => {
      await w.go('Prompts');
      await page.waitForSelector('[data-prompt="completable-prompt"]');
      expect(await page.locator('#prompt-list li').count()).toBe(4);
      await page.fill('#prompt-filter', 'team');
      expect(await page.locator('#prompt-list li').count()).toBe(1);
      await page.fill('#prompt-filter', '');

      await page.click('[data-prompt="simple-prompt"]');
      await page.click('#get-prompt');
      await expect.poll(() => page.textContent('#prompt-result')).toContain('This is a simple prompt without arguments.');

      await page.click('[data-prompt="args-prompt"]');
      expect(await page.locator('#prompt-panel .required').count()).toBe(1);
      await page.click('#get-prompt');
      await expect.poll(() => page.textContent('#prompt-panel .form-errors')).toContain('city is required');
      await page.fill('[name="arg.city"]', 'Lisbon');
      await page.click('#get-prompt');
      await expect.poll(() => page.textContent('#prompt-result')).toContain("What's weather in Lisbon?");

      await page.click('[data-prompt="completable-prompt"]');
      await page.click('[name="arg.department"]');
      await page.keyboard.type('E');
      await expect.poll(() => page.locator('#arg\\.department-suggestions li').allTextContents()).toEqual(['Engineering']);
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      expect(await page.inputValue('[name="arg.department"]')).toBe('Engineering');
      // The department already chosen goes along as context: its team members are offered.
      await page.click('[name="arg.name"]');
      await expect.poll(() => page.locator('#arg\\.name-suggestions li').allTextContents()).toEqual(['Alice', 'Bob', 'Charlie']);
      await w.shot('prompts-completion');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('Enter');
      await page.click('#get-prompt');
      await expect.poll(() => page.textContent('#prompt-result')).toContain('Please promote Bob to the head of the Engineering team.');

      await page.click('[data-prompt="resource-prompt"]');
      await page.click('[name="arg.resourceType"]');
      await page.keyboard.type('T');
      await page.click('#arg\\.resourceType-suggestions li:text-is("Text")');
      await page.fill('[name="arg.resourceId"]', '2');
      await page.click('#get-prompt');
      await page.waitForSelector('#prompt-result .content-resource');
      expect(await page.textContent('#prompt-result')).toContain('demo://resource/dynamic/text/2');
      // An error is shown as on the Tools page.
      await page.fill('[name="arg.resourceType"]', 'Video');
      await page.click('#get-prompt');
      await expect.poll(() => page.textContent('#prompt-panel .error')).toContain('Invalid resourceType');
      await page.fill('[name="arg.resourceType"]', 'Text');
      await page.click('#get-prompt');
      await page.waitForSelector('#prompt-result .content-resource');
      await w.shot('prompts');
    });

    it('asks for completions of resource template variables as they are typed', async () => {
      await w.go('Resources');
      const row = page.locator('#template-list li.template', { hasText: 'Dynamic Text Resource' });
      await row.locator('input').click();
      const asked = page.waitForResponse((r) => {
        const body = r.request().postData() ?? '';
        return r.url().includes('/api/mcp-proxy') && body.includes('"completion/complete"') && body.includes('"value":"12"');
      });
      await page.keyboard.type('12');
      await (await asked).finished();
      // This server's completer only confirms a valid id (the one suggestion equals what is typed,
      // so no list opens); what went out and came back is in the protocol panel.
      await w.go('Protocol');
      await page.fill('#protocol-filter', 'kind:request completion/complete ref/resource demo://resource/dynamic/text/{resourceId} "value":"12"');
      await expect.poll(() => page.locator('#protocol-table tbody tr.proto').count()).toBe(1);
      await page.fill('#protocol-filter', 'kind:response "values":["12"]');
      await expect.poll(() => page.locator('#protocol-table tbody tr.proto').count()).toBe(1);
      await page.fill('#protocol-filter', '');
    });

    it('runs a tool that needs a task to its result, answering the question it asks on the way', async () => {
      await w.go('Tools');
      await page.click('[data-tool="simulate-research-query"]');
      await page.waitForSelector('#tool-panel #task-required');
      await page.fill('#tool-panel [name="arg.topic"]', 'tides');
      // An ambiguous query asks for a clarification, delivered on the answer to tasks/result.
      await page.locator('#tool-panel [name="arg.ambiguous"]').selectOption('true');
      await page.click('#call-tool');
      await page.waitForSelector('#tool-panel .task-view');
      const item = inbox_item('elicitation/create');
      await item.waitFor({ timeout: 15_000 });
      expect(await page.textContent('#tool-panel #task-status')).toBe('input_required');
      await item.locator('[name$=".interpretation"]').selectOption({ label: 'Historical perspective' });
      await item.locator('[name="accept"]').click();
      await expect.poll(() => page.textContent('#tool-panel #task-status'), { timeout: 20_000 }).toBe('completed');
      await page.waitForSelector('#tool-panel .tool-result');
      expect(await page.textContent('#tool-panel .tool-result')).toContain('Research Report: tides (historical)');
      const history = await page.textContent('#tool-panel .task-history');
      expect(history).toContain('Gathering sources');
      expect(history).toContain('input_required');
      await w.shot('tools-task');
    });

    it('cancels a task, and lists the tasks of the session', async () => {
      await page.locator('#tool-panel [name="arg.ambiguous"]').selectOption('false');
      await page.fill('#tool-panel [name="arg.topic"]', 'to be cancelled');
      await page.click('#call-tool');
      await page.waitForSelector('#tool-panel #cancel-task');
      await page.click('#tool-panel #cancel-task');
      await expect.poll(() => page.textContent('#tool-panel #task-status')).toBe('cancelled');
      await expect.poll(() => page.textContent('#tool-panel .error')).toContain('The task was cancelled.');
      await w.go('Tasks');
      await page.waitForSelector('#task-runs .task-view');
      expect(await page.locator('#task-runs .task-view').count()).toBe(2);
      await page.waitForSelector('#server-tasks tr.server-task');
      const listed = await page.textContent('#server-tasks');
      expect(listed).toContain('completed');
      expect(listed).toContain('cancelled');
      await w.shot('tasks');
    });

    it('roots kept on the Roots page are what a server gets, and a change is announced', async () => {
      await w.go('Roots');
      await page.click('#add-root');
      await page.locator('#roots-table [aria-label="root URI"]').last().fill('file:///home/dev/project');
      await page.locator('#roots-table [aria-label="root name"]').last().fill('Project');
      await page.click('#add-root');
      await page.locator('#roots-table [aria-label="root URI"]').last().fill('https://example.com/not-a-root');
      await expect.poll(() => page.textContent('#root-problems')).toContain('must start with file://');
      await page.click('#save-roots');
      await page.waitForSelector('#roots-saved');
      await w.shot('roots');
      // Kept in the browser: a reload shows them again.
      await page.reload();
      await w.go('Roots');
      expect(await page.locator('#roots-table [aria-label="root URI"]').first().inputValue()).toBe('file:///home/dev/project');

      // The reference server asks for roots only on its own stream; the peer asks during a tool call.
      await connect_to(peer.url);
      await call_tool('ask-roots');
      await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain('"uri":"file:///home/dev/project","name":"Project"');
      expect(await page.textContent('#tool-panel .tool-result')).not.toContain('example.com');
      // The protocol log outlived the reload; what follows is counted from here.
      await w.go('Protocol');
      await page.click('#protocol-clear');
      await w.go('Roots');
      expect(await page.textContent('#roots-asked')).toContain('tools/call ask-roots');
      await page.locator('#roots-table tr').last().locator('button').click();
      await page.click('#save-roots');
      await w.go('Protocol');
      await page.fill('#protocol-filter', 'dir:out notifications/roots/list_changed');
      await expect.poll(() => page.locator('#protocol-table tbody tr.proto').count()).toBe(1);
      await page.fill('#protocol-filter', '');
    });

    it('answers a ping from the server at once, and refuses what it does not serve, saying why', async () => {
      const cases = [
        { method: 'ping', answer: 'answered: {}' },
        { method: 'custom/unknown', answer: 'refused: -32601 MCP error -32601: Vireon does not serve "custom/unknown"' },
      ];
      for (const c of cases) {
        await call_tool('ask-client', { method: c.method });
        await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain(c.answer);
      }
      await w.go('Protocol');
      await page.fill('#protocol-filter', 'dir:in kind:request ping');
      await expect.poll(() => page.locator('#protocol-table tbody tr.proto').count()).toBe(1);
      await page.fill('#protocol-filter', '');
    });

    it('lists every notification, and list_changed reloads the list it names', async () => {
      await w.go('Tools');
      await page.waitForSelector('[data-tool="add-tool"]');
      expect(await page.locator('#tool-list li').count()).toBe(7);
      await page.click('[data-tool="add-tool"]');
      await page.click('#call-tool');
      await page.waitForSelector('[data-tool="added-1"]');
      expect(await page.textContent('.changed-note')).toContain('The server said this list changed');
      await w.go('Notifications');
      await page.waitForSelector('#notifications-table tr[data-method="notifications/tools/list_changed"]');
      await page.fill('#notifications-filter', 'list_changed');
      expect(await page.locator('#notifications-table tbody tr.proto').count()).toBe(1);
      await page.fill('#notifications-filter', '');
      await w.shot('notifications');
    });

    it('a recorded test answers its sampling request itself: a pass, then a fail with a diff when the request changes', async () => {
      await connect_to(w.everything_url());
      await page.click('#record-toggle');
      await call_tool('trigger-sampling-request', { prompt: 'recorded' });
      const item = inbox_item('sampling/createMessage');
      await item.waitFor();
      await item.locator('[name="sampling-text"]').fill('the recorded reply');
      await item.locator('[name="send-reply"]').click();
      await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain('the recorded reply');
      await page.click('#record-toggle');
      await w.go('Tests');
      expect(await page.textContent('#recorded-steps')).toContain('1 server request answered (sampling/createMessage)');
      await page.fill('#test-name', 'Sampling Step');
      await page.click('#save-test');
      await page.waitForSelector('#test-editor');
      expect(await page.textContent('#test-editor')).toContain('replay gives these answers');

      // Unattended: the inbox stays empty while the test runs.
      const asked: string[] = [];
      const watch = setInterval(() => void page.textContent('#inbox-badge .count').then((c) => c !== '0' && c !== null && asked.push(c)), 50);
      await page.click('#run-test');
      await expect.poll(() => page.textContent('#run-status')).toBe('passed');
      clearInterval(watch);
      expect(asked).toEqual([]);
      expect(await page.textContent('#run-view')).toContain('as recorded');

      // The peer's trigger-sampling-request asks with another system prompt.
      await connect_to(peer.url);
      await w.go('Tests');
      await page.click('[data-test="sampling-step"]');
      await page.waitForSelector('#test-editor');
      await page.click('#run-test');
      await expect.poll(() => page.textContent('#run-status')).toBe('failed');
      const view = await page.textContent('#run-view');
      expect(view).toContain('differs from the recorded request');
      expect(view).toContain('/systemPrompt');
      expect(view).toContain('You are a changed test server.');
      await w.shot('tests-server-request-diff');
      await connect_to(w.everything_url());
    });

    it('recorded elicitations, and answers a server echoes as text, replay as they were answered: a pass against both servers', async () => {
      const record_and_replay = async (test_name: string, steps: () => Promise<void>) => {
        await page.click('#record-toggle');
        await steps();
        await w.go('Tests');
        await page.fill('#test-name', test_name);
        await page.click('#save-test');
        await page.waitForSelector('#test-editor');
        await page.click('#run-test');
        await expect.poll(() => page.textContent('#run-status')).not.toBeNull();
        expect(await page.textContent('#run-view')).not.toContain('changed');
        expect(await page.textContent('#run-status')).toBe('passed');
      };
      // server-everything echoes the form's content, and a URL elicitation's new id, in its answer.
      await record_and_replay('Elicitation Replay', async () => {
        await call_tool('trigger-elicitation-request');
        const form = inbox_item('elicitation/create');
        await form.waitFor();
        await form.locator('[name$=".name"]').fill('Zed');
        await form.locator('[name="accept"]').click();
        await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain('Name: Zed');
        await call_tool('trigger-url-elicitation', { url: 'https://consent.example.com/approve?state=1', message: 'Approve the replay' });
        await inbox_item('elicitation/create').waitFor();
        await inbox_item('elicitation/create').locator('[name="accept"]').click();
        await expect.poll(() => page.textContent('#tool-panel .tool-result')).toContain('User completed the URL elicitation flow');
      });
      expect(await page.textContent('#run-view')).toContain('The server handed out a new elicitation id');
      await w.shot('tests-replay-elicitation');

      // The peer echoes the text of each answer as it came: an elicitation, a sampling reply, the roots.
      await connect_to(peer.url);
      await record_and_replay('Echoed Answers', async () => {
        await call_tool('echo-answers');
        const form = inbox_item('elicitation/create');
        await form.waitFor();
        await form.locator('[name$=".name"]').fill('Zed');
        await form.locator('[name="accept"]').click();
        const sampling = inbox_item('sampling/createMessage');
        await sampling.waitFor();
        await sampling.locator('[name="sampling-text"]').fill('echo this');
        await sampling.locator('[name="send-reply"]').click();
        await expect
          .poll(() => page.textContent('#tool-panel .tool-result'))
          .toContain('elicitation/create: {"action":"accept","content":{"name":"Zed","firstLine"');
        expect(await page.textContent('#tool-panel .tool-result')).toMatch(/sampling\/createMessage: \{.*"text":"echo this"/);
        expect(await page.textContent('#tool-panel .tool-result')).toContain('roots/list: {"roots":[{"uri":"file:///home/dev/project","name":"Project"}]}');
      });
      await connect_to(w.everything_url());
    });

    it('an inbox item ends with what it belongs to: the server cancels it (id 0), the call is cancelled, the task ends', async () => {
      const settled = () => page.textContent('#inbox-settled');
      const open_inbox = async () => {
        if ((await page.locator('#inbox').count()) === 0) await page.click('#inbox-badge');
      };
      // A fresh session: the peer's first request to the client has id 0; the peer gives up after 2 s.
      await connect_to(peer.url);
      await call_tool('sample-with-timeout', { timeoutMs: '2000' });
      await inbox_item('sampling/createMessage').waitFor();
      await expect.poll(() => page.textContent('#tool-panel .tool-result').catch(() => ''), { timeout: 15_000 }).toContain('gave up');
      await expect.poll(() => page.textContent('#inbox-badge .count')).toBe('0');
      await open_inbox();
      expect(await settled()).toContain('sampling/createMessage cancelled by the server');
      expect(await settled()).toContain('It can no longer be answered.');
      // The SDK would answer the cancelled request anyway: the page does not let it.
      await w.go('Protocol');
      await page.fill('#protocol-filter', "kind:transport the answer to the server's request #0 is not sent");
      await expect.poll(() => page.locator('#protocol-table tbody tr.proto').count()).toBe(1);
      await page.fill('#protocol-filter', '');

      // The person cancels the call the request came under.
      await connect_to(w.everything_url());
      await call_tool('trigger-sampling-request', { prompt: 'cancelled before the reply' });
      await inbox_item('sampling/createMessage').waitFor();
      await page.click('#cancel-call');
      await expect.poll(() => page.textContent('#tool-panel .error')).toBe('Cancelled by the user.');
      await expect.poll(() => page.textContent('#inbox-badge .count')).toBe('0');
      await open_inbox();
      expect(await settled()).toContain('sampling/createMessage ended: the call was cancelled');

      // The task a question belongs to ends (here: it is cancelled while the question waits).
      await w.go('Tools');
      await page.click('[data-tool="simulate-research-query"]');
      await page.fill('#tool-panel [name="arg.topic"]', 'ends unanswered');
      await page.locator('#tool-panel [name="arg.ambiguous"]').selectOption('true');
      await page.click('#call-tool');
      await inbox_item('elicitation/create').waitFor({ timeout: 15_000 });
      await page.click('#tool-panel #cancel-task');
      await expect.poll(() => page.textContent('#tool-panel #task-status')).toBe('cancelled');
      await expect.poll(() => page.textContent('#inbox-badge .count')).toBe('0');
      await open_inbox();
      expect(await settled()).toContain('elicitation/create ended: the task ended (cancelled)');
      await w.shot('inbox-ended');
      await page.click('#inbox-close');
    });

    it('sent nothing but POST to the proxy and never opened the tunnel events', () => {
      expect(not_post).toEqual([]);
    });
  });
}

function browser_pages(page: Page): number {
  return page.context().pages().length;
}
