// The page's one MCP session, to servers through Vireon's proxy.
import { proxy_transport } from '../mcp/proxy_transport';
import { McpSession } from '../mcp/session';

export const session = new McpSession(proxy_transport);
