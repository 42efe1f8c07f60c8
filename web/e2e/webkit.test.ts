// The core flows in the engine the launcher embeds: the real client on the real local server,
// in WebKitGTK's MiniBrowser driven through WebKitWebDriver.
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import { startPitchwellServer, type PitchwellServer } from "./pitchwellServer";
import { serverMissing, skipWithout } from "./prerequisites";
import { startWebKit, webkitMissing, type WebKitBrowser } from "./webkitDriver";

const skip = skipWithout([...webkitMissing(), ...serverMissing()]);

// Set to a directory to keep screenshots of the answered question and the summary.
const shotsDir = process.env.PITCHWELL_WEBKIT_SHOTS;

let server: PitchwellServer;
let browser: WebKitBrowser;

/** Waits until the page's visible text, runs of blanks read as one space, matches `pattern`. */
async function textShows(pattern: RegExp, what = String(pattern)) {
  await browser.waitFor(
    `return new RegExp(arguments[0]).test(document.body.innerText.replace(/\\s+/g, " "));`,
    { what },
    pattern.source,
  );
}

/** A visitor as new: no login cookie and nothing stored, then `stored` put in local storage. */
async function openFresh(stored: Record<string, string> = {}) {
  await browser.deleteCookies();
  await browser.goto(server.url("/robots.txt"));
  await browser.execute(
    `localStorage.clear();
     for (const [k, v] of Object.entries(arguments[0])) localStorage.setItem(k, v);`,
    stored,
  );
  await browser.goto(server.url("/"));
  await browser.waitForButton("Your Progress", { timeoutMs: 60_000 });
  // Start is offered once the session is known.
  await browser.waitFor(
    `return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Start" && !b.disabled);`,
    { what: "Start offered" },
  );
}

/** Registers from the page itself (same origin, so the session cookie is kept) and reloads. */
async function registerFromPage(username: string) {
  const status = await browser.execute<number>(
    `return fetch("/api/auth/register", {
       method: "POST",
       headers: { "Content-Type": "application/json" },
       body: JSON.stringify({ username: arguments[0], password: "webkit password" }),
     }).then((r) => r.status);`,
    username,
  );
  expect(status).toBe(201);
  await browser.goto(server.url("/"));
  await browser.waitForButton("Log Out", { timeoutMs: 60_000 });
}

function pageFetchJson<T>(path: string): Promise<T> {
  return browser.execute<T>(`return fetch(arguments[0]).then((r) => r.json());`, path);
}

