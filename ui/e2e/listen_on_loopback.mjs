// Preloaded into a test server that listens on every interface at a port it is told: keeps
// that port but listens on 127.0.0.1 only, and prints "listening on 127.0.0.1:N" for each listener.
import net from 'node:net';

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  const first = args[0];
  if (typeof first === 'number' || (typeof first === 'string' && /^\d+$/.test(first))) {
    const callbacks = args.slice(1).filter((a) => typeof a === 'function');
    this.once('listening', () => process.stdout.write(`listening on 127.0.0.1:${this.address().port}\n`));
    return listen.call(this, { port: Number(first), host: '127.0.0.1' }, ...callbacks);
  }
  return listen.apply(this, args);
};
