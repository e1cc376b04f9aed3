// The Stats view's time slots: local days, weeks cut from the end, and today's hours beside the
// usual day.

export type Period = "today" | "7d" | "30d" | "all";

export interface DailyActivity {
  date: string;
  word_count: number;
  session_count: number;
  recording_secs: number;
}

export interface HourlyActivity extends DailyActivity {
  hour: number;
}

export interface Slot {
  key: string;
  tick: string;
  label: string;
  words: number;
  sessions: number;
  secs: number;
}

const two = (n: number) => String(n).padStart(2, "0");
export const dayKey = (at: Date) => `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;

function fromKey(key: string): Date {
  const [y, m, d] = key.split("-").map(Number);
  return new Date(y, m - 1, d);
}

const addDays = (at: Date, days: number) => new Date(at.getFullYear(), at.getMonth(), at.getDate() + days);
// Made once: a date's own toLocale call builds its formatter anew each time, which over three
// years of day slots costs most of the view's drawing.
const MONTH_DAY = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric" });
const WEEKDAY_DAY = new Intl.DateTimeFormat(undefined, { weekday: "short", day: "numeric" });
const WEEKDAY_MONTH_DAY = new Intl.DateTimeFormat(undefined, { weekday: "short", month: "short", day: "numeric" });
const HOUR = new Intl.DateTimeFormat(undefined, { hour: "numeric" });
export const shortMonthDay = (at: Date) => MONTH_DAY.format(at);

// One slot per local day from the start to today; for `days` null (All) the start is the first
// row's date, or today without rows.
export function daySlots(rows: readonly DailyActivity[], days: number | null, now: Date): Slot[] {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const start = days === null ? (rows.length > 0 ? fromKey(rows[0].date) : today) : addDays(today, -(days - 1));
  const byDate = new Map(rows.map((row) => [row.date, row]));
  const shortTicks = days !== null && days <= 7;
  const slots: Slot[] = [];
  for (let at = start; at <= today; at = addDays(at, 1)) {
    const key = dayKey(at);
    const row = byDate.get(key);
    slots.push({
      key,
      tick: shortTicks ? WEEKDAY_DAY.format(at) : shortMonthDay(at),
      label: WEEKDAY_MONTH_DAY.format(at),
      words: row?.word_count ?? 0,
      sessions: row?.session_count ?? 0,
      secs: row?.recording_secs ?? 0,
    });
  }
  return slots;
}

// The day slots in groups of 7 from the end backwards: the last ends today, the first may be shorter.
export function weekSlots(days: readonly Slot[]): Slot[] {
  const weeks: Slot[] = [];
  for (let end = days.length; end > 0; end -= 7) {
    const group = days.slice(Math.max(0, end - 7), end);
    const first = fromKey(group[0].key);
    weeks.unshift({
      key: group[0].key,
      tick: shortMonthDay(first),
      label: `Week of ${shortMonthDay(first)}`,
      words: group.reduce((sum, slot) => sum + slot.words, 0),
      sessions: group.reduce((sum, slot) => sum + slot.sessions, 0),
      secs: group.reduce((sum, slot) => sum + slot.secs, 0),
    });
  }
  return weeks;
}

export interface HourSlots {
  slots: Slot[];
  // Index of the current hour's slot: the drawn part ends there.
  drawnUntil: number;
  usual: number[] | null;
}

const hourText = (hour: number) => HOUR.format(new Date(2000, 0, 1, hour));

export function hourSlots(rows: readonly HourlyActivity[], now: Date): HourSlots {
  const todayKey = dayKey(now);
  const today = new Array<HourlyActivity | undefined>(24);
  const usualSums = new Array<number>(24).fill(0);
  let earliestOther: string | null = null;
  for (const row of rows) {
    if (row.date === todayKey) today[row.hour] = row;
    else {
      usualSums[row.hour] += row.word_count;
      if (earliestOther === null || row.date < earliestOther) earliestOther = row.date;
    }
  }
  let usual: number[] | null = null;
  if (earliestOther !== null) {
    const span = Math.round((fromKey(todayKey).getTime() - fromKey(earliestOther).getTime()) / 86_400_000);
    const days = Math.max(1, span);
    usual = usualSums.map((sum) => Math.round(sum / days));
  }
  const current = now.getHours();
  let first = Math.min(6, current);
  for (let hour = 0; hour < 24; hour++) {
    if ((today[hour]?.word_count ?? 0) > 0 || (usual?.[hour] ?? 0) > 0) first = Math.min(first, hour);
  }
  const slots: Slot[] = [];
  for (let hour = first; hour < 24; hour++) {
    const row = today[hour];
    slots.push({
      key: `h${hour}`,
      tick: hourText(hour),
      label: `${hourText(hour)} to ${hourText((hour + 1) % 24)}`,
      words: row?.word_count ?? 0,
      sessions: row?.session_count ?? 0,
      secs: row?.recording_secs ?? 0,
    });
  }
  return { slots, drawnUntil: current - first, usual: usual ? usual.slice(first) : null };
}
