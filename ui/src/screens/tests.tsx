import { useEffect, useState } from 'preact/hooks';
import { tests_api, type TestSummary } from '../api/workspace';
import { DeleteButton, ErrorText, Empty, JsonBlock, Section, use_action } from '../components/common';
import { RunView } from '../components/run_view';
import { format_date_time, pretty } from '../lib/format';
import { navigate, use_route } from '../lib/router';
import { use_store } from '../lib/store';
import { safe_slug } from '../logic/slug';
import { parse_field_list, read_server_requests, read_test_doc, type Answer, type RunResultDoc, type TestDoc, type TestStep } from '../logic/test_doc';
import { session } from '../state/session';
import { run_all, run_and_store } from './run_helpers';

function step_label(s: TestStep): string {
  const name = typeof s.params.name === 'string' ? ` ${s.params.name}` : typeof s.params.uri === 'string' ? ` ${s.params.uri}` : '';
  return `${s.method}${name}`;
}

function server_requests_text(s: TestStep): string {
  const n = s.serverRequests?.length ?? 0;
  return `${n} server request${n === 1 ? '' : 's'} answered (${[...new Set(s.serverRequests?.map((r) => r.method))].join(', ')})`;
}

function RecordingPanel({ on_saved }: { on_saved: () => void }) {
  const recording = use_store(session.recording);
  const steps = use_store(session.recorded);
  const [name, set_name] = useState('');
  const [description, set_description] = useState('');
  const [busy, error, run] = use_action();
  const slug = safe_slug(name);

  const save = () =>
    run(async () => {
      if (name.trim() === '') throw new Error('Give the test a name.');
      if (steps.length === 0) throw new Error('Nothing was recorded yet.');
      // The list says whether the name is taken; asking for the test itself would answer 404 for
      // a new one, which the browser reports in the console as a failure.
      const taken = (await tests_api.list()).some((t) => t.name === slug);
      if (taken && !confirm(`A test stored as "${slug}" exists. Replace it?`)) return;
      const s = session.state.get();
      const doc: TestDoc = {
        name: name.trim(),
        description,
        createdAt: new Date().toISOString(),
        volatile: [],
        steps,
      };
      if (s.status === 'connected') doc.serverUrl = s.target.server_url;
      await tests_api.put(slug, doc);
      session.recorded.set([]);
      session.recording.set(false);
      set_name('');
      set_description('');
      on_saved();
      navigate(`/tests?open=${encodeURIComponent(slug)}`);
    });

  return (
    <Section
      title={recording ? `Recording… (${steps.length} steps)` : `Recorded steps (${steps.length})`}
      actions={
        <>
          <button type="button" class={recording ? 'small danger' : 'small'} id="record-toggle-tests" onClick={() => session.recording.set(!recording)}>
            {recording ? 'Stop recording' : 'Start recording'}
          </button>
          <button type="button" class="small ghost" disabled={steps.length === 0} onClick={() => session.recorded.set([])}>
            Discard
          </button>
        </>
      }
    >
      {steps.length === 0 ? (
        <Empty>
          {recording
            ? 'Use the Tools, Prompts, Resources and Logging pages: every request you make and its answer become a step, with what the server asked meanwhile and your answers.'
            : 'Start recording, then work with the server: every request you make becomes a step of a test.'}
        </Empty>
      ) : (
        <ol class="steps" id="recorded-steps">
          {steps.map((s, i) => (
            <li>
              <code>{step_label(s)}</code> {'error' in s.expected ? <span class="bad">error {s.expected.error.code}</span> : <span class="ok">result</span>}{' '}
              {s.serverRequests ? <span class="muted">· {server_requests_text(s)}</span> : null}{' '}
              <button type="button" class="small ghost" onClick={() => session.recorded.set(steps.filter((_, j) => j !== i))}>
                ✕
              </button>
            </li>
          ))}
        </ol>
      )}
      {steps.length > 0 ? (
        <form
          class="form-grid"
          onSubmit={(e) => {
            e.preventDefault();
            void save();
          }}
        >
          <label for="test-name">Name</label>
          <div>
            <input id="test-name" type="text" value={name} onInput={(e) => set_name((e.target as HTMLInputElement).value)} />
            {name.trim() !== '' ? <div class="muted">stored as {slug}.json</div> : null}
          </div>
          <label for="test-description">Description</label>
          <input id="test-description" type="text" value={description} onInput={(e) => set_description((e.target as HTMLInputElement).value)} />
          <span />
          <div>
            <button type="submit" class="primary" id="save-test" disabled={busy}>
              Save test
            </button>
          </div>
        </form>
      ) : null}
      <ErrorText error={error} />
    </Section>
  );
}

interface StepDraft {
  step: TestStep;
  expected_text: string;
  volatile_text: string;
  /** The server requests and their answers, as JSON; empty when the step has none. */
  asked_text: string;
}

