// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { effect } from '../core/signals';
import { testStore } from '../app/store.fake-bridge';
import { renderDialog } from './dialog';

function mounted() {
  const store = testStore();
  const host = document.createElement('div');
  document.body.replaceChildren(host);
  effect(() => renderDialog(host, store));
  return { store, host };
}

const key = (target: Element, name: string) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));

describe('renderDialog', () => {
  it('draws the open question as text, starts on the safe button, and answers from either button or Escape', async () => {
    const { store, host } = mounted();
    expect(host.children).toHaveLength(0);
    const asked = store.questions.confirm({
      message: '<b>1</b> review comment would be lost.',
      confirm: 'Open another project',
      cancel: 'Keep reviewing',
    });
    expect(host.querySelector('.dialog-message')!.textContent).toBe(
      '<b>1</b> review comment would be lost.',
    );
    expect(host.querySelector('b')).toBeNull();
    expect(document.activeElement).toBe(host.querySelector('.dialog-cancel'));
    key(host.querySelector('.dialog')!, 'Escape');
    expect(await asked).toBe(false);
    expect(host.children).toHaveLength(0);

    const again = store.questions.confirm({ message: 'm', confirm: 'Go', cancel: 'Stop' });
    host.querySelector<HTMLButtonElement>('.dialog-confirm')!.click();
    expect(await again).toBe(true);
  });

  it('asks for a name in a prefilled field, keeps it open with the reason while refused, and takes Enter', async () => {
    const { store, host } = mounted();
    const named = store.questions.text(
      { message: 'Name:', field: 'plan/new-plan-2.md', confirm: 'Create draft', cancel: 'Cancel' },
      (text) => (text.endsWith('.md') ? null : 'Must end in .md.'),
    );
    const field = () => host.querySelector<HTMLInputElement>('.dialog-field')!;
    expect(field().value).toBe('plan/new-plan-2.md');
    expect(document.activeElement).toBe(field());
    field().value = 'plan/x.txt';
    key(field(), 'Enter');
    await Promise.resolve();
    expect(host.querySelector('.dialog-problem')!.textContent).toBe('Must end in .md.');
    expect(field().value).toBe('plan/x.txt');
    field().value = '  plan/x.md ';
    key(field(), 'Enter');
    expect(await named).toBe('plan/x.md');
  });
});
