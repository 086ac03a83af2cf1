// What assistive technology is told: the status line is a polite live region, a failure goes to
// an assertive one and looks like an error, and a comment's severity is written out in words.
import { addComment, expect, openApp, openDemo, openFile, test } from './harness';

test('a failure is announced assertively and drawn as an error until the next message', async ({
  page,
}) => {
  await openApp(page);
  const polite = page.locator('#status-msg');
  const alert = page.locator('#status-error');
  await expect(polite).toHaveAttribute('role', 'status');
  await expect(polite).toHaveAttribute('aria-live', 'polite');
  await expect(alert).toHaveAttribute('role', 'alert');
  const plain = await polite.evaluate((el) => getComputedStyle(el).color);

  await page.getByRole('button', { name: 'Connect MCP' }).click();
  await expect(alert).toHaveText(/^MCP connect failed: /);
  await expect(polite).toHaveText('');
  await expect(page.locator('#status')).toHaveText(/^MCP connect failed: /);
  const bad = await page.evaluate(() =>
    getComputedStyle(document.documentElement).getPropertyValue('--bad').trim(),
  );
  const drawn = await alert.evaluate((el) => ({
    color: getComputedStyle(el).color,
    mark: getComputedStyle(el, '::before').content,
  }));
  expect(drawn.color).not.toBe(plain);
  expect(drawn.color).toBe(
    `rgb(${[1, 3, 5].map((i) => parseInt(bad.slice(i, i + 2), 16)).join(', ')})`,
  );
  expect(drawn.mark).toContain('⚠');

  await openDemo(page);
  await expect(alert).toHaveText('');
  await expect(polite).not.toHaveText('');
});

test('comments name their severity in words in the side panel, beside the code and in the gutter', async ({
  page,
}) => {
  await openApp(page);
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');
  await addComment(page, { from: 7, body: 'Unbounded query.', severity: 'must-fix' });
  await addComment(page, { from: 9, body: 'Rename.', severity: 'should' });
  await expect(page.locator('#side .comment .c-sev')).toHaveText(['Must fix', 'Should']);
  await expect(page.locator('#center .inline-comment .ic-label')).toHaveText([
    'Must fix',
    'Should',
  ]);
  await expect(page.getByRole('img', { name: '1 comment: Must fix' })).toHaveAttribute(
    'title',
    '1 comment(s)',
  );
  await expect(page.getByRole('img', { name: '1 comment: Should' })).toBeVisible();
});

test('the composer names its controls, and its severity is chosen with the arrow keys', async ({
  page,
}) => {
  await openApp(page);
  await openDemo(page);
  await openFile(page, 'src/routes/users.py');
  await page.locator('#center .cl[data-line="7"]').click();
  const composer = page.locator('#center .inline-composer');
  const severity = composer.getByRole('radiogroup', { name: 'Severity' });
  await expect(composer.getByRole('textbox', { name: 'Tags' })).toBeVisible();
  await expect(composer.getByRole('textbox', { name: 'Comment' })).toBeVisible();

  // Tab enters the group at the chosen severity; the arrows move the choice, wrapping round.
  await composer.getByRole('textbox', { name: 'Tags' }).focus();
  await page.keyboard.press('Shift+Tab');
  await expect(severity.getByRole('radio', { name: 'Should' })).toBeFocused();
  await page.keyboard.press('ArrowRight');
  await expect(severity.getByRole('radio', { name: 'Question' })).toBeChecked();
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await expect(severity.getByRole('radio', { name: 'Note' })).toBeChecked();
  await expect(severity.getByRole('radio', { checked: true })).toHaveCount(1);

  await composer.getByRole('textbox', { name: 'Comment' }).fill('Only a note.');
  await page.keyboard.press('Control+Enter');
  await expect(page.locator('#side .comment .c-sev')).toHaveText(['Note']);
});
