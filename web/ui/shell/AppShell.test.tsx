import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { createSessionState, type ApiClient, type UserSettings } from "../../api";
import type { EngineSynth } from "../../music";
import { AppShell } from "./AppShell";
import type { ThemeEnvironment } from "./theme";

const settings: UserSettings = {
  defaultLevel: 2,
  iterationsPerLevel: 5,
  responseTimeSeconds: 8,
  noteNomenclature: "anglo",
};

function fakeApi(overrides: Partial<ApiClient> = {}): ApiClient {
  return {
    apiRegister: vi.fn(async () => undefined),
    apiLogin: vi.fn(async () => undefined),
    apiLogout: vi.fn(async () => undefined),
    apiSession: vi.fn(async () => ({ loggedIn: true, username: "anna" })),
    apiGetSettings: vi.fn(async () => settings),
    apiPutSettings: vi.fn(async () => undefined),
    apiPostResult: vi.fn(async () => undefined),
    apiGetResults: vi.fn(async () => ({ summary: [], summaryByMode: [], summaryByLesson: [], recent: [] })),
    apiGetDaily: vi.fn(async () => ({ days: [] })),
    apiGetConfusion: vi.fn(async () => ({
      mode: "major" as const,
      lesson: null,
      answers: 0,
      recorded: 0,
      degrees: [],
      rows: [],
    })),
    apiImportResults: vi.fn(async () => ({ added: 0, duplicates: 0, refused: 0, firstRefusal: null })),
    ...overrides,
  };
}

const silentSynth: EngineSynth = {
  playChord: () => undefined,
  playTonic: () => undefined,
  playChordNotes: () => undefined,
  playNote: () => undefined,
};
const memoryTheme: ThemeEnvironment = {
  read: () => "light",
  write: () => undefined,
  prefersDark: () => false,
};
const memoryLanguage = { getItem: () => null, setItem: () => undefined };

function renderShell(api: ApiClient) {
  return render(
    <AppShell
      api={api}
      session={createSessionState(api)}
      synth={silentSynth}
      themeEnvironment={memoryTheme}
      languageStorage={memoryLanguage}
    />,
  );
}

afterEach(cleanup);

describe("the application shell", () => {
  it("shows only its tinted area until the session check has answered", async () => {
    let answer: (value: { loggedIn: boolean }) => void = () => undefined;
    const api = fakeApi({ apiSession: () => new Promise((resolve) => (answer = resolve)) });
    const { container } = renderShell(api);
    expect(container.querySelector(".app-shell")).not.toBeNull();
    expect(container.querySelector("header, main, footer")).toBeNull();
    answer({ loggedIn: false });
    await screen.findByRole("button", { name: "Log In / Register" });
    expect(container.querySelector("main")).not.toBeNull();
    expect(api.apiGetSettings).not.toHaveBeenCalled();
  });

  it("reads a logged-in user's settings at start and again on every return home", async () => {
    const api = fakeApi();
    renderShell(api);
    await screen.findByText("Hi, anna");
    await waitFor(() => expect(api.apiGetSettings).toHaveBeenCalledTimes(1));
    fireEvent.click(screen.getByRole("button", { name: "User Manual" }));
    fireEvent.click(screen.getByRole("button", { name: "Pitchwell 1" }));
    await waitFor(() => expect(api.apiGetSettings).toHaveBeenCalledTimes(2));
  });

  it("stays logged in on the same view when the logout fails, and goes home logged out when it succeeds", async () => {
    let fail = true;
    const api = fakeApi({
      apiLogout: vi.fn(async () => {
        if (fail) throw new Error("offline");
      }),
    });
    renderShell(api);
    fireEvent.click(await screen.findByRole("button", { name: "User Manual" }));
    fireEvent.click(screen.getByRole("button", { name: "Log Out" }));
    await waitFor(() => expect(api.apiLogout).toHaveBeenCalledTimes(1));
    expect(screen.getByText("Hi, anna")).toBeDefined();
    expect(screen.getByRole("button", { name: "User Manual" }).className).toContain("tab-active");

    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Log Out" }));
    await screen.findByRole("button", { name: "Log In / Register" });
    expect(screen.getByRole("button", { name: "User Manual" }).className).not.toContain("tab-active");
    expect(screen.getByRole("button", { name: "Pitchwell 1" }).className).toContain("product-active");
  });

  it("switches the language of every text at once", async () => {
    renderShell(fakeApi({ apiSession: async () => ({ loggedIn: false }) }));
    fireEvent.click(await screen.findByRole("button", { name: "IT" }));
    expect(screen.getByRole("button", { name: "Accedi / Registrati" })).toBeDefined();
    expect(screen.getByRole("button", { name: "IT" }).getAttribute("aria-pressed")).toBe("true");
    expect(document.documentElement.lang).toBe("it");
  });
});
