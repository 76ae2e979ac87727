// Preloaded into a test server that listens on every interface at a port it is told: keeps
// that port but listens on the loopback addresses only, and prints "listening on 127.0.0.1:N" for
// each listener. Such servers name themselves http://localhost:N, and Chromium tries ::1 before
// 127.0.0.1 for localhost; its fallback to the second address proved unreliable here, so a twin
// listener on [::1]:N hands its connections to the same server.
import net from 'node:net';

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  const first = args[0];
  if (typeof first === 'number' || (typeof first === 'string' && /^\d+$/.test(first))) {
    const callbacks = args.slice(1).filter((a) => typeof a === 'function');
    this.once('listening', () => {
      const port = this.address().port;
      const twin = net.createServer((socket) => this.emit('connection', socket));
      twin.on('error', (e) => process.stdout.write(`no listener on [::1]:${port}: ${e.code}\n`));
      twin.listen({ port, host: '::1', ipv6Only: true });
      this.once('close', () => twin.close());
      process.stdout.write(`listening on 127.0.0.1:${port}\n`);
    });
    return listen.call(this, { port: Number(first), host: '127.0.0.1' }, ...callbacks);
  }
  return listen.apply(this, args);
};
