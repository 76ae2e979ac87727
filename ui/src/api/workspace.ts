import { call_api } from './http';

export type ProfileAuth =
  { method: 'none' } | { method: 'bearer'; token: string } | { method: 'custom'; headers: Record<string, string> } | { method: 'oauth' };

export interface Profile {
  id: string;
  name: string;
  server_url: string;
  auth?: ProfileAuth;
}

export interface ProfilesFile {
  profiles: Profile[];
  active_id: string | null;
}

export interface TestSummary {
  name: string;
  size: number;
  modified_ms: number;
  display_name: string | null;
  description: string | null;
  created_at: string | null;
}

export interface RunResultSummary {
  id: string;
  size: number;
  modified_ms: number;
  test_id: string | null;
  started_at: number | null;
  finished_at: number | null;
  run_type: string | null;
  filter: unknown;
  env: unknown;
  summary: unknown;
  test_name: string | null;
  status: string | null;
  duration_ms: number | null;
  run_group_id: string | null;
  profile_name: string | null;
}

const seg = encodeURIComponent;

export const profiles_api = {
  list: () => call_api<ProfilesFile>('GET', '/api/vireon/profiles'),
  create: (name: string, server_url: string, auth: ProfileAuth | undefined) =>
    call_api<Profile>('POST', '/api/vireon/profiles', { body: auth ? { name, server_url, auth } : { name, server_url } }),
  update: (id: string, change: { name?: string; server_url?: string; auth?: ProfileAuth | null }) =>
    call_api<Profile>('PUT', `/api/vireon/profiles/${seg(id)}`, { body: change }),
  remove: (id: string) => call_api<void>('DELETE', `/api/vireon/profiles/${seg(id)}`),
  activate: (id: string) => call_api<ProfilesFile>('POST', `/api/vireon/profiles/${seg(id)}/activate`),
};

export const tests_api = {
  list: () => call_api<TestSummary[]>('GET', '/api/vireon/tests'),
  get: <T>(name: string) => call_api<T | null>('GET', `/api/vireon/tests/${seg(name)}`, { missing_is_null: true }),
  put: (name: string, doc: unknown) => call_api<TestSummary>('PUT', `/api/vireon/tests/${seg(name)}`, { body: doc }),
  remove: (name: string) => call_api<void>('DELETE', `/api/vireon/tests/${seg(name)}`),
};

export interface RunResultsQuery {
  limit?: number;
  offset?: number;
  test_id?: string;
}

export const run_results_api = {
  list: (query: RunResultsQuery) => {
    const q = new URLSearchParams();
    if (query.limit !== undefined) q.set('limit', String(query.limit));
    if (query.offset !== undefined) q.set('offset', String(query.offset));
    if (query.test_id !== undefined) q.set('test_id', query.test_id);
    const s = q.toString();
    return call_api<RunResultSummary[]>('GET', `/api/vireon/run-results${s ? '?' + s : ''}`);
  },
  get: <T>(id: string) => call_api<T | null>('GET', `/api/vireon/run-results/${seg(id)}`, { missing_is_null: true }),
  put: (id: string, doc: unknown) => call_api<RunResultSummary>('PUT', `/api/vireon/run-results/${seg(id)}`, { body: doc }),
  remove: (id: string) => call_api<void>('DELETE', `/api/vireon/run-results/${seg(id)}`),
};
