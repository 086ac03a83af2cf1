// `make serve`: browser mode at http://127.0.0.1:5178/ from build/ui.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStaticServer } from './static-server.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', 'build', 'ui');
await startStaticServer(root, { port: 5178 });
console.log('Quarn Code Viewer (browser mode): http://127.0.0.1:5178/');
