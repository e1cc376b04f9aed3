// The Stats view: the period switch, the headline, four figures with their small drawings and
// comparisons, the main chart, the streak and the top sources.

import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../shared/backend";
import { useSubscribed } from "../../shared/backend_hooks";
import { AppAvatar, HelpButton, KeyCaps } from "../../shared/components";
import { Glyph } from "../../shared/icons";
import { errorText, hotkeyLabels } from "../../shared/format";
import type { ViewProps } from "../slots";
import { ActivityChart } from "./activity_chart";
import { cellStrength, comparisonBadge, plural, shareText, shortNumber, stripMedian, timeSavedFigure, type Trend } from "./stats_format";
import {
  buildStatsModel,
  COMPARISON_PHRASE,
  headline,
  paceLine,
  PERIODS,
  periodDays,
  savedLine,
  sinceText,
  type StatsAnswers,
} from "./stats_model";
import { dayKey, type Period, type Slot } from "./stats_slots";

async function loadAnswers(period: Period): Promise<StatsAnswers> {
  const { days, dailyDays } = periodDays(period);
  const [stats, apps, daily, previous, hourly] = await Promise.all([
    invoke<StatsAnswers["stats"]>("get_dashboard_stats", { days }),
    invoke<StatsAnswers["apps"]>("get_top_apps", { days, limit: 5 }),
    invoke<StatsAnswers["daily"]>("get_daily_activity", { days: dailyDays }),
    period === "all" ? Promise.resolve(null) : invoke<StatsAnswers["previous"]>("get_previous_period_stats", { days }).catch(() => null),
    period === "today" ? invoke<StatsAnswers["hourly"]>("get_hourly_activity", { days: 8 }).catch(() => []) : Promise.resolve([]),
  ]);
  return { stats, apps: Array.isArray(apps) ? apps : [], daily: Array.isArray(daily) ? daily : [], previous, hourly: Array.isArray(hourly) ? hourly : [] };
}

function Sparkline({ values, kind }: { values: number[]; kind: "fill" | "dashed" | "bars" | "pace" }) {
  const width = 200;
  const height = 34;
  if (values.length === 0) return <svg class="st-spark" viewBox={`0 0 ${width} ${height}`} aria-hidden="true" />;
  if (kind === "bars") {
    const top = Math.max(1, ...values);
    const bar = width / values.length;
    return (
      <svg class="st-spark" viewBox={`0 0 ${width} ${height}`} aria-hidden="true">
        {values.map((value, i) => (
          <rect key={i} x={i * bar + 1} width={Math.max(1, bar - 2)} y={height - (value / top) * height} height={(value / top) * height} class={i === values.length - 1 ? "st-bar" : "st-bar faded"} />
        ))}
      </svg>
    );
  }
  const low = kind === "pace" ? 0.9 * Math.min(...values) : 0;
  const high = kind === "pace" ? 1.1 * Math.max(...values) : Math.max(...values);
  const span = high - low || 1;
  const x = (i: number) => (values.length === 1 ? 0 : (i / (values.length - 1)) * width);
  const y = (value: number) => (high === low ? height / 2 : height - ((value - low) / span) * height);
  const line = values.length === 1 ? `M0,${y(values[0])}L${width},${y(values[0])}` : values.map((value, i) => `${i === 0 ? "M" : "L"}${x(i)},${y(value)}`).join("");
  return (
    <svg class="st-spark" viewBox={`0 0 ${width} ${height}`} aria-hidden="true">
      {kind === "fill" ? <path d={`${line}L${width},${height}L0,${height}Z`} class="st-area" /> : null}
      <path d={line} class="st-line" stroke-dasharray={kind === "dashed" ? "3 3" : undefined} />
    </svg>
  );
}

function Badge({ trend, neutral = false, text }: { trend?: Trend | null; neutral?: boolean; text?: string }) {
  if (text) return <span class="st-badge">{text}</span>;
  if (!trend) return null;
  const arrow = trend.kind === "up" ? "↑ " : trend.kind === "down" ? "↓ " : "";
  return (
    <span class={`st-badge ${neutral ? "neutral" : trend.kind}`} title={trend.tooltip}>
      {arrow}
      {trend.text}
    </span>
  );
}

