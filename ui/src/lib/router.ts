import { Store, use_store } from './store';

// The application's own paths; the server answers every unknown path with the page shell.
export const route = new Store<string>(location.pathname + location.search);

export function navigate(to: string, replace = false): void {
  if (to === route.get()) return;
  if (replace) history.replaceState(null, '', to);
  else history.pushState(null, '', to);
  route.set(to);
}

addEventListener('popstate', () => route.set(location.pathname + location.search));

export function use_route(): { path: string; query: URLSearchParams } {
  const full = use_store(route);
  const q = full.indexOf('?');
  return { path: q < 0 ? full : full.slice(0, q), query: new URLSearchParams(q < 0 ? '' : full.slice(q + 1)) };
}
