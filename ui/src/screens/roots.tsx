import { useState } from 'preact/hooks';
import { JsonBlock, Section } from '../components/common';
import { format_time } from '../lib/format';
import { roots, roots_asked, type RootEntry } from '../lib/roots';
import { use_store } from '../lib/store';
import { root_problems, roots_result } from '../mcp/answers';
import { session } from '../state/session';

export function RootsScreen() {
  const saved = use_store(roots);
  const asked = use_store(roots_asked);
  const state = use_store(session.state);
  const [draft, set_draft] = useState<RootEntry[]>(saved);
  const [told, set_told] = useState<string | null>(null);
  const problems = root_problems(draft);
  const changed = JSON.stringify(draft) !== JSON.stringify(saved);
  const connected = state.status === 'connected';
  const edit = (i: number, change: Partial<RootEntry>) => set_draft(draft.map((r, j) => (j === i ? { ...r, ...change } : r)));

  return (
    <div class="screen">
      <Section title={`Roots (${saved.length})`}>
        <p class="muted">
          The roots this browser offers a server that asks (roots/list): file:// URIs, each with an optional name. They are kept in this browser's local
          storage, for every server.
        </p>
        <div class="table-wrap">
          <table class="list roots" id="roots-table">
            <thead>
              <tr>
                <th>URI</th>
                <th>Name</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {draft.map((r, i) => (
                <tr data-root={i}>
                  <td>
                    <input
                      type="text"
                      aria-label="root URI"
                      class="wide"
                      placeholder="file:///home/me/project"
                      value={r.uri}
                      onInput={(e) => edit(i, { uri: (e.target as HTMLInputElement).value })}
                    />
                  </td>
                  <td>
                    <input
                      type="text"
                      aria-label="root name"
                      placeholder="(optional)"
                      value={r.name}
                      onInput={(e) => edit(i, { name: (e.target as HTMLInputElement).value })}
                    />
                  </td>
                  <td class="row-actions">
                    <button type="button" class="small ghost" title="remove this root" onClick={() => set_draft(draft.filter((_, j) => j !== i))}>
                      ✕
                    </button>
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        {draft.length === 0 ? <p class="muted">No roots: a server that asks gets an empty list.</p> : null}
        {problems.length > 0 ? (
          <ul class="error form-errors" id="root-problems">
            {problems.map((p) => (
              <li>{p.message} It is left out of the list the server gets.</li>
            ))}
          </ul>
        ) : null}
        <div class="buttons">
          <button type="button" id="add-root" onClick={() => set_draft([...draft, { uri: 'file:///', name: '' }])}>
            + Add root
          </button>
          <button
            type="button"
            class="primary"
            id="save-roots"
            disabled={!changed}
            onClick={() => {
              roots.set(draft);
              set_told(
                connected
                  ? `Saved at ${format_time(Date.now())}; the server was sent notifications/roots/list_changed.`
                  : `Saved at ${format_time(Date.now())}.`,
              );
            }}
          >
            Save roots
          </button>
          <button type="button" class="ghost" disabled={!changed} onClick={() => set_draft(saved)}>
            Undo changes
          </button>
          {told && !changed ? (
            <span class="ok" id="roots-saved">
              {told}
            </span>
          ) : null}
        </div>
        <p class="muted waiting-note">
          A server told that the list changed usually asks for it again at once, on its own stream (GET), which Vireon's proxy does not carry (it forwards POST
          requests only). That request never arrives: the server gets the new list the next time it asks while answering a request of yours.
        </p>
      </Section>
      <Section title="What a server gets">
        <JsonBlock value={roots_result(saved)} />
        <h3>Asked</h3>
        {asked.length === 0 ? (
          <p class="muted">No server has asked for the roots on this page yet.</p>
        ) : (
          <ul class="plain-list" id="roots-asked">
            {asked
              .slice()
              .reverse()
              .map((a) => (
                <li>
                  <span class="muted">{format_time(a.time)}</span> roots/list{' '}
                  {a.origin ? (
                    <>
                      during <code>{a.origin}</code>
                    </>
                  ) : null}
                </li>
              ))}
          </ul>
        )}
      </Section>
    </div>
  );
}
