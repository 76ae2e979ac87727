import { describe, expect, it } from 'vitest';
import { replay_test, new_run_id } from './replay';
import { read_test_doc, parse_field_list, type Answer, type TestDoc } from './test_doc';
import { safe_slug } from './slug';

const doc: TestDoc = {
  name: 'Echo twice',
  description: 'd',
  createdAt: '2026-01-01T00:00:00.000Z',
  volatile: ['ts'],
  steps: [
    { method: 'tools/call', params: { name: 'echo', arguments: { message: 'a' } }, expected: { result: { text: 'a', ts: 1 } } },
    { method: 'tools/call', params: { name: 'echo', arguments: { message: 'b' } }, expected: { result: { text: 'b', id: 9 } }, volatile: ['/result/id'] },
  ],
};

const ctx = {
  test_id: 'echo-twice',
  run_type: 'single' as const,
  run_group_id: null,
  filter: null,
  profile_name: 'local',
  env: null,
  new_id: () => 'run-1',
};

describe('replay_test', () => {
  const cases: { name: string; answers: (Answer | Error)[]; status: string; passed: boolean[]; diffs: string[][]; errors: (string | null)[] }[] = [
    {
      name: 'same answers up to volatile fields pass',
      answers: [{ result: { text: 'a', ts: 2 } }, { result: { text: 'b', id: 10 } }],
      status: 'passed',
      passed: [true, true],
      diffs: [[], []],
      errors: [null, null],
    },
    {
      name: 'a changed answer fails with its diff',
      answers: [{ result: { text: 'A', ts: 2 } }, { result: { text: 'b', id: 10 } }],
      status: 'failed',
      passed: [false, true],
      diffs: [['/result/text'], []],
      errors: [null, null],
    },
    {
      name: 'step volatile fields apply to their own step only',
      answers: [{ result: { text: 'a', ts: 1, id: 3 } }, { result: { text: 'b', id: 10 } }],
      status: 'failed',
      passed: [false, true],
      diffs: [['/result/id'], []],
      errors: [null, null],
    },
    {
      name: 'a JSON-RPC error where a result was recorded fails',
      answers: [{ error: { code: -32602, message: 'bad' } }, { result: { text: 'b', id: 1 } }],
      status: 'failed',
      passed: [false, true],
      diffs: [['/result', '/error'], []],
      errors: [null, null],
    },
    {
      name: 'a failed request fails its step and the run goes on',
      answers: [new Error('HTTP 502: upstream request failed'), { result: { text: 'b', id: 1 } }],
      status: 'failed',
      passed: [false, true],
      diffs: [[], []],
      errors: ['HTTP 502: upstream request failed', null],
    },
  ];
  it.each(cases)('$name', async ({ answers, status, passed, diffs, errors }) => {
    let i = 0;
    let t = 1000;
    const sent: unknown[] = [];
    const result = await replay_test(
      doc,
      async (method, params) => {
        sent.push({ method, params });
        const a = answers[i++];
        if (a instanceof Error) throw a;
        return a;
      },
      { ...ctx, now: () => (t += 5) },
    );
    expect(sent).toEqual(doc.steps.map((s) => ({ method: s.method, params: s.params })));
    expect(result.status).toBe(status);
    expect(result.steps.map((s) => s.passed)).toEqual(passed);
    expect(result.steps.map((s) => s.diff.map((d) => d.path))).toEqual(diffs);
    expect(result.steps.map((s) => s.error)).toEqual(errors);
    const ok = passed.filter(Boolean).length;
    expect(result.summary).toEqual({ passed: ok, failed: passed.length - ok, total: passed.length });
    expect(result).toMatchObject({ id: 'run-1', testId: 'echo-twice', testName: 'Echo twice', runType: 'single', runGroupId: null, profileName: 'local' });
    expect(result.durationMs).toBe(result.finishedAt - result.startedAt);
  });

  it('an empty test passes', async () => {
    const r = await replay_test({ ...doc, steps: [] }, async () => ({ result: {} }), ctx);
    expect(r.status).toBe('passed');
    expect(r.summary).toEqual({ passed: 0, failed: 0, total: 0 });
  });
});

describe('stored documents', () => {
  it('run ids are their own slug', () => {
    for (let i = 0; i < 20; i++) {
      const id = new_run_id(1767225600000 + i);
      expect(safe_slug(id)).toBe(id);
    }
  });

  const reads: { name: string; raw: unknown; steps: number; doc_name: string }[] = [
    { name: 'not an object', raw: 'text', steps: 0, doc_name: 'fallback' },
    {
      name: 'steps without method or answer are left out',
      raw: { name: 'N', steps: [{ method: 'ping', expected: { result: {} } }, { method: 'x' }, { expected: { result: {} } }, 7] },
      steps: 1,
      doc_name: 'N',
    },
    { name: 'error answers are kept', raw: { steps: [{ method: 'm', expected: { error: { code: 1, message: 'e' } } }] }, steps: 1, doc_name: 'fallback' },
  ];
  it.each(reads)('read_test_doc: $name', ({ raw, steps, doc_name }) => {
    const d = read_test_doc(raw, 'fallback');
    expect(d.steps).toHaveLength(steps);
    expect(d.name).toBe(doc_name);
  });

  it('field lists split on commas and lines', () => {
    expect(parse_field_list(' id, /result/ts\n\n timestamp ,')).toEqual(['id', '/result/ts', 'timestamp']);
  });
});

