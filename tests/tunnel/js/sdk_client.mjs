// Drives the official MCP SDK client (Streamable HTTP transport) against a URL and reports each
// step as one JSON line on standard output; exits 0 when every step worked.
//
//   node sdk_client.mjs everything <url>   initialize, list tools, a tool call that streams progress
//   node sdk_client.mjs oauth <url>        the OAuth sign-in the server asks for, then a tool call;
//                                          reports every URL the client fetched
//
// Hosts under .localhost (the stand-in relay's public URLs) are resolved to 127.0.0.1.
import dns from "node:dns";
import { Agent, fetch as undiciFetch } from "undici";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { UnauthorizedError } from "@modelcontextprotocol/sdk/client/auth.js";

const [mode, target] = process.argv.slice(2);
const report = (step, fields = {}) => process.stdout.write(JSON.stringify({ step, ...fields }) + "\n");

const agent = new Agent({
  connect: {
    lookup(host, options, callback) {
      if (!host.endsWith(".localhost")) return dns.lookup(host, options, callback);
      if (options && options.all) return callback(null, [{ address: "127.0.0.1", family: 4 }]);
      return callback(null, "127.0.0.1", 4);
    },
  },
});
const fetched = [];
const loopbackFetch = (url, init = {}) => {
  fetched.push(String(url instanceof Request ? url.url : url));
  return undiciFetch(url, { ...init, dispatcher: agent });
};

async function everything() {
  const client = new Client({ name: "vireon-tunnel-test", version: "1.0.0" });
  const transport = new StreamableHTTPClientTransport(new URL(target), { fetch: loopbackFetch });
  await client.connect(transport);
  report("initialize", { server: client.getServerVersion()?.name, session: transport.sessionId ?? null });
  const tools = await client.listTools();
  report("tools", { names: tools.tools.map((t) => t.name) });
  const progress = [];
  const result = await client.callTool(
    { name: "trigger-long-running-operation", arguments: { duration: 1, steps: 3 } },
    undefined,
    { onprogress: (p) => progress.push(p.progress) },
  );
  report("call", { progress, text: result.content?.[0]?.text ?? null });
  await client.close();
}

async function oauth() {
  const provider = {
    saved: {},
    authorizationUrl: null,
    get redirectUrl() { return "http://127.0.0.1:9/callback"; },
    get clientMetadata() {
      return {
        client_name: "vireon-tunnel-test",
        redirect_uris: ["http://127.0.0.1:9/callback"],
        grant_types: ["authorization_code"],
        response_types: ["code"],
        token_endpoint_auth_method: "none",
      };
    },
    clientInformation() { return this.saved.client; },
    saveClientInformation(info) { this.saved.client = info; },
    tokens() { return this.saved.tokens; },
    saveTokens(tokens) { this.saved.tokens = tokens; },
    redirectToAuthorization(url) { this.authorizationUrl = url; },
    saveCodeVerifier(v) { this.saved.verifier = v; },
    codeVerifier() { return this.saved.verifier; },
  };
  const first = new StreamableHTTPClientTransport(new URL(target), { fetch: loopbackFetch, authProvider: provider });
  try {
    await new Client({ name: "vireon-tunnel-test", version: "1.0.0" }).connect(first);
    throw new Error("the server did not ask for authorization");
  } catch (e) {
    if (!(e instanceof UnauthorizedError)) throw e;
  }
  report("authorize", { url: provider.authorizationUrl?.href ?? null, client_id: provider.saved.client?.client_id ?? null });
  // The user agent's part: open the authorization URL, take the code from where it sends us.
  const approval = await (await loopbackFetch(provider.authorizationUrl)).json();
  report("approval", { redirect_to: approval.redirect_to });
  const code = new URL(approval.redirect_to).searchParams.get("code");
  await first.finishAuth(code);
  const client = new Client({ name: "vireon-tunnel-test", version: "1.0.0" });
  await client.connect(new StreamableHTTPClientTransport(new URL(target), { fetch: loopbackFetch, authProvider: provider }));
  const result = await client.callTool({ name: "whoami", arguments: {} });
  report("call", { text: result.content?.[0]?.text ?? null });
  await client.close();
}

try {
  if (mode === "everything") await everything();
  else if (mode === "oauth") await oauth();
  else throw new Error(`unknown mode ${mode}`);
  report("fetched", { urls: fetched });
  report("done");
  await agent.close();
  process.exit(0);
} catch (e) {
  report("failed", { error: String(e?.stack ?? e), urls: fetched });
  process.exit(1);
}
