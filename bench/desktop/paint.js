// Loaded before the client by the desktop benchmark's paint builds only: for every key that answers
// (c, the letter of Do) or continues (Return), the time from the key's event to the task after the
// next frame, when what it changed has been painted, sent through a request the server logs,
// GET /bench-paint/<answer|continue>/<ms>.
(() => {
  const kinds = { c: "answer", Enter: "continue" };
  window.addEventListener(
    "keydown",
    (event) => {
      const kind = kinds[event.key];
      if (!kind) return;
      const from = event.timeStamp;
      requestAnimationFrame(() =>
        setTimeout(() => {
          const ms = (performance.now() - from).toFixed(1);
          fetch(`/bench-paint/${kind}/${ms}`).catch(() => undefined);
        }, 0),
      );
    },
    true,
  );
})();
