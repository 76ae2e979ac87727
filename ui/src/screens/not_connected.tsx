import { use_store } from '../lib/store';
import { navigate } from '../lib/router';
import { session } from '../state/session';

/** A screen that needs a session, without one: why, and the way back to one. */
export function NotConnected({ what }: { what: string }) {
  const s = use_store(session.state);
  return (
    <div class="screen">
      <section class="card">
        {s.status === 'lost' ? (
          <div class="lost" role="alert">
            <p class="error">{s.error}</p>
            <p>
              <button type="button" class="small primary" id="reinitialize" onClick={() => void session.reinitialize()}>
                Re-initialize
              </button>{' '}
              <span class="muted">A new session with {s.target.server_url}; what you did on this screen is kept.</span>
            </p>
          </div>
        ) : (
          <p>
            Connect to an MCP server to see its {what}.{' '}
            <button type="button" class="small primary" onClick={() => navigate('/')}>
              Go to Connect
            </button>
          </p>
        )}
      </section>
    </div>
  );
}
