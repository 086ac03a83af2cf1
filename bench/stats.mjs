// One summary of a benchmark's samples, the same in every benchmark and in RESULTS.md.

/** @typedef {{ median: number, min: number, max: number, p95: number, n: number }} Stats */

/**
 * The median (of the middle two for an even count), extremes, 95th percentile and count.
 * @param {number[]} values
 * @returns {Stats}
 */
export function stats(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return {
    median,
    min: sorted[0],
    max: sorted[sorted.length - 1],
    p95: sorted[Math.floor(0.95 * (sorted.length - 1))],
    n: sorted.length,
  };
}
