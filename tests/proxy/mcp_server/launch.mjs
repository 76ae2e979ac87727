// Starts the everything MCP server with its Streamable HTTP transport on 127.0.0.1 and a port
// chosen by the system (the server itself would listen on every interface, on $PORT or 3001).
// Prints "listening on 127.0.0.1:<port>" once it accepts connections.
import http from "node:http";

const listen = http.Server.prototype.listen;
http.Server.prototype.listen = function (...args) {
  const callback = args.find((a) => typeof a === "function");
  this.once("listening", () => {
    process.stdout.write(`listening on 127.0.0.1:${this.address().port}\n`);
  });
  return listen.call(this, 0, "127.0.0.1", callback);
};

process.argv.splice(2, process.argv.length - 2, "streamableHttp");
await import("@modelcontextprotocol/server-everything/dist/index.js");
