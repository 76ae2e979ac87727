import { useEffect, useState } from 'preact/hooks';
import { auth_api } from '../api/cloud';
import { ErrorText, Section, use_action } from '../components/common';
import { Store, use_store } from '../lib/store';

/** Who is signed in to the cloud account: undefined while unknown. */
export const cloud_email = new Store<string | null | undefined>(undefined);

export async function refresh_cloud_status(): Promise<void> {
  cloud_email.set((await auth_api.status()).email);
}

export function CloudScreen() {
  const email = use_store(cloud_email);
  const [address, set_address] = useState('');
  const [request_id, set_request_id] = useState<string | null>(null);
  const [code, set_code] = useState('');
  const [busy, error, run] = use_action();

  useEffect(() => void run(refresh_cloud_status), []);

  return (
    <div class="screen">
      <Section title="Cloud account">
        {email === undefined ? <p class="muted">Checking…</p> : null}
        {email ? (
          <>
            <p id="signed-in">
              Signed in as <strong>{email}</strong>.
            </p>
            <button
              type="button"
              id="sign-out"
              disabled={busy}
              onClick={() =>
                run(async () => {
                  await auth_api.logout();
                  set_request_id(null);
                  set_code('');
                  await refresh_cloud_status();
                })
              }
            >
              Sign out
            </button>
          </>
        ) : null}
        {email === null && request_id === null ? (
          <form
            class="row"
            onSubmit={(e) => {
              e.preventDefault();
              void run(async () => set_request_id((await auth_api.login(address.trim())).request_id));
            }}
          >
            <input
              id="cloud-email"
              type="email"
              placeholder="you@example.com"
              value={address}
              onInput={(e) => set_address((e.target as HTMLInputElement).value)}
            />
            <button type="submit" class="primary" id="send-code" disabled={busy || address.trim() === ''}>
              Send me a code
            </button>
          </form>
        ) : null}
        {email === null && request_id !== null ? (
          <form
            class="row"
            onSubmit={(e) => {
              e.preventDefault();
              void run(async () => {
                cloud_email.set((await auth_api.verify(request_id, code.trim())).email);
                set_request_id(null);
                set_code('');
              });
            }}
          >
            <span class="muted">A code was sent to {address}.</span>
            <input
              id="cloud-code"
              type="text"
              inputMode="numeric"
              autocomplete="one-time-code"
              placeholder="code"
              value={code}
              onInput={(e) => set_code((e.target as HTMLInputElement).value)}
            />
            <button type="submit" class="primary" id="verify-code" disabled={busy || code.trim() === ''}>
              Sign in
            </button>
            <button type="button" class="ghost" onClick={() => set_request_id(null)}>
              Use another address
            </button>
          </form>
        ) : null}
        <ErrorText error={error} />
      </Section>
    </div>
  );
}
