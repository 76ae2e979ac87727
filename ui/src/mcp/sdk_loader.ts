import type * as Sdk from './sdk';

export type SdkModule = typeof Sdk;

let loaded: SdkModule | undefined;
let loading: Promise<SdkModule> | undefined;

/** Loads the SDK (once); the page starts this as soon as its first screen is painted. */
export function load_sdk(): Promise<SdkModule> {
  return (loading ??= import('./sdk').then((m) => (loaded = m)));
}

/** The SDK if it has loaded: anything made by it (an McpError, say) can only exist once it has. */
export function loaded_sdk(): SdkModule | undefined {
  return loaded;
}

/** The SDK, for code that runs only once connected (which waits for it). */
export function sdk(): SdkModule {
  if (!loaded) throw new Error('The MCP client library has not finished loading; try again in a moment.');
  return loaded;
}
