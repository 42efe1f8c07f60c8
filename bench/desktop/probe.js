// Loaded before the client (or the bare page) by the audio benchmark's builds only. From the first
// trusted click the page hears, it times the first oscillator started after it: when start() is
// called, and when its first sample reaches the output (rendered, then a base latency later). Figures go to window.audioProbe and, for the
// desktop window, whose page the benchmark cannot read, to a request the server logs:
// GET /bench-probe/<click to start() ms>/<click to sound ms>/<floor ms>/<state at click>.
(() => {
  let click;
  let stateAtClick = "none";
  let measured = false;
  const contexts = new Set();
  const Base = window.AudioContext;
  window.AudioContext = class extends Base {
    constructor(...args) {
      super(...args);
      contexts.add(this);
    }
  };
  addEventListener(
    "click",
    (event) => {
      if (click !== undefined || !event.isTrusted) return;
      click = performance.now();
      stateAtClick = [...contexts].map((c) => c.state).join("+") || "none";
    },
    true,
  );
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (when = 0, ...rest) {
    start.call(this, when, ...rest);
    if (measured || click === undefined) return;
    measured = true;
    const called = performance.now();
    const context = this.context;
    const at = Math.max(when, context.currentTime);
    // The clock passes the start time once the quantum holding it is rendered, and the output plays
    // that a base latency later. The page may be busy when it next reads the clock (the client goes
    // on scheduling and drawing), so the moment is worked back from how far the clock has run since,
    // and is never before the call. Polled through a message channel, which yields to the event loop
    // without the clamping of timers.
    const quantum = (128 / context.sampleRate) * 1000;
    const latency =
      ((context.baseLatency || 0) + (context.outputLatency || 0)) * 1000;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const clock = context.currentTime;
      if (!(clock > at)) {
        channel.port2.postMessage(0);
        return;
      }
      const rendered =
        Math.max(called, performance.now() - (clock - at) * 1000) + quantum;
      channel.port1.close();
      // One render quantum and the context's base latency: what no page can go under.
      const floor = quantum + (context.baseLatency || 0) * 1000;
      const p = (window.audioProbe = {
        toStart: called - click,
        toSound: rendered + latency - click,
        floor,
        stateAtClick,
      });
      fetch(
        `/bench-probe/${p.toStart.toFixed(2)}/${p.toSound.toFixed(2)}/${floor.toFixed(2)}/${stateAtClick}`,
      ).catch(() => undefined);
    };
    channel.port2.postMessage(0);
  };
})();
