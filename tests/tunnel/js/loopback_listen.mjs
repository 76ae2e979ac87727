// Preloaded (node --import) into a server that calls listen(port) without a host: binds it to
// 127.0.0.1 on a port the system picks instead, and prints "listening at http://127.0.0.1:N" on standard
// output once it listens, so that a test can find it.
import http from "node:http";

const original = http.Server.prototype.listen;
http.Server.prototype.listen = function (...args) {
  const callback = typeof args[args.length - 1] === "function" ? args.pop() : undefined;
  this.once("listening", () => {
    process.stdout.write(`listening at http://127.0.0.1:${this.address().port}\n`);
  });
  return original.call(this, 0, "127.0.0.1", callback);
};
