// The chart's scale and curves: a round grid step, the axis top, trailing means and monotone
// cubic lines that never overshoot their points.

export function trailingMean(values: readonly number[], k: number): number[] {
  return values.map((_, i) => {
    const from = Math.max(0, i - k + 1);
    const part = values.slice(from, i + 1);
    return part.reduce((sum, v) => sum + v, 0) / part.length;
  });
}

const NICE = [1, 2, 2.5, 5, 10];

// The step is the smallest power of ten times 1, 2, 2.5, 5 or 10 not below a quarter of the top,
// and a whole number: words come whole, and a step of 2.5 or 0.5 would be labelled with rounded
// figures ("3, 5, 8"). The axis ends at the first multiple of the step at or above 1.06 times the
// top, so a day of a few words gets an axis just above them.
export function chartScale(values: readonly number[]): { step: number; axisTop: number } {
  const top = Math.max(1, ...values);
  const quarter = top / 4;
  const power = 10 ** Math.floor(Math.log10(quarter));
  const step = Math.max(1, NICE.map((n) => n * power).find((candidate) => candidate >= quarter && (candidate < 1 || Number.isInteger(candidate))) ?? 10 * power);
  return { step, axisTop: Math.ceil((1.06 * top) / step) * step };
}

export interface Point {
  x: number;
  y: number;
}

// Fritsch–Carlson tangents: zero where a segment is flat or the slope changes sign, and scaled
// so that α² + β² ≤ 9 on every segment.
export function monotoneTangents(points: readonly Point[]): number[] {
  const n = points.length;
  const slopes: number[] = [];
  for (let i = 0; i < n - 1; i++) slopes.push((points[i + 1].y - points[i].y) / (points[i + 1].x - points[i].x));
  const tangents = new Array<number>(n).fill(0);
  if (n < 2) return tangents;
  tangents[0] = slopes[0];
  tangents[n - 1] = slopes[n - 2];
  for (let i = 1; i < n - 1; i++) tangents[i] = slopes[i - 1] * slopes[i] <= 0 ? 0 : (slopes[i - 1] + slopes[i]) / 2;
  for (let i = 0; i < n - 1; i++) {
    if (slopes[i] === 0) {
      tangents[i] = 0;
      tangents[i + 1] = 0;
      continue;
    }
    const alpha = tangents[i] / slopes[i];
    const beta = tangents[i + 1] / slopes[i];
    if (alpha < 0) tangents[i] = 0;
    if (beta < 0) tangents[i + 1] = 0;
    const sum = alpha * alpha + beta * beta;
    if (sum > 9) {
      const tau = 3 / Math.sqrt(sum);
      tangents[i] = tau * alpha * slopes[i];
      tangents[i + 1] = tau * beta * slopes[i];
    }
  }
  return tangents;
}

const round = (n: number) => Math.round(n * 100) / 100;

// The SVG path through the points: cubic Bézier segments with control points a third of the way
// along each segment; two points give a straight line.
export function monotonePath(points: readonly Point[]): string {
  if (points.length === 0) return "";
  const start = `M${round(points[0].x)},${round(points[0].y)}`;
  if (points.length === 1) return start;
  if (points.length === 2) return `${start}L${round(points[1].x)},${round(points[1].y)}`;
  const m = monotoneTangents(points);
  let path = start;
  for (let i = 0; i < points.length - 1; i++) {
    const a = points[i];
    const b = points[i + 1];
    const third = (b.x - a.x) / 3;
    path += `C${round(a.x + third)},${round(a.y + m[i] * third)} ${round(b.x - third)},${round(b.y - m[i + 1] * third)} ${round(b.x)},${round(b.y)}`;
  }
  return path;
}
