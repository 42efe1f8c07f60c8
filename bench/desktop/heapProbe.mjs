// WebKitGTK's remote inspector, which the web process serves when started with
// WEBKIT_INSPECTOR_HTTP_SERVER=HOST:PORT: its page lists the inspectable targets, each with a
// WebSocket; messages to the page go wrapped in the Target domain. Node's WebSocket is needed (node
// 22, or node 20 with --experimental-websocket).

/** The first web page the inspector serves, once it answers; `send(method, params)` → result. */
export async function connectToPage(hostPort, timeoutMs = 30000) {
  const socketPath = await pageSocket(hostPort, timeoutMs);
  const ws = new WebSocket(`ws://${hostPort}${socketPath}`);
  const pending = new Map();
  let nextId = 1;
  let targetId;
  const target = new Promise((resolve) => {
    ws.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.method === "Target.targetCreated") {
        targetId = message.params.targetInfo.targetId;
        resolve();
      } else if (message.method === "Target.dispatchMessageFromTarget") {
        const reply = JSON.parse(message.params.message);
        pending.get(reply.id)?.(reply);
        pending.delete(reply.id);
      }
    };
  });
  await new Promise((resolve, reject) => {
    ws.onopen = resolve;
    ws.onerror = () => reject(new Error(`no inspector socket at ${hostPort}`));
  });
  await target;
  const send = (method, params = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, (reply) =>
        reply.error
          ? reject(new Error(`${method}: ${reply.error.message}`))
          : resolve(reply.result),
      );
      ws.send(
        JSON.stringify({
          id,
          method: "Target.sendMessageToTarget",
          params: { targetId, message: JSON.stringify({ id, method, params }) },
        }),
      );
    });
  return { send, close: () => ws.close() };
}

async function pageSocket(hostPort, timeoutMs) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      const list = await (await fetch(`http://${hostPort}/`)).text();
      const path = /\/socket\/\d+\/\d+\/WebPage/.exec(list)?.[0];
      if (path) return path;
    } catch {
      // Not serving yet.
    }
    if (Date.now() > until)
      throw new Error(`no inspectable page at ${hostPort}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}

/** A full collection of the page's JavaScript heap. */
export async function collectGarbage(page) {
  await page.send("Heap.gc");
}

/**
 * The bytes of the page's live JavaScript objects, from a heap snapshot (which collects first). The
 * snapshot's text is large: the web process's resident memory is read before it.
 */
export async function liveJsHeap(page) {
  const { snapshotData } = await page.send("Heap.snapshot");
  // Four numbers a cell: its id, size in bytes, class name and flags.
  const { nodes } = JSON.parse(snapshotData);
  let bytes = 0;
  for (let i = 0; i < nodes.length; i += 4) bytes += nodes[i + 1];
  return bytes;
}
