// Loaded before the client by the desktop benchmark's builds only: once the page shows its Start
// button, it tells the benchmark where (the centre, in the window's coordinates) through a request
// the server logs, GET /bench-locate/<x>/<y>, since the benchmark cannot read the window's page.
(() => {
  const find = () => {
    const start = [...document.querySelectorAll("button")].find(
      (b) => b.textContent.trim() === "Start",
    );
    if (!start) {
      requestAnimationFrame(find);
      return;
    }
    const box = start.getBoundingClientRect();
    fetch(
      `/bench-locate/${Math.round(box.x + box.width / 2)}/${Math.round(box.y + box.height / 2)}`,
    ).catch(() => undefined);
  };
  requestAnimationFrame(find);
})();
