import { useEffect, useState } from 'preact/hooks';
import { run_results_api, tests_api, type RunResultSummary, type TestSummary } from '../api/workspace';
import { DeleteButton, ErrorText, Empty, Section, use_action } from '../components/common';
import { RunView } from '../components/run_view';
import { format_date_time, format_duration } from '../lib/format';
import { navigate, use_route } from '../lib/router';
import type { RunResultDoc } from '../logic/test_doc';

const page_size = 20;

function runs_path(test: string, page: number, id?: string): string {
  const q = new URLSearchParams();
  if (test) q.set('test', test);
  if (page > 0) q.set('page', String(page));
  if (id) q.set('id', id);
  const s = q.toString();
  return `/runs${s ? '?' + s : ''}`;
}

function summary_text(s: unknown): string {
  if (typeof s !== 'object' || s === null) return '—';
  const o = s as { passed?: unknown; total?: unknown };
  return `${String(o.passed ?? '?')}/${String(o.total ?? '?')}`;
}

function OpenRun({ id, on_deleted }: { id: string; on_deleted: () => void }) {
  const [doc, set_doc] = useState<RunResultDoc | null | undefined>(undefined);
  const [busy, error, run] = use_action();
  useEffect(() => {
    set_doc(undefined);
    void run(async () => set_doc(await run_results_api.get<RunResultDoc>(id)));
  }, [id]);
  return (
    <>
      <ErrorText error={error} />
      {doc === null ? <ErrorText error={`There is no run result "${id}".`} /> : null}
      {doc ? (
        <>
          <RunView run={doc} />
          <DeleteButton
            label="Delete this run"
            question="Delete this run result?"
            disabled={busy}
            on_delete={() =>
              run(async () => {
                await run_results_api.remove(id);
                on_deleted();
              })
            }
          />
        </>
      ) : null}
    </>
  );
}

export function RunsScreen() {
  const { query } = use_route();
  const test = query.get('test') ?? '';
  const page = Math.max(0, Number(query.get('page') ?? '0') || 0);
  const open = query.get('id');
  const [runs, set_runs] = useState<RunResultSummary[] | null>(null);
  const [more, set_more] = useState(false);
  const [tests, set_tests] = useState<TestSummary[]>([]);
  const [busy, error, run] = use_action();

  // One more than a page is asked for, to know whether an older page exists.
  const fetch_page = async () => {
    const list = await run_results_api.list({ limit: page_size + 1, offset: page * page_size, test_id: test || undefined });
    set_more(list.length > page_size);
    set_runs(list.slice(0, page_size));
  };
  const load = () => run(fetch_page);
  useEffect(() => void load(), [test, page]);
  useEffect(() => {
    tests_api.list().then(set_tests, () => set_tests([]));
  }, []);

  return (
    <div class="screen">
      <Section
        title="Run results"
        actions={
          <button type="button" class="small" onClick={() => void load()}>
            Refresh
          </button>
        }
      >
        <div class="row">
          <label for="runs-test">Test</label>
          <select id="runs-test" value={test} onChange={(e) => navigate(runs_path((e.target as HTMLSelectElement).value, 0))}>
            <option value="">All tests</option>
            {tests.map((t) => (
              <option value={t.name}>{t.display_name ?? t.name}</option>
            ))}
            {test && !tests.some((t) => t.name === test) ? <option value={test}>{test}</option> : null}
          </select>
        </div>
        <ErrorText error={error} />
        {runs && runs.length === 0 ? (
          <Empty>
            No run results{test ? ' for this test' : ''}
            {page > 0 ? ' on this page' : ''}.
          </Empty>
        ) : null}
        <div class="table-wrap">
          <table class="list" id="runs-table">
            <thead>
              <tr>
                <th>Started</th>
                <th>Test</th>
                <th>Status</th>
                <th>Steps</th>
                <th>Duration</th>
                <th>Type</th>
                <th>Profile</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {(runs ?? []).map((r) => (
                <tr class={r.id === open ? 'active' : ''} data-run={r.id}>
                  <td class="nowrap">{format_date_time(r.started_at ?? r.modified_ms)}</td>
                  <td class="ellipsis" title={r.test_name ?? r.test_id ?? undefined}>
                    {r.test_name ?? r.test_id ?? '—'}
                  </td>
                  <td>
                    <span class={`badge status-${r.status ?? 'unknown'}`}>{r.status ?? '—'}</span>
                  </td>
                  <td>{summary_text(r.summary)}</td>
                  <td>{format_duration(r.duration_ms)}</td>
                  <td>{r.run_type ?? '—'}</td>
                  <td class="ellipsis" title={r.profile_name ?? undefined}>
                    {r.profile_name ?? '—'}
                  </td>
                  <td class="row-actions">
                    <button type="button" class="small" onClick={() => navigate(runs_path(test, page, r.id))}>
                      Open
                    </button>
                    <DeleteButton
                      question="Delete this run result?"
                      disabled={busy}
                      on_delete={() =>
                        run(async () => {
                          await run_results_api.remove(r.id);
                          if (open === r.id) navigate(runs_path(test, page));
                          await fetch_page();
                        })
                      }
                    />
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <div class="buttons pager">
          <button type="button" class="small" disabled={page === 0} onClick={() => navigate(runs_path(test, page - 1))}>
            ← Newer
          </button>
          <span class="muted">page {page + 1}</span>
          <button type="button" class="small" disabled={!more} onClick={() => navigate(runs_path(test, page + 1))}>
            Older →
          </button>
        </div>
      </Section>
      {open ? (
        <Section title="Run">
          <OpenRun
            id={open}
            on_deleted={() => {
              navigate(runs_path(test, page));
              void load();
            }}
          />
        </Section>
      ) : null}
    </div>
  );
}
