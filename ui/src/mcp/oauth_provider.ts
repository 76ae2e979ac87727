import type { OAuthClientProvider, OAuthDiscoveryState } from '@modelcontextprotocol/sdk/client/auth.js';
import type { OAuthClientInformationMixed, OAuthClientMetadata, OAuthTokens } from '@modelcontextprotocol/sdk/shared/auth.js';
import type { HttpFailure } from './errors';
import { load_sdk } from './sdk_loader';

// OAuth sign-in to an MCP server, done by the browser itself. Everything the
// flow keeps (registered client, PKCE verifier, tokens, discovery) lives in
// local storage under a key per server URL.

export const oauth_callback_path = '/oauth/callback';
const prefix = 'vireon.oauth.';
const pending_key = 'vireon.oauth.pending';

export interface PendingSignIn {
  server_url: string;
  state: string;
  return_to: string;
}

function read<T>(key: string): T | undefined {
  const raw = localStorage.getItem(key);
  if (raw === null) return undefined;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return undefined;
  }
}

function write(key: string, value: unknown): void {
  localStorage.setItem(key, JSON.stringify(value));
}

function random_text(bytes: number): string {
  const b = new Uint8Array(bytes);
  crypto.getRandomValues(b);
  return Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
}

export function read_pending_sign_in(): PendingSignIn | undefined {
  return read<PendingSignIn>(pending_key);
}

export function clear_pending_sign_in(): void {
  localStorage.removeItem(pending_key);
}

export class BrowserOAuthProvider implements OAuthClientProvider {
  private readonly key_: string;

  constructor(
    readonly server_url: string,
    private readonly return_to: string = location.pathname,
  ) {
    this.key_ = prefix + encodeURIComponent(server_url) + '.';
  }

  get redirectUrl(): string {
    return location.origin + oauth_callback_path;
  }

  get clientMetadata(): OAuthClientMetadata {
    return {
      client_name: 'Vireon',
      redirect_uris: [this.redirectUrl],
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
      token_endpoint_auth_method: 'none',
    };
  }

  state(): string {
    const state = random_text(16);
    write(this.key_ + 'state', state);
    return state;
  }

  clientInformation(): OAuthClientInformationMixed | undefined {
    return read(this.key_ + 'client');
  }

  saveClientInformation(info: OAuthClientInformationMixed): void {
    write(this.key_ + 'client', info);
  }

  tokens(): OAuthTokens | undefined {
    return read(this.key_ + 'tokens');
  }

  saveTokens(tokens: OAuthTokens): void {
    write(this.key_ + 'tokens', tokens);
  }

  redirectToAuthorization(url: URL): void {
    const state = url.searchParams.get('state') ?? read<string>(this.key_ + 'state') ?? '';
    write(pending_key, { server_url: this.server_url, state, return_to: this.return_to } satisfies PendingSignIn);
    location.assign(url.toString());
  }

  saveCodeVerifier(verifier: string): void {
    write(this.key_ + 'verifier', verifier);
  }

  codeVerifier(): string {
    const v = read<string>(this.key_ + 'verifier');
    if (!v) throw new Error('The OAuth sign-in was not started from this browser (no PKCE verifier).');
    return v;
  }

  saveDiscoveryState(state: OAuthDiscoveryState): void {
    write(this.key_ + 'discovery', state);
  }

  discoveryState(): OAuthDiscoveryState | undefined {
    return read(this.key_ + 'discovery');
  }

  invalidateCredentials(scope: 'all' | 'client' | 'tokens' | 'verifier' | 'discovery'): void {
    const parts = scope === 'all' ? ['client', 'tokens', 'verifier', 'discovery', 'state'] : [scope];
    for (const p of parts) localStorage.removeItem(this.key_ + p);
  }
}

export function has_oauth_tokens(server_url: string): boolean {
  return new BrowserOAuthProvider(server_url).tokens() !== undefined;
}

/**
 * Runs the SDK's OAuth flow against the MCP server itself (not the proxy): discovery from what the
 * server's 401 (`failure`) names, registration, and a redirect to sign in, or with `code` (back
 * from that sign-in) the token exchange; with tokens kept, their refresh.
 */
export async function sign_in(provider: BrowserOAuthProvider, failure: HttpFailure | undefined, code?: string): Promise<'AUTHORIZED' | 'REDIRECT'> {
  const { auth, extractWWWAuthenticateParams } = await load_sdk();
  const params = failure && failure.status === 401 ? extractWWWAuthenticateParams(new Response(null, { status: 401, headers: failure.headers })) : {};
  return auth(provider, {
    serverUrl: provider.server_url,
    resourceMetadataUrl: params.resourceMetadataUrl,
    scope: params.scope,
    authorizationCode: code,
  });
}
