import { act, cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { UserSettings } from "../../api";
import { settingsPatienceMs, useSettings } from "./SettingsProvider";
import { withProviders } from "./testing/providers";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const stored: UserSettings = {
  defaultLevel: 2,
  iterationsPerLevel: 12,
  responseTimeSeconds: 9,
  noteNomenclature: "anglo",
  dailyGoal: 30,
};

const settle = () => new Promise((r) => setTimeout(r, 0));

function Settled() {
  const { settled, iterationsPerLevel } = useSettings();
  return <p data-testid="settled">{`${settled} ${iterationsPerLevel}`}</p>;
}

describe("SettingsProvider", () => {
  it.each([
    ["kept", (answer: { resolve: (s: UserSettings) => void }) => answer.resolve(stored), "true 12"],
    ["failed", (answer: { reject: (e: Error) => void }) => answer.reject(new Error("offline")), "true null"],
  ] as const)(
    "settles a logged-in user's settings only once their first read has ended (%s)",
    async (_, end, after) => {
      let answer!: { resolve: (s: UserSettings) => void; reject: (e: Error) => void };
      const api = {
        apiGetSettings: () => new Promise<UserSettings>((resolve, reject) => (answer = { resolve, reject })),
      };
      render(withProviders(<Settled />, { api, loggedIn: true, settingsOwner: true }));
      await settle();
      expect(screen.getByTestId("settled").textContent).toBe("false null");
      end(answer);
      await settle();
      expect(screen.getByTestId("settled").textContent).toBe(after);
    },
  );

  it("offers Start with the settings in force when the read does not answer", async () => {
    vi.useFakeTimers();
    const api = { apiGetSettings: () => new Promise<UserSettings>(() => undefined) };
    render(withProviders(<Settled />, { api, loggedIn: true, settingsOwner: true }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(settingsPatienceMs - 1);
    });
    expect(screen.getByTestId("settled").textContent).toBe("false null");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(screen.getByTestId("settled").textContent).toBe("true null");
  });

  it("is settled at once for a user who is not logged in", async () => {
    render(withProviders(<Settled />, { loggedIn: false, settingsOwner: true }));
    await settle();
    expect(screen.getByTestId("settled").textContent).toBe("true null");
  });
});
