import { kept_store, local_storage, Store } from './store';

/** What is typed in the Connect screen's URL field: it stays while other screens are used. */
export const typed_url = new Store<string>('');

const max_recent = 10;

/** The last server URLs typed on the Connect screen, newest first (local storage). */
export const recent_urls = kept_store<string[]>(local_storage, 'vireon.recent-urls', [], (raw) =>
  Array.isArray(raw) ? raw.filter((u): u is string => typeof u === 'string').slice(0, max_recent) : [],
);

export function remember_url(url: string): void {
  const u = url.trim();
  if (u === '') return;
  recent_urls.update((list) => [u, ...list.filter((x) => x !== u)].slice(0, max_recent));
}

export type Theme = 'system' | 'light' | 'dark';

/** The chosen theme; "system" follows the browser's prefers-color-scheme (local storage). */
export const theme = kept_store<Theme>(local_storage, 'vireon.theme', 'system', (raw) => (raw === 'light' || raw === 'dark' ? raw : 'system'));

function apply_theme(t: Theme): void {
  if (typeof document === 'undefined') return;
  if (t === 'system') delete document.documentElement.dataset.theme;
  else document.documentElement.dataset.theme = t;
}
apply_theme(theme.get());
theme.subscribe(apply_theme);
