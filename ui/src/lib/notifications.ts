import { Store } from './store';

export interface NotificationEntry {
  seq: number;
  time: number;
  method: string;
  params: unknown;
}

const max_entries = 2000;
let seq = 0;

/** Every notification the server sent, newest last. */
export const notifications = new Store<NotificationEntry[]>([]);

export function note_notification(method: string, params: unknown): NotificationEntry {
  const entry = { seq: ++seq, time: Date.now(), method, params };
  notifications.update((list) => [...list.slice(-(max_entries - 1)), entry]);
  return entry;
}
