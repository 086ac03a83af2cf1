// The built-in demo project: a small Python-flavour project served from memory.
import type { ProjectRef } from '../bridge/bridge';
import { treeEntryFor, type TreeEntry } from './tree';
import type { ProjectDescriptor } from './stack';

export const DEMO_LABEL = 'demo-quarn-python';

/** An empty root marks the demo project. */
export const DEMO_REF: ProjectRef = { root: '', label: DEMO_LABEL };

export function isDemoRef(ref: ProjectRef | null): boolean {
  return ref !== null && ref.root === '';
}

const DEMO_ROWS: readonly TreeEntry[] = [
  treeEntryFor('app.py', true),
  treeEntryFor('pyproject.toml', true),
  treeEntryFor('CLAUDE.md', true),
  treeEntryFor('src', false),
  treeEntryFor('src/routes', false),
  treeEntryFor('src/routes/users.py', true),
  treeEntryFor('src/routes/auth.py', true),
  treeEntryFor('src/orm', false),
  treeEntryFor('src/orm/user.py', true),
  treeEntryFor('src/templates', false),
  treeEntryFor('src/templates/index.twig', true),
  treeEntryFor('migrations', false),
  treeEntryFor('migrations/001_init.sql', true),
  treeEntryFor('plan', false),
  treeEntryFor('plan/v3-roadmap.md', true),
];

/** A fresh copy of the demo tree, so the store never shares a list with anyone. */
export function demoTree(): TreeEntry[] {
  return DEMO_ROWS.map((entry) => ({ ...entry }));
}

/** The demo's descriptor is fixed: stack detection does not run for it. */
export function demoDescriptor(): ProjectDescriptor {
  return {
    label: DEMO_LABEL,
    stack: 'python',
    stackLabel: 'quarn-python',
    language: 'python',
    confidence: 0.9,
    evidence: ['layout marker matched', 'quarn dependency declared'],
    layoutRoots: [
      { kind: 'routes', path: 'src/routes' },
      { kind: 'orm', path: 'src/orm' },
      { kind: 'templates', path: 'src/templates' },
      { kind: 'migrations', path: 'migrations' },
    ],
  };
}

const lines = (...text: string[]): string => text.map((line) => `${line}\n`).join('');

const USERS_PY = lines(
  'from quarn_python.router import get, post',
  'from src.orm.user import User',
  '',
  '',
  '@get("/users")',
  'async def list_users(request, response):',
  '    users = User().select()   # unbounded: no limit, no pagination',
  '    return response(users)',
  '',
  '',
  '@post("/users")',
  'async def create_user(request, response):',
  '    u = User()',
  '    u.name = request.params["name"]   # unvalidated input straight to ORM',
  '    u.save()',
  '    return response(u)',
);

const USER_PY = lines(
  'from quarn_python.orm import ORM, IntegerField, StringField',
  '',
  '',
  'class User(ORM):',
  '    __table_name__ = "users"',
  '',
  '    id = IntegerField(primary_key=True, auto_increment=True)',
  '    name = StringField(max_length=255)',
  '    email = StringField(max_length=255)   # no unique constraint',
  '    password = StringField(max_length=255)  # stored in the clear?',
);

const ROADMAP_MD = lines(
  '# v3 roadmap',
  '',
  '## Goal',
  'Ship parity across all four Quarn frameworks.',
  '',
  '## Steps',
  '1. Audit routes for unbounded queries.',
  '2. Add input validation on all POST handlers.',
  '3. Lock in regression tests (positive + negative).',
);

/** The three demo files with real content, by relative path. */
export const DEMO_TEXTS: ReadonlyMap<string, string> = new Map([
  ['src/routes/users.py', USERS_PY],
  ['src/orm/user.py', USER_PY],
  ['plan/v3-roadmap.md', ROADMAP_MD],
]);

/** The text served for every demo path without built-in content. */
export function demoPlaceholder(path: string): string {
  return lines(
    `# ${path}`,
    '',
    '(This file is part of the built-in demo project. Its full',
    'contents are not bundled — open a real Quarn project with "Open folder…"',
    'to review actual source. users.py and plan/v3-roadmap.md have real demo content.)',
  );
}
