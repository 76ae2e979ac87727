// The profiles file as the server last gave it, for every screen that shows or uses a profile.
import { error_message } from '../api/http';
import { profiles_api, type Profile, type ProfilesFile } from '../api/workspace';
import { Store } from '../lib/store';

export const profiles = new Store<ProfilesFile | null>(null);
export const profiles_error = new Store<string | null>(null);

export async function load_profiles(): Promise<ProfilesFile | null> {
  try {
    const file = await profiles_api.list();
    profiles.set(file);
    profiles_error.set(null);
    return file;
  } catch (e) {
    profiles_error.set(error_message(e));
    return null;
  }
}

export function active_profile(file: ProfilesFile | null = profiles.get()): Profile | undefined {
  if (!file) return undefined;
  return file.profiles.find((p) => p.id === file.active_id);
}