function TestEditor({ name, on_changed }: { name: string; on_changed: () => void }) {
  const [doc, set_doc] = useState<TestDoc | null>(null);
  const [missing, set_missing] = useState(false);
  const [drafts, set_drafts] = useState<StepDraft[]>([]);
  const [volatile_text, set_volatile_text] = useState('');
  const [description, set_description] = useState('');
  const [last_run, set_last_run] = useState<RunResultDoc | null>(null);
  const [saved, set_saved] = useState(false);
  const [busy, error, run] = use_action();
  const connected = use_store(session.state).status === 'connected';

  const load = () =>
    run(async () => {
      const raw = await tests_api.get<unknown>(name);
      if (raw === null) return set_missing(true);
      const d = read_test_doc(raw, name);
      set_doc(d);
      set_description(d.description);
      set_volatile_text(d.volatile.join(', '));
      set_drafts(
        d.steps.map((s) => ({
          step: s,
          expected_text: pretty(s.expected),
          volatile_text: (s.volatile ?? []).join(', '),
          asked_text: s.serverRequests ? pretty(s.serverRequests) : '',
        })),
      );
    });
  useEffect(() => {
    set_last_run(null);
    void load();
  }, [name]);

  const edited = (): TestDoc => {
    if (!doc) throw new Error('The test is not loaded.');
    const steps = drafts.map((d, i) => {
      let expected: Answer;
      try {
        expected = JSON.parse(d.expected_text) as Answer;
      } catch (e) {
        throw new Error(`Step ${i + 1}: the expected answer is not valid JSON (${(e as Error).message}).`);
      }
      if (typeof expected !== 'object' || expected === null || !('result' in expected || 'error' in expected)) {
        throw new Error(`Step ${i + 1}: the expected answer must be an object with "result" or "error".`);
      }
      const step: TestStep = { method: d.step.method, params: d.step.params, expected };
      const v = parse_field_list(d.volatile_text);
      if (v.length > 0) step.volatile = v;
      if (d.asked_text.trim() !== '') {
        let asked: unknown;
        try {
          asked = JSON.parse(d.asked_text);
        } catch (e) {
          throw new Error(`Step ${i + 1}: the server requests are not valid JSON (${(e as Error).message}).`);
        }
        const kept = read_server_requests(asked);
        if (!Array.isArray(asked) || kept.length !== asked.length)
          throw new Error(`Step ${i + 1}: each server request needs a "method", "params" and an "answer" with "result" or "error".`);
        if (kept.length > 0) step.serverRequests = kept;
      }
      return step;
    });
    return { ...doc, description, volatile: parse_field_list(volatile_text), steps };
  };

  const save = () =>
    run(async () => {
      const next = edited();
      await tests_api.put(name, next);
      set_doc(next);
      set_saved(true);
      setTimeout(() => set_saved(false), 1500);
      on_changed();
    });

  const replay = () =>
    run(async () => {
      set_last_run(null);
      set_last_run(await run_and_store(name, edited(), 'single', null, null));
    });

  if (missing) return <ErrorText error={`There is no test "${name}".`} />;
  if (!doc) return <ErrorText error={error} />;
  return (
    <div class="test-editor" id="test-editor">
      <h3>
        {doc.name} <span class="muted">({name}.json)</span>
      </h3>
      <p class="muted">
        created {format_date_time(doc.createdAt)} {doc.serverUrl ? `against ${doc.serverUrl}` : ''}
      </p>
      <div class="form-grid">
        <label for="edit-description">Description</label>
        <input id="edit-description" type="text" value={description} onInput={(e) => set_description((e.target as HTMLInputElement).value)} />
        <label for="edit-volatile">Volatile fields</label>
        <div>
          <input
            id="edit-volatile"
            type="text"
            placeholder="e.g. timestamp, /result/content/*/id"
            value={volatile_text}
            onInput={(e) => set_volatile_text((e.target as HTMLInputElement).value)}
          />
          <div class="muted">
            Left out of every step's comparison: a member name matches at any depth, a /pointer (with * for any one segment) matches one place. Always left out:{' '}
            <code>elicitationId</code> (new with every request), and of the server's requests their <code>_meta</code>; a URL elicitation's URL is compared by
            scheme, host and path.
          </div>
        </div>
      </div>
      <ol class="steps edit-steps">
        {drafts.map((d, i) => (
          <li class="edit-step">
            <div class="row">
              <code>{step_label(d.step)}</code>
              <button type="button" class="small ghost" onClick={() => set_drafts(drafts.filter((_, j) => j !== i))}>
                Remove step
              </button>
            </div>
            <details>
              <summary>Request params</summary>
              <JsonBlock value={d.step.params} />
            </details>
            <label>Expected answer</label>
            <textarea
              class="code expected"
              rows={Math.min(14, d.expected_text.split('\n').length + 1)}
              value={d.expected_text}
              onInput={(e) => set_drafts(drafts.map((x, j) => (j === i ? { ...x, expected_text: (e.target as HTMLTextAreaElement).value } : x)))}
            />
            <input
              type="text"
              class="step-volatile"
              placeholder="volatile fields of this step only"
              value={d.volatile_text}
              onInput={(e) => set_drafts(drafts.map((x, j) => (j === i ? { ...x, volatile_text: (e.target as HTMLInputElement).value } : x)))}
            />
            {d.asked_text !== '' ? (
              <details class="step-asked">
                <summary>{server_requests_text(d.step)}: replay gives these answers</summary>
                <textarea
                  class="code"
                  rows={Math.min(16, d.asked_text.split('\n').length + 1)}
                  value={d.asked_text}
                  onInput={(e) => set_drafts(drafts.map((x, j) => (j === i ? { ...x, asked_text: (e.target as HTMLTextAreaElement).value } : x)))}
                />
              </details>
            ) : null}
          </li>
        ))}
      </ol>
      <div class="buttons">
        <button type="button" class="primary" id="save-test-edits" disabled={busy} onClick={() => void save()}>
          Save changes
        </button>
        <button type="button" id="run-test" disabled={busy || !connected} onClick={() => void replay()}>
          Run against the connected server
        </button>
        {saved ? <span class="ok">Saved.</span> : null}
        {!connected ? <span class="muted">Connect to run it.</span> : null}
      </div>
      <ErrorText error={error} />
      {last_run ? (
        <>
          <RunView run={last_run} />
          <button type="button" class="small" onClick={() => navigate(`/runs?test=${encodeURIComponent(name)}`)}>
            See all runs of this test
          </button>
        </>
      ) : null}
    </div>
  );
}

