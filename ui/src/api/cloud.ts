import { call_api } from './http';

export interface TunnelInfo {
  url: string;
  subdomain: string | null;
  started_at: string;
}

export interface TunnelStatus {
  active: boolean;
  info: TunnelInfo | null;
}

export interface Endpoint {
  id: string;
  name: string;
}

const cloud = { style: 'status' as const };

export const auth_api = {
  status: () => call_api<{ email: string | null }>('GET', '/api/auth/status', cloud),
  login: (email: string) => call_api<{ request_id: string }>('POST', '/api/auth/login', { ...cloud, body: { email } }),
  verify: (request_id: string, code: string) => call_api<{ email: string }>('POST', '/api/auth/verify', { ...cloud, body: { request_id, code } }),
  logout: () => call_api<void>('POST', '/api/auth/logout', cloud),
};

export const tunnel_api = {
  status: () => call_api<TunnelStatus>('GET', '/api/tunnel/status', cloud),
  endpoints: () => call_api<Endpoint[]>('GET', '/api/tunnel/endpoints', cloud),
  start: (mcp_url: string, subdomain: string | null) => call_api<TunnelInfo>('POST', '/api/tunnel/start', { ...cloud, body: { mcp_url, subdomain } }),
};
