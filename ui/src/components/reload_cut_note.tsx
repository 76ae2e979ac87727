import { format_time } from '../lib/format';
import { use_store } from '../lib/store';
import { reload_cut } from '../mcp/reload_cut';

/** After a reload: the calls it cut off, and the server's requests the page refused as it went. */
export function ReloadCutNote() {
  const cut = use_store(reload_cut);
  if (!cut) return null;
  return (
    <div class="reload-cut" role="status" id="reload-cut">
      {cut.calls.length > 0 ? (
        <>
          <p>
            <strong>The reload cut off {cut.calls.length === 1 ? 'a call' : `${cut.calls.length} calls`}</strong> that had no answer yet. Its answer would come
            on the stream of the request the page made before the reload; Vireon's proxy forwards POST requests only, so this page cannot take that stream up
            again:
          </p>
          <ul class="plain-list">
            {cut.calls.map((c) => (
              <li>
                <code class="name">{c.label}</code> <code class="muted args">{c.args}</code> <span class="muted">started {format_time(c.started)}</span>
              </li>
            ))}
          </ul>
        </>
      ) : null}
      {cut.refused.length > 0 ? (
        <p>
          {cut.refused.length === 1
            ? 'A request of the server’s that waited in the inbox was'
            : `${cut.refused.length} requests of the server’s that waited in the inbox were`}{' '}
          refused as the page went, as Disconnect refuses them:{' '}
          {cut.refused.map((r, i) => (
            <>
              {i > 0 ? ', ' : ''}
              <code>{r.method}</code>
              {r.origin ? (
                <>
                  {' '}
                  (asked during <code class="name">{r.origin}</code>)
                </>
              ) : null}
            </>
          ))}
          .
        </p>
      ) : null}
      <p class="muted">The tool and the arguments you had are kept: connect again and call once more.</p>
      <button type="button" class="small ghost" id="reload-cut-dismiss" onClick={() => reload_cut.set(null)}>
        Dismiss
      </button>
    </div>
  );
}
