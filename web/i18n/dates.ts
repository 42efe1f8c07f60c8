// Dates and times in the interface language, in the web view's local time zone.
import type { LanguageCode } from "./languages";

/** The locale each language's texts are written for (the Portuguese is Brazil's). */
const dateLocales: Readonly<Record<LanguageCode, string>> = { en: "en-US", it: "it-IT", pt: "pt-BR" };

// ICU puts narrow, thin and no-break spaces around AM/PM and range dashes; plain ones read the same
// in every engine.
const plainSpaces = (text: string) => text.replace(/[\u2009\u202f\u00a0]/g, " ");

/** A moment as month, day and time: "Mar 5, 3:07 PM", "5 mar, 15:07", "5 de mar., 15:07". */
export function formatMoment(moment: Date, lang: LanguageCode): string {
  const format = new Intl.DateTimeFormat(dateLocales[lang], {
    month: "short",
    day: "numeric",
    hour: "numeric",
    minute: "2-digit",
  });
  return plainSpaces(format.format(moment));
}

/** A calendar date YYYY-MM-DD, read as that day wherever the user is. */
function calendarDay(date: string): Date {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d, 12));
}

function dayFormat(lang: LanguageCode, withYear: boolean): Intl.DateTimeFormat {
  return new Intl.DateTimeFormat(dateLocales[lang], {
    timeZone: "UTC",
    month: "short",
    day: "numeric",
    ...(withYear ? { year: "numeric" } : {}),
  });
}

/** A calendar date as month and day ("Mar 5", "5 mar"), with the year when asked. */
export function formatDay(date: string, lang: LanguageCode, withYear = false): string {
  return plainSpaces(dayFormat(lang, withYear).format(calendarDay(date)));
}

/** The days from `first` to `last`: "Dec 6 – 19", "06–19 dic"; the years are named when they differ. */
export function formatDayRange(first: string, last: string, lang: LanguageCode): string {
  const withYear = first.slice(0, 4) !== last.slice(0, 4);
  return plainSpaces(dayFormat(lang, withYear).formatRange(calendarDay(first), calendarDay(last)));
}