describe('server requests during a replayed step', () => {
  const sampling = (text: string, extra: Record<string, unknown> = {}) => ({
    messages: [{ role: 'user', content: { type: 'text', text } }],
    systemPrompt: 'You are a helpful test server.',
    maxTokens: 100,
    ...extra,
  });
  const reply = (text: string): Answer => ({ result: { role: 'assistant', content: { type: 'text', text }, model: 'by-hand' } });
  const recorded = [
    { method: 'sampling/createMessage', params: sampling('first'), answer: reply('one') },
    {
      method: 'elicitation/create',
      params: { message: 'Who?', requestedSchema: { type: 'object', properties: {} } },
      answer: { result: { action: 'decline' } },
    },
    { method: 'sampling/createMessage', params: sampling('second'), answer: reply('two') },
  ];
  const step_doc = (volatile: string[] = []): TestDoc => ({
    ...doc,
    volatile: [],
    steps: [{ method: 'tools/call', params: { name: 'ask' }, expected: { result: { said: ['one', 'decline', 'two'] } }, serverRequests: recorded, volatile }],
  });

  // What the server asks this time; the fake tool answers with what the client answered it.
  const cases: {
    name: string;
    asks: { method: string; params: Record<string, unknown> }[];
    volatile?: string[];
    passed: boolean;
    statuses: string[];
    diffs: string[][];
  }[] = [
    {
      name: 'the same requests get the recorded answers: a pass',
      asks: recorded.map(({ method, params }) => ({ method, params })),
      passed: true,
      statuses: ['matched', 'matched', 'matched'],
      diffs: [[], [], []],
    },
    {
      name: 'ids in _meta are not compared',
      asks: recorded.map(({ method, params }, i) => ({
        method,
        params: { ...params, _meta: { progressToken: i, 'io.modelcontextprotocol/related-task': { taskId: `t${i}` } } },
      })),
      passed: true,
      statuses: ['matched', 'matched', 'matched'],
      diffs: [[], [], []],
    },
    {
      name: 'a changed request still gets its answer, and the step fails with the difference',
      asks: [{ method: 'sampling/createMessage', params: sampling('first', { systemPrompt: 'You are a changed server.' }) }, recorded[1], recorded[2]],
      passed: false,
      statuses: ['changed', 'matched', 'matched'],
      diffs: [['/systemPrompt'], [], []],
    },
    {
      name: "the step's volatile fields apply to its server requests",
      asks: [{ method: 'sampling/createMessage', params: sampling('first', { systemPrompt: 'other' }) }, recorded[1], recorded[2]],
      volatile: ['systemPrompt'],
      passed: true,
      statuses: ['matched', 'matched', 'matched'],
      diffs: [[], [], []],
    },
    {
      name: 'requests are matched by method, in order',
      asks: [recorded[1], recorded[0], recorded[2]],
      passed: true,
      statuses: ['matched', 'matched', 'matched'],
      diffs: [[], [], []],
    },
    {
      name: 'a recorded request that never comes fails the step',
      asks: [recorded[0], recorded[1]],
      passed: false,
      statuses: ['matched', 'matched', 'missing'],
      diffs: [[], [], []],
    },
    {
      name: 'a request nothing was recorded for is refused and fails the step',
      asks: [...recorded, { method: 'roots/list', params: {} }],
      passed: false,
      statuses: ['matched', 'matched', 'matched', 'unexpected'],
      diffs: [[], [], [], []],
    },
  ];
  it.each(cases)('$name', async ({ asks, volatile, passed, statuses, diffs }) => {
    const said: unknown[] = [];
    const r = await replay_test(
      step_doc(volatile),
      async (_method, _params, script) => {
        for (const a of asks) {
          const answer = script.answer(a.method, a.params);
          said.push(
            'error' in answer
              ? answer.error.code
              : ((answer.result as { action?: string; content?: { text: string } }).action ?? (answer.result as { content: { text: string } }).content.text),
          );
        }
        return { result: { said: ['one', 'decline', 'two'] } };
      },
      ctx,
    );
    const step = r.steps[0];
    expect(step.diff).toEqual([]);
    expect(step.passed).toBe(passed);
    expect(step.serverRequests?.map((s) => s.status)).toEqual(statuses);
    expect(step.serverRequests?.map((s) => s.diff.map((d) => d.path))).toEqual(diffs);
    // Every request got an answer: the one recorded for its method and place, an error for one nothing was recorded for.
    const recorded_said: Record<string, string[]> = { 'sampling/createMessage': ['one', 'two'], 'elicitation/create': ['decline'] };
    const expected_said = asks.map((a) => recorded_said[a.method]?.shift() ?? -32603);
    expect(said).toEqual(expected_said);
  });

  it('a changed request names both versions', async () => {
    const r = await replay_test(
      step_doc(),
      async (_m, _p, script) => {
        script.answer('sampling/createMessage', sampling('first', { maxTokens: 5 }));
        script.answer(recorded[1].method, recorded[1].params);
        script.answer(recorded[2].method, recorded[2].params);
        return { result: { said: ['one', 'decline', 'two'] } };
      },
      ctx,
    );
    expect(r.steps[0].serverRequests?.[0]).toMatchObject({
      status: 'changed',
      diff: [{ path: '/maxTokens', kind: 'changed', expected: 100, actual: 5 }],
      answer: reply('one'),
    });
  });

  it('a step without server requests keeps none in its outcome', async () => {
    const r = await replay_test({ ...doc, steps: [doc.steps[0]] }, async () => ({ result: { text: 'a', ts: 1 } }), ctx);
    expect(r.steps[0].passed).toBe(true);
    expect(r.steps[0]).not.toHaveProperty('serverRequests');
  });

  it('stored steps keep their server requests; unusable entries are left out', () => {
    const d = read_test_doc(
      { steps: [{ method: 'tools/call', expected: { result: {} }, serverRequests: [recorded[0], { method: 'x' }, 'junk', { answer: { result: {} } }] }] },
      'n',
    );
    expect(d.steps[0].serverRequests).toEqual([recorded[0]]);
  });
});

