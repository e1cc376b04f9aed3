// The Stats view's logic in node, table-driven: the week and hour slots, the number forms, the
// comparison badge and shares, the chart's scale, the monotone curves and the streak median.

import assert from "node:assert/strict";
import { before, describe, test } from "node:test";

import { loadPageModule } from "./page_modules.mjs";

let slots, format, geometry, model;

before(async () => {
  [slots, format, geometry, model] = await Promise.all([
    loadPageModule("main/stats/stats_slots.ts"),
    loadPageModule("main/stats/stats_format.ts"),
    loadPageModule("main/stats/chart_geometry.ts"),
    loadPageModule("main/stats/stats_model.ts"),
  ]);
});

const NOW = new Date(2026, 10, 13, 15, 30);
const day = (offset) => slots.dayKey(new Date(2026, 10, 13 + offset));
const daily = (offset, words, sessions = 1, secs = 60) => ({ date: day(offset), word_count: words, session_count: sessions, recording_secs: secs });

describe("slots", () => {
  test("All over 10 days of history gives two weeks cut from the end, the first of 3 days", () => {
    const days = slots.daySlots([daily(-9, 30), daily(-1, 70), daily(0, 5)], null, NOW);
    assert.equal(days.length, 10);
    assert.equal(days[0].key, day(-9));
    const weeks = slots.weekSlots(days);
    assert.deepEqual(weeks.map((w) => [w.key, w.words]), [[day(-9), 30], [day(-6), 75]]);
    assert.match(weeks[1].label, /^Week of /);
    const built = model.buildStatsModel("all", { stats: {}, apps: [], daily: [daily(-9, 30), daily(0, 5)], previous: null, hourly: [] }, NOW);
    assert.equal(built.chart.average.values.length, 2);
    const single = model.buildStatsModel("all", { stats: {}, apps: [], daily: [daily(-2, 30)], previous: null, hourly: [] }, NOW);
    assert.equal(single.chart.average, null);
  });

  test("fixed periods end today and fill days without rows with zeros", () => {
    const days = slots.daySlots([daily(-3, 12)], 7, NOW);
    assert.deepEqual(days.map((d) => d.words), [0, 0, 0, 12, 0, 0, 0]);
    assert.equal(days.at(-1).key, day(0));
  });

  test("today's hours start at the earliest of 6, now and any hour with words", () => {
    const at3 = new Date(2026, 10, 13, 3, 0);
    const hour = (offset, h, words) => ({ ...daily(offset, words), hour: h });
    const cases = [
      [[], at3, 3, 0],
      [[hour(0, 1, 40)], at3, 1, 2],
      [[], NOW, 6, 9],
      [[hour(-2, 4, 20)], NOW, 4, 11],
    ];
    for (const [rows, now, first, drawnUntil] of cases) {
      const built = slots.hourSlots(rows, now);
      assert.equal(built.slots[0].key, `h${first}`);
      assert.equal(built.slots.at(-1).key, "h23");
      assert.equal(built.drawnUntil, drawnUntil);
    }
    assert.equal(slots.hourSlots([], NOW).usual, null);
    // 60 words at 04:00 two days ago spread over the two days since.
    assert.equal(slots.hourSlots([hour(-2, 4, 60)], NOW).usual[0], 30);
  });
});

