import { describe, expect, it } from "vitest";
import { fillSessionSummary } from "./sessionSummary";
import { translator } from "./languageContext";

const values = { count: 10, level: "Level 2 — Lesson 3", correct: 9, attempts: 12 };

describe("fillSessionSummary", () => {
  it.each([
    ["en", "You completed 10 exercises at Level 2 — Lesson 3: 9 correct, 12 total attempts."],
    ["it", "Hai completato 10 esercizi al Level 2 — Lesson 3: 9 corretti, 12 tentativi totali."],
    ["pt", "Você completou 10 exercícios no Level 2 — Lesson 3: 9 corretos, 12 tentativas totais."],
  ] as const)("fills every placeholder of the %s text", (lang, expected) => {
    expect(fillSessionSummary(translator(lang)("sessionSummary"), values)).toBe(expected);
  });

  it("substitutes plain text for the first occurrence of each placeholder", () => {
    const text = "{attempts}/{correct}/{level}/{count}/{count}";
    expect(fillSessionSummary(text, { count: 0, level: "$& $1 $$", correct: 7, attempts: 1000000 })).toBe(
      "1000000/7/$& $1 $$/0/{count}",
    );
  });
});
