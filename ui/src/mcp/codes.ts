// JSON-RPC and MCP error codes (the SDK's ErrorCode), without loading the SDK for them.
export const error_code = {
  ConnectionClosed: -32000,
  RequestTimeout: -32001,
  InvalidRequest: -32600,
  MethodNotFound: -32601,
  InvalidParams: -32602,
  InternalError: -32603,
  UrlElicitationRequired: -32042,
} as const;
