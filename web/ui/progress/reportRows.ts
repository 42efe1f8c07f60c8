// The texts of the progress report's rows, and the report itself made safe to draw.
import type { LessonSummary, LevelSummary, ModeSummary, ProgressReport, RecentExercise } from "../../api";
import { formatMoment, ModeLabelKeys, type LanguageCode, type StringKey } from "../../i18n";
import {
  keyDisplayName,
  keyDisplayNames,
  levelOfMode,
  noteOrder,
  type KeyName,
  type Mode,
  type NoteName,
  type NoteNomenclature,
} from "../../music";
import { degreeLabel } from "../degreeLabel";

const missing = "—";

/** The four lists of a report; a list that is absent or null, and null entries in one, count as none. */
export function reportLists(report: unknown): ProgressReport {
  const record = typeof report === "object" && report !== null ? (report as Record<string, unknown>) : {};
  const list = <T>(value: unknown): T[] =>
    Array.isArray(value)
      ? value.filter((entry): entry is T => typeof entry === "object" && entry !== null)
      : [];
  return {
    summary: list<LevelSummary>(record.summary),
    summaryByMode: list<ModeSummary>(record.summaryByMode),
    summaryByLesson: list<LessonSummary>(record.summaryByLesson),
    recent: list<RecentExercise>(record.recent),
  };
}

/** "unspecified" and any name outside the curriculum read as unspecified. */
export function modeLabelKey(mode: string): StringKey {
  return Object.hasOwn(ModeLabelKeys, mode)
    ? ModeLabelKeys[mode as keyof typeof ModeLabelKeys]
    : "modeUnspecified";
}

/**
 * Where a lesson row's link leads: the mode's level (1 for an unknown mode name) and the lesson.
 * Results recorded without a mode, or without a lesson number, have no lesson to go back to.
 */
export function lessonLink(
  entry: Pick<LessonSummary, "mode" | "lesson">,
): { level: number; lesson: number } | null {
  if (entry.mode === "unspecified") return null;
  if (typeof entry.lesson !== "number" || !Number.isInteger(entry.lesson)) return null;
  return { level: levelOfMode(entry.mode), lesson: entry.lesson };
}

export function lessonLabel(
  t: (key: StringKey) => string,
  entry: Pick<LessonSummary, "mode" | "lesson">,
): string {
  const lesson = entry.lesson === null || entry.lesson === undefined ? missing : String(entry.lesson);
  return `${t(modeLabelKey(entry.mode))} — ${t("lesson")} ${lesson}`;
}

/** A key the curriculum knows is named in the user's nomenclature; any other text is shown as it came. */
export function keyCell(key: string | null | undefined, nomenclature: NoteNomenclature): string {
  if (typeof key !== "string" || key === "") return missing;
  return Object.hasOwn(keyDisplayNames, key) ? keyDisplayName(key as KeyName, nomenclature) : key;
}

/** Seconds with one decimal: 2000 ms reads 2.0s. */
export function averageResponse(ms: number | null | undefined): string {
  if (typeof ms !== "number" || !Number.isFinite(ms)) return missing;
  return `${(ms / 1000).toFixed(1)}s`;
}

/** The answer's local time in the interface language ("Mar 5, 3:07 PM", "5 mar, 15:07"). */
export function recentTime(createdAt: unknown, lang: LanguageCode): string {
  if (typeof createdAt !== "string" && typeof createdAt !== "number") return missing;
  const date = new Date(createdAt);
  if (Number.isNaN(date.getTime())) return missing;
  return formatMoment(date, lang);
}

const isKnownKey = (key: unknown): key is KeyName =>
  typeof key === "string" && Object.hasOwn(keyDisplayNames, key);

/**
 * A recorded note by its display name in the user's nomenclature, in the answer's key and mode, each
 * Do with its button number; a name outside the curriculum is shown as it came.
 */
export function recentNote(
  entry: Pick<RecentExercise, "note" | "key" | "mode">,
  nomenclature: NoteNomenclature,
): string {
  const note = entry.note as NoteName;
  if (typeof entry.note !== "string" || !noteOrder.includes(note)) return String(entry.note ?? missing);
  const keyKnown = isKnownKey(entry.key);
  // Letter names need the key; without a known one the degree itself is the honest name.
  if (!keyKnown && nomenclature === "anglo") return degreeLabel(note, "latin", "C", "major");
  const mode =
    typeof entry.mode === "string" && Object.hasOwn(ModeLabelKeys, entry.mode)
      ? (entry.mode as Mode)
      : "major";
  return degreeLabel(note, nomenclature, keyKnown ? (entry.key as KeyName) : "C", mode);
}

/** "B♭ · Dominant 7 · 3 oct" from the parts that are there, by display name; none at all gives null. */
export function recentDetail(
  t: (key: StringKey) => string,
  entry: Pick<RecentExercise, "key" | "mode" | "octaves">,
  nomenclature: NoteNomenclature,
): string | null {
  const present = (value: unknown): value is string | number =>
    (typeof value === "string" && value !== "") || typeof value === "number";
  const parts: string[] = [];
  if (present(entry.key)) parts.push(keyCell(String(entry.key), nomenclature));
  if (present(entry.mode)) parts.push(t(modeLabelKey(String(entry.mode))));
  if (present(entry.octaves)) {
    const spread = entry.octaves === "all" ? t("octavesAll") : String(entry.octaves);
    parts.push(`${spread} ${t("octaveAbbrev")}`);
  }
  return parts.length > 0 ? parts.join(" · ") : null;
}

export type Outcome = "correct" | "timedOut" | "incorrect";

export function recentOutcome(entry: Pick<RecentExercise, "correct" | "timedOut">): Outcome {
  if (entry.correct === true) return "correct";
  return entry.timedOut === true ? "timedOut" : "incorrect";
}
