// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CommandRegistry, chordMatches, dispatchCommands, parseChord } from './commands';

function press(init: KeyboardEventInit): KeyboardEvent {
  return new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
}

describe('chordMatches', () => {
  it.each([
    ['Ctrl+P', { key: 'p', ctrlKey: true }, true],
    ['Ctrl+P', { key: 'p', metaKey: true }, true],
    ['Ctrl+P', { key: 'P', ctrlKey: true, shiftKey: true }, false],
    ['Ctrl+P', { key: 'p' }, false],
    ['Ctrl+P', { key: 'p', ctrlKey: true, altKey: true }, false],
    ['Ctrl+Shift+E', { key: 'E', ctrlKey: true, shiftKey: true }, true],
    ['Ctrl+Shift+E', { key: 'e', ctrlKey: true }, false],
    // Alt changes the character; the physical key still counts.
    ['Alt+Shift+D', { key: 'Î', code: 'KeyD', altKey: true, shiftKey: true }, true],
    ['Ctrl+1', { key: '1', code: 'Digit1', ctrlKey: true }, true],
    ['Ctrl+1', { key: '&', code: 'Digit1', ctrlKey: true }, true],
    ['F1', { key: 'F1' }, true],
    ['F1', { key: 'F1', ctrlKey: true }, false],
    ['Ctrl+/', { key: '/', ctrlKey: true }, true],
    // Keys typed with Shift on some layouts match whether or not Shift is down.
    ['Ctrl++', { key: '+', ctrlKey: true, shiftKey: true }, true],
    ['Ctrl+=', { key: '=', ctrlKey: true }, true],
    ['Ctrl+-', { key: '-', ctrlKey: true }, true],
  ])('%s against %j is %s', (chord, init, expected) => {
    expect(chordMatches(parseChord(chord), press(init))).toBe(expected);
  });
});

describe('dispatchCommands', () => {
  let stop: () => void = () => {};
  afterEach(() => stop());

  function setUp(blocked = false) {
    const registry = new CommandRegistry();
    const quick = vi.fn();
    const help = vi.fn();
    registry.add(
      { id: 'quick-open', label: 'Quick open', keys: ['Ctrl+P'], run: quick },
      { id: 'shortcuts-help', label: 'Keyboard shortcuts', keys: ['F1', 'Ctrl+/'], run: help },
    );
    stop = dispatchCommands(window, registry, { live: () => true, blocked: () => blocked });
    return { registry, quick, help };
  }

  it('runs the command of a shortcut once, and keeps the browser from acting on it', () => {
    const { quick, help } = setUp();
    const event = press({ key: 'p', ctrlKey: true });
    document.body.dispatchEvent(event);
    expect(quick).toHaveBeenCalledTimes(1);
    expect(event.defaultPrevented).toBe(true);
    document.body.dispatchEvent(press({ key: '/', ctrlKey: true }));
    document.body.dispatchEvent(press({ key: 'F1' }));
    expect(help).toHaveBeenCalledTimes(2);
    const plain = press({ key: 'p' });
    document.body.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);
    expect(quick).toHaveBeenCalledTimes(1);
  });

  it('leaves a key that a view has already handled', () => {
    const { quick } = setUp();
    const field = document.body.appendChild(document.createElement('input'));
    field.addEventListener('keydown', (event) => event.preventDefault());
    field.dispatchEvent(press({ key: 'p', ctrlKey: true }));
    expect(quick).not.toHaveBeenCalled();
    field.remove();
  });

  it('runs a command named by a quarn-command event, and reports an unknown one', () => {
    const { quick } = setUp();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    window.dispatchEvent(new CustomEvent('quarn-command', { detail: 'quick-open' }));
    expect(quick).toHaveBeenCalledTimes(1);
    window.dispatchEvent(new CustomEvent('quarn-command', { detail: 'no-such' }));
    expect(errors).toHaveBeenCalledWith('quarn-command: no command "no-such"');
    errors.mockRestore();
  });

  it('runs nothing while a question is open, but still keeps the key from the browser', () => {
    const { quick } = setUp(true);
    const event = press({ key: 'p', ctrlKey: true });
    document.body.dispatchEvent(event);
    window.dispatchEvent(new CustomEvent('quarn-command', { detail: 'quick-open' }));
    expect(quick).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(true);
  });

  it('refuses a second command with the same id', () => {
    const { registry } = setUp();
    expect(() => registry.add({ id: 'quick-open', label: 'x', keys: [], run: () => {} })).toThrow(
      'command quick-open is already registered',
    );
  });
});
