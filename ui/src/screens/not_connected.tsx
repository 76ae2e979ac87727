import { navigate } from '../lib/router';

export function NotConnected({ what }: { what: string }) {
  return (
    <div class="screen">
      <section class="card">
        <p>
          Connect to an MCP server to see its {what}.{' '}
          <button type="button" class="small primary" onClick={() => navigate('/')}>
            Go to Connect
          </button>
        </p>
      </section>
    </div>
  );
}