describe.skipIf(skip)("the core flows in WebKitGTK", { timeout: 180_000 }, () => {
  beforeAll(async () => {
    server = await startPitchwellServer({ distDir: inject("appDistDir") });
    browser = await startWebKit({ width: 1200, height: 860 });
  });

  afterAll(async () => {
    await browser?.close();
    await server?.stop();
  });

  it("trains: Start, answers until Correct!, the staff is drawn, Quit shows the summary", async () => {
    // Without the scale on error a wrong answer leaves the question open, so trying the active
    // buttons one after another reaches the right one.
    await openFresh({ "ear-training-parameters": JSON.stringify({ playbackScaleOnError: false }) });
    await browser.waitFor(`return document.querySelectorAll(".note-button").length === 8;`, {
      what: "the eight note buttons",
    });
    // Whatever the page does from here on (sound, the staff's chunk, the worker) stays within its
    // Content-Security-Policy.
    await browser.execute(
      `window.violations = [];
       document.addEventListener("securitypolicyviolation", (e) =>
         window.violations.push(e.violatedDirective + " " + e.blockedURI));`,
    );
    await browser.click(await browser.findButton("Start"));
    const activeCount = await browser.waitFor<number>(
      `return document.querySelectorAll(".note-button.note-button-active").length;`,
      { what: "active note buttons" },
    );
    expect(activeCount).toBeGreaterThan(1);

    const correct = `return document.body.innerText.includes("Correct!");`;
    for (let i = 0; i < activeCount; i++) {
      // Found afresh each time: a render may have replaced the buttons since.
      const buttons = await browser.findAll(".note-button.note-button-active");
      await browser.click(buttons[i]);
      await textShows(new RegExp(`Total attempts: ${i + 1}\\b`), `attempt ${i + 1} counted`);
      if (await browser.execute<boolean>(correct)) break;
    }
    expect(await browser.execute<boolean>(correct)).toBe(true);
    await textShows(/Exercises completed: 1\b/);

    // Both notes of the interval: the reference Do and the answered note.
    await browser.waitFor(
      `return document.querySelectorAll(".staff-container svg .vf-notehead").length === 2;`,
      {
        timeoutMs: 60_000,
        what: "the interval staff's two noteheads",
      },
    );
    if (shotsDir) await browser.screenshot(join(shotsDir, "webkit-answer.png"));

    // A revealed question marks the right note's button and describes it.
    await browser.click(await browser.findButton("Continue"));
    await browser.click(await browser.findButton("Answer"));
    const marked = await browser.waitFor<string>(
      `const b = document.querySelector(".note-button.note-button-right");
       const d = b && document.getElementById(b.getAttribute("aria-describedby") || "");
       return d ? d.textContent : "";`,
      { what: "the marked right button" },
    );
    expect(marked).toBe("Right answer");
    expect(
      await browser.execute<number>(`return document.querySelectorAll(".note-button-wrong").length;`),
    ).toBe(0);
    if (shotsDir) await browser.screenshot(join(shotsDir, "webkit-marked.png"));

    await browser.click(await browser.findButton("Quit"));
    await textShows(/Exercise Summary/);
    await textShows(/Total exercises completed: 1\b/);
    if (shotsDir) await browser.screenshot(join(shotsDir, "webkit-results.png"));
    expect(await browser.execute<string[]>("return window.violations;")).toEqual([]);
  });

  it("draws the revealed interval on the treble clef an octave lower for C3, the plain one for C4", async () => {
    const drawings: { headTops: number[]; clefPaths: number; timeSignatures: number }[] = [];
    for (const octaveReference of ["C3", "C4"]) {
      await openFresh({ "ear-training-parameters": JSON.stringify({ octaveReference }) });
      // Lesson 1 then asks Sol.
      await browser.execute(`Math.random = () => 0.6;`);
      await browser.click(await browser.findButton("Start"));
      await browser.click(await browser.waitForButton("Answer"));
      await textShows(/Perfect 5th/);
      drawings.push(
        await browser.waitFor(
          `const svg = document.querySelector(".staff-container svg");
           const heads = svg ? Array.from(svg.querySelectorAll(".vf-notehead")) : [];
           return heads.length === 2 ? {
             headTops: heads.map((h) => Math.round(h.getBoundingClientRect().top)),
             clefPaths: svg.querySelectorAll(".vf-clef path").length,
             timeSignatures: svg.querySelectorAll(".vf-timesignature").length,
           } : null;`,
          { timeoutMs: 60_000, what: `the interval staff from ${octaveReference}` },
        ),
      );
      if (shotsDir) await browser.screenshot(join(shotsDir, `webkit-staff-${octaveReference}.png`));
    }
    const [low, high] = drawings;
    // C3 and G3 under the octave-lower clef sit where C4 and G4 sit under the plain one, and the
    // lower clef carries its small 8.
    expect(low.headTops).toEqual(high.headTops);
    expect(low.clefPaths).toBeGreaterThan(high.clefPaths);
    expect([low.timeSignatures, high.timeSignatures]).toEqual([0, 0]);
  });

  it("creates an account through the form, and the header then offers Log Out", async () => {
    await openFresh();
    await browser.click(await browser.findButton("Log In / Register"));
    await browser.click(await browser.waitForButton("Register"));
    await textShows(/Create an Account/);
    await browser.type("#username", "webkit-anna");
    await browser.type("#password", "webkit password");
    await browser.click(await browser.findButton("Create Account"));

    await browser.waitForButton("Log Out", { timeoutMs: 30_000 });
    await textShows(/Hi, webkit-anna/);
    expect(await pageFetchJson(`/api/auth/session`)).toMatchObject({ username: "webkit-anna" });
  });

  it("saves the settings, which the server keeps and the screen shows again", async () => {
    await openFresh();
    await registerFromPage("webkit-ben");
    await browser.click(await browser.findButton("Settings"));
    await browser.waitFor(`return document.getElementById("iterations") !== null;`, {
      what: "the settings form",
    });
    await browser.click('#defaultLevel option[value="3"]');
    await browser.type("#iterations", "7");
    await browser.type("#responseTime", "12");
    await browser.click('#noteNomenclature option[value="anglo"]');
    await browser.click(await browser.findButton("Save Settings"));
    await textShows(/Settings saved!/);

    const stored = {
      defaultLevel: 3,
      iterationsPerLevel: 7,
      responseTimeSeconds: 12,
      noteNomenclature: "anglo",
    };
    expect(await pageFetchJson(`/api/settings`)).toMatchObject(stored);
    await browser.goto(server.url("/"));
    await browser.click(await browser.waitForButton("Settings"));
    const shown = await browser.waitFor<Record<string, string>>(
      `const v = (id) => document.getElementById(id)?.value;
       return v("iterations") ? { level: v("defaultLevel"), iterations: v("iterations"),
         time: v("responseTime"), names: v("noteNomenclature") } : null;`,
      { what: "the settings form again" },
    );
    expect(shown).toEqual({ level: "3", iterations: "7", time: "12", names: "anglo" });
  });

  it("shows the progress report of a user's recorded answers", async () => {
    await openFresh();
    await registerFromPage("webkit-cleo");
    const status = await browser.execute<number>(
      `return fetch("/api/results", {
         method: "POST",
         headers: { "Content-Type": "application/json" },
         body: JSON.stringify({ level: 2, lesson: 1, note: "Mi", correct: true, timedOut: false, attempts: 1,
           responseTimeMs: 2000, octaves: "1", key: "C", mode: "minor" }),
       }).then((r) => r.status);`,
    );
    expect(status).toBe(201);
    await browser.click(await browser.findButton("Your Progress"));
    await browser.waitFor(`return document.getElementById("your-progress-printable") !== null;`, {
      what: "the logged-in progress screen",
    });
    await textShows(/Your Progress/);
    await textShows(/Overall Rating/);
    await textShows(/Minor — Lesson 1/);
  });
});
