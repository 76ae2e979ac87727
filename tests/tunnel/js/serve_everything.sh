#!/usr/bin/env bash
# The reference MCP server (Streamable HTTP at /mcp) on 127.0.0.1 and a free port; prints
# "listening at http://127.0.0.1:N".
here="$(cd "$(dirname "$0")" && pwd)"
cd "${VIREON_JS_DIR:-$here}"
exec node --import "$here/loopback_listen.mjs" node_modules/@modelcontextprotocol/server-everything/dist/index.js streamableHttp
