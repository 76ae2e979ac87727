// Preloaded into test servers that listen on every interface: makes them
// listen on 127.0.0.1 only and report the port they got (PORT=0 picks one).
import net from 'node:net';

const listen = net.Server.prototype.listen;
net.Server.prototype.listen = function (...args) {
  const first = args[0];
  if (typeof first === 'number' || (typeof first === 'string' && /^\d+$/.test(first))) {
    const callbacks = args.slice(1).filter((a) => typeof a === 'function');
    this.once('listening', () => process.stderr.write(`listening on 127.0.0.1:${this.address().port}\n`));
    return listen.call(this, { port: Number(first), host: '127.0.0.1' }, ...callbacks);
  }
  return listen.apply(this, args);
};
