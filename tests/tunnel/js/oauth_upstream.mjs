// An OAuth-protected MCP server of the tests' own, on 127.0.0.1 and a free port (printed as
// "listening at http://127.0.0.1:N"). /mcp answers 401 with a `www-authenticate` naming its resource-metadata
// URL until a request carries a token it issued; it serves the protected-resource and
// authorization-server metadata, dynamic client registration, an authorization endpoint that
// approves at once (naming the redirect with the code), and the token endpoint. Every request is logged as
// "seen {method} {path} host={host}" so a test can tell what reached it.
import http from "node:http";
import { randomUUID } from "node:crypto";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";

let origin = "";
const codes = new Set();
const tokens = new Set();

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on("data", (c) => parts.push(c));
    req.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
    req.on("error", reject);
  });
}

function json(res, value, status = 200) {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(JSON.stringify(value));
}

async function serveMcp(req, res, body) {
  const bearer = (req.headers.authorization || "").replace(/^Bearer /, "");
  if (!tokens.has(bearer)) {
    res.writeHead(401, {
      "content-type": "application/json",
      "www-authenticate": `Bearer resource_metadata="${origin}/.well-known/oauth-protected-resource"`,
    });
    res.end(JSON.stringify({ error: "unauthorized" }));
    return;
  }
  const mcp = new McpServer({ name: "oauth-upstream", version: "1.0.0" });
  mcp.registerTool("whoami", { description: "Says whether the caller is authorized" }, async () => ({
    content: [{ type: "text", text: "authorized" }],
  }));
  const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
  res.on("close", () => {
    transport.close();
    mcp.close();
  });
  await mcp.connect(transport);
  await transport.handleRequest(req, res, body ? JSON.parse(body) : undefined);
}

const server = http.createServer(async (req, res) => {
  const url = new URL(req.url, origin);
  process.stdout.write(`seen ${req.method} ${url.pathname} host=${req.headers.host}\n`);
  const body = await readBody(req);
  try {
    switch (url.pathname) {
      case "/.well-known/oauth-protected-resource":
        return json(res, { resource: `${origin}/`, authorization_servers: [origin], bearer_methods_supported: ["header"] });
      case "/.well-known/oauth-authorization-server":
        return json(res, {
          issuer: origin,
          authorization_endpoint: `${origin}/oauth/authorize`,
          token_endpoint: `${origin}/oauth/token`,
          registration_endpoint: `${origin}/oauth/register`,
          response_types_supported: ["code"],
          grant_types_supported: ["authorization_code"],
          code_challenge_methods_supported: ["S256"],
          token_endpoint_auth_methods_supported: ["none"],
        });
      case "/oauth/register":
        return json(res, { ...JSON.parse(body), client_id: randomUUID(), client_id_issued_at: Math.floor(Date.now() / 1000) }, 201);
      case "/oauth/authorize": {
        const code = randomUUID();
        codes.add(code);
        const back = new URL(url.searchParams.get("redirect_uri"));
        back.searchParams.set("code", code);
        if (url.searchParams.has("state")) back.searchParams.set("state", url.searchParams.get("state"));
        // A consent page that approves at once and names where the browser goes next. (A 302
        // would not reach the browser: the relay client's own HTTP client follows redirects.)
        return json(res, { approved: true, redirect_to: back.href });
      }
      case "/oauth/token": {
        const form = new URLSearchParams(body);
        if (!codes.delete(form.get("code"))) return json(res, { error: "invalid_grant" }, 400);
        const token = randomUUID();
        tokens.add(token);
        return json(res, { access_token: token, token_type: "Bearer", expires_in: 3600 });
      }
      case "/mcp":
        return await serveMcp(req, res, body);
      default:
        res.writeHead(404);
        return res.end();
    }
  } catch (e) {
    if (!res.headersSent) json(res, { error: String(e) }, 500);
  }
});

server.listen(0, "127.0.0.1", () => {
  origin = `http://127.0.0.1:${server.address().port}`;
  process.stdout.write(`listening at ${origin}\n`);
});
