// Serves build/ui on a free loopback port for the whole run; tests read the address from
// QUARN_UI_URL.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startStaticServer } from '../../../scripts/static-server.mjs';

export default async function globalSetup(): Promise<() => Promise<void>> {
  const here = dirname(fileURLToPath(import.meta.url));
  const server = await startStaticServer(join(here, '..', '..', '..', 'build', 'ui'));
  const address = server.address();
  if (!address || typeof address === 'string') throw new Error('static server has no port');
  process.env.QUARN_UI_URL = `http://127.0.0.1:${address.port}/`;
  return () => new Promise<void>((resolve) => server.close(() => resolve()));
}
