import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LanguageContext, translator } from "../../i18n";
import { defaultTrainingParameters, type NoteName, type TrainingParameters } from "../../music";
import { withProviders, type ProvidedValues } from "../shell/testing/providers";
import { ResultsScreen, type ResultsScreenProps } from "./ResultsScreen";

afterEach(cleanup);

function show(
  props: Partial<ResultsScreenProps> & Pick<ProvidedValues, "noteNomenclature" | "loggedIn"> = {},
) {
  const { noteNomenclature = "latin", loggedIn = false, ...screenProps } = props;
  const handlers = {
    onReturn: vi.fn(),
    onGoToProgress: vi.fn(),
    onPracticeMistakes: vi.fn(),
    onReturnToLesson: vi.fn(),
  };
  render(
    withProviders(
      <ResultsScreen
        totals={{ exercises: 6, correct: 5, attempts: 8, untriedTimeouts: 0 }}
        trainingParameters={defaultTrainingParameters}
        mistakes={new Map()}
        isPracticeSession={false}
        {...handlers}
        {...screenProps}
      />,
      { noteNomenclature, loggedIn },
    ),
  );
  return handlers;
}

const buttonNames = () => screen.getAllByRole("button").map((b) => b.textContent);

describe("ResultsScreen", () => {
  it("shows the figures, the missed notes by count and hands the pool on in that order", () => {
    const handlers = show({
      mistakes: new Map<NoteName, number>([
        ["Sol", 1],
        ["Re", 2],
        ["Fa", 2],
      ]),
    });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Exercise Summary");
    expect(document.activeElement).toBe(screen.getByRole("heading", { level: 1 }));
    expect(screen.getByText("Key: Do · Mode: Major · Number of Octaves: 1")).toBeTruthy();
    expect(screen.getByText(/Total exercises/).textContent).toBe("Total exercises completed: 6");
    expect(screen.getByText(/Correct answers/).textContent).toBe("Correct answers: 5");
    expect(screen.getByText(/Total attempts/).textContent).toBe("Total attempts made: 8");
    expect(screen.getByText(/Success Rate/).textContent).toBe("Success Rate: 63%");
    expect(screen.getByText(/^Keep practicing!/)).toBeTruthy();
    const rows = screen.getAllByRole("listitem").map((li) => li.textContent);
    expect(rows).toEqual(["Re2×", "Fa2×", "Sol1×"]);
    expect(buttonNames()).toEqual(["Practice Mistaken Notes", "Return to Training Page"]);
    fireEvent.click(screen.getByRole("button", { name: "Practice Mistaken Notes" }));
    expect(handlers.onPracticeMistakes).toHaveBeenCalledWith(["Re", "Fa", "Sol"]);
    fireEvent.click(screen.getByRole("button", { name: "Return to Training Page" }));
    expect(handlers.onReturn).toHaveBeenCalledOnce();
  });

  it("names missed notes in the run's key, mode and the user's nomenclature", () => {
    const minorInEb: TrainingParameters = {
      ...defaultTrainingParameters,
      key: "Eb",
      mode: "minor",
      octaves: 3,
    };
    const mistakes = new Map<NoteName, number>([
      ["Mi", 1],
      ["HighDo", 1],
      ["Do", 1],
    ]);
    show({ trainingParameters: minorInEb, noteNomenclature: "anglo", mistakes });
    // Both Do rows carry their button numbers.
    const rows = screen.getAllByRole("listitem").map((li) => li.firstElementChild?.textContent);
    expect(rows).toEqual(["Gb", "Eb 8", "Eb 1"]);
    expect(screen.getByText("Key: E♭ · Mode: Minor · Number of Octaves: 3")).toBeTruthy();
  });

  it("after a practice run continues on the new failures or returns to the lesson", () => {
    const handlers = show({ isPracticeSession: true, loggedIn: true, mistakes: new Map([["La", 1]]) });
    expect(buttonNames()).toEqual(["Continue Practicing Mistaken Notes", "Return to Lesson"]);
    fireEvent.click(screen.getByRole("button", { name: "Continue Practicing Mistaken Notes" }));
    expect(handlers.onPracticeMistakes).toHaveBeenCalledWith(["La"]);
    fireEvent.click(screen.getByRole("button", { name: "Return to Lesson" }));
    expect(handlers.onReturnToLesson).toHaveBeenCalledOnce();
  });

  it("a perfect logged-in run offers the progress screen and lists nothing", () => {
    const handlers = show({
      totals: { exercises: 200, correct: 199, attempts: 200, untriedTimeouts: 0 },
      loggedIn: true,
    });
    expect(screen.getByText(/Success Rate/).textContent).toBe("Success Rate: 100%");
    expect(screen.getByText("Perfect score! You’re ready for the next level!")).toBeTruthy();
    expect(screen.queryByRole("list")).toBeNull();
    expect(buttonNames()).toEqual(["See Your Progress", "Return to Training Page"]);
    fireEvent.click(screen.getByRole("button", { name: "See Your Progress" }));
    expect(handlers.onGoToProgress).toHaveBeenCalledOnce();
  });

  it("redraws in the current language", () => {
    render(
      <LanguageContext.Provider value={{ lang: "it", setLang: () => {}, t: translator("it") }}>
        {withProviders(
          <ResultsScreen
            totals={{ exercises: 0, correct: 0, attempts: 0, untriedTimeouts: 0 }}
            trainingParameters={defaultTrainingParameters}
            mistakes={new Map()}
            isPracticeSession={true}
            onReturn={() => {}}
            onReturnToLesson={() => {}}
          />,
          { noteNomenclature: "latin", loggedIn: false },
        )}
      </LanguageContext.Provider>,
    );
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Riepilogo degli Esercizi");
    expect(buttonNames()).toEqual(["Torna alla Lezione"]);
  });
});