export function StatsView({ shell }: ViewProps) {
  const settings = useSubscribed(shell.store, (state) => state.settings);
  const [period, setPeriod] = useState<Period>("today");
  // The shown answers with the period they were asked for.
  const [shown, setShown] = useState<{ period: Period; answers: StatsAnswers } | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    const mine = ++latest.current;
    loadAnswers(period).then(
      (answers) => mine === latest.current && setShown({ period, answers }),
      (error) => console.error("Failed to load stats:", errorText(error)),
    );
    return () => {
      latest.current += 1;
    };
  }, [period]);

  const header = (sessions: number | null) => (
    <header class="st-head">
      <h2>Overview</h2>
      <HelpButton topic="stats" label="Stats" />
      {sessions !== null ? <span class="mt-muted">{`${sessions.toLocaleString()} ${plural(sessions, "session")}`}</span> : null}
      <div class="mt-radio-group st-periods" role="radiogroup" aria-label="Period">
        {PERIODS.map((entry) => (
          <button key={entry.period} type="button" role="radio" aria-checked={period === entry.period} class={`mt-button${period === entry.period ? " on" : ""}`} onClick={() => setPeriod(entry.period)}>
            {entry.label}
          </button>
        ))}
      </div>
    </header>
  );

  if (!shown) {
    return (
      <section class="st" aria-label="Stats">
        {header(null)}
        <div class="st-spinner" role="status" aria-label="Loading stats" />
      </section>
    );
  }
  const { answers } = shown;
  const { stats } = answers;
  if (stats.total_words === 0 && stats.total_sessions === 0 && stats.best_streak === 0) {
    return (
      <section class="st" aria-label="Stats">
        {header(stats.total_sessions)}
        <div class="st-empty">
          <strong>Your stats will appear here</strong>
          <span>
            Start dictating to see your word count, time saved, WPM, and streak. Try pressing <KeyCaps labels={hotkeyLabels(settings.hotkey)} /> from any app.
          </span>
        </div>
      </section>
    );
  }

  const now = new Date();
  const shownPeriod = shown.period;
  const model = buildStatsModel(shownPeriod, answers, now);
  const since = sinceText(model.firstDay, now);
  const phrase = shownPeriod === "all" ? null : COMPARISON_PHRASE[shownPeriod];
  const badge = (current: number, previous: number | undefined) => (phrase ? comparisonBadge(current, previous, phrase) : null);
  const line = headline(shownPeriod, stats, model.firstDay, now);
  const saved = timeSavedFigure(stats.time_saved_minutes);

  return (
    <section class="st" aria-label="Stats">
      {header(stats.total_sessions)}
      <p class="st-headline">
        {line.before}
        {line.words ? <strong>{line.words}</strong> : null}
        {line.middle}
        {line.saved ? <strong>{line.saved}</strong> : null}
        {line.after}
      </p>
      <div class="st-figures">
        <Figure title="Words" value={shortNumber(stats.total_words)} badge={shownPeriod === "all" ? <Badge text={since} /> : <Badge trend={badge(stats.total_words, answers.previous?.total_words)} />}>
          <Sparkline values={model.buckets.map((slot) => slot.words)} kind="fill" />
        </Figure>
        <Figure
          title="Time saved vs typing"
          tooltip="Estimated against typing the same words at 40 words per minute"
          value={saved.value}
          unit={saved.unit}
          badge={shownPeriod === "all" ? <Badge text="at 40 wpm" /> : <Badge trend={badge(stats.time_saved_minutes, answers.previous?.time_saved_minutes)} />}
        >
          <Sparkline values={savedLine(model.buckets)} kind="dashed" />
        </Figure>
        <Figure title="Speaking pace" value={String(Math.round(stats.average_wpm))} unit="wpm" badge={shownPeriod === "all" ? null : <Badge neutral trend={badge(stats.average_wpm, answers.previous?.average_wpm)} />}>
          {stats.average_wpm > 0 ? <Sparkline values={paceLine(model.buckets, stats.average_wpm)} kind="pace" /> : null}
        </Figure>
        <Figure title="Sessions" value={stats.total_sessions.toLocaleString()} badge={shownPeriod === "all" ? null : <Badge trend={badge(stats.total_sessions, answers.previous?.total_sessions)} />}>
          <Sparkline values={model.buckets.map((slot) => slot.sessions)} kind="bars" />
        </Figure>
      </div>
      <ActivityChart chart={model.chart} />
      <div class="st-boxes">
        <Streak period={shownPeriod} stats={stats} days={model.days} since={since} />
        <TopSources apps={answers.apps} total={stats.total_words} />
      </div>
    </section>
  );
}

