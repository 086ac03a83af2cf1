// The project file commands through the page's command object, on a real temporary project.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { invoke, makeTempProject, withApp } from './harness.mjs';

test('project file commands', async (t) => {
  const project = makeTempProject({ 'src/app.py': 'print("hi")\r\n', 'plan/': '' });
  const outside = mkdtempSync(join(tmpdir(), 'quarn-outside-'));
  t.after(() => {
    project.cleanup();
    rmSync(outside, { recursive: true, force: true });
  });
  writeFileSync(join(outside, 'bashrc'), 'keep me');
  symlinkSync(join(outside, 'bashrc'), join(project.root, 'review.md'));

  await withApp({}, async ({ driver }) => {
    await t.test('reads a project file exactly as stored', async () => {
      const reply = await invoke(driver, 'read_file', {
        root: project.root,
        relPath: 'src/app.py',
      });
      assert.deepEqual(reply, { ok: true, value: 'print("hi")\r\n' });
    });

    await t.test('writes a plan and appends live lines in call order', async () => {
      const plan = await invoke(driver, 'write_file', {
        root: project.root,
        relPath: 'plan/new-plan.md',
        contents: '# New plan\n',
      });
      assert.deepEqual(plan, { ok: true, value: null });
      assert.equal(readFileSync(join(project.root, 'plan/new-plan.md'), 'utf8'), '# New plan\n');

      for (const line of ['{"n":1}', '{"n":2}']) {
        assert.deepEqual(await invoke(driver, 'append_live', { root: project.root, line }), {
          ok: true,
          value: null,
        });
      }
      const log = readFileSync(join(project.root, '.quarn/review/live.jsonl'), 'utf8');
      assert.equal(log, '{"n":1}\n{"n":2}\n');
    });

    await t.test('refuses paths that leave the project, by text or through a link', async () => {
      assert.deepEqual(await invoke(driver, 'read_file', { root: project.root, relPath: '../x' }), {
        ok: false,
        error: 'unsafe path component in ../x',
      });
      const bundle = await invoke(driver, 'write_bundle', {
        root: project.root,
        files: { 'review.md': '# Review\n' },
      });
      assert.deepEqual(bundle, {
        ok: false,
        error: 'review.md is a link; the viewer does not write through links',
      });
      assert.equal(readFileSync(join(outside, 'bashrc'), 'utf8'), 'keep me');
    });
  });
});
