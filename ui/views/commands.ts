// The page's commands: one table of what a person can ask the page to do, each with its label and
// keyboard shortcuts, and one keydown listener that runs the command a shortcut names. The same
// commands run from the page menu and from the desktop's own menu, whose items send
// `quarn-command` events (detail: the command's id) to the window: the desktop menu only shows
// the shortcuts, so each key is handled here exactly once.

/** One command. `keys` are written as they are shown, e.g. "Ctrl+Shift+E", "F1", "Ctrl+/". */
export interface PageCommand {
  readonly id: string;
  readonly label: string;
  readonly keys: readonly string[];
  readonly run: () => void;
  /** Listed in the page menu and the shortcuts help; true unless said otherwise. */
  readonly listed?: boolean;
}

/** A shortcut as the dispatcher compares it with a key press. */
export interface KeyChord {
  readonly key: string;
  readonly ctrl: boolean;
  readonly shift: boolean;
  readonly alt: boolean;
}

export const COMMAND_EVENT = 'quarn-command';

/** "Ctrl+Shift+E" gives { key: 'e', ctrl, shift }; the key part is compared lower-cased. */
export function parseChord(text: string): KeyChord {
  const parts = text.split('+');
  // "Ctrl++" names the plus key: the empty part after the split is that key.
  let key = parts.pop() ?? '';
  if (key === '' && parts[parts.length - 1] === '') {
    parts.pop();
    key = '+';
  }
  const mods = new Set(parts.map((part) => part.toLowerCase()));
  return {
    key: key.toLowerCase(),
    ctrl: mods.has('ctrl'),
    shift: mods.has('shift'),
    alt: mods.has('alt'),
  };
}

/** The physical key's own character for letters and digits, whatever the layout or Alt makes of
 * `event.key`; null for other keys. */
function codeChar(code: string): string | null {
  const found = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(code);
  return found ? (found[1] ?? found[2]!).toLowerCase() : null;
}

export function chordMatches(chord: KeyChord, event: KeyboardEvent): boolean {
  const ctrl = event.ctrlKey || event.metaKey;
  if (ctrl !== chord.ctrl || event.altKey !== chord.alt) return false;
  const key = event.key.toLowerCase();
  // Keys reached with Shift on common layouts ("+", "?") carry it without it being asked for.
  const shiftNeutral = !/^[a-z0-9]$/.test(chord.key) && chord.key.length === 1;
  if (!shiftNeutral && event.shiftKey !== chord.shift) return false;
  if (key === chord.key) return true;
  return codeChar(event.code) === chord.key;
}

export class CommandRegistry {
  readonly #commands: PageCommand[] = [];
  readonly #chords = new Map<PageCommand, KeyChord[]>();

  /** Adds commands; an id already taken is a programming error. */
  add(...commands: readonly PageCommand[]): void {
    for (const command of commands) {
      if (this.get(command.id)) throw new Error(`command ${command.id} is already registered`);
      this.#commands.push(command);
      this.#chords.set(command, command.keys.map(parseChord));
    }
  }

  get(id: string): PageCommand | undefined {
    return this.#commands.find((command) => command.id === id);
  }

  /** Every command, in the order they were added. */
  all(): readonly PageCommand[] {
    return this.#commands;
  }

  /** Runs the command `id`; false when there is none. */
  run(id: string): boolean {
    const command = this.get(id);
    if (!command) return false;
    command.run();
    return true;
  }

  /** The command a key press asks for, if any. */
  forKey(event: KeyboardEvent): PageCommand | undefined {
    return this.#commands.find((command) =>
      this.#chords.get(command)!.some((chord) => chordMatches(chord, event)),
    );
  }
}

/** When the dispatcher acts: never while `live()` is false (its page has gone), and runs nothing
 * while `blocked()` (a modal question is open). */
export interface DispatchGate {
  readonly live: () => boolean;
  readonly blocked: () => boolean;
}

/**
 * Listens on `win`'s document for the shortcuts of `registry`'s commands, after the views (a key
 * a view has handled is left alone), and on `win` for `quarn-command` events. Returns the
 * listeners' removal.
 */
export function dispatchCommands(
  win: Window,
  registry: CommandRegistry,
  gate: DispatchGate,
): () => void {
  const onKey = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.isComposing || !gate.live()) return;
    const command = registry.forKey(event);
    if (!command) return;
    event.preventDefault();
    if (gate.blocked()) return;
    command.run();
  };
  const onCommand = (event: Event) => {
    if (!gate.live() || gate.blocked()) return;
    const id = (event as CustomEvent<unknown>).detail;
    if (typeof id !== 'string' || !registry.run(id))
      console.error(`quarn-command: no command ${JSON.stringify(id)}`);
  };
  const doc = win.document;
  doc.addEventListener('keydown', onKey);
  win.addEventListener(COMMAND_EVENT, onCommand);
  return () => {
    doc.removeEventListener('keydown', onKey);
    win.removeEventListener(COMMAND_EVENT, onCommand);
  };
}
