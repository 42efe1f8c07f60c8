import { cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ApiError,
  type ConfusionReport,
  type DailyReport,
  type ImportOutcome,
  type ProgressReport,
} from "../../api";
import type { Mode } from "../../music";
import { withProviders, type ProvidedValues } from "../shell/testing/providers";
import { ProgressScreen, type ProgressScreenProps } from "./ProgressScreen";

afterEach(cleanup);

const report: ProgressReport = {
  summary: [
    { level: 1, successPercentage: 100 },
    { level: 3, successPercentage: 80 },
  ],
  summaryByLesson: [
    {
      mode: "dominant7",
      lesson: 4,
      key: "Bb",
      exercises: 12,
      successPercentage: 60,
      avgResponseTimeMs: 2000,
      mastered: true,
    },
    {
      mode: "unspecified",
      lesson: 1,
      key: "",
      exercises: 3,
      successPercentage: 33,
      avgResponseTimeMs: null,
      mastered: false,
    },
  ],
  summaryByMode: [{ mode: "dominant7", exercises: 12, successPercentage: 60, avgResponseTimeMs: 1540 }],
  recent: [
    {
      id: 1,
      createdAt: "2024-03-05T15:07:00Z",
      level: 3,
      note: "HighDo",
      key: "Bb",
      mode: "dominant7",
      octaves: "3",
      correct: false,
      timedOut: true,
    },
  ],
};

const daily: DailyReport = {
  days: [
    { date: "2024-03-10", mode: "major", lesson: 1, exercises: 10, correct: 8, avgResponseTimeMs: 1500 },
    { date: "2024-03-10", mode: "dominant7", lesson: 4, exercises: 2, correct: 1, avgResponseTimeMs: null },
    { date: "2024-03-12", mode: "major", lesson: 1, exercises: 4, correct: 4, avgResponseTimeMs: 1200 },
  ],
};

const degrees = ["Do", "Re", "Mi", "Fa", "Sol", "La", "Si", "HighDo"] as const;

/** A confusion report of these rows' first wrong answers; other degrees asked 10 times, always right. */
function confusionReport(
  mode: Mode,
  lesson: number | null,
  rows: Partial<Record<(typeof degrees)[number], [number, Record<string, number>]>> = {},
): ConfusionReport {
  return {
    mode,
    lesson,
    answers: 80,
    recorded: 80,
    degrees: [...degrees],
    rows: degrees.map((note) => {
      const [asked, firstWrong] = rows[note] ?? [10, {}];
      return { note, asked, firstWrong, allWrong: firstWrong };
    }),
  };
}

function fakeApi(
  answer: Promise<unknown> = Promise.resolve(report),
  dailyAnswer: Promise<unknown> = Promise.resolve(daily),
  confusion: (mode: Mode, lesson: number | null) => ConfusionReport = confusionReport,
) {
  return {
    apiGetResults: vi.fn(() => answer as Promise<ProgressReport>),
    apiGetDaily: vi.fn((_days: number, _tzOffset: number) => dailyAnswer as Promise<DailyReport>),
    apiGetConfusion: vi.fn(async (mode: Mode, lesson: number | null) => confusion(mode, lesson)),
    apiImportResults: vi.fn(async (_document: unknown): Promise<ImportOutcome> => ({
      added: 3,
      duplicates: 1,
      refused: 1,
      firstRefusal: "record 5: note must be one of Do, Re, Mi, Fa, Sol, La, Si, HighDo",
    })),
  };
}

function show(
  props: Partial<ProgressScreenProps> &
    Pick<ProvidedValues, "loggedIn"> & {
      answer?: Promise<unknown>;
      dailyAnswer?: Promise<unknown>;
      confusion?: (mode: Mode, lesson: number | null) => ConfusionReport;
    } = {},
) {
  const { answer, dailyAnswer, confusion, loggedIn = true, ...rest } = props;
  const api = fakeApi(answer, dailyAnswer, confusion);
  const handlers = {
    onGoToLogin: vi.fn(),
    onGoToLesson: vi.fn(),
    onBackToTraining: vi.fn(),
    onPracticeLesson: vi.fn(),
  };
  render(
    withProviders(<ProgressScreen {...handlers} {...rest} />, {
      api,
      loggedIn,
      username: "anna",
      noteNomenclature: "anglo",
    }),
  );
  return { api, ...handlers };
}

