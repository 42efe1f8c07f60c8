import { cleanup, fireEvent, render, screen, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ProgressReport } from "../../api";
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

function show(props: Partial<ProgressScreenProps> & { answer?: Promise<unknown> } = {}) {
  const { answer = Promise.resolve(report), ...rest } = props;
  const api = { apiGetResults: vi.fn(() => answer as Promise<ProgressReport>) };
  const handlers = { onGoToLogin: vi.fn(), onGoToLesson: vi.fn(), onBackToTraining: vi.fn() };
  render(
    <ProgressScreen
      loggedIn={true}
      username="anna"
      noteNomenclature="anglo"
      api={api}
      {...handlers}
      {...rest}
    />,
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
    expect(item.textContent).toContain("HighDo");
    expect(item.textContent).toContain("Bb · dominant7 · 3oct");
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
    expect(rowTexts(screen.getByRole("table", { name: "By Mode" }))).toEqual([
      ["Unspecified", "1", "100%", "—", "Mastered"],
    ]);
    const item = screen.getByRole("listitem");
    expect(item.querySelector(".progress-recent-time")?.textContent).toBe("—");
    expect(item.querySelector(".progress-recent-detail")).toBeNull();
  });

  it("reads the report when the user logs in while the screen is shown", async () => {
    const api = { apiGetResults: vi.fn(() => Promise.resolve(report)) };
    const screenWith = (loggedIn: boolean) => (
      <ProgressScreen
        loggedIn={loggedIn}
        username="anna"
        noteNomenclature="latin"
        api={api}
        onGoToLogin={() => {}}
        onGoToLesson={() => {}}
        onBackToTraining={() => {}}
      />
    );
    const { rerender } = render(screenWith(false));
    expect(api.apiGetResults).not.toHaveBeenCalled();
    rerender(screenWith(true));
    await screen.findByRole("table", { name: "By Lesson" });
    expect(api.apiGetResults).toHaveBeenCalledOnce();
  });
});