describe("numbers and texts", () => {
  test("short forms, axis labels, time saved and shares", () => {
    const cases = [
      [format.shortNumber, 999, "999"],
      [format.shortNumber, 1000, "1.0K"],
      [format.shortNumber, 15320, "15.3K"],
      [format.shortNumber, 2_000_000, "2.0M"],
      [format.axisLabel, 2000, "2K"],
      [format.axisLabel, 1500, "1.5K"],
      [format.axisLabel, 250, "250"],
    ];
    for (const [fn, n, text] of cases) assert.equal(fn(n), text, `${n}`);
    assert.deepEqual(format.timeSavedFigure(90), { value: "1.5", unit: "h" });
    assert.deepEqual(format.timeSavedFigure(59.4), { value: "59", unit: "m" });
    assert.equal(format.timeSavedWords(60), "1.0 hours");
    assert.equal(format.timeSavedWords(1), "1 minute");
    assert.equal(format.shareText(4, 1000), "<1%");
    assert.equal(format.shareText(0, 1000), "0%");
    assert.equal(format.shareText(125, 1000), "13%");
  });

  test("the comparison badge: none without an earlier period, steady under 1 %, else up or down", () => {
    const phrase = "the 7 days before";
    assert.equal(format.comparisonBadge(10, 0, phrase), null);
    assert.equal(format.comparisonBadge(10, null, phrase), null);
    assert.deepEqual(format.comparisonBadge(1004, 1000, phrase), { kind: "flat", text: "steady", tooltip: "About the same as the 7 days before" });
    assert.deepEqual(format.comparisonBadge(112, 100, phrase), { kind: "up", text: "12%", tooltip: "12% more than the 7 days before" });
    assert.deepEqual(format.comparisonBadge(50, 100, phrase), { kind: "down", text: "50%", tooltip: "50% less than the 7 days before" });
  });

  test("the headline names the words, the period and the time saved", () => {
    const stats = (words, saved) => ({ total_words: words, time_saved_minutes: saved });
    const join = (h) => `${h.before}${h.words}${h.middle}${h.saved ?? ""}${h.after}`;
    assert.equal(join(model.headline("today", stats(0, 0), NOW, NOW)), "Nothing dictated yet today.");
    assert.equal(join(model.headline("7d", stats(0, 0), NOW, NOW)), "Nothing dictated in the last 7 days.");
    assert.equal(join(model.headline("30d", stats(1, 0), NOW, NOW)), "You spoke 1 word in the last 30 days.");
    assert.equal(join(model.headline("today", stats(1200, 75), NOW, NOW)), "You spoke 1.2K words today, about 1.3 hours you did not spend typing.");
  });

  test("a streak cell is strong at or above the median of the strip's active days", () => {
    assert.equal(format.stripMedian([0, 5, 1, 9, 0]), 5);
    assert.equal(format.stripMedian([4, 2]), 4);
    assert.equal(format.stripMedian([0, 0]), 0);
    assert.deepEqual([0, 4, 5, 9].map((n) => format.cellStrength(n, 5)), ["off", "weak", "strong", "strong"]);
  });
});

describe("the chart", () => {
  // Words come whole: a day of 1 to 3 words drew an axis of 0 to 12.5 labelled "3, 5, 8, 10, 13".
  test("grid step near a quarter of the top, whole and at least 1, axis at the first step above 1.06 times it", () => {
    const cases = [
      [[], 1, 2],
      [[0, 0], 1, 2],
      [[1], 1, 2],
      [[1, 3, 2], 1, 4],
      [[0, 1.5], 1, 2],
      [[9], 5, 10],
      [[10], 5, 15],
      [[48], 20, 60],
      [[400], 100, 500],
      [[1000], 250, 1250],
      [[960], 250, 1250],
      [[8100], 2500, 10000],
    ];
    for (const [values, step, axisTop] of cases) assert.deepEqual(geometry.chartScale(values), { step, axisTop }, JSON.stringify(values));
  });

  test("trailing means take the slot and up to k − 1 before it", () => {
    assert.deepEqual(geometry.trailingMean([4, 8, 0, 12], 2), [4, 6, 4, 6]);
  });

  test("monotone curves keep the tangent limit and never leave the span of their points", () => {
    const series = [
      [0, 10, 10, 50, 49, 0, 0, 200, 180, 181],
      [5, 5, 5],
      [0, 100, 0, 100],
      [1, 2, 4, 8, 16, 32, 64],
    ];
    for (const ys of series) {
      const points = ys.map((y, i) => ({ x: i * 10, y }));
      const m = geometry.monotoneTangents(points);
      for (let i = 0; i < points.length - 1; i++) {
        const slope = (points[i + 1].y - points[i].y) / 10;
        if (slope === 0) {
          assert.equal(m[i], 0);
          assert.equal(m[i + 1], 0);
          continue;
        }
        const [a, b] = [m[i] / slope, m[i + 1] / slope];
        assert.ok(a >= 0 && b >= 0 && a * a + b * b <= 9 + 1e-9, `${ys}: segment ${i}`);
        // The Bézier controls lie inside the segment's span, so the curve cannot overshoot.
        const low = Math.min(points[i].y, points[i + 1].y);
        const high = Math.max(points[i].y, points[i + 1].y);
        for (const c of [points[i].y + (m[i] * 10) / 3, points[i + 1].y - (m[i + 1] * 10) / 3]) assert.ok(c >= low - 1e-9 && c <= high + 1e-9, `${ys}: control ${c}`);
      }
    }
    assert.equal(geometry.monotonePath([{ x: 0, y: 1 }, { x: 5, y: 2 }]), "M0,1L5,2");
  });

  test("the pace line repeats the value before a bucket without words or seconds", () => {
    const bucket = (words, secs) => ({ words, secs, sessions: 1 });
    assert.deepEqual(model.paceLine([bucket(0, 0), bucket(120, 60), bucket(10, 0)], 90), [90, 120, 120]);
    assert.deepEqual(model.paceLine([bucket(0, 0), bucket(0, 30)], 80), [80, 80]);
    assert.deepEqual(model.savedLine([bucket(40, 120), bucket(400, 60)]), [0, 8]);
  });
});