function Figure(props: { title: string; tooltip?: string; value: string; unit?: string; badge: preact.ComponentChildren; children?: preact.ComponentChildren }) {
  return (
    <div class="st-figure" title={props.tooltip}>
      <div class="st-figure-head">
        <span class="mt-muted">{props.title}</span>
        {props.badge}
      </div>
      <div class="st-figure-value">
        {props.value}
        {props.unit ? <span class="st-unit">{props.unit}</span> : null}
      </div>
      {props.children}
    </div>
  );
}

const STRIP: Record<Period, { cells: number; caption: string }> = {
  today: { cells: 7, caption: "last 7 days" },
  "7d": { cells: 7, caption: "last 7 days" },
  "30d": { cells: 30, caption: "last 30 days" },
  all: { cells: 42, caption: "last 6 weeks" },
};

function Streak({ period, stats, days, since }: { period: Period; stats: StatsAnswers["stats"]; days: Slot[]; since: string }) {
  const strip = days.slice(-STRIP[period].cells);
  const median = stripMedian(strip.map((slot) => slot.words));
  const todaySlot = days.find((slot) => slot.key === dayKey(new Date()));
  const streak = stats.active_days_streak;
  const periodDaysCount = period === "today" ? 1 : period === "7d" ? 7 : period === "30d" ? 30 : days.length;
  return (
    <div class="st-box">
      <div class="st-box-head">
        <strong>Streak</strong> <span class="mt-muted">{STRIP[period].caption}</span>
      </div>
      <div class="st-streak">
        <Glyph name="flame" className="st-flame" /> {streak} {plural(streak, "day")}
        <div class="mt-muted">{streak === 0 ? "dictate today to start one" : `in a row, through ${(todaySlot?.words ?? 0) > 0 ? "today" : "yesterday"}`}</div>
      </div>
      <div class={`st-strip${period === "all" ? " two-rows" : ""}`}>
        {strip.map((slot) => (
          <span key={slot.key} class={`st-cell ${cellStrength(slot.words, median)}`} title={`${slot.label}: ${slot.words.toLocaleString()}`} />
        ))}
      </div>
      <div class="mt-muted">
        {period === "today"
          ? (todaySlot?.words ?? 0) > 0
            ? "Active today"
            : "No dictation yet today"
          : `${stats.active_days} of ${periodDaysCount} days active ${period === "all" ? since : "in this period"}`}{" "}
        · best streak {stats.best_streak} {plural(stats.best_streak, "day")}
      </div>
    </div>
  );
}

function TopSources({ apps, total }: { apps: StatsAnswers["apps"]; total: number }) {
  const first = apps[0]?.word_count ?? 0;
  return (
    <div class="st-box">
      <div class="st-box-head">
        <strong>Top sources</strong> <span class="mt-muted">words by app · share of {shortNumber(total)}</span>
      </div>
      {apps.length === 0 ? (
        <p class="mt-muted">No app data for this period yet.</p>
      ) : (
        <ul class="st-apps">
          {apps.slice(0, 5).map((app) => (
            <li key={app.app_name} title={`${app.app_name}: ${app.word_count.toLocaleString()} ${plural(app.word_count, "word")} in ${app.session_count} ${plural(app.session_count, "session")}`}>
              <AppAvatar name={app.app_name} />
              <span class="st-app-name">{app.app_name}</span>
              <span class="st-app-bar">
                <span style={{ width: `${Math.max(2, first > 0 ? (app.word_count / first) * 100 : 0)}%` }} />
              </span>
              <span>{shortNumber(app.word_count)}</span>
              <span class="mt-muted">{shareText(app.word_count, total)}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
