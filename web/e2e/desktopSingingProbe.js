// Loaded before the client by the desktop window's singing test only, which cannot read the window's
// page: it plays the user's part (registers, with Answer by Singing stored on, starts lesson 1, whose
// first question is Mi with every draw of Math.random at 0.375) and tells each step through a request
// the server logs and the launcher relays: GET /sung/<step>[/<detail>].
(() => {
  Math.random = () => 0.375;
  const report = (...parts) =>
    fetch(`/sung/${parts.map(encodeURIComponent).join("/")}`).catch(() => undefined);
  if (!sessionStorage.getItem("sung-registered")) {
    sessionStorage.setItem("sung-registered", "1");
    // Answer by Singing on from the start, as the dialog's switch stores it.
    localStorage.setItem("ear-training-parameters", JSON.stringify({ answerBySinging: true }));
    fetch("/api/auth/register", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ username: "cantora", password: "correct horse battery" }),
    }).then(
      (r) => (r.ok ? location.reload() : report("failed", `register ${r.status}`)),
      (e) => report("failed", `register ${e}`),
    );
    return;
  }
  const button = (name) =>
    [...document.querySelectorAll("button")].find(
      (b) => b.textContent.trim() === name || b.getAttribute("aria-label") === name,
    );
  const press = (name) => button(name)?.click();
  const text = () => document.body?.textContent ?? "";
  let verdict = null;
  let recorded = null;
  // Each step acts (again every half second, in case the page was not ready for it) until the page
  // shows what it leads to.
  const steps = [
    // Start is pressed again should it come back: the training screen starts anew when the
    // account's settings arrive, which can be just after the first press.
    {
      act: () => button("Log Out") && press("Start"),
      until: () => text().includes("Listening — sing the note."),
    },
    { act: () => report("listening"), until: () => true },
    {
      act: () => undefined,
      until: () => {
        if (text().includes("Incorrect")) verdict = "wrong";
        else if (text().includes("Correct!")) verdict = "right";
        return verdict !== null;
      },
    },
    {
      act: () => report("answered", verdict),
      until: () => true,
    },
    // The record is sent after the verdict is shown: asked again until it is there.
    {
      act: () =>
        fetch("/api/results")
          .then((r) => r.json())
          .then((results) => {
            if (results.recent.length > 0)
              recorded = results.recent.map((r) => `${r.note}:${r.correct}:${r.attempts}`).join(",");
          }),
      until: () => recorded !== null,
    },
    { act: () => report("recorded", recorded), until: () => true },
  ];
  const problem = () => document.querySelector(".singing-problem")?.textContent.trim();
  let lastAct = 0;
  let lastStatus = "";
  const timer = setInterval(() => {
    const said = problem();
    if (said) {
      clearInterval(timer);
      report("failed", said);
      return;
    }
    // What the meter says, each time it changes: the trail a failure is read from.
    const status = document.querySelector(".singing-status")?.textContent.trim() ?? "";
    if (status !== lastStatus) report("status", (lastStatus = status));
    const now = Date.now();
    if (now - lastAct >= 500) {
      lastAct = now;
      steps[0].act();
    }
    if (steps[0].until()) {
      steps.shift();
      lastAct = 0;
    }
    if (steps.length === 0) clearInterval(timer);
  }, 100);
})();
