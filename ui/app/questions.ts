// Questions the application puts to the reviewer before it would lose or replace their work:
// one at a time, drawn as an in-page dialog from `current`, answered through `answer`. A
// question asked while another is open cancels the earlier one, whose action then stops.
import { signal } from '../core/signals';

export interface Question {
  /** What would happen, in a sentence or two. */
  message: string;
  /** The label of the button that goes ahead. */
  confirm: string;
  /** The label of the button that stops. */
  cancel: string;
  /** A text field's first value, for a question that asks for a name; absent for a yes/no one. */
  field?: string;
  /** Why the text last given was refused; shown under the field. */
  problem?: string;
}

export interface OpenQuestion extends Question {
  /** Whether the action goes ahead, with the text of the field when the question has one. */
  settle(answer: string | null): void;
}

export class Questions {
  readonly current = signal<OpenQuestion | null>(null);

  /** True when the reviewer goes ahead. */
  async confirm(question: Omit<Question, 'field' | 'problem'>): Promise<boolean> {
    return (await this.#ask(question)) !== null;
  }

  /**
   * The text the reviewer gave, or null when they stopped. `check` answers why a text cannot be
   * taken (the question then stays open and says so) or null when it can.
   */
  async text(
    question: Question & { field: string },
    check: (text: string) => string | null,
  ): Promise<string | null> {
    let asked: Question = question;
    for (;;) {
      const given = await this.#ask(asked);
      if (given === null) return null;
      const problem = check(given);
      if (problem === null) return given;
      asked = { ...question, field: given, problem };
    }
  }

  /** Goes ahead (with `text` for a question with a field) or, with null, stops. */
  answer(text: string | null): void {
    this.current.value?.settle(text);
  }

  #ask(question: Question): Promise<string | null> {
    this.current.value?.settle(null);
    return new Promise((resolve) => {
      const open: OpenQuestion = {
        ...question,
        settle: (answer) => {
          if (this.current.peek() === open) this.current.value = null;
          resolve(answer === null ? null : question.field === undefined ? '' : answer);
        },
      };
      this.current.value = open;
    });
  }
}
