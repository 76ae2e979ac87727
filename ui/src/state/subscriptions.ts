// The resources the person subscribed to: they outlive the Resources screen, and end with the session.
import { Store } from '../lib/store';
import { session } from './session';

export const subscriptions = new Store<string[]>([]);
session.state.subscribe((s) => {
  if (s.status !== 'connected') subscriptions.set([]);
});
