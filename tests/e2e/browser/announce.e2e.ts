// What assistive technology is told: the status line is a polite live region, a failure goes to
// an assertive one, errors look like errors (the error colour and a warning sign), and a
// comment's severity is written out in words.
import { type Locator } from '@playwright/test';
import { addComment, expect, openApp, openDemo, openFile, test } from './harness';

/** Whether `element` is drawn as an error: in the error colour, after a warning sign. */
async function drawnAsError(element: Locator): Promise<boolean> {
  return element.evaluate((el) => {
    const bad = getComputedStyle(document.documentElement).getPropertyValue('--bad').trim();
    const rgb = `rgb(${[1, 3, 5].map((i) => parseInt(bad.slice(i, i + 2), 16)).join(', ')})`;
    return (
      getComputedStyle(el).color === rgb && getComputedStyle(el, '::before').content.includes('⚠')
    );
  });
}

test('a failure is announced assertively and drawn as an error until the next message', async ({
  page,
}) => {
  await openApp(page);
  const polite = page.locator('#status-msg');
  const alert = page.locator('#status-error');
  await expect(polite).toHaveAttribute('role', 'status');
  await expect(polite).toHaveAttribute('aria-live', 'polite');
  await expect(alert).toHaveAttribute('role', 'alert');

  await page.getByRole('button', { name: 'Connect MCP' }).click();
  await expect(alert).toHaveText(/^MCP connect failed: /);
  await expect(polite).toHaveText('');
  await expect(page.locator('#status')).toHaveText(/^MCP connect failed: /);
  expect(await drawnAsError(alert)).toBe(true);
  expect(await drawnAsError(polite)).toBe(false);

  await openDemo(page);
  await expect(alert).toHaveText('');
  await expect(polite).not.toHaveText('');
});

test('errors in the search results and in a dialog are drawn as errors and announced once', async ({
  page,
}) => {
  await openApp(page);
  await openDemo(page);
  await page.locator('#tab-search').click();
  await page.getByRole('button', { name: 'Use regular expression' }).click();
  await page.getByRole('searchbox', { name: 'Search the project' }).fill('(open');
  // Announced once, by the status line; the results show it as an error too.
  const searchError = page.locator('#tree .search-error');
  await expect(searchError).toContainText('Invalid regular expression');
  await expect(page.getByRole('alert')).toHaveText(/^Search failed: Invalid regular expression/);
  expect(await drawnAsError(searchError)).toBe(true);

  await page.locator('#tab-plans').click();
  await page.getByRole('button', { name: '+ New' }).click();
  const field = page.getByRole('dialog').getByRole('textbox');
  await field.fill('plan/notes.txt');
  await field.press('Enter');
  const problem = page.getByRole('dialog').getByRole('alert');
  await expect(problem).not.toBeEmpty();
  expect(await drawnAsError(problem)).toBe(true);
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
  await expect(
    page.getByRole('article', { name: 'Should comment on src/routes/users.py, line 9' }),
  ).toHaveAttribute('tabindex', '0');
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
  await expect(page.getByRole('group', { name: 'Comment on line 7' })).toBeVisible();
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