const rowTexts = (table: HTMLElement) =>
  within(table)
    .getAllByRole("row")
    .slice(1)
    .map((row) =>
      [...row.querySelectorAll('[role="rowheader"], [role="cell"]')].map(
        (cell) => cell.querySelector(".progress-value")?.textContent ?? cell.textContent,
      ),
    );

describe("the What You Hear card", () => {
  const heard = (mode: Mode, lesson: number | null) =>
    lesson === 2
      ? confusionReport(mode, lesson, { Fa: [10, { Mi: 4, Sol: 1 }], Si: [8, { La: 6 }] })
      : confusionReport(mode, lesson, { Re: [20, { Mi: 2 }] });

  it("says what each degree is heard as, for the mode and then for one of its lessons", async () => {
    const { api, onPracticeLesson } = show({ confusion: heard });
    const card = (await screen.findByRole("heading", { name: "What You Hear" })).closest(
      ".card",
    ) as HTMLElement;
    // The first mode practised (dominant 7, with its Si♭) is chosen at first, over all its lessons.
    await within(card).findByText("Re heard as Mi: 10 % of the times Re was asked");
    expect(api.apiGetConfusion).toHaveBeenLastCalledWith("dominant7", null);
    expect(within(card).queryByRole("button", { name: /^Practise these/ })).toBeNull();

    fireEvent.change(within(card).getByLabelText("Lesson"), { target: { value: "2" } });
    await within(card).findByText("Si♭ heard as La: 75 % of the times Si♭ was asked");
    expect(api.apiGetConfusion).toHaveBeenLastCalledWith("dominant7", 2);
    expect(
      within(card)
        .getAllByRole("listitem")
        .map((item) => item.textContent),
    ).toEqual([
      "Si♭ heard as La: 75 % of the times Si♭ was asked",
      "Fa heard as Mi: 40 % of the times Fa was asked",
      "Fa heard as Sol: 10 % of the times Fa was asked",
    ]);

    // The table: a header per answer, a row per degree asked, each cell its share.
    const table = within(card).getByRole("table");
    const headers = within(table)
      .getAllByRole("columnheader")
      .map((th) => th.textContent);
    expect(headers).toEqual([
      "Degree",
      "Asked",
      ...["Do", "Re", "Mi", "Fa", "Sol", "La", "Si♭"].map((n) => `Answered as ${n}`),
    ]);
    const fa = within(table).getByRole("row", { name: /^Fa 10/ });
    expect([...fa.querySelectorAll("th, td")].map((cell) => cell.textContent)).toEqual([
      "Fa",
      "10",
      "",
      "",
      "40 %",
      "—",
      "10 %",
      "",
      "",
    ]);
    expect(fa.querySelector(".shade-3")?.textContent).toBe("40 %");

    fireEvent.click(within(card).getByRole("button", { name: "Practise these: Si♭, Fa" }));
    expect(onPracticeLesson).toHaveBeenCalledWith(3, 2, ["Si", "Fa"]);
  });

  it("names the mode's own degrees and says when nothing was heard wrongly", async () => {
    show({ confusion: (mode, lesson) => confusionReport(mode, lesson) });
    const card = (await screen.findByRole("heading", { name: "What You Hear" })).closest(
      ".card",
    ) as HTMLElement;
    fireEvent.change(within(card).getByLabelText("Mode"), { target: { value: "minor" } });
    await within(card).findByText("No wrong answers recorded here yet: every degree was heard as itself.");
    expect(
      within(within(card).getByRole("table"))
        .getAllByRole("rowheader")
        .map((th) => th.textContent),
    ).toEqual(["Do", "Re", "Mi♭", "Fa", "Sol", "La♭", "Si♭", "Do′"]);
  });
});

