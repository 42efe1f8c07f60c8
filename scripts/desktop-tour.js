// Loaded before the client by scripts/desktop-screenshots, which cannot read the desktop window's
// page: it registers, records a few answers, and walks every screen in the light and then the dark
// theme (the progress screen in Italian too). Before each screenshot it asks GET /tour/shot/<name>,
// which the server logs and the launcher relays, and then holds still while the picture is taken.
(() => {
  Math.random = () => 0.375; // lesson 1's first question is Mi
  const report = (...parts) =>
    fetch(`/tour/${parts.map(encodeURIComponent).join("/")}`).catch(
      () => undefined,
    );
  const post = (path, body, method = "POST") =>
    fetch(path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  if (!sessionStorage.getItem("tour-registered")) {
    sessionStorage.setItem("tour-registered", "1");
    localStorage.setItem("ear-training-theme", "light");
    localStorage.setItem("ear-training-ui-lang", "en");
    // A cadence before each question, and each question in a new key.
    localStorage.setItem(
      "ear-training-parameters",
      JSON.stringify({
        referenceSound: "cadence",
        keyChange: "keyEveryQuestion",
      }),
    );
    const answer = (fields) => ({
      level: 1,
      lesson: 1,
      mode: "major",
      key: "C",
      octaves: "1",
      note: "Mi",
      correct: true,
      timedOut: false,
      attempts: 1,
      responseTimeMs: 1800,
      ...fields,
    });
    const answers = [
      ...Array.from({ length: 12 }, (_, i) =>
        answer({ note: ["Do", "Mi", "Sol", "HighDo"][i % 4] }),
      ),
      answer({ note: "Fa", correct: false, attempts: 2, wrongAnswers: ["Mi"] }),
      answer({ note: "Fa", correct: false, attempts: 2, wrongAnswers: ["Mi"] }),
      answer({
        level: 2,
        mode: "minor",
        lesson: 2,
        key: "F#",
        note: "Re",
        correct: false,
        timedOut: true,
      }),
      answer({
        level: 3,
        mode: "dominant7",
        lesson: 4,
        key: "Bb",
        note: "Sol",
        responseTimeMs: 2500,
      }),
    ];
    post("/api/auth/register", {
      username: "tour",
      password: "correct horse battery",
    })
      .then((r) =>
        r.ok
          ? answers.reduce(
              (sent, body) =>
                sent.then((r) =>
                  r.ok
                    ? post("/api/results", body)
                    : Promise.reject(new Error(`results ${r.status}`)),
                ),
              Promise.resolve(r),
            )
          : Promise.reject(new Error(`register ${r.status}`)),
      )
      // Two questions a run: the second in a new key, its answer leading to the results screen.
      .then((r) =>
        r.ok
          ? post(
              "/api/settings",
              {
                defaultLevel: 1,
                iterationsPerLevel: 2,
                responseTimeSeconds: 30,
                noteNomenclature: "latin",
                dailyGoal: 20,
              },
              "PUT",
            )
          : Promise.reject(new Error(`results ${r.status}`)),
      )
      .then((r) =>
        r.ok
          ? location.reload()
          : Promise.reject(new Error(`settings ${r.status}`)),
      )
      .catch((e) => report("failed", String(e)));
    return;
  }
  const visible = (el) => el && el.getClientRects().length > 0;
  const button = (name, scope = document) =>
    [...scope.querySelectorAll("button")].find(
      (b) =>
        visible(b) &&
        (b.textContent.trim() === name ||
          b.getAttribute("aria-label") === name),
    );
  const press = (name) => {
    const b = button(name);
    if (b) b.click();
    return Boolean(b);
  };
  /** A header control, through the menu where the window folds them into it. */
  const headerPress = (name) => {
    const header = document.querySelector(".app-header");
    const control = header && button(name, header);
    if (control) return control.click();
    document.querySelector(".header-menu-button")?.click();
  };
  const noteButton = (name) =>
    [...document.querySelectorAll(".note-buttons button")].find(
      (b) => b.querySelector(".note-button-name")?.textContent.trim() === name,
    );
  const heading = () =>
    document.querySelector("main h1, main h2")?.textContent.trim() ?? "";
  const text = () => document.body?.textContent ?? "";
  /** A picture of the screen, with the header's menu folded away first. */
  const menuOpen = () =>
    document
      .querySelector(".header-menu-button")
      ?.getAttribute("aria-expanded") === "true";
  const shot = (name) => ({
    act: () =>
      menuOpen() && document.querySelector(".header-menu-button").click(),
    until: () => !menuOpen(),
    shot: name,
  });
  const theme = (dark) => ({
    act: () =>
      document.documentElement.classList.contains("dark") !== dark &&
      headerPress("Toggle dark/light"),
    until: () => document.documentElement.classList.contains("dark") === dark,
  });
  const language = (code) => ({
    act: () => headerPress(code.toUpperCase()),
    until: () => document.documentElement.lang.startsWith(code),
  });
  const walk = (themeName) => [
    theme(themeName === "dark"),
    {
      act: () => document.querySelector(".product-button")?.click(),
      until: () => !!button("Start"),
    },
    shot(`${themeName}-home`),
    {
      act: () => press("Training Parameters"),
      until: () => !!document.querySelector("dialog[open]"),
    },
    shot(`${themeName}-parameters`),
    {
      act: () => document.querySelector("dialog[open]")?.close(),
      until: () => !document.querySelector("dialog[open]"),
    },
    {
      act: () => press("Start"),
      until: () =>
        !!document.querySelector(".note-buttons button:not([disabled])"),
    },
    shot(`${themeName}-training`),
    {
      act: () => noteButton("Mi")?.click(),
      until: () => !!button("Continue"),
    },
    shot(`${themeName}-answered`),
    {
      act: () => press("Continue"),
      until: () =>
        !!document.querySelector(".note-buttons button:not([disabled])"),
    },
    shot(`${themeName}-next-key`),
    // Any answer ends the run: a wrong one plays the scale up to the right note and moves on.
    {
      act: () =>
        document.querySelector(".note-buttons button:not([disabled])")?.click(),
      until: () => !!button("See Results"),
    },
    shot(`${themeName}-complete`),
    {
      act: () => press("See Results"),
      until: () => visible(document.querySelector(".results-screen")),
    },
    shot(`${themeName}-results`),
    {
      act: () => headerPress("Your Progress"),
      until: () => heading() === "Your Progress",
    },
    shot(`${themeName}-progress`),
    {
      act: () =>
        document
          .querySelector(".confusion-selection")
          ?.scrollIntoView({ block: "start" }),
      until: () =>
        (document.querySelector(".confusion-selection")?.getBoundingClientRect()
          .top ?? Infinity) <
        innerHeight * 0.6,
    },
    shot(`${themeName}-progress-confusion`),
    {
      act: () => document.querySelector("h1")?.scrollIntoView(),
      until: () =>
        (document.querySelector("h1")?.getBoundingClientRect().top ?? -1) >= 0,
    },
    language("it"),
    shot(`${themeName}-progress-it`),
    language("en"),
    {
      act: () => headerPress("Settings"),
      until: () => heading() === "Settings",
    },
    shot(`${themeName}-settings`),
    {
      act: () => headerPress("User Manual"),
      until: () => heading() === "User Manual",
    },
    shot(`${themeName}-manual`),
  ];
  const steps = [
    ...walk("light"),
    ...walk("dark"),
    {
      act: () => headerPress("Log Out"),
      until: () => !document.querySelector(".header-logout"),
    },
    {
      act: () => headerPress("Log In / Register"),
      until: () => visible(document.querySelector("input[type=password]")),
    },
    shot("dark-login"),
    theme(false),
    shot("light-login"),
    { act: () => report("done"), until: () => true },
  ];
  let lastAct = 0;
  let holdUntil = 0;
  const timer = setInterval(() => {
    const now = Date.now();
    if (steps.length === 0) return clearInterval(timer);
    if (now < holdUntil) return;
    const step = steps[0];
    if (step.shot && step.until()) {
      steps.shift();
      report("shot", step.shot);
      holdUntil = now + 2500;
      return;
    }
    if (now - lastAct >= 700) {
      lastAct = now;
      step.act();
    }
    if (!step.shot && step.until()) {
      steps.shift();
      // A moment for the screen to settle (transitions, fonts) before what comes next.
      holdUntil = now + 600;
    }
  }, 100);
})();
