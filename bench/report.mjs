// Prints a benchmark's measures: one JSON document a line for bench/results.mjs (--json), or one
// readable line each with the peer's median beside ours.

/**
 * @param {import('./results.mjs').Measure[]} measures
 * @param {{ json: boolean, peerLabel: string }} how
 */
export function printMeasures(measures, { json, peerLabel }) {
  for (const m of measures) {
    if (json) console.log(JSON.stringify(m));
    else
      console.log(
        `${m.measure}: ${m.ours.median.toFixed(1)} ${m.unit}` +
          (m.peer ? ` (${peerLabel} ${m.peer.median.toFixed(1)} ${m.unit})` : ''),
      );
  }
}