describe("ProgressScreen", () => {
  it("invites a visitor to log in without asking the server", () => {
    const { api, onGoToLogin, onBackToTraining } = show({ loggedIn: false });
    expect(api.apiGetResults).not.toHaveBeenCalled();
    expect(screen.getByText(/^Progress tracking is only available/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Log In / Register" }));
    fireEvent.click(screen.getByRole("button", { name: "Back to Training" }));
    expect(onGoToLogin).toHaveBeenCalledOnce();
    expect(onBackToTraining).toHaveBeenCalledOnce();
    expect(document.getElementById("your-progress-printable")).toBeNull();
  });

  it("shows loading, then the report with its ratings, tables and recent answers", async () => {
    let resolve: (r: ProgressReport) => void = () => {};
    const { onGoToLesson } = show({ answer: new Promise((r) => (resolve = r)) });
    expect(screen.getByRole("status").textContent).toBe("Loading…");
    expect(screen.queryByRole("button", { name: "Export to PDF" })).toBeNull();
    resolve(report);

    const lessons = await screen.findByRole("table", { name: "By Lesson" });
    expect(document.getElementById("your-progress-printable")).toBeTruthy();
    expect(screen.getByText("Your Progress — anna").classList.contains("only-print")).toBe(true);
    // Level 1 mastered, level 3 keep training, levels 2, 4, 5 not practised.
    expect(screen.getByRole("heading", { name: "Overall Rating" }).nextElementSibling?.textContent).toBe(
      "Keep Training",
    );
    expect(
      within(lessons)
        .getAllByRole("columnheader")
        .map((h) => h.textContent),
    ).toEqual(["Lesson", "Key", "Exercises", "Success Rate", "Avg Response", "Rating"]);
    expect(rowTexts(lessons)).toEqual([
      ["Dominant 7 — Lesson 4", "B♭", "12", "60%", "2.0s", "Mastered"],
      ["Unspecified — Lesson 1", "—", "3", "33%", "—", "Novice"],
    ]);
    expect(within(lessons).getAllByRole("button")).toHaveLength(1);
    fireEvent.click(within(lessons).getByRole("button", { name: "Dominant 7 — Lesson 4" }));
    expect(onGoToLesson).toHaveBeenCalledWith(3, 4);

    expect(rowTexts(screen.getByRole("table", { name: "By Mode" }))).toEqual([
      ["Dominant 7", "12", "60%", "1.5s", "Novice"],
    ]);
    const recent = screen.getByRole("region", { name: "Recent Exercises" });
    expect(recent.tabIndex).toBe(0);
    const item = within(recent).getByRole("listitem");
    expect(item.textContent).toContain("Level 3");
    // Display names, never the recorded identifiers: HighDo is the key's Do with button 8.
    expect(within(item).getByText("Bb 8")).toBeTruthy();
    expect(within(item).getByText("B♭ · Dominant 7 · 3 oct")).toBeTruthy();
    expect(within(item).getByText("Timed out").classList.contains("text-destructive")).toBe(true);
    expect(recent.closest(".no-print")).toBeTruthy();
  });

  it("prints the page from Export to PDF", async () => {
    const print = vi.fn();
    vi.stubGlobal("print", print);
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Export to PDF" }));
    expect(print).toHaveBeenCalledOnce();
    vi.unstubAllGlobals();
  });

  it.each([
    ["the request fails", () => Promise.reject(new Error("down"))],
    ["the summary is empty", () => Promise.resolve({ ...report, summary: [] })],
    [
      "every list is null",
      () => Promise.resolve({ summary: null, summaryByMode: null, summaryByLesson: null, recent: null }),
    ],
  ])("shows the empty card when %s", async (_name, answer) => {
    show({ answer: answer() });
    await screen.findByText("No exercises completed yet. Start training to see your progress!");
    expect(screen.queryByRole("button", { name: "Export to PDF" })).toBeNull();
    // Nothing to export, but a new account can import.
    expect(screen.queryByRole("link", { name: "Export JSON" })).toBeNull();
    expect(screen.getByRole("button", { name: "Import" })).toBeTruthy();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it("draws a report whose entries are null or whose modes are unknown", async () => {
    const odd = {
      summary: [null, { level: 9, successPercentage: 100 }],
      summaryByMode: [
        null,
        { mode: "lydian", exercises: 1, successPercentage: 100, avgResponseTimeMs: null },
      ],
      summaryByLesson: [{ ...report.summaryByLesson[0], mode: "lydian", lesson: 2 }, null],
      recent: [null, { ...report.recent[0], createdAt: "yesterday", key: null, mode: "", octaves: null }],
    };
    const { onGoToLesson } = show({ answer: Promise.resolve(odd) });
    const lessons = await screen.findByRole("table", { name: "By Lesson" });
    expect(screen.getByRole("heading", { name: "Overall Rating" }).nextElementSibling?.textContent).toBe(
      "No data",
    );
    fireEvent.click(within(lessons).getByRole("button", { name: "Unspecified — Lesson 2" }));
    expect(onGoToLesson).toHaveBeenCalledWith(1, 2);
    // A bare 100 % is no mastery: none of the mode's lessons is mastered.
    expect(rowTexts(screen.getByRole("table", { name: "By Mode" }))).toEqual([
      ["Unspecified", "1", "100%", "—", "Keep Training"],
    ]);
    const item = screen.getByRole("listitem");
    expect(item.querySelector(".progress-recent-time")?.textContent).toBe("—");
    expect(item.querySelector(".progress-recent-detail")).toBeNull();
  });

  it("reads the report when the user logs in while the screen is shown", async () => {
    const api = fakeApi();
    const screenWith = (loggedIn: boolean) =>
      withProviders(
        <ProgressScreen
          onGoToLogin={() => {}}
          onGoToLesson={() => {}}
          onBackToTraining={() => {}}
          onPracticeLesson={() => {}}
        />,
        { api, loggedIn, username: "anna", noteNomenclature: "latin" },
      );
    const { rerender } = render(screenWith(false));
    expect(api.apiGetResults).not.toHaveBeenCalled();
    rerender(screenWith(true));
    await screen.findByRole("table", { name: "By Lesson" });
    expect(api.apiGetResults).toHaveBeenCalledOnce();
  });

  describe("progress over time", () => {
    beforeEach(() => {
      vi.useFakeTimers({ toFake: ["Date"] });
      vi.setSystemTime(new Date(2024, 2, 20, 12, 0));
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    const tableRows = () =>
      [...document.querySelectorAll("#progress-chart-table tbody tr")].map((row) =>
        [...row.children].map((cell) => cell.textContent),
      );

    it("draws a card between the mode table and the recent answers, for all lessons or one", async () => {
      const { api } = show();
      const heading = await screen.findByRole("heading", { name: "Progress Over Time" });
      const card = heading.closest(".card") as HTMLElement;
      const cards = [...document.querySelectorAll("#your-progress-printable > .card")];
      expect(cards.indexOf(card)).toBe(
        cards.indexOf(screen.getByRole("table", { name: "By Mode" }).closest(".card")!) + 1,
      );
      expect(card.nextElementSibling?.classList.contains("progress-recent")).toBe(true);
      expect(card.closest(".no-print")).toBeNull();
      expect(api.apiGetDaily).toHaveBeenCalledWith(180, -new Date().getTimezoneOffset() || 0);

      const drawing = within(card).getByRole("img");
      expect(drawing.getAttribute("aria-label")).toBe(
        "Success Rate · Exercises per day — All Lessons, Mar 7 – 20",
      );
      expect(drawing.querySelectorAll(".chart-bars rect")).toHaveLength(2);
      const lesson = within(card).getByLabelText("Lesson") as HTMLSelectElement;
      expect([...lesson.options].map((o) => o.textContent)).toEqual([
        "All Lessons",
        "Major — Lesson 1",
        "Dominant 7 — Lesson 4",
      ]);

      const toggle = within(card).getByRole("button", { name: "Show table" });
      fireEvent.click(toggle);
      expect(toggle.getAttribute("aria-expanded")).toBe("true");
      expect(tableRows()).toEqual([
        ["Mar 10, 2024", "12", "75%"],
        ["Mar 12, 2024", "4", "100%"],
      ]);
      lesson.value = "dominant7|4";
      fireEvent.change(lesson);
      expect(tableRows()).toEqual([["Mar 10, 2024", "2", "50%"]]);
      expect(drawing.getAttribute("aria-label")).toContain("Dominant 7 — Lesson 4");
      fireEvent.click(within(card).getByRole("button", { name: "Hide table" }));
      expect(tableRows()).toEqual([]);
    });

    it("says so when no day has answers, and is left out when the figures cannot be read", async () => {
      show({ dailyAnswer: Promise.resolve({ days: [] }) });
      await screen.findByText("No exercises in the last 180 days.");
      expect(screen.queryByRole("img")).toBeNull();
      cleanup();

      show({ dailyAnswer: Promise.reject(new Error("Not found")) });
      await screen.findByRole("table", { name: "By Mode" });
      expect(screen.queryByRole("heading", { name: "Progress Over Time" })).toBeNull();
    });
  });

  describe("export and import", () => {
    const document_ = { format: "pitchwell-results", version: 1, results: [] };

    function chooseFile(text: string) {
      const input = document.getElementById("progress-import-file") as HTMLInputElement;
      expect(input.accept).toBe("application/json,.json");
      Object.defineProperty(input, "files", {
        configurable: true,
        value: [new File([text], "results.json", { type: "application/json" })],
      });
      fireEvent.change(input);
    }

    it("links the two downloads", async () => {
      show();
      const json = await screen.findByRole("link", { name: "Export JSON" });
      const csv = screen.getByRole("link", { name: "Export CSV" });
      expect([json.getAttribute("href"), csv.getAttribute("href")]).toEqual([
        "/api/results/export?format=json",
        "/api/results/export?format=csv",
      ]);
      // Empty, so that the server's file name is kept.
      expect([json.getAttribute("download"), csv.getAttribute("download")]).toEqual(["", ""]);
      expect(json.closest(".no-print")).toBeTruthy();
    });

    it("sends the chosen file, shows its progress and what it did, then reads the report again", async () => {
      const { api } = show();
      await screen.findByRole("table", { name: "By Lesson" });
      let finish: (outcome: ImportOutcome) => void = () => {};
      api.apiImportResults.mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)));

      fireEvent.click(screen.getByRole("button", { name: "Import" }));
      chooseFile(JSON.stringify(document_));
      const busy = await screen.findByRole("button", { name: "Importing…" });
      expect((busy as HTMLButtonElement).disabled).toBe(true);
      expect(screen.getByRole("progressbar", { name: "Importing…" })).toBeTruthy();
      expect(api.apiImportResults).toHaveBeenCalledWith(document_);

      finish({ added: 12, duplicates: 0, refused: 0, firstRefusal: null });
      const summary = await screen.findByText("Import finished — Added: 12 · Duplicates: 0 · Refused: 0");
      expect(summary.closest('[aria-live="polite"]')).toBeTruthy();
      expect(screen.queryByRole("progressbar")).toBeNull();
      expect((screen.getByRole("button", { name: "Import" }) as HTMLButtonElement).disabled).toBe(false);
      await vi.waitFor(() => expect(api.apiGetResults).toHaveBeenCalledTimes(2));
      expect(api.apiGetDaily).toHaveBeenCalledTimes(2);
      expect(screen.queryByText("Loading…")).toBeNull();
    });

    it("shows a refusal under the buttons and reads nothing again", async () => {
      const { api } = show();
      await screen.findByRole("table", { name: "By Lesson" });
      api.apiImportResults.mockRejectedValueOnce(
        new ApiError("Unsupported results file version (version must be 1 or 2)"),
      );
      chooseFile(JSON.stringify({ ...document_, version: 3 }));
      const error = await screen.findByText("Unsupported results file version (version must be 1 or 2)");
      expect(error.classList.contains("text-destructive")).toBe(true);
      expect(api.apiGetResults).toHaveBeenCalledTimes(1);
    });
  });
});