describe('a replayed URL elicitation', () => {
  const url_params = (id: string, url: string) => ({ mode: 'url', url, message: 'Approve the demo', elicitationId: id });
  const said = (id: string, url: string) => ({ result: { content: [{ type: 'text', text: `completed the flow.\nElicitation ID: ${id}\nURL: ${url}` }] } });
  const recorded_url = 'https://consent.example.com/approve?state=abc';
  const url_doc: TestDoc = {
    ...doc,
    volatile: [],
    steps: [
      {
        method: 'tools/call',
        params: { name: 'trigger-url-elicitation' },
        expected: said('e-1', recorded_url),
        serverRequests: [{ method: 'elicitation/create', params: url_params('e-1', recorded_url), answer: { result: { action: 'accept' } } }],
      },
    ],
  };
  // The server asks with a new id (and URL) and repeats both in its answer.
  const cases: {
    name: string;
    id: string;
    url: string;
    passed: boolean;
    request_diff: string[];
    answer_diff: string[];
    note?: RegExp;
    handed_out: string[];
  }[] = [
    {
      name: 'a new elicitationId, repeated in the answer: a pass',
      id: 'e-2',
      url: recorded_url,
      passed: true,
      request_diff: [],
      answer_diff: [],
      handed_out: ['elicitation id'],
    },
    {
      name: 'a new token in the query: a pass',
      id: 'e-2',
      url: 'https://consent.example.com/approve?state=def#top',
      passed: true,
      request_diff: [],
      answer_diff: [],
      handed_out: ['elicitation id', 'URL'],
    },
    {
      name: 'another host fails, saying why',
      id: 'e-2',
      url: 'https://evil.example.com/approve?state=abc',
      passed: false,
      request_diff: ['/url'],
      answer_diff: ['/result/content/0/text'],
      note: /scheme, host or path changed/,
      handed_out: ['elicitation id'],
    },
    {
      name: 'another path fails',
      id: 'e-1',
      url: 'https://consent.example.com/deny?state=abc',
      passed: false,
      request_diff: ['/url'],
      answer_diff: ['/result/content/0/text'],
      note: /query and fragment are not compared/,
      handed_out: [],
    },
  ];
  it.each(cases)('$name', async ({ id, url, passed, request_diff, answer_diff, note, handed_out }) => {
    const r = await replay_test(
      url_doc,
      async (_m, _p, script) => {
        const answer = script.answer('elicitation/create', url_params(id, url));
        expect(answer).toEqual({ result: { action: 'accept' } });
        return said(id, url);
      },
      ctx,
    );
    const step = r.steps[0];
    expect(step.passed).toBe(passed);
    expect(step.serverRequests?.[0].diff.map((d) => d.path)).toEqual(request_diff);
    if (note) expect(step.serverRequests?.[0].diff[0].note).toMatch(note);
    expect(step.diff.map((d) => d.path)).toEqual(answer_diff);
    expect((step.handedOut ?? []).map((h) => h.what)).toEqual(handed_out);
    // What the run shows as the answer is what the server said.
    expect(JSON.stringify(step.actual)).toContain(id);
  });

  it('an elicitationId in an error answer (-32042) is not compared', async () => {
    const error = (id: string): Answer => ({
      error: { code: -32042, message: 'needs a page', data: { elicitations: [{ mode: 'url', url: 'https://x.example/', elicitationId: id }] } },
    });
    const r = await replay_test({ ...doc, volatile: [], steps: [{ method: 'tools/call', params: {}, expected: error('a') }] }, async () => error('b'), ctx);
    expect(r.steps[0].passed).toBe(true);
  });
});