export function TestsScreen() {
  const { query } = use_route();
  const open = query.get('open');
  const [tests, set_tests] = useState<TestSummary[] | null>(null);
  const [filter, set_filter] = useState('');
  const [group_results, set_group_results] = useState<RunResultDoc[]>([]);
  const [busy, error, run] = use_action();
  const connected = use_store(session.state).status === 'connected';
  const load = () =>
    run(async () => {
      set_tests(await tests_api.list());
    });
  useEffect(() => void load(), []);

  return (
    <div class="screen">
      <RecordingPanel on_saved={() => void load()} />
      <div class="split">
        <Section
          class="list-card"
          title={`Saved tests (${tests?.length ?? 0})`}
          actions={
            <button type="button" class="small" onClick={() => void load()}>
              Refresh
            </button>
          }
        >
          <div class="row">
            <input
              type="search"
              id="tests-filter"
              placeholder="filter by name"
              value={filter}
              onInput={(e) => set_filter((e.target as HTMLInputElement).value)}
            />
            <button
              type="button"
              id="run-all"
              disabled={busy || !connected}
              onClick={() =>
                run(async () => {
                  set_group_results([]);
                  await run_all(filter, (r) => set_group_results((old) => [...old, r]));
                })
              }
            >
              Run all{filter.trim() ? ' matching' : ''}
            </button>
          </div>
          <ErrorText error={error} />
          {tests && tests.length === 0 ? <Empty>No saved tests yet.</Empty> : null}
          <ul class="pick-list" id="tests-list">
            {(tests ?? [])
              .filter(
                (t) =>
                  filter.trim() === '' ||
                  (t.display_name ?? t.name).toLowerCase().includes(filter.trim().toLowerCase()) ||
                  t.name.includes(filter.trim().toLowerCase()),
              )
              .map((t) => (
                <li class="test-row">
                  <button
                    type="button"
                    class={open === t.name ? 'pick on' : 'pick'}
                    data-test={t.name}
                    onClick={() => navigate(`/tests?open=${encodeURIComponent(t.name)}`)}
                  >
                    <strong title={t.display_name ?? t.name}>{t.display_name ?? t.name}</strong>
                    <span class="muted one-line" title={t.description ?? undefined}>
                      {t.description ? `${t.description} · ` : ''}
                      {format_date_time(t.created_at ?? t.modified_ms)}
                    </span>
                  </button>
                  <DeleteButton
                    question={`Delete the test "${t.display_name ?? t.name}"?`}
                    on_delete={() =>
                      run(async () => {
                        await tests_api.remove(t.name);
                        if (open === t.name) navigate('/tests');
                        set_tests(await tests_api.list());
                      })
                    }
                  />
                </li>
              ))}
          </ul>
          {group_results.length > 0 ? (
            <div class="group-results">
              <h3>Run all</h3>
              <ul class="plain-list">
                {group_results.map((r) => (
                  <li>
                    <span class={`badge status-${r.status}`}>{r.status}</span> {r.testName} · {r.summary.passed}/{r.summary.total}{' '}
                    <button type="button" class="small ghost" onClick={() => navigate(`/runs?id=${encodeURIComponent(r.id)}`)}>
                      Open
                    </button>
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
        </Section>
        <Section title="Test">
          {open ? <TestEditor name={open} on_changed={() => void load()} /> : <Empty>Open a saved test to edit its expectations or run it.</Empty>}
        </Section>
      </div>
    </div>
  );
}
