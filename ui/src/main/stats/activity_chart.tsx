// The Stats view's main chart: words over the period's slots with the average line, and the
// keyboard and pointer reading of each slot.

import { useState } from "preact/hooks";
import { axisLabel, plural, shortNumber } from "./stats_format";
import { chartScale, monotonePath, type Point } from "./chart_geometry";
import type { ChartModel } from "./stats_model";

const WIDTH = 640;
const HEIGHT = 220;
const LEFT = 36;
const RIGHT = 10;
const TOP = 10;
const BOTTOM = 20;

export function chartName(chart: ChartModel): string {
  return `${chart.title}, ${chart.subtitle}. Use the left and right arrow keys to read each ${chart.unit}`;
}

export function ActivityChart({ chart }: { chart: ChartModel }) {
  const [selected, setSelected] = useState<number | null>(null);
  const drawn = chart.slots.slice(0, chart.drawn + 1);
  const average = chart.average?.values ?? [];
  const { step, axisTop } = chartScale([...drawn.map((slot) => slot.words), ...average]);
  const count = chart.slots.length;
  const x = (i: number) => (count <= 1 ? (LEFT + WIDTH - RIGHT) / 2 : LEFT + (i / (count - 1)) * (WIDTH - LEFT - RIGHT));
  const y = (value: number) => TOP + (1 - value / axisTop) * (HEIGHT - TOP - BOTTOM);
  const points: Point[] = drawn.map((slot, i) => ({ x: x(i), y: y(slot.words) }));
  const line = monotonePath(points);
  const area = points.length > 1 ? `${line}L${points[points.length - 1].x},${y(0)}L${points[0].x},${y(0)}Z` : "";
  const averagePoints = average.map((value, i) => ({ x: x(i), y: y(value) }));
  const averageFlat = average.every((value) => value === average[0]);
  const grid: number[] = [];
  for (let value = 0; value <= axisTop + 1e-9; value += step) grid.push(value);
  const tickEvery = count <= 8 ? 1 : chart.unit === "hour" ? 3 : Math.ceil(count / 6);

  const peak = drawn.reduce((best, slot, i) => (slot.words > drawn[best].words ? i : best), 0);
  const active = chart.unit === "hour" ? drawn.filter((slot) => slot.words > 0) : drawn;
  const mean = active.length > 0 ? active.reduce((sum, slot) => sum + slot.words, 0) / active.length : 0;

  const move = (next: number | null) => setSelected(next === null ? null : Math.max(0, Math.min(drawn.length - 1, next)));
  const onKey = (event: KeyboardEvent) => {
    const current = selected ?? drawn.length - 1;
    const keys: Record<string, number | null> = { ArrowLeft: current - 1, ArrowRight: current + 1, Home: 0, End: drawn.length - 1, Escape: null };
    if (!(event.key in keys)) return;
    event.preventDefault();
    if (event.key === "Escape") event.stopPropagation();
    move(keys[event.key]);
  };
  const onPointer = (event: PointerEvent) => {
    const box = (event.currentTarget as SVGElement).getBoundingClientRect();
    const at = ((event.clientX - box.left) / box.width) * WIDTH;
    let nearest = 0;
    drawn.forEach((_, i) => Math.abs(x(i) - at) < Math.abs(x(nearest) - at) && (nearest = i));
    setSelected(nearest);
  };
  const chosen = selected !== null ? drawn[selected] : null;
  const liveText = chosen ? `${chosen.label}: ${chosen.words.toLocaleString()} ${plural(chosen.words, "word")}, ${chosen.sessions} ${plural(chosen.sessions, "session")}` : "";
  const tipX = selected !== null ? Math.max(80, Math.min(WIDTH - 80, x(selected))) : 0;
  const tipBelow = selected !== null && y(drawn[selected].words) < TOP + 74;

  return (
    <figure class="st-chart">
      <figcaption class="st-chart-head">
        <span>
          <strong>{chart.title}</strong> <span class="mt-muted">{chart.subtitle}</span>
        </span>
        {drawn.length > 0 && drawn[peak].words > 0 ? (
          <span class="mt-muted">
            {shortNumber(drawn[peak].words)} peak, {drawn[peak].tick} · {shortNumber(mean)} avg per {chart.unit === "hour" ? "active hour" : chart.unit}
          </span>
        ) : null}
      </figcaption>
      <svg
        viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
        role="img"
        tabIndex={0}
        aria-label={chartName(chart)}
        onKeyDown={onKey}
        onFocus={() => setSelected(drawn.length - 1)}
        onBlur={() => setSelected(null)}
        onPointerMove={onPointer}
        onPointerLeave={() => setSelected(null)}
      >
        {grid.map((value) => (
          <g key={value}>
            <line x1={LEFT} x2={WIDTH - RIGHT} y1={y(value)} y2={y(value)} class="st-grid" stroke-dasharray={value > 0 ? "3 3" : undefined} />
            <text x={LEFT - 4} y={y(value) + 3} text-anchor="end" class="st-axis">
              {axisLabel(value)}
            </text>
          </g>
        ))}
        {chart.slots.map((slot, i) =>
          i % tickEvery === 0 || i === count - 1 ? (
            <text key={slot.key} x={x(i)} y={HEIGHT - 5} class="st-axis" text-anchor={i === 0 ? "start" : i === count - 1 ? "end" : "middle"}>
              {slot.tick}
            </text>
          ) : null,
        )}
        {area ? <path d={area} class="st-area" /> : null}
        {averagePoints.length > 0 ? (
          <path d={averageFlat ? `M${averagePoints[0].x},${averagePoints[0].y}L${averagePoints[averagePoints.length - 1].x},${averagePoints[0].y}` : monotonePath(averagePoints)} class="st-average" stroke-dasharray="4 4" />
        ) : null}
        <path d={line} class="st-line" />
        {points.length <= 31 ? points.map((point, i) => <circle key={i} cx={point.x} cy={point.y} r={i === points.length - 1 ? 3.5 : 2} class="st-point" />) : null}
        {selected !== null && chosen ? (
          <g class="st-selection">
            <line x1={x(selected)} x2={x(selected)} y1={TOP} y2={HEIGHT - BOTTOM} class="st-guide" />
            <circle cx={x(selected)} cy={y(chosen.words)} r={4} class="st-point" />
            <text x={tipX} y={tipBelow ? y(chosen.words) + 18 : y(chosen.words) - 10} text-anchor="middle" class="st-tip">
              {chosen.label} · Words {chosen.words.toLocaleString()}
              {chart.average ? ` · ${chart.average.tooltip} ${Math.round(chart.average.values[selected] ?? 0).toLocaleString()}` : ""} · Sessions {chosen.sessions}
            </text>
          </g>
        ) : null}
      </svg>
      <div class="st-legend mt-muted">
        <span>{chart.lineName}</span>
        {chart.average ? <span>{chart.average.legend}</span> : null}
      </div>
      <p class="st-live" aria-live="polite">
        {liveText}
      </p>
    </figure>
  );
}
