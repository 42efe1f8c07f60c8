import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { formatDay, formatDayRange, formatMoment } from "./dates";

describe("dates in the interface language", () => {
  let savedTz: string | undefined;
  beforeAll(() => {
    savedTz = process.env.TZ;
    process.env.TZ = "America/New_York";
  });
  afterAll(() => {
    process.env.TZ = savedTz;
  });

  it.each([
    ["2024-03-05T20:07:00Z", "en", "Mar 5, 3:07 PM"],
    ["2024-03-05T20:07:00Z", "it", "5 mar, 15:07"],
    ["2024-03-05T20:07:00Z", "pt", "5 de mar., 15:07"],
    // Local time: past midnight in UTC is still the evening before in New York.
    ["2024-01-01T04:59:00Z", "en", "Dec 31, 11:59 PM"],
    ["2024-01-01T04:59:00Z", "it", "31 dic, 23:59"],
    ["2024-07-04T04:05:00Z", "en", "Jul 4, 12:05 AM"],
  ] as const)("%s in %s reads %s", (iso, lang, text) => {
    expect(formatMoment(new Date(iso), lang)).toBe(text);
  });

  it.each([
    ["2024-12-05", "en", "Dec 5"],
    ["2024-12-05", "it", "5 dic"],
    ["2024-12-05", "pt", "5 de dez."],
  ] as const)("writes the calendar day %s in %s as %s, whatever the time zone", (date, lang, text) => {
    expect(formatDay(date, lang)).toBe(text);
  });

  it.each([
    ["2024-12-06", "2024-12-19", "en", "Dec 6 – 19"],
    ["2024-12-06", "2024-12-19", "it", "06–19 dic"],
    ["2024-11-25", "2024-12-19", "en", "Nov 25 – Dec 19"],
    ["2024-11-25", "2024-12-19", "pt", "25 de nov. – 19 de dez."],
    ["2024-09-23", "2025-03-20", "en", "Sep 23, 2024 – Mar 20, 2025"],
  ] as const)("names the span %s to %s in %s: %s", (first, last, lang, text) => {
    expect(formatDayRange(first, last, lang)).toBe(text);
  });
});
