import { text_change, type Diff } from '../logic/compare';
import type { HandedOut } from '../logic/handed_out';
import type { RunResultDoc, ServerRequestOutcome, StepOutcome } from '../logic/test_doc';
import { format_date_time, format_duration, pretty } from '../lib/format';
import { JsonBlock } from './common';

function value_text(v: unknown): string {
  return v === undefined ? '' : typeof v === 'string' ? JSON.stringify(v) : pretty(v);
}

/** A JSON pointer that may break onto the next line after each slash, and nowhere else. */
function PointerText({ pointer }: { pointer: string }) {
  const parts = pointer.split(/(?<=\/)/);
  return (
    <code class="pointer">
      {parts.map((p, i) => (
        <>
          {i > 0 ? <wbr /> : null}
          {p}
        </>
      ))}
    </code>
  );
}

// Where two long texts part ways.
function TextChangeView({ expected, actual }: { expected: string; actual: string }) {
  const c = text_change(expected, actual);
  if (!c) return null;
  return (
    <div class="text-change">
      from character {c.at}: <code>…{c.before}</code>
      <code class="old">{c.expected}</code>
      {c.after_expected ? '…' : ''} → <code>…{c.before}</code>
      <code class="new">{c.actual}</code>
      {c.after_actual ? '…' : ''}
    </div>
  );
}

function DiffTable({ diff }: { diff: Diff[] }) {
  return (
    <div class="table-wrap">
      <table class="list diff">
        <thead>
          <tr>
            <th>Path</th>
            <th>Change</th>
            <th>Recorded</th>
            <th>Now</th>
          </tr>
        </thead>
        <tbody>
          {diff.map((d) => (
            <>
              <tr class={`diff-${d.kind}`}>
                <td>{d.path ? <PointerText pointer={d.path} /> : <code>(whole answer)</code>}</td>
                <td>{d.kind}</td>
                <td>
                  <pre class="cell old">{value_text(d.expected)}</pre>
                </td>
                <td>
                  <pre class="cell new">{value_text(d.actual)}</pre>
                </td>
              </tr>
              {d.note ? (
                <tr class="diff-note">
                  <td colSpan={4} class="muted">
                    {d.note}
                  </td>
                </tr>
              ) : null}
              {typeof d.expected === 'string' && typeof d.actual === 'string' && Math.max(d.expected.length, d.actual.length) >= 80 ? (
                <tr class="text-change-row">
                  <td colSpan={4}>
                    <TextChangeView expected={d.expected} actual={d.actual} />
                  </td>
                </tr>
              ) : null}
            </>
          ))}
        </tbody>
      </table>
    </div>
  );
}

const status_text: Record<ServerRequestOutcome['status'], string> = {
  matched: 'as recorded',
  changed: 'differs from the recorded request',
  missing: 'recorded, but the server did not ask',
  unexpected: 'not recorded: refused',
};

function ServerRequests({ outcomes }: { outcomes: ServerRequestOutcome[] }) {
  return (
    <div class="server-requests">
      <h4>What the server asked</h4>
      <ol class="steps">
        {outcomes.map((o) => (
          <li class={`server-request sr-${o.status}`}>
            <code>{o.method}</code> <span class={o.status === 'matched' ? 'ok' : 'bad'}>{status_text[o.status]}</span>
            {o.diff.length > 0 ? <DiffTable diff={o.diff} /> : null}
            <details>
              <summary>Requests and the answer given</summary>
              <div class="two">
                <div>
                  <h4>Recorded request</h4>
                  <JsonBlock value={o.expected ?? '(none)'} max_height={240} />
                </div>
                <div>
                  <h4>Request now</h4>
                  <JsonBlock value={o.actual ?? '(not asked)'} max_height={240} />
                </div>
              </div>
              {o.answer ? (
                <>
                  <h4>Answered with</h4>
                  <JsonBlock value={o.answer} max_height={200} />
                </>
              ) : null}
            </details>
          </li>
        ))}
      </ol>
    </div>
  );
}

/** The values the server handed out anew during a step, which were compared as the recorded ones. */
function HandedOutNote({ handed_out }: { handed_out: HandedOut[] }) {
  return (
    <ul class="plain-list handed-out muted">
      {handed_out.map((h) => (
        <li>
          The server handed out a new {h.what} (<code>{h.now}</code>, recorded <code>{h.recorded}</code>), as it does on every request; the answer was compared
          with it read as the recorded one.
        </li>
      ))}
    </ul>
  );
}

function Step({ step }: { step: StepOutcome }) {
  return (
    <details class={`step ${step.passed ? 'passed' : 'failed'}`} open={!step.passed}>
      <summary>
        <span class={step.passed ? 'ok' : 'bad'}>{step.passed ? '✓' : '✗'}</span> {step.index + 1}. <code>{step.method}</code>{' '}
        {typeof step.params.name === 'string' ? <code>{step.params.name}</code> : null} <span class="muted">{format_duration(step.durationMs)}</span>
        {step.volatile.length > 0 ? <span class="muted"> · ignoring {step.volatile.join(', ')}</span> : null}
      </summary>
      {step.error ? <div class="error">{step.error}</div> : null}
      {step.diff.length > 0 ? <DiffTable diff={step.diff} /> : null}
      {step.serverRequests && step.serverRequests.length > 0 ? <ServerRequests outcomes={step.serverRequests} /> : null}
      {step.handedOut && step.handedOut.length > 0 ? <HandedOutNote handed_out={step.handedOut} /> : null}
      <div class="two">
        <div>
          <h4>Recorded answer</h4>
          <JsonBlock value={step.expected} max_height={300} />
        </div>
        <div>
          <h4>Answer now</h4>
          <JsonBlock value={step.actual ?? '(no answer)'} max_height={300} />
        </div>
      </div>
    </details>
  );
}

export function RunView({ run }: { run: RunResultDoc }) {
  return (
    <div class="run-view" id="run-view">
      <p>
        <span class={`badge status-${run.status}`} id="run-status">
          {run.status}
        </span>{' '}
        <strong>{run.testName}</strong> · {run.summary.passed} of {run.summary.total} steps passed · {format_duration(run.durationMs)} ·{' '}
        {format_date_time(run.startedAt)}
        {run.profileName ? ` · profile ${run.profileName}` : ''}
        {run.env ? ` · ${run.env.serverName} ${run.env.serverVersion}` : ''}
      </p>
      {(run.steps ?? []).map((s) => (
        <Step step={s} />
      ))}
    </div>
  );
}
