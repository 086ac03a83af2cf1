// Runs the desktop end-to-end test files under a virtual X display, without a session bus (so
// the folder chooser never goes through a desktop portal): every *.test.mjs here, or the files
// named on the command line (node tests/e2e/desktop/run.mjs close.test.mjs).
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const named = process.argv.slice(2);
const files = named.length
  ? named.map((name) => (name.includes('/') ? resolve(name) : join(here, name)))
  : readdirSync(here)
      .filter((name) => name.endsWith('.test.mjs'))
      .sort()
      .map((name) => join(here, name));
if (files.length === 0) {
  console.error('no desktop tests found');
  process.exit(1);
}

const env = { ...process.env };
delete env.DBUS_SESSION_BUS_ADDRESS;
// One application at a time: the machine is small and each app starts several processes.
const child = spawn(
  'xvfb-run',
  [
    '-a',
    '-s',
    '-screen 0 1600x1000x24',
    process.execPath,
    '--test',
    '--test-concurrency=1',
    ...files,
  ],
  { stdio: 'inherit', env },
);
child.on('exit', (code, signal) => process.exit(signal ? 1 : (code ?? 1)));
