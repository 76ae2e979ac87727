import { useEffect, useState } from 'preact/hooks';
import { load_profiles } from '../state/profiles';
import { ErrorText } from '../components/common';
import { navigate, use_route } from '../lib/router';
import { describe_error } from '../mcp/errors';
import { clear_pending_sign_in, read_pending_sign_in } from '../mcp/oauth_provider';
import { session } from '../state/session';

// The authorization server sends the browser back here with a code (or an error).
export function OAuthCallbackScreen() {
  const { query } = use_route();
  const [error, set_error] = useState<string | null>(null);
  useEffect(() => {
    void (async () => {
      const pending = read_pending_sign_in();
      clear_pending_sign_in();
      const code = query.get('code');
      const failure = query.get('error');
      if (failure)
        return set_error(
          `The authorization server refused the sign-in: ${failure}${query.get('error_description') ? ` (${query.get('error_description')})` : ''}`,
        );
      if (!pending) return set_error('No sign-in was started from this browser.');
      if (!code) return set_error('The authorization server sent no code.');
      if (pending.state && query.get('state') !== pending.state)
        return set_error('The sign-in answer does not belong to the sign-in this browser started (state mismatch).');
      try {
        const file = await load_profiles();
        const profile = file?.profiles.find((p) => p.server_url === pending.server_url && p.auth?.method === 'oauth');
        const target = { server_url: pending.server_url, profile };
        await session.finish_oauth(target, code);
        navigate(pending.return_to || '/', true);
        await session.connect(target);
      } catch (e) {
        set_error(`The token exchange failed: ${describe_error(e)}`);
      }
    })();
  }, []);
  return (
    <div class="screen">
      <section class="card">
        <h2>OAuth sign-in</h2>
        {error ? <ErrorText error={error} /> : <p class="muted">Finishing the sign-in…</p>}
        <button type="button" onClick={() => navigate('/', true)}>
          Back to Connect
        </button>
      </section>
    </div>
  );
}
