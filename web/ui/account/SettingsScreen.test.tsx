import { cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { ApiError, type UserSettings } from "../../api";
import { LanguageContext, translator, type LanguageCode } from "../../i18n";
import { useSettings } from "../shell/SettingsProvider";
import { withProviders } from "../shell/testing/providers";
import { SettingsScreen } from "./SettingsScreen";

afterEach(cleanup);

const stored: UserSettings = {
  defaultLevel: 3,
  iterationsPerLevel: 20,
  responseTimeSeconds: 8,
  noteNomenclature: "anglo",
  dailyGoal: 30,
};

const settle = () => new Promise((r) => setTimeout(r, 0));

/** The screen over a fake server whose read and saves are answered as the test says. */
async function open(read: () => Promise<UserSettings>, lang: LanguageCode = "en") {
  const saves: { body: UserSettings; answer: (failure?: unknown) => void }[] = [];
  const api = {
    apiGetSettings: read,
    apiPutSettings: (body: UserSettings) =>
      new Promise<void>((resolve, reject) => {
        saves.push({ body, answer: (failure) => (failure === undefined ? resolve() : reject(failure)) });
      }),
  };
  const view = (code: LanguageCode) => (
    <LanguageContext.Provider value={{ lang: code, setLang: () => {}, t: translator(code) }}>
      {withProviders(<SettingsScreen />, { api, loggedIn: true, settingsOwner: true })}
    </LanguageContext.Provider>
  );
  const { rerender } = render(view(lang));
  await settle();
  const field = (id: string) => document.getElementById(id) as HTMLInputElement & HTMLSelectElement;
  const form = field("iterations").form!;
  return { saves, field, form, relabel: (code: LanguageCode) => rerender(view(code)) };
}

/** What the other screens read from the settings, beside the form. */
function InForce() {
  const { noteNomenclature, iterationsPerLevel, revision } = useSettings();
  return <p data-testid="in-force">{`${noteNomenclature} ${iterationsPerLevel} ${revision}`}</p>;
}

describe("SettingsScreen", () => {
  it("makes the saved settings the ones every other screen reads, once the server took them", async () => {
    let put: (failure?: unknown) => void = () => undefined;
    const api = {
      apiGetSettings: () => Promise.resolve(stored),
      apiPutSettings: () =>
        new Promise<void>((resolve, reject) => (put = (f) => (f ? reject(f) : resolve()))),
    };
    render(
      withProviders(
        <>
          <SettingsScreen />
          <InForce />
        </>,
        { api, loggedIn: true, settingsOwner: true },
      ),
    );
    await settle();
    const inForce = () => screen.getByTestId("in-force").textContent!.split(" ");
    const [, , revisionRead] = inForce();
    expect(inForce().slice(0, 2)).toEqual(["anglo", "20"]);

    const field = (id: string) => document.getElementById(id) as HTMLInputElement & HTMLSelectElement;
    fireEvent.input(field("iterations"), { target: { value: "7" } });
    fireEvent.change(field("noteNomenclature"), { target: { value: "latinMono" } });
    fireEvent.submit(field("iterations").form!);
    put(new ApiError("Invalid settings"));
    await settle();
    expect(inForce()).toEqual(["anglo", "20", revisionRead]);

    fireEvent.submit(field("iterations").form!);
    expect(inForce()).toEqual(["anglo", "20", revisionRead]);
    put();
    await settle();
    expect(inForce()).toEqual(["latinMono", "7", String(Number(revisionRead) + 1)]);
  });

  it("shows the stored settings and saves the edited ones", async () => {
    const { saves, field, form } = await open(() => Promise.resolve(stored));
    expect([field("defaultLevel").value, field("iterations").value, field("responseTime").value]).toEqual([
      "3",
      "20",
      "8",
    ]);
    expect(field("noteNomenclature").value).toBe("anglo");
    expect(field("dailyGoal").value).toBe("30");
    expect([field("dailyGoal").min, field("dailyGoal").max]).toEqual(["0", "500"]);
    expect(screen.getByText(/^How many exercises a day meet your goal/)).toBeTruthy();

    fireEvent.input(field("iterations"), { target: { value: "2" } });
    fireEvent.input(field("dailyGoal"), { target: { value: "0" } });
    fireEvent.change(field("defaultLevel"), { target: { value: "5" } });
    fireEvent.submit(form);
    expect(screen.getByRole("button", { name: "Saving\u2026" })).toHaveProperty("disabled", true);
    fireEvent.submit(form);
    expect(saves.map((s) => s.body)).toEqual([
      { ...stored, defaultLevel: 5, iterationsPerLevel: 2, dailyGoal: 0 },
    ]);

    saves[0].answer();
    await settle();
    expect(screen.getByRole("status").textContent).toBe("Settings saved!");
    expect(screen.getByRole("button", { name: "Save Settings" })).toHaveProperty("disabled", false);
  });

  it("shows the initial values when the settings cannot be read", async () => {
    const { field } = await open(() => Promise.reject(new ApiError("Not logged in")));
    expect(screen.getByRole("status").textContent).toBe("");
    expect([field("defaultLevel").value, field("iterations").value, field("responseTime").value]).toEqual([
      "1",
      "10",
      "10",
    ]);
    expect(field("noteNomenclature").value).toBe("latin");
  });

  it("stores an emptied number field as 0 and shows it", async () => {
    const { saves, field, form } = await open(() => Promise.resolve(stored));
    fireEvent.input(field("responseTime"), { target: { value: "" } });
    expect(field("responseTime").value).toBe("0");
    // Submitting past the web view's validation shows what would be sent.
    fireEvent.submit(form);
    expect(saves[0].body.responseTimeSeconds).toBe(0);
  });

  it.each<[string, unknown, string]>([
    [
      "the server's text",
      new ApiError("Invalid settings: iterationsPerLevel must be an integer from 1 to 100"),
      "Invalid settings: iterationsPerLevel must be an integer from 1 to 100",
    ],
    ["the fixed text for a failure without a message", new Error(""), "Failed to save settings"],
  ])("reports a failed save with %s", async (_, failure, shown) => {
    const { saves, form } = await open(() => Promise.resolve(stored));
    fireEvent.submit(form);
    saves[0].answer(failure);
    await settle();
    expect(screen.getByRole("status").textContent).toBe(shown);
  });

  it("labels the levels in the current language and follows a change at once", async () => {
    const { relabel } = await open(() => Promise.resolve(stored), "pt");
    const optionTexts = () =>
      screen
        .getAllByRole("option")
        .slice(0, 5)
        .map((o) => o.textContent);
    expect(optionTexts()[0]).toBe("N\u00edvel 1 \u2014 " + translator("pt")("chordModeMajor"));
    relabel("it");
    expect(optionTexts()[2]).toBe("Livello 3 \u2014 Settima di Dominante");
  });
});
