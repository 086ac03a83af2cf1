// Generated Python source shared by the code-view benchmarks.

/** A python file that exercises every token class: defs, calls, strings, numbers, comments. */
export function pythonSource(lines) {
  const shapes = [
    (i) => `def handler_${i}(request, response):`,
    (i) => `    users = User().select().where(User.id > ${i})   # bounded by id`,
    (i) => `    name = request.params["name_${i}"] or 'anonymous'`,
    () => '',
    (i) => `    if len(users) > ${i % 97} and not request.is_admin:`,
    (i) => `        return response({"count": ${i}, "ok": True, "items": None})`,
    () => `    """Docstring kept on one line."""`,
    (i) => `class Model${i}(ORM):  # table model`,
  ];
  return Array.from({ length: lines }, (_, i) => shapes[i % shapes.length](i)).join('\n');
}
