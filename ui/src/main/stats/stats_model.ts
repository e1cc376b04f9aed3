// What the Stats view draws for a period, built from the five answers: the buckets of the
// figures, the chart's slots and average line, and the texts that name the period.

import { shortNumber, timeSavedWords } from "./stats_format";
import { trailingMean } from "./chart_geometry";
import { daySlots, hourSlots, shortMonthDay, weekSlots, type DailyActivity, type HourlyActivity, type Period, type Slot } from "./stats_slots";

export interface DashboardStats {
  total_words: number;
  time_saved_minutes: number;
  average_wpm: number;
  total_sessions: number;
  active_days: number;
  active_days_streak: number;
  best_streak: number;
}

export interface PeriodStats {
  total_words: number;
  total_sessions: number;
  average_wpm: number;
  time_saved_minutes: number;
}

export interface AppUsage {
  app_name: string;
  word_count: number;
  session_count: number;
}

export interface StatsAnswers {
  stats: DashboardStats;
  apps: AppUsage[];
  daily: DailyActivity[];
  previous: PeriodStats | null;
  hourly: HourlyActivity[];
}

export const PERIODS: readonly { period: Period; label: string; days: number | null; dailyDays: number }[] = [
  { period: "today", label: "Today", days: 1, dailyDays: 7 },
  { period: "7d", label: "7d", days: 7, dailyDays: 7 },
  { period: "30d", label: "30d", days: 30, dailyDays: 30 },
  { period: "all", label: "All", days: null, dailyDays: 36500 },
];

export const periodDays = (period: Period) => PERIODS.find((entry) => entry.period === period)!;

export interface ChartModel {
  title: string;
  subtitle: string;
  lineName: string;
  unit: "hour" | "day" | "week";
  slots: Slot[];
  // Slots past this index are not drawn (the hours after now).
  drawn: number;
  average: { values: number[]; legend: string; tooltip: string } | null;
}

export interface StatsModel {
  days: Slot[];
  buckets: Slot[];
  chart: ChartModel;
  firstDay: Date;
}

function dateOf(key: string): Date {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y, m - 1, d);
}

export function sinceText(first: Date, now: Date): string {
  const options: Intl.DateTimeFormatOptions =
    first.getFullYear() === now.getFullYear() ? { month: "long", day: "numeric" } : { month: "long", day: "numeric", year: "numeric" };
  return `since ${first.toLocaleDateString(undefined, options)}`;
}

export function periodPhrase(period: Period, first: Date, now: Date): string {
  if (period === "today") return "today";
  if (period === "7d") return "in the last 7 days";
  if (period === "30d") return "in the last 30 days";
  return sinceText(first, now);
}

export const COMPARISON_PHRASE: Record<Exclude<Period, "all">, string> = {
  today: "yesterday at this time",
  "7d": "the 7 days before",
  "30d": "the 30 days before",
};

export function buildStatsModel(period: Period, answers: StatsAnswers, now: Date): StatsModel {
  const entry = periodDays(period);
  const days = daySlots(answers.daily, period === "all" ? null : entry.dailyDays, now);
  const firstDay = days.length > 0 ? dateOf(days[0].key) : now;
  if (period === "today") {
    const hours = hourSlots(answers.hourly, now);
    const drawn = hours.slots.slice(0, hours.drawnUntil + 1);
    return {
      days,
      buckets: drawn,
      firstDay,
      chart: {
        title: "Words by hour",
        subtitle: `Today, ${shortMonthDay(now)}`,
        lineName: "Today",
        unit: "hour",
        slots: hours.slots,
        drawn: hours.drawnUntil,
        average: hours.usual ? { values: hours.usual, legend: "Usual day, 7 day average", tooltip: "Usual" } : null,
      },
    };
  }
  if (period === "all") {
    const weeks = weekSlots(days);
    const words = weeks.map((slot) => slot.words);
    const year = firstDay.getFullYear() === now.getFullYear() ? "" : `, ${firstDay.getFullYear()}`;
    return {
      days,
      buckets: weeks,
      firstDay,
      chart: {
        title: "Words per week",
        subtitle: `since ${shortMonthDay(firstDay)}${year}`,
        lineName: "Weekly words",
        unit: "week",
        slots: weeks,
        drawn: weeks.length - 1,
        average: weeks.length >= 2 ? { values: trailingMean(words, 4), legend: "4 week average", tooltip: "4 week avg" } : null,
      },
    };
  }
  const words = days.map((slot) => slot.words);
  const mean = words.reduce((sum, n) => sum + n, 0) / Math.max(1, words.length);
  return {
    days,
    buckets: days,
    firstDay,
    chart: {
      title: "Words per day",
      subtitle: days.length > 0 ? `${shortMonthDay(dateOf(days[0].key))} to ${shortMonthDay(dateOf(days[days.length - 1].key))}` : "",
      lineName: "Daily words",
      unit: "day",
      slots: days,
      drawn: days.length - 1,
      average:
        period === "7d"
          ? { values: words.map(() => mean), legend: `Average ${shortNumber(mean)}/day`, tooltip: "Average" }
          : { values: trailingMean(words, 7), legend: "7 day average", tooltip: "7 day avg" },
    },
  };
}

export function headline(period: Period, stats: DashboardStats, first: Date, now: Date): { before: string; words: string; middle: string; saved: string | null; after: string } {
  const phrase = periodPhrase(period, first, now);
  const words = stats.total_words;
  if (words <= 0) return { before: `Nothing dictated ${period === "today" ? "yet today" : phrase}.`, words: "", middle: "", saved: null, after: "" };
  const count = `${words >= 1000 ? shortNumber(words) : words.toLocaleString()} ${words === 1 ? "word" : "words"}`;
  if (stats.time_saved_minutes >= 1) {
    return { before: "You spoke ", words: count, middle: ` ${phrase}, about `, saved: timeSavedWords(stats.time_saved_minutes), after: " you did not spend typing." };
  }
  return { before: "You spoke ", words: count, middle: ` ${phrase}.`, saved: null, after: "" };
}

// The pace of each bucket with words and seconds; the others repeat the value before them, the
// first the average.
export function paceLine(buckets: readonly Slot[], average: number): number[] {
  const values: number[] = [];
  let last = average;
  for (const slot of buckets) {
    if (slot.secs > 0 && slot.words > 0) last = slot.words / (slot.secs / 60);
    values.push(last);
  }
  return values;
}

// The running total of minutes saved over the buckets, each point at least 0.
export function savedLine(buckets: readonly Slot[]): number[] {
  let total = 0;
  return buckets.map((slot) => {
    total += slot.words / 40 - slot.secs / 60;
    return Math.max(0, total);
  });
}
